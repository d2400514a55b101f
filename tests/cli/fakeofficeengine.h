#pragma once

#include "convert/documentengine.h"

#include <QHash>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace lindquell {

// An engine for the batch runner: any number of threads at once, a store that writes a
// small file at the output path, and failures scripted by the input's file name.
class FakeOfficeEngine : public DocumentEngine
{
public:
    // Runs inside open or store for the input of that name; throw to fail the call.
    using Hook = std::function<void(FakeOfficeEngine &engine, const QString &path)>;

    std::unique_ptr<EngineSession> begin() override;
    bool warmUp() override { return false; }
    void newRun() override {}
    void interrupt() override;
    EngineStatistics statistics() const override { return {}; }
    void setStartFailureHandler(std::function<void(const QString &)>) override {}
    bool userOfficeRunning() const override { return false; }

    void failOpen(const QString &fileName, Hook hook);
    void failSave(const QString &fileName, Hook hook);
    // A verified store of that input finds these counts fallen.
    void loseOnSave(const QString &fileName, std::vector<Loss> lost);
    std::vector<Loss> lostBy(const QString &input) const;
    // Inside a hook: waits until interrupt(), then fails as a call does whose office was
    // lost under it (not as an interrupt: the runner must tell that itself).
    [[noreturn]] void waitForInterrupt(const QString &path);

    QStringList opened() const; // input paths, in call order
    QStringList saved() const;  // output paths
    int interrupts() const;
    int sessions() const; // begun
    int mostSessionsAtOnce() const;

    // Called by the fake's sessions and documents.
    void open(const QString &path);
    void save(const QString &input, const QString &output, Format format);
    void sessionEnded();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_interrupted;
    int m_interrupts = 0;
    int m_sessions = 0;
    int m_alive = 0;
    int m_mostAlive = 0;
    QHash<QString, Hook> m_openHooks;
    QHash<QString, Hook> m_saveHooks;
    QHash<QString, std::vector<Loss>> m_losses;
    QStringList m_opened;
    QStringList m_saved;
};

} // namespace lindquell
