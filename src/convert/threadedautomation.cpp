#include "convert/threadedautomation.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QVariant>

#include <QMetaObject>
#include <condition_variable>
#include <mutex>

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

} // namespace

ThreadedAutomation::ThreadedAutomation(std::unique_ptr<DocumentEngine> engine, int offices)
    : ThreadedAutomation(std::make_unique<EngineAutomation>(std::move(engine), offices), {})
{
    DocumentEngine &owned = static_cast<EngineAutomation &>(*m_automation).engine();
    m_interrupt = [&owned] { owned.interrupt(); };
}

ThreadedAutomation::ThreadedAutomation(std::unique_ptr<WordAutomation> automation, std::function<void()> interrupt)
    : m_worker(new QObject)
    , m_automation(std::move(automation))
    , m_interrupt(std::move(interrupt))
{
    m_thread.setObjectName(QStringLiteral("engine"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ThreadedAutomation::~ThreadedAutomation()
{
    // The engine is torn down where it worked, so the offices it owns end with it.
    run([this] { m_automation.reset(); });
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing of it runs any more.
    delete m_worker;
}

void ThreadedAutomation::run(const std::function<void()> &call)
{
    if (QThread::currentThread() == &m_thread) {
        call();
        return;
    }
    // Shared with the worker, which may still be finishing when a quitting caller has
    // stopped waiting for it.
    struct Call
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr failure;
        // The caller's wait, on the caller's thread alone: set and cleared there, and
        // read there by the worker's queued word that the call ended.
        QEventLoop *waiting = nullptr;
    };
    auto state = std::make_shared<Call>();
    QEventLoop loop;
    state->waiting = &loop;
    const auto stopWaiting = qScopeGuard([&] { state->waiting = nullptr; });
    QMetaObject::invokeMethod(
        m_worker,
        [state, call] {
            try {
                call();
            } catch (...) {
                state->failure = std::current_exception();
            }
            {
                std::lock_guard lock(state->mutex);
                state->finished = true;
                state->done.notify_all();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    if (state->waiting) {
                        state->waiting->setProperty("called", true);
                        state->waiting->quit();
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    const auto finished = [&] {
        std::lock_guard lock(state->mutex);
        return state->finished;
    };
    while (!finished()) {
        loop.exec();
        if (!finished() && !loop.property("called").toBool()) {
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
