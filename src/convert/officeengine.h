#pragma once

#include "convert/wordautomation.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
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
    // For tests: runs before each open, store and close, while the office waits for it.
    std::function<void(const char *stage)> workHook;
};

struct EngineStatistics
{
    int documents = 0;
    // Open, SaveAs and Quit as their callers saw them (waiting for an office excluded),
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

// The document engine with what a batch needs beyond the calls of one document.
class OfficeEngine : public WordAutomation
{
public:
    // Ctrl+C: every call under way and every later one fails at once with
    // Kind::Interrupted, and the offices end. Safe from any thread.
    virtual void interrupt() = 0;
    virtual EngineStatistics statistics() const = 0;
};

// The folder holding soffice.bin: $LINDQUELL_OFFICE_DIR when set, else the folder of
// `soffice` found on `path` (links followed), else `fallback`. Empty when the chosen
// folder holds no soffice.bin.
QString FindOfficeProgramDirectory(const QString &variable, const QString &path, const QString &fallback);

// Finds LibreOffice and loads the engine (a module of its own, with every use of the
// office's runtime libraries, which are loaded from the office's folder first). Returns
// nothing, with the reason in *error, when LibreOffice is not installed; starts no
// office itself.
std::unique_ptr<OfficeEngine> LoadOfficeEngine(const EngineOptions &options, QString *error);

// An engine for a computer without LibreOffice: every instance fails with `reason`.
std::unique_ptr<OfficeEngine> MissingOfficeEngine(const QString &reason);

} // namespace lindquell
