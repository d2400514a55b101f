#pragma once

#include "convert/wordautomation.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace lindquell {

class OfficePool;

// The engine on LibreOffice. Offices are started on first need (never by CreateObject
// itself, which returns at once), each with a private profile in a temporary folder, and
// reused from document to document. An application instance holds one office from its
// first Open to its Quit; instances used from different threads work side by side on up
// to `offices` offices. An office that died or was killed is replaced before the next
// document. Destroying the engine ends every office it started.
class LibreOfficeAutomation : public WordAutomation
{
public:
    struct Options
    {
        QString programDirectory = QStringLiteral("/usr/lib/libreoffice/program");
        int offices = 1;
        // One more office kept started while the others work, so that a lost office is
        // replaced without waiting for a start (about 0.8 s of processor time each):
        // always, only once an office was lost (a run that met one bad document is
        // likely to meet more), or never.
        enum class Spare { Always, AfterLoss, Never };
        Spare spareOffice = Spare::Always;
        std::chrono::milliseconds callTimeout{120000};
        std::chrono::milliseconds startTimeout{60000};
        // An office is replaced after this many documents (its memory grows slowly with
        // every document); 0 keeps it for good. Its successor is started a few documents
        // ahead.
        int documentsPerOffice = 500;
        // For tests: runs on the office's main thread before each open, save and close.
        std::function<void(pid_t, const char *)> workHook;
    };

    struct Statistics
    {
        int documents = 0;
        // Open, SaveAs and Quit as their callers saw them (waiting for an office start
        // excluded), and the part of it the office's main thread spent on the work.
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

    LibreOfficeAutomation();
    explicit LibreOfficeAutomation(Options options);
    ~LibreOfficeAutomation() override;

    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;

    void setCallTimeout(std::chrono::milliseconds timeout);
    Statistics statistics() const;
    // The offices alive now.
    std::vector<pid_t> officeProcesses() const;

private:
    std::shared_ptr<OfficePool> m_pool;
    QString m_program;
};

} // namespace lindquell
