#pragma once

#include "convert/engine/office.h"
#include "convert/officeengine.h"

#include <atomic>
#include <memory>

namespace lindquell {

class OfficePool;
struct EngineState;

// The engine in Word's place: application instances lease an office from the pool for
// their documents, and every document's output reaches the user's folder only whole
// (see InstallOutput). What the office cannot be trusted with is checked here: inputs
// that are not documents, outputs that would overwrite an input or a protected file,
// and text the office made up from bytes that are not text.
class LibreOfficeAutomation : public OfficeEngine
{
public:
    LibreOfficeAutomation(const EngineOptions &options, OfficeFactory factory);
    ~LibreOfficeAutomation() override;

    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;
    void NewRun() override;
    void SetStartFailureHandler(std::function<void(const QString &)> handler) override;
    void interrupt() override;
    EngineStatistics statistics() const override;

private:
    std::shared_ptr<EngineState> m_state;
};

// True when a LibreOffice office process of this user runs that no Lindquell started.
bool UserOfficeRunning();

} // namespace lindquell
