/*
 * Stands in for an office engine: open reads a file's bytes, and store or stage writes those bytes
 * with the format appended. Begin hands out numbered sessions, each open returns a document
 * carrying that number, and a document either stores straight to a path or stages a temporary file
 * that install later copies to a path. Each step is recorded through the engine before it can
 * fail, so failed calls appear in the log too.
 */
#include "fakedocumentengine.h"

#include <QFile>
#include <QFileInfo>

namespace lindquell {

namespace {

// Throws WriteFailed when the file cannot be opened or takes fewer bytes than given, so a partial
// write counts as a failure.
void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw EngineError(Reason::WriteFailed, QStringLiteral("could not save %1: %2").arg(path, file.errorString()));
}

class FakeStaged : public StagedDocument
{
public:
    FakeStaged(FakeDocumentEngine &engine, int session, QString input, QString file, Format format, FileStamp stamp)
        : m_engine(engine)
        , m_session(session)
        , m_input(std::move(input))
        , m_file(std::move(file))
        , m_format(format)
        , m_stamp(stamp)
    {
        ++m_engine.stagedAlive;
    }
    // Deleting the staged file and lowering stagedAlive here lets a test check that every staged
    // document was released.
    ~FakeStaged() override
    {
        QFile::remove(m_file);
        --m_engine.stagedAlive;
    }
    Format format() const override { return m_format; }
    FileStamp input() const override { return m_stamp; }
    void install(const QString &path) override
    {
        m_engine.record({QStringLiteral("install"), m_input, path, m_session, std::this_thread::get_id()});
        QFile file(m_file);
        // A staged file that can no longer be read is reported as a failed save of the target
        // path, not as an open error.
        if (!file.open(QIODevice::ReadOnly))
            throw EngineError(Reason::WriteFailed, QStringLiteral("could not save %1: staged file gone").arg(path));
        Write(path, file.readAll());
    }

private:
    FakeDocumentEngine &m_engine;
    int m_session;
    QString m_input;
    QString m_file;
    Format m_format;
    FileStamp m_stamp;
};

} // namespace

class FakeEngineDocument : public EngineDocument
{
public:
    FakeEngineDocument(FakeDocumentEngine &engine, int session, QString input, FileStamp stamp, QByteArray bytes)
        : m_engine(engine)
        , m_session(session)
        , m_input(std::move(input))
        , m_stamp(stamp)
        , m_bytes(std::move(bytes))
    {}
    StoreResult storeWith(const QString &path, Format format, const StoreOptions &) override
    {
        m_engine.record({QStringLiteral("store"), m_input, path, m_session, std::this_thread::get_id()});
        failIfUnwritable(path);
        Write(path, converted(format));
        StoreResult result;
        result.output = path;
        return result;
    }
    std::unique_ptr<StagedDocument> stage(Format format) override
    {
        m_engine.record({QStringLiteral("stage"), m_input, QString(), m_session, std::this_thread::get_id()});
        failIfUnwritable(m_input);
        // The counter lives on the engine and is atomic, so stages from different sessions and
        // threads get distinct names: the first is stagingFolder/1, the next stagingFolder/2.
        const QString file = m_engine.stagingFolder + QStringLiteral("/%1").arg(++m_engine.m_staged);
        Write(file, converted(format));
        return std::make_unique<FakeStaged>(m_engine, m_session, m_input, file, format, m_stamp);
    }

private:
    void failIfUnwritable(const QString &path) const
    {
        // Keyed on the input's file name, not on the target path, so a listed input fails every
        // store and stage of it wherever it goes; the path only goes into the message.
        if (m_engine.unwritable.contains(QFileInfo(m_input).fileName()))
            throw EngineError(Reason::WriteFailed, QStringLiteral("could not save %1: no room").arg(path));
    }
    // What was read when the document was opened, as the office would keep it.
    QByteArray converted(Format format) const
    {
        // For opened bytes "x", Doc gives "x as doc" and any other format gives "x as docx".
        return m_bytes + (format == Format::Doc ? " as doc" : " as docx");
    }

    FakeDocumentEngine &m_engine;
    int m_session;
    QString m_input;
    FileStamp m_stamp;
    QByteArray m_bytes;
};

class FakeEngineSession : public EngineSession
{
public:
    FakeEngineSession(FakeDocumentEngine &engine, int id)
        : m_engine(engine)
        , m_id(id)
    {}
    std::unique_ptr<EngineDocument> openWith(const QString &path, const OpenOptions &) override
    {
        // Recorded before any check, so an open that fails still appears in calls().
        m_engine.record({QStringLiteral("open"), path, QString(), m_id, std::this_thread::get_id()});
        const std::optional<FileStamp> stamp = StampOfPath(path);
        QFile file(path);
        if (!stamp || !file.open(QIODevice::ReadOnly))
            throw EngineError(Reason::Missing, QStringLiteral("could not open %1: the file does not exist").arg(path));
        // A file that does not exist fails as Missing before its name is checked against
        // unreadable.
        if (m_engine.unreadable.contains(QFileInfo(path).fileName()))
            throw EngineError(Reason::NotADocument, QStringLiteral("could not open %1: not a document").arg(path));
        return std::make_unique<FakeEngineDocument>(m_engine, m_id, path, *stamp, file.readAll());
    }
    void end() override {}

private:
    FakeDocumentEngine &m_engine;
    int m_id;
};

FakeDocumentEngine::FakeDocumentEngine(QString folder)
    : stagingFolder(std::move(folder))
{}

std::unique_ptr<EngineSession> FakeDocumentEngine::begin()
{
    const int id = ++m_sessions;
    record({QStringLiteral("begin"), QString(), QString(), id, std::this_thread::get_id()});
    return std::make_unique<FakeEngineSession>(*this, id);
}

QList<FakeDocumentEngine::Call> FakeDocumentEngine::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeDocumentEngine::record(const Call &call)
{
    {
        std::lock_guard lock(m_mutex);
        m_calls << call;
    }
    // The hook runs after the lock is released, so it may call calls() or record more without
    // deadlocking on the non-recursive mutex.
    if (hook)
        hook(call);
}

} // namespace lindquell
