#pragma once

#include "convert/census.h"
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
    // Offices run in namespaces of their own where the system allows it (see Isolation).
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

// How the offices are kept from the rest of the system: in namespaces of their own (no
// network; only the system, read-only, and their private profile in sight), in a network
// namespace only, or by a preloaded library alone where the system refuses namespaces
// (None: not even that, for the library could not be preloaded).
enum class Isolation : char { Unknown, None, ShimOnly, NetworkOnly, Sandbox };

// The isolation's key, as the report gives it: "namespaces", "network-namespace", "shim",
// "none".
inline QString IsolationKey(Isolation isolation)
{
    switch (isolation) {
    case Isolation::None:
        return QStringLiteral("none");
    case Isolation::Sandbox:
        return QStringLiteral("namespaces");
    case Isolation::NetworkOnly:
        return QStringLiteral("network-namespace");
    case Isolation::ShimOnly:
        return QStringLiteral("shim");
    case Isolation::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// What a person is told when the offices are less isolated than they could be; empty when
// they are not.
inline QString IsolationWarning(Isolation isolation)
{
    switch (isolation) {
    case Isolation::NetworkOnly:
        return QStringLiteral("the offices run without a file system view of their own (the system refused a "
                              "mount namespace): only a preloaded library keeps them from your files");
    case Isolation::ShimOnly:
        return QStringLiteral("the offices run less isolated: the system refused namespaces, so only a preloaded "
                              "library keeps them from the network and your files");
    case Isolation::None:
        return QStringLiteral("the offices run without isolation: the system refused namespaces, and the library "
                              "that would guard them could not be preloaded");
    case Isolation::Sandbox:
    case Isolation::Unknown:
        break;
    }
    return {};
}

// What an open may do beyond loading the document.
struct OpenOptions
{
    // Take the document's census once it is loaded (in the same office, no second load).
    bool census = false;
    // With the census: walk its text for the fonts it uses (slow; for a scan).
    bool fonts = false;
    // Candidates for a document that asks for a password to open, tried in turn; none
    // is ever shown, logged or written anywhere.
    std::shared_ptr<const QStringList> passwords;
};

// What becomes of a document's VBA project in a .docx: left out (as Word does when a
// macro document is saved as .docx), kept in a .docm, or the document refused.
enum class MacroPolicy { Remove, Keep, Refuse };

struct StoreOptions
{
    MacroPolicy macros = MacroPolicy::Remove;
    // Load the output back (hidden, read-only, no macros, no link updates) and take its
    // census.
    bool verify = false;
    // With verify: an output that lost something is not put in place.
    bool strict = false;
    // A document opened with a password is written with it, unless this is set.
    bool removeProtection = false;
};

struct StoreResult
{
    QString output; // where the document went: the path asked for, or its .docm
    enum class Macros { None, Removed, Kept };
    Macros macros = Macros::None;
    bool protectedOutput = false; // written with the password it was opened with
    std::optional<Census> census; // the output's, when verified
    std::vector<Loss> lost; // what the output lost, when verified
    bool installed = true; // false: a strict verify kept the output back
};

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
    virtual void store(const QString &path, Format format) { storeWith(path, format, StoreOptions()); }
    // The same, with the run's choices; a strict verify that finds a loss leaves the
    // output out (`installed` false). Throws EngineError (HasMacros, ...).
    virtual StoreResult storeWith(const QString &path, Format format, const StoreOptions &options) = 0;
    // The census taken at the open, when it was asked for.
    virtual std::optional<Census> census() const { return std::nullopt; }
    // Which password of the list opened it (from 1); 0 when it needed none.
    virtual int passwordLine() const { return 0; }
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
    virtual std::unique_ptr<EngineDocument> open(const QString &path) { return openWith(path, OpenOptions()); }
    virtual std::unique_ptr<EngineDocument> openWith(const QString &path, const OpenOptions &options) = 0;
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
    // How the offices are isolated, as the system allows it: tried once, in a few
    // milliseconds, when first asked. Never fails.
    virtual Isolation isolation() const { return Isolation::Unknown; }
    // The version of LibreOffice the offices run ("7.4.7.2"); empty when unknown.
    virtual QString officeVersion() const { return {}; }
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
