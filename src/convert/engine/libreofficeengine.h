#pragma once

#include "convert/documentengine.h"
#include "convert/engine/office.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace lindquell {

struct EngineState;

// The document engine on LibreOffice: sessions lease an office from the pool, and every
// output reaches the user's folder only whole (see InstallOutput). What the office cannot
// be trusted with is checked here: inputs that are not documents, outputs that would
// overwrite an input or a protected file, and text the office made up from bytes that
// are not text.
class LibreOfficeEngine : public DocumentEngine
{
public:
    // `probe` tells what isolation the system gives an office (see isolation()); it runs
    // at once, beside whatever the caller does next.
    LibreOfficeEngine(const EngineOptions &options, OfficeFactory factory, std::function<Isolation()> probe = {},
                      QString officeVersion = {});
    ~LibreOfficeEngine() override;

    std::unique_ptr<EngineSession> begin() override;
    bool warmUp() override;
    void newRun() override;
    void interrupt() override;
    EngineStatistics statistics() const override;
    void setStartFailureHandler(std::function<void(const QString &)> handler) override;
    bool userOfficeRunning() const override;
    Isolation isolation() const override;
    QString officeVersion() const override { return m_officeVersion; }

private:
    QString m_officeVersion;
    std::shared_ptr<EngineState> m_state;
    mutable std::future<Isolation> m_probe;
    mutable std::once_flag m_probed;
    mutable Isolation m_isolation = Isolation::Unknown;
};

// The version an installation gives in its About box, read from its configuration
// without starting it; empty when it says none.
QString OfficeVersionOf(const QString &programDirectory);

// True when a LibreOffice office process of this user runs that no Lindquell started.
bool UserOfficeRunning();

} // namespace lindquell
