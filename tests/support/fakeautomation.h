#pragma once

#include "convert/wordautomation.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>

namespace lindquell {

// An engine that records every call in order and fails where it is told to.
class FakeAutomation : public WordAutomation
{
public:
    std::unique_ptr<WordApplication> CreateObject() override;
    QString GetObjectName() override;
    void NewRun(const QList<ExpectedSave> &) override { log << QStringLiteral("new run"); }
    void SetStartFailureHandler(std::function<void(const QString &)> handler) override
    {
        startFailureHandler = std::move(handler);
    }
    // What the engine's interrupt does: the call under way ends.
    void interrupt() { interrupted = true; }

    QStringList log;             // "create", "open PATH", "save PATH FORMAT", "quit", "release ..."
    bool failCreate = false;
    bool failQuit = false;
    QSet<QString> unreadable;    // inputs that Open refuses
    QSet<QString> unwritable;    // outputs that SaveAs refuses
    QString runningName;         // empty: no office running
    QList<SaveAsArguments> saves;
    std::function<void()> onSave; // runs inside SaveAs
    std::atomic<bool> interrupted{false};
    std::function<void(const QString &)> startFailureHandler;
};

// A working engine for windows whose test is not about the engine.
inline FakeAutomation &QuietEngine()
{
    static FakeAutomation engine;
    return engine;
}

} // namespace lindquell
