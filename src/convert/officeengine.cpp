/*
 * Adapts LibreOfficeAutomation to the OfficeEngine interface, so that a batch can create document
 * objects, stop all offices at once and read statistics. LoadOfficeEngine checks for an executable
 * soffice.bin, copies the batch options into the automation's options, and returns the wrapper.
 * The wrapper forwards object creation and naming unchanged.
 */
#include "convert/officeengine.h"

#include "convert/libreofficeautomation.h"

#include <QFileInfo>

#include <csignal>

namespace lindquell {

namespace {

// Until the engine is loaded at run time: the linked engine behind the batch interface.
class LinkedEngine : public OfficeEngine
{
public:
    explicit LinkedEngine(LibreOfficeAutomation::Options options)
        : m_engine(options)
    {
    }
    std::unique_ptr<WordApplication> CreateObject() override { return m_engine.CreateObject(); }
    QString GetObjectName() override { return m_engine.GetObjectName(); }
    void interrupt() override
    {
        // SIGKILL cannot be caught, so each office the automation lists ends at once, without its
        // own shutdown.
        for (pid_t pid : m_engine.officeProcesses())
            ::kill(pid, SIGKILL);
    }
    EngineStatistics statistics() const override
    {
        // The two statistics types are distinct, so each field is copied by hand; residentKb keeps
        // its document order.
        const auto s = m_engine.statistics();
        EngineStatistics e;
        e.documents = s.documents;
        e.callSeconds = s.callSeconds;
        e.officeSeconds = s.officeSeconds;
        e.waitSeconds = s.waitSeconds;
        e.officesStarted = s.officesStarted;
        e.officesLost = s.officesLost;
        e.officesRecycled = s.officesRecycled;
        e.residentKb = s.residentKb;
        return e;
    }

private:
    LibreOfficeAutomation m_engine;
};

} // namespace

std::unique_ptr<OfficeEngine> LoadOfficeEngine(const EngineOptions &options, QString *error)
{
    LibreOfficeAutomation::Options o;
    // o is still default-constructed here, so the check uses the default programDirectory of
    // Options.
    if (!QFileInfo(o.programDirectory + QStringLiteral("/soffice.bin")).isExecutable()) {
        *error = QStringLiteral("LibreOffice is not installed");
        return nullptr;
    }
    o.offices = options.offices;
    o.callTimeout = options.callTimeout;
    o.startTimeout = options.startTimeout;
    o.documentsPerOffice = options.documentsPerOffice;
    // Always and Never map directly; any other value, which is AfterLoss, maps to AfterLoss.
    o.spareOffice = options.spare == EngineOptions::Spare::Always ? LibreOfficeAutomation::Options::Spare::Always
        : options.spare == EngineOptions::Spare::Never           ? LibreOfficeAutomation::Options::Spare::Never
                                                                 : LibreOfficeAutomation::Options::Spare::AfterLoss;
    return std::make_unique<LinkedEngine>(o);
}

} // namespace lindquell
