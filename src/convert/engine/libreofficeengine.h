#pragma once

#include "convert/documentengine.h"
#include "convert/engine/office.h"

#include <memory>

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
    LibreOfficeEngine(const EngineOptions &options, OfficeFactory factory);
    ~LibreOfficeEngine() override;

    std::unique_ptr<EngineSession> begin() override;
    bool warmUp() override;
    void newRun() override;
    void interrupt() override;
    EngineStatistics statistics() const override;
    void setStartFailureHandler(std::function<void(const QString &)> handler) override;
    bool userOfficeRunning() const override;

private:
    std::shared_ptr<EngineState> m_state;
};

// True when a LibreOffice office process of this user runs that no Lindquell started.
bool UserOfficeRunning();

} // namespace lindquell
