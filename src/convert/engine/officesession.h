#pragma once

#include "convert/documentengine.h"
#include "convert/engine/officepool.h"

#include <atomic>
#include <memory>
#include <mutex>

// The sessions of the LibreOffice engine, each on its caller's thread: the office it
// leased, the documents it opened there, and the checks around each store.
namespace lindquell {

class StagingFolder;

// What the engine and its sessions share, from any thread: the options, the pool, the
// interrupt and the statistics (under the mutex).
struct EngineState
{
    EngineState(const EngineOptions &engineOptions, OfficeFactory factory)
        : options(engineOptions)
        , pool(OfficePool::optionsOf(engineOptions), std::move(factory))
    {}

    const EngineOptions options;
    OfficePool pool;
    std::atomic<bool> interrupted{false};
    std::atomic<quint64> outputs{0};
    mutable std::mutex mutex;
    EngineStatistics statistics; // documents, seconds and memory; the pool keeps the rest
    std::weak_ptr<StagingFolder> staging; // under the mutex
};

// A session with its office taken; throws EngineError (OfficeDidNotStart, Interrupted).
std::unique_ptr<EngineSession> BeginSession(std::shared_ptr<EngineState> engine);

[[noreturn]] void Interrupted(const QString &path);

} // namespace lindquell
