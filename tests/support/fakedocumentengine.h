#pragma once

#include "convert/documentengine.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace lindquell {

// A document engine whose "conversion" writes the input's bytes and the format. Any
// number of sessions on any threads; each call is recorded with the session and the
// thread that made it, and fails where it is told to. Staged documents lie in
// `stagingFolder`.
class FakeDocumentEngine : public DocumentEngine
{
public:
    explicit FakeDocumentEngine(QString stagingFolder);

    struct Call
    {
        QString what; // "begin", "open", "store", "stage", "install"
        QString input;
        QString output; // store and install
        int session = 0;
        std::thread::id thread;
    };

    std::unique_ptr<EngineSession> begin() override;
    bool warmUp() override { return false; }
    void newRun() override {}
    void interrupt() override {}
    EngineStatistics statistics() const override { return {}; }
    void setStartFailureHandler(std::function<void(const QString &)>) override {}
    bool userOfficeRunning() const override { return false; }

    QList<Call> calls() const;
    // File names of inputs whose open, or whose store and stage, fail.
    QSet<QString> unreadable;
    QSet<QString> unwritable;
    // Runs at the start of every call, on its thread, outside the engine's lock.
    std::function<void(const Call &)> hook;
    const QString stagingFolder;
    std::atomic<int> stagedAlive{0};

    // Called by the fake's sessions and documents.
    void record(const Call &call);

private:
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    std::atomic<int> m_sessions{0};
    std::atomic<int> m_staged{0};
    friend class FakeEngineSession;
    friend class FakeEngineDocument;
};

} // namespace lindquell
