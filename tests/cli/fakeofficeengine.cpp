/*
 * A scriptable document engine for the command tests. begin hands out sessions, a session opens
 * documents, and a document stores itself as a small file on disk. Each of these steps calls back
 * into the one FakeOfficeEngine, which records the paths opened and saved and counts live sessions
 * under its mutex. It also runs hooks keyed by the input's bare file name. interrupt wakes any
 * hook blocked in waitForInterrupt. The hook and loss tables are not guarded by the mutex, so they
 * are filled before a run's threads start.
 */
#include "fakeofficeengine.h"

#include "core/filename.h"
#include "core/systemerror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace lindquell {

namespace {

class FakeDocument : public EngineDocument
{
public:
    FakeDocument(FakeOfficeEngine &engine, QString input, std::optional<Census> census)
        : m_engine(engine)
        , m_input(std::move(input))
        , m_census(std::move(census))
    {}
    StoreResult storeWith(const QString &path, Format format, const StoreOptions &options) override
    {
        StoreResult result;
        result.output = path;
        // Losses are only looked up for a verified store. With strict on and any loss found,
        // installed is cleared, so the save below is skipped and no output file appears.
        if (options.verify) {
            result.census = Census();
            result.lost = m_engine.lostBy(m_input);
            result.installed = !(options.strict && !result.lost.empty());
        }
        if (result.installed)
            m_engine.save(m_input, path, format);
        return result;
    }
    std::optional<Census> census() const override { return m_census; }

private:
    FakeOfficeEngine &m_engine;
    QString m_input;
    std::optional<Census> m_census;
};

class FakeSession : public EngineSession
{
public:
    explicit FakeSession(FakeOfficeEngine &engine)
        : m_engine(engine)
    {}
    // The live count drops when the session is destroyed, so mostSessionsAtOnce measures sessions
    // whose lifetimes overlapped.
    ~FakeSession() override { m_engine.sessionEnded(); }
    std::unique_ptr<EngineDocument> openWith(const QString &path, const OpenOptions &options) override
    {
        m_engine.open(path);
        // A census is attached only when the open asked for one, so census() reports nothing
        // otherwise.
        return std::make_unique<FakeDocument>(m_engine, path, options.census ? std::optional(Census()) : std::nullopt);
    }
    void end() override {}

private:
    FakeOfficeEngine &m_engine;
};

// Takes the text after the last '/'; with no slash, lastIndexOf gives -1 and the whole path is
// kept. For example, "/t/in/b.doc" gives "b.doc", the key under which hooks and losses are found.
QString FileName(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

std::unique_ptr<EngineSession> FakeOfficeEngine::begin()
{
    std::lock_guard lock(m_mutex);
    ++m_sessions;
    // The live count is raised before it is compared, so two overlapping sessions give a peak of
    // 2, while two sessions one after the other give 1.
    m_mostAlive = std::max(m_mostAlive, ++m_alive);
    return std::make_unique<FakeSession>(*this);
}

void FakeOfficeEngine::sessionEnded()
{
    std::lock_guard lock(m_mutex);
    --m_alive;
}

int FakeOfficeEngine::sessions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

int FakeOfficeEngine::mostSessionsAtOnce() const
{
    std::lock_guard lock(m_mutex);
    return m_mostAlive;
}

void FakeOfficeEngine::interrupt()
{
    std::lock_guard lock(m_mutex);
    ++m_interrupts;
    m_interrupted.notify_all();
}

void FakeOfficeEngine::failOpen(const QString &fileName, Hook hook)
{
    m_openHooks.insert(fileName, std::move(hook));
}

void FakeOfficeEngine::failSave(const QString &fileName, Hook hook)
{
    m_saveHooks.insert(fileName, std::move(hook));
}

void FakeOfficeEngine::loseOnSave(const QString &fileName, std::vector<Loss> lost)
{
    m_losses.insert(fileName, std::move(lost));
}

std::vector<Loss> FakeOfficeEngine::lostBy(const QString &input) const
{
    return m_losses.value(FileName(input));
}

void FakeOfficeEngine::waitForInterrupt(const QString &path)
{
    std::unique_lock lock(m_mutex);
    // The predicate returns at once if interrupt() already ran, so a request made before the wait
    // is not missed.
    m_interrupted.wait(lock, [this] { return m_interrupts > 0; });
    // This throws as a lost office would, so the runner has to recognise the interruption on its
    // own.
    throw EngineError(Reason::CrashedOffice,
                      QStringLiteral("could not open %1: the office process stopped during the call").arg(path));
}

QStringList FakeOfficeEngine::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

QStringList FakeOfficeEngine::saved() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

int FakeOfficeEngine::interrupts() const
{
    std::lock_guard lock(m_mutex);
    return m_interrupts;
}

void FakeOfficeEngine::open(const QString &path)
{
    {
        std::lock_guard lock(m_mutex);
        m_opened << path;
    }
    // The path is recorded under the lock, but the hook runs outside it. std::mutex is not
    // recursive, and a hook that calls waitForInterrupt or any locking getter would otherwise
    // deadlock.
    if (const Hook hook = m_openHooks.value(FileName(path)))
        hook(*this, path);
}

void FakeOfficeEngine::save(const QString &input, const QString &output, Format format)
{
    // The hook runs before the file is made, so a hook that throws leaves no output file and
    // nothing in saved.
    if (const Hook hook = m_saveHooks.value(FileName(input)))
        hook(*this, output);
    // By the name's bytes, which need not be UTF-8.
    const int fd = ::open(EncodeFileName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EngineError(Reason::WriteFailed, QStringLiteral("could not save %1: %2").arg(output, ErrorText(errno)));
    QFile file;
    file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // The content names the input's bytes and the chosen format, so outputs of different inputs
    // differ and checksums can show which input wrote a file.
    file.write(EncodeFileName(input) + " as format " + (format == Format::Doc ? "0" : "100") + '\n');
    // Recorded only after the write, so saved lists only outputs that were really created.
    std::lock_guard lock(m_mutex);
    m_saved << output;
}

} // namespace lindquell
