#pragma once

#include "convert/engineerror.h"
#include "convert/outputrules.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lindquell {

// How the engine runs its offices.
struct EngineOptions
{
    // Offices working side by side.
    int offices = 1;
    // One more office kept started while the others work, so that a lost office is
    // replaced without waiting for a start: always, only once an office was lost (a run
    // that met one bad document is likely to meet more), or never.
    enum class Spare { Always, AfterLoss, Never };
    Spare spare = Spare::AfterLoss;
    // Time allowed for each open, store and close.
    std::chrono::milliseconds callTimeout{120000};
    // Time allowed for an office start; never more than callTimeout.
    std::chrono::milliseconds startTimeout{60000};
    // An office is replaced after this many documents (its memory grows slowly with
    // every document); 0 keeps it for good.
    int documentsPerOffice = 500;
    // Offices run without a network of their own where the system allows it.
    bool isolateNetwork = true;
    // How long failed office starts are tried again, after pauses of 1, 2, 4 ... up to
    // 60 s, before the documents waiting for an office fail. 0: a document waits for two
    // starts at most, and after two failed starts in a row the rest of the run fails at
    // once (the next run tries again).
    std::chrono::milliseconds startPatience{0};
    // Told, on the thread of a document that waits, why it waits and for how long.
    std::function<void(const QString &why)> startRetried;
    // Resident memory an office may use, in MiB: one that passes it is ended and its
    // document fails (TooLarge). Unset: half the machine's memory shared among the
    // offices, at least 1 GiB; 0: no limit.
    std::optional<int> memoryLimitMiB;
    // For tests: runs before each open, store and close, while the office waits for it.
    std::function<void(const char *stage)> workHook;
};

struct EngineStatistics
{
    int documents = 0;
    // Opens, stores and closes as their callers saw them (waiting for an office excluded),
    // and the part of it the office's main thread spent on the work.
    double callSeconds = 0;
    double officeSeconds = 0;
    // Time callers waited for an office to become free or to start.
    double waitSeconds = 0;
    int officesStarted = 0;
    int officesLost = 0;
    int officesRecycled = 0;
    // Resident memory of the office after each document, in document order.
    std::vector<long> residentKb;
};

enum class Format { Doc, Docx };

// A document written ahead of its turn into the engine's private staging folder, which
// nobody else sees; destroying it removes the file (and the folder with its last file).
class StagedDocument
{
public:
    virtual ~StagedDocument() = default;
    virtual Format format() const = 0;
    // The input as it was when the document was opened.
    virtual FileStamp input() const = 0;
    // Puts the document at `path` as store() would have: the same checks of the place
    // (against the input as it was opened), the same whole install. Throws EngineError.
    virtual void install(const QString &path) = 0;
};

// A document the engine loaded, for the session that opened it.
class EngineDocument
{
public:
    virtual ~EngineDocument() = default;
    // Writes the document in `format` to `path`. The output reaches its folder only
    // whole: checked, written under a temporary name beside it, synced, then renamed over
    // whatever was there. An input, a protected file or a folder is never replaced.
    virtual void store(const QString &path, Format format) = 0;
    // Writes the document in `format`, checked whole, into the engine's staging, to be
    // installed later or thrown away. Throws EngineError; an engine without staging
    // returns nothing.
    virtual std::unique_ptr<StagedDocument> stage(Format format)
    {
        Q_UNUSED(format);
        return nullptr;
    }
};

// One caller's share of the engine: an office taken for it, and the documents it opened
// there. Used from one thread at a time.
class EngineSession
{
public:
    // Closes what is still open and gives the office back; never throws.
    virtual ~EngineSession() = default;
    virtual std::unique_ptr<EngineDocument> open(const QString &path) = 0;
    // Closes every document and gives the office back; throws EngineError (Timeout,
    // Interrupted) when the office could not close one. The session can open again.
    virtual void end() = 0;
};

// The document engine: offices that open documents and store them in another format.
// Every call throws EngineError; everything here is safe from any thread, and each
// session from the one thread that uses it.
class DocumentEngine
{
public:
    virtual ~DocumentEngine() = default;

    // An office for one caller, waiting for one to become free or to start; throws
    // (OfficeDidNotStart, Interrupted) when none can be had.
    virtual std::unique_ptr<EngineSession> begin() = 0;
    // Starts an office in the background when the engine has none, alive or starting,
    // and the last start did not fail; returns whether it did. Nothing waits for it.
    virtual bool warmUp() = 0;
    // A run of documents begins: an engine that gave up starting offices tries again.
    virtual void newRun() = 0;
    // Ctrl+C: every call under way and every later one fails at once with Interrupted,
    // and the offices end.
    virtual void interrupt() = 0;
    virtual EngineStatistics statistics() const = 0;
    // `handler` is told, from an engine thread, when an office started by warmUp()
    // fails to start and nobody waits for it.
    virtual void setStartFailureHandler(std::function<void(const QString &description)> handler) = 0;
    // True when the user runs a LibreOffice of their own (one this program did not start).
    virtual bool userOfficeRunning() const = 0;
};

// The folder holding soffice.bin: $LINDQUELL_OFFICE_DIR when set, else the folder of
// `soffice` found on `path` (links followed), else `fallback`. Empty when the chosen
// folder holds no soffice.bin.
QString FindOfficeProgramDirectory(const QString &variable, const QString &path, const QString &fallback);

// Offices side by side unless told otherwise: one a core, at most four.
int DefaultOffices();

// Finds LibreOffice and loads the engine (a module of its own, with every use of the
// office's runtime libraries, which are loaded from the office's folder first). Returns
// nothing, with the reason in *error, when LibreOffice is not installed; starts no
// office itself.
std::unique_ptr<DocumentEngine> LoadDocumentEngine(const EngineOptions &options, QString *error);

// An engine for a computer without LibreOffice: every session fails with `reason`.
std::unique_ptr<DocumentEngine> MissingDocumentEngine(const QString &reason);

} // namespace lindquell
