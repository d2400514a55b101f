#pragma once

#include "convert/census.h"
#include "convert/engine/office.h"
#include "convert/engine/officesession.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

// What a session holds, on its caller's thread: the office it leased and the documents it
// opened there. The documents' handles share it and may outlive the session object, but
// they are used on the same thread.
namespace lindquell {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A document a session opened, and what its conversion knows of it.
struct OpenDocument
{
    QString path;
    QString copy; // the office's copy, removed when closed
    struct stat input;
    std::shared_ptr<OfficeDocument> loaded;
    std::optional<Census> census;
    int passwordLine = 0;
    QString password; // the one that opened it, for its output; in memory only
};

// One session's office and its documents, shared with the documents' handles, which may
// outlive the session object.
struct Lease
{
    std::shared_ptr<EngineState> engine;
    std::shared_ptr<Office> office;
    std::vector<std::shared_ptr<OpenDocument>> documents;
    double callSeconds = 0;
    double officeSecondsAtLease = 0;
    int opened = 0;

    void take();
    // Gives the office back to the pool and adds its figures to the engine's.
    void giveBack();
    // Closes every document; the first failure is thrown once all were tried.
    void closeAll();
};

// What the office said, in the user's terms: which document, doing what.
[[noreturn]] void Rethrow(const EngineError &e, const QString &doing, const QString &path,
                          std::chrono::milliseconds timeout);

// The census of a loaded document; whether it is signed is read from its file.
Census TakeCensus(Office &office, const OpenDocument &document, bool fonts, std::chrono::milliseconds timeout);

} // namespace lindquell
