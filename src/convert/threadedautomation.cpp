#include "convert/threadedautomation.h"

#include <QEventLoop>
#include <QMetaObject>

namespace lindquell {

namespace {

class ThreadedDocument : public WordDocument
{
public:
    ThreadedDocument(ThreadedAutomation &owner, std::unique_ptr<WordDocument> inner)
        : m_owner(owner)
        , m_inner(std::move(inner))
    {
    }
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
    {
    }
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

ThreadedAutomation::ThreadedAutomation(std::unique_ptr<WordAutomation> engine)
    : m_worker(new QObject)
    , m_engine(std::move(engine))
{
    m_thread.setObjectName(QStringLiteral("engine"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ThreadedAutomation::~ThreadedAutomation()
{
    // The engine is torn down where it worked, so the offices it owns end with it.
    run([this] { m_engine.reset(); });
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::QueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ThreadedAutomation::run(const std::function<void()> &call)
{
    if (QThread::currentThread() == &m_thread) {
        call();
        return;
    }
    std::exception_ptr failure;
    QEventLoop loop;
    bool finished = false; // touched only on this thread
    QMetaObject::invokeMethod(m_worker, [&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        // The last touch of this frame from the worker: after it the caller may return.
        QMetaObject::invokeMethod(&loop, [&] {
            finished = true;
            loop.quit();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    while (!finished)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

std::unique_ptr<WordApplication> ThreadedAutomation::CreateObject()
{
    std::unique_ptr<WordApplication> application;
    run([&] { application = m_engine->CreateObject(); });
    return std::make_unique<ThreadedApplication>(*this, std::move(application));
}

QString ThreadedAutomation::GetObjectName()
{
    QString name;
    run([&] { name = m_engine->GetObjectName(); });
    return name;
}

} // namespace lindquell
