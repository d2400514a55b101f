#include "convert/threadedautomation.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace lindquell {

namespace {

class ThreadedDocument : public WordDocument
{
public:
    ThreadedDocument(ThreadedAutomation &owner, std::unique_ptr<WordDocument> inner)
        : m_owner(owner)
        , m_inner(std::move(inner))
    {}
    ~ThreadedDocument() override
    {
        try {
            m_owner.run([this] { m_inner.reset(); });
        } catch (...) {
        }
    }
    void SaveAs(const SaveAsArguments &arguments) override
    {
        m_owner.run([&] { m_inner->SaveAs(arguments); });
    }

private:
    ThreadedAutomation &m_owner;
    std::unique_ptr<WordDocument> m_inner;
};

class ThreadedApplication : public WordApplication, private WordDocuments
{
public:
    ThreadedApplication(ThreadedAutomation &owner, std::unique_ptr<WordApplication> inner)
        : m_owner(owner)
        , m_inner(std::move(inner))
    {}
    ~ThreadedApplication() override
    {
        try {
            m_owner.run([this] { m_inner.reset(); });
        } catch (...) {
        }
    }
    WordDocuments &Documents() override { return *this; }
    void Quit() override
    {
        m_owner.run([&] { m_inner->Quit(); });
    }

private:
    std::unique_ptr<WordDocument> Open(const QString &path) override
    {
        std::unique_ptr<WordDocument> document;
        m_owner.run([&] { document = m_inner->Documents().Open(path); });
        return std::make_unique<ThreadedDocument>(m_owner, std::move(document));
    }

    ThreadedAutomation &m_owner;
    std::unique_ptr<WordApplication> m_inner;
};

// A call handed to the worker; shared, since the worker may still be finishing it when a
// quitting caller has stopped waiting.
struct Call
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure; // written before finished

    bool hasFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
};

} // namespace

// The worker thread, and the way back to the caller's. Calls wait in a queue under a
// mutex; the caller's thread learns that one ended through an eventfd it watches. No Qt
// event goes between the two threads, so all they share is ordered by locks of ours
// (ThreadSanitizer cannot see Qt's own in an uninstrumented Qt).
class ThreadedAutomation::Worker
{
public:
    // The caller's loop waiting for a call; on the caller's thread alone.
    struct Wait
    {
        std::shared_ptr<Call> call;
        QEventLoop *loop;
    };

    Worker()
        : m_ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , m_thread([this] { serve(); })
    {
        if (m_ended < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_ended, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            std::uint64_t count = 0;
            if (::read(m_ended, &count, sizeof count) < 0)
                return;
            for (const Wait *wait : m_waits) {
                if (wait->call->hasFinished())
                    wait->loop->quit();
            }
        });
    }

    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        m_notifier.reset();
        if (m_ended >= 0)
            ::close(m_ended);
    }

    bool onWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // False when no eventfd could be made: the caller then looks for the end itself.
    bool watched() const { return m_notifier != nullptr; }

    void hand(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // On the worker thread, after a call has finished.
    void tellEnded()
    {
        const std::uint64_t one = 1;
        if (m_ended >= 0 && ::write(m_ended, &one, sizeof one) < 0)
            return; // the counter is full: the caller has a wake-up to read already
    }

    void addWait(const Wait *wait) { m_waits.push_back(wait); }
    void removeWait(const Wait *wait) { std::erase(m_waits, wait); }

private:
    void serve()
    {
        ::pthread_setname_np(::pthread_self(), "engine");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // under the mutex
    bool m_stopping = false; // under the mutex
    const int m_ended;
    std::unique_ptr<QSocketNotifier> m_notifier; // the caller's thread
    std::vector<const Wait *> m_waits; // the caller's thread
    std::thread m_thread; // last: it starts serving at once
};

ThreadedAutomation::ThreadedAutomation(std::unique_ptr<DocumentEngine> engine, int offices)
    : ThreadedAutomation(std::make_unique<EngineAutomation>(std::move(engine), offices), {})
{
    DocumentEngine &owned = static_cast<EngineAutomation &>(*m_automation).engine();
    m_interrupt = [&owned] { owned.interrupt(); };
}

ThreadedAutomation::ThreadedAutomation(std::unique_ptr<WordAutomation> automation, std::function<void()> interrupt)
    : m_worker(std::make_unique<Worker>())
    , m_automation(std::move(automation))
    , m_interrupt(std::move(interrupt))
{}

ThreadedAutomation::~ThreadedAutomation()
{
    // The engine is torn down where it worked, so the offices it owns end with it.
    run([this] { m_automation.reset(); });
    m_worker.reset();
}

void ThreadedAutomation::run(const std::function<void()> &call)
{
    Worker &worker = *m_worker;
    if (worker.onWorkerThread()) {
        call();
        return;
    }
    auto state = std::make_shared<Call>();
    QEventLoop loop;
    const Worker::Wait wait{state, &loop};
    worker.addWait(&wait);
    const auto stopWaiting = qScopeGuard([&] { worker.removeWait(&wait); });
    worker.hand([state, call, &worker] {
        try {
            call();
        } catch (...) {
            state->failure = std::current_exception();
        }
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
        }
        state->done.notify_all();
        worker.tellEnded();
    });
    QTimer poll;
    if (!worker.watched()) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (state->hasFinished())
                loop.quit();
        });
        poll.start(20);
    }
    while (!state->hasFinished()) {
        loop.exec();
        if (!state->hasFinished()) {
            // Only the application's quit ends this loop otherwise, and no loop runs
            // after it: stop the engine and wait for the call, which now ends at once.
            m_interrupt();
            std::unique_lock lock(state->mutex);
            state->done.wait(lock, [&] { return state->finished; });
        }
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
}

std::unique_ptr<WordApplication> ThreadedAutomation::CreateObject()
{
    std::unique_ptr<WordApplication> application;
    run([&] { application = m_automation->CreateObject(); });
    return std::make_unique<ThreadedApplication>(*this, std::move(application));
}

void ThreadedAutomation::NewRun(const QList<ExpectedSave> &documents)
{
    run([&] { m_automation->NewRun(documents); });
}

void ThreadedAutomation::EndRun()
{
    run([&] { m_automation->EndRun(); });
}

void ThreadedAutomation::SetStartFailureHandler(std::function<void(const QString &)> handler)
{
    m_automation->SetStartFailureHandler(std::move(handler));
}

QString ThreadedAutomation::GetObjectName()
{
    QString name;
    run([&] { name = m_automation->GetObjectName(); });
    return name;
}

} // namespace lindquell
