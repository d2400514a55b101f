/*
 * Scripted office for tests: creating the application, opening and saving documents, quitting and
 * attaching each append a line to the shared log. Public fields choose which calls throw. The
 * application serves as its own document collection. Documents hold a reference to the
 * FakeAutomation, so it must outlive them. A save records its arguments and runs the onSave hook
 * before checking the unwritable list.
 */
#include "fakeautomation.h"

#include "core/errorreport.h"

namespace lindquell {

namespace {

class FakeDocument : public WordDocument
{
public:
    FakeDocument(FakeAutomation &engine, QString path)
        : m_engine(engine)
        , m_path(std::move(path))
    {
    }
    // The log shows when a document is let go, so tests can check it is released before the
    // application.
    ~FakeDocument() override { m_engine.log << QStringLiteral("release document"); }
    void SaveAs(const SaveAsArguments &arguments) override
    {
        m_engine.log << QStringLiteral("save %1 %2").arg(arguments.fileName).arg(arguments.FileFormat);
        m_engine.saves << arguments;
        // Runs before the unwritable check, so a hook that throws stands in for the permission
        // failure.
        if (m_engine.onSave)
            m_engine.onSave();
        if (m_engine.unwritable.contains(arguments.fileName))
            throw RuntimeFailure(QStringLiteral("could not save %1: permission denied").arg(arguments.fileName));
    }

private:
    FakeAutomation &m_engine;
    QString m_path;
};

// Privately a WordDocuments, so Documents() hands out this same object and Open stays reachable
// only through it.
class FakeApplication : public WordApplication, private WordDocuments
{
public:
    explicit FakeApplication(FakeAutomation &engine)
        : m_engine(engine)
    {
    }
    ~FakeApplication() override { m_engine.log << QStringLiteral("release application"); }
    WordDocuments &Documents() override { return *this; }
    void Quit() override
    {
        m_engine.log << QStringLiteral("quit");
        if (m_engine.failQuit)
            throw RuntimeFailure(QStringLiteral("the office process stopped while quitting"));
    }

private:
    std::unique_ptr<WordDocument> Open(const QString &path) override
    {
        m_engine.log << QStringLiteral("open ") + path;
        if (m_engine.unreadable.contains(path))
            throw RuntimeFailure(QStringLiteral("could not open %1: the file is not a document").arg(path));
        return std::make_unique<FakeDocument>(m_engine, path);
    }

    FakeAutomation &m_engine;
};

} // namespace

std::unique_ptr<WordApplication> FakeAutomation::CreateObject()
{
    // Logged before the failure check, so a failed start still shows in the log.
    log << QStringLiteral("create");
    if (failCreate)
        throw RuntimeFailure(QStringLiteral("the office could not be started: soffice.bin was not found"));
    return std::make_unique<FakeApplication>(*this);
}

QString FakeAutomation::GetObjectName()
{
    log << QStringLiteral("attach");
    // An empty runningName means that no office is running.
    if (runningName.isEmpty())
        throw RuntimeFailure(QStringLiteral("no office is running"));
    return runningName;
}

} // namespace lindquell
