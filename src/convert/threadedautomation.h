#pragma once

#include "convert/documentengine.h"
#include "convert/wordautomation.h"

#include <functional>
#include <memory>

namespace lindquell {

// Runs every call of an automation on one worker thread while the calling thread keeps
// processing its events, so a window repaints during a long call (what input it takes
// meanwhile is the window's business). Results, objects and failures come back as if
// the call had been made directly. When the application is told to quit during a call,
// the engine is interrupted and the call returns at once with that failure.
class ThreadedAutomation : public WordAutomation
{
public:
    // `interrupt` stops every call of `automation` under way, from any thread.
    ThreadedAutomation(std::unique_ptr<WordAutomation> automation, std::function<void()> interrupt);
    // The calls made on `engine`, which ends with this object; a run converts `offices`
    // documents side by side (see EngineAutomation).
    explicit ThreadedAutomation(std::unique_ptr<DocumentEngine> engine, int offices = 1);
    ~ThreadedAutomation() override;

    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;
    void NewRun(const QList<ExpectedSave> &documents) override;
    void EndRun() override;
    void SetStartFailureHandler(std::function<void(const QString &)> handler) override;

    // Runs `call` on the worker thread and waits for it as described above.
    void run(const std::function<void()> &call);
    // The program is ending: the call under way and every later one fail at once, so a
    // call that would finish quickly (an output converted ahead) puts nothing in place.
    void interrupt()
    {
        if (m_interrupt)
            m_interrupt();
    }

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<WordAutomation> m_automation;
    std::function<void()> m_interrupt;
};

} // namespace lindquell
