#pragma once

#include "convert/documentengine.h"
#include "convert/engine/office.h"
#include "convert/engine/officestarts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lindquell {

// The offices of one engine, lent to one caller at a time. Offices are started when
// callers wait for one (up to the limit), a spare is kept ahead when asked for, an office
// is replaced after so many documents (its successor started a few documents ahead), and
// one that died is dropped. A start that fails is tried once more for the callers waiting
// on it; after two failed starts in a row nobody waits any longer until the next run.
// A patient pool instead tries again, one start at a time after a pause that doubles
// each time, until its patience is spent.
class OfficePool
{
public:
    struct Options
    {
        int offices = 1;
        EngineOptions::Spare spare = EngineOptions::Spare::AfterLoss;
        int documentsPerOffice = 500;
        std::chrono::milliseconds patience{0}; // see EngineOptions::startPatience
        std::chrono::milliseconds firstPause{1000};
        std::function<void(const QString &why)> retried;
    };
    static Options optionsOf(const EngineOptions &engine);

    OfficePool(Options options, OfficeFactory factory);
    ~OfficePool();
    OfficePool(const OfficePool &) = delete;
    OfficePool &operator=(const OfficePool &) = delete;

    // Starts an office in the background when the pool has none, starting or working, and
    // the last start did not fail; returns whether it did. The caller then need not wait.
    bool startIfEmpty();
    // An office for the caller alone, waiting for one to become free or to start.
    // Throws EngineError: OfficeDidNotStart, or Interrupted.
    std::shared_ptr<Office> lease();
    void giveBack(std::shared_ptr<Office> office);

    // A new run of documents: after a run that gave up, offices are tried again.
    void newRun();
    // Every waiter and every office's call fails with Interrupted, now and later.
    void interrupt();
    // Ends every office; waiters fail. Called by the destructor too.
    void shutdown();

    // Told, on an office's thread, when a start that nobody waited for failed.
    void setStartFailureHandler(std::function<void(const QString &)> handler);

    struct Statistics
    {
        int started = 0;
        int lost = 0;
        int recycled = 0;
        double waitSeconds = 0;
    };
    Statistics statistics() const;
    // Offices alive or starting.
    int size() const;

private:
    enum class State { Starting, Idle, Leased };
    struct Entry
    {
        std::shared_ptr<Office> office;
        State state = State::Starting;
        bool background = false;
        bool probe = false; // started after a pause, to see whether starts work again
    };
    using Clock = std::chrono::steady_clock;

    // Under the lock.
    void startOne(bool background);
    std::shared_ptr<Office> takeIdle(std::vector<std::shared_ptr<Office>> &ended);
    bool mayStart(std::optional<Clock::time_point> *until) const;
    void startFailed(const Entry &entry, const EngineError &failure);
    void topUp();
    int count(State state) const;
    Entry *find(const Office *office);
    void remove(const Office *office, std::vector<std::shared_ptr<Office>> &ended);
    void started(Office *office, const EngineError *failure);

    Options m_options;
    OfficeFactory m_factory;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
    // Offices whose start failed, ended by the next caller.
    std::vector<std::shared_ptr<Office>> m_graveyard;
    int m_waiting = 0;
    OfficeStarts m_starts;
    QString m_pauseToTell; // told by a waiter, outside the lock
    bool m_successorWanted = false;
    bool m_interrupted = false;
    bool m_stopped = false;
    std::function<void(const QString &)> m_startFailureHandler;
    Statistics m_statistics;
};

// Resident memory an office may use, in KiB (0: no limit), for `offices` side by side:
// see EngineOptions::memoryLimitMiB.
qint64 OfficeMemoryLimitKb(std::optional<int> memoryLimitMiB, int offices);

} // namespace lindquell
