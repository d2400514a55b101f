/*
 * Pools LibreOffice office connections and offers them through the WordApplication, WordDocuments
 * and WordDocument interfaces. OfficePool keeps the idle, leased and starting offices under one
 * mutex; each start runs on its own thread, which adds the office or records the failure, and a
 * condition variable wakes callers waiting in lease. A LibreOfficeApplication's Session leases one
 * office on its first Open, keeps it for every document it opens, and gives it back with its
 * timings on Quit. LibreOfficeDocument saves into a temporary file beside the target, renamed over
 * it only once written. LibreOfficeAutomation makes the pool and shuts it down, joining every
 * starter thread.
 */
#include "convert/libreofficeautomation.h"

#include "convert/officeconnection.h"
#include "convert/officeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class OfficePool
{
public:
    explicit OfficePool(LibreOfficeAutomation::Options options) : m_options(std::move(options)) {}
    ~OfficePool() { shutdown(); }

    // Starts an office only when the pool has none at all, so repeated calls cost nothing once one
    // exists or is starting.
    void warmUp()
    {
        std::lock_guard lock(m_mutex);
        if (!m_stop && m_leased + m_idle.size() + m_starting == 0)
            startOne();
    }

    // Waits until an idle office is usable, starting offices as needed. Only start failures that
    // happen after this call began end it with CouldNotStart; older ones do not. Unusable idle
    // offices go into `lost`, which outlives the lock, so their last reference drops after the
    // mutex is released.
    std::shared_ptr<OfficeConnection> lease()
    {
        const auto start = Clock::now();
        std::vector<std::shared_ptr<OfficeConnection>> lost;
        std::shared_ptr<OfficeConnection> office;
        {
            std::unique_lock lock(m_mutex);
            const int failuresBefore = m_startFailures;
            ++m_waiting;
            while (!office) {
                if (m_stop) {
                    --m_waiting;
                    throw EngineError(EngineError::Kind::CouldNotStart,
                                      u"the office was shut down"_s);
                }
                while (!m_idle.empty() && !office) {
                    // The most recently returned office is taken first.
                    auto candidate = m_idle.back();
                    m_idle.pop_back();
                    if (candidate->usable()) {
                        office = candidate;
                    } else {
                        ++m_statistics.officesLost;
                        forget(candidate);
                        lost.push_back(candidate);
                    }
                }
                if (office)
                    break;
                if (m_startFailures > failuresBefore) {
                    --m_waiting;
                    throw EngineError(EngineError::Kind::CouldNotStart, m_lastStartError);
                }
                // Another start only when fewer are starting than waiting and the cap allows.
                // Example: offices 2, one leased, none starting, one waiting gives 0 < 1 and 1 <
                // 2, so one starts.
                if (m_starting < m_waiting && m_leased + m_starting < m_options.offices)
                    startOne();
                m_changed.wait(lock);
            }
            --m_waiting;
            ++m_leased;
            // Set at each lease, so a timeout change reaches existing offices from their next
            // lease on.
            office->setCallTimeout(m_options.callTimeout);
            topUp();
            m_statistics.waitSeconds += secondsSince(start);
        }
        return office;
    }

    // residentKb is asked before the lock is taken. An office is dropped if the pool stops or the
    // office is unusable, recycled at documentsPerOffice, and otherwise kept idle. Example: limit
    // 500 and 460 opened asks for a successor, since 460 >= 500 - 40, if the pool is not above its
    // size.
    void giveBack(std::shared_ptr<OfficeConnection> office, double callSeconds,
                  double officeSeconds, int documents)
    {
        const long resident = office->usable() ? office->residentKb() : 0;
        std::lock_guard lock(m_mutex);
        --m_leased;
        m_statistics.documents += documents;
        m_statistics.callSeconds += callSeconds;
        m_statistics.officeSeconds += officeSeconds;
        // Memory is sampled only for leases that opened something.
        if (documents > 0)
            m_statistics.residentKb.push_back(resident);
        const int limit = m_options.documentsPerOffice;
        if (m_stop || !office->usable()) {
            if (!m_stop)
                ++m_statistics.officesLost;
            forget(office);
        } else if (limit > 0 && office->documentsOpened() >= limit) {
            ++m_statistics.officesRecycled;
            forget(office);
        } else {
            m_idle.push_back(office);
            const int total = m_leased + int(m_idle.size()) + m_starting;
            if (limit > 0 && office->documentsOpened() >= limit - SuccessorLead
                && total <= m_options.offices)
                m_successorWanted = true;
        }
        topUp();
        m_changed.notify_all();
        // The last reference to a forgotten office goes with `office`, outside the lock
        // would be nicer, but ending an office only kills it and removes its profile.
    }

    // The stop flag is set and waiters are woken under the lock, but threads are joined outside
    // it: each starter takes the mutex at its end, so joining under it would deadlock. A second
    // call finds the lists empty; the destructor relies on that.
    void shutdown()
    {
        std::vector<std::thread> starters;
        std::vector<std::shared_ptr<OfficeConnection>> all;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            starters.swap(m_starters);
            all = m_all;
            m_all.clear();
            m_idle.clear();
            m_changed.notify_all();
        }
        // Offices still starting are killed through their start deadline.
        m_supervisor.fireAll();
        for (auto &office : all)
            office->kill();
        for (auto &starter : starters)
            starter.join();
    }

    void setCallTimeout(std::chrono::milliseconds timeout)
    {
        std::lock_guard lock(m_mutex);
        m_options.callTimeout = timeout;
    }

    LibreOfficeAutomation::Statistics statistics() const
    {
        std::lock_guard lock(m_mutex);
        return m_statistics;
    }

    // Offices that report themselves unusable are left out.
    std::vector<pid_t> officeProcesses() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<pid_t> pids;
        for (const auto &office : m_all) {
            if (office->usable())
                pids.push_back(office->pid());
        }
        return pids;
    }

private:
    // Under the lock.
    void startOne()
    {
        // Counted before the thread exists, so lease and topUp see the start at once. The lambda
        // copies the settings; the pool itself must outlive the thread, which shutdown's join
        // ensures.
        ++m_starting;
        ++m_statistics.officesStarted;
        OfficeSettings settings;
        settings.programDirectory = m_options.programDirectory;
        settings.callTimeout = m_options.callTimeout;
        settings.startTimeout = m_options.startTimeout;
        settings.workHook = m_options.workHook;
        m_starters.emplace_back([this, settings] {
            std::shared_ptr<OfficeConnection> office;
            QString failure;
            try {
                office = std::make_shared<OfficeConnection>(m_supervisor, settings, m_stop);
            } catch (const EngineError &e) {
                failure = e.description();
            } catch (...) {
                // Nothing may escape this thread: that would end the whole program.
                failure = u"the office could not be started: its connection failed unexpectedly"_s;
            }
            std::lock_guard lock(m_mutex);
            --m_starting;
            // An office finished after shutdown goes into no list and counts as no failure.
            if (office && !m_stop) {
                m_idle.push_back(office);
                m_all.push_back(office);
            } else if (!office) {
                ++m_startFailures;
                m_lastStartError = failure;
            }
            m_changed.notify_all();
        });
    }

    // Under the lock: one office more than the work needs, when asked for.
    void topUp()
    {
        using Spare = LibreOfficeAutomation::Options::Spare;
        // Returns while any start runs, so topUp never has two starts in flight. Example: offices
        // 2, spare Always, one leased, none idle or starting: total 1 < 3 and no idle office, so
        // one starts.
        const bool spare = m_options.spareOffice == Spare::Always
            || (m_options.spareOffice == Spare::AfterLoss && m_statistics.officesLost > 0);
        if (m_stop || m_starting > 0)
            return;
        const int total = m_leased + int(m_idle.size()) + m_starting;
        if (total >= m_options.offices + 1) {
            m_successorWanted = false;
            return;
        }
        if ((spare && m_idle.empty()) || m_successorWanted) {
            m_successorWanted = false;
            startOne();
        }
    }

    // Documents before its limit at which an office's successor is started.
    static constexpr int SuccessorLead = 40;
    // Set by giveBack and kept until topUp can act on it or finds the pool full.
    bool m_successorWanted = false;

    // Under the lock.
    void forget(const std::shared_ptr<OfficeConnection> &office)
    {
        office->kill();
        std::erase(m_all, office);
    }

    LibreOfficeAutomation::Options m_options;
    // Declared before the offices: they use it until they end.
    OfficeSupervisor m_supervisor;
    // Mutable so const queries can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<OfficeConnection>> m_idle;
    std::vector<std::shared_ptr<OfficeConnection>> m_all;
    // Joined only in shutdown.
    std::vector<std::thread> m_starters;
    int m_leased = 0;
    int m_starting = 0;
    // Callers inside lease's loop; compared with m_starting to decide whether to start more.
    int m_waiting = 0;
    // Only grows; lease compares it with its value at entry.
    int m_startFailures = 0;
    QString m_lastStartError;
    // Atomic because each OfficeConnection being started is handed it by reference.
    std::atomic<bool> m_stop{false};
    LibreOfficeAutomation::Statistics m_statistics;
};

namespace {

// loaded is reset on Quit; SaveAs refuses once it is empty.
struct OpenDocument
{
    QString path;
    std::shared_ptr<LoadedDocument> loaded;
};

// What one application instance holds: its office, its documents and its timings.
struct Session
{
    // Shared with every LibreOfficeDocument made from the same application, so documents see the
    // office the session holds now.
    std::shared_ptr<OfficePool> pool;
    std::shared_ptr<OfficeConnection> office;
    std::vector<std::shared_ptr<OpenDocument>> documents;
    double callSeconds = 0;
    double officeSecondsAtLease = 0;
    int opened = 0;

    // Moving the office out makes a second call return at once. Office time is counted as the
    // difference since lease, and the main thread is released before the pool can lease the office
    // again.
    void release()
    {
        if (!office)
            return;
        auto leased = std::move(office);
        leased->releaseMainThread();
        pool->giveBack(leased, callSeconds, leased->officeSeconds() - officeSecondsAtLease, opened);
        callSeconds = 0;
        opened = 0;
    }
};

// Common errno values get plain words; others use the system's text.
QString errorText(int error)
{
    if (error == EACCES || error == EPERM)
        return u"permission denied"_s;
    if (error == ENOSPC)
        return u"the disk is full"_s;
    if (error == EROFS)
        return u"the disk is read-only"_s;
    return QString::fromLocal8Bit(std::strerror(error));
}

// stat follows symlinks, so a link to a regular file passes. ENOENT and ENOTDIR both mean the path
// leads nowhere. access checks read permission with the real user ID.
void checkReadable(const QString &path)
{
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        throw EngineError(EngineError::Kind::Refused,
                          error == ENOENT || error == ENOTDIR
                              ? u"could not open %1: the file does not exist"_s.arg(path)
                              : u"could not open %1: %2"_s.arg(path, errorText(error)));
    }
    if (S_ISDIR(info.st_mode))
        throw EngineError(EngineError::Kind::Refused,
                          u"could not open %1: it is a folder, not a document"_s.arg(path));
    // A FIFO or a device would block the office for good.
    if (!S_ISREG(info.st_mode))
        throw EngineError(EngineError::Kind::Refused,
                          u"could not open %1: it is not a regular file"_s.arg(path));
    if (::access(name.constData(), R_OK) != 0)
        throw EngineError(EngineError::Kind::Refused,
                          u"could not open %1: %2"_s.arg(path, errorText(errno)));
}

// Only two formats are known; any other number is refused before anything is written.
QString filterFor(const SaveAsArguments &arguments)
{
    if (arguments.FileFormat == 0)
        return u"MS Word 97"_s;
    if (arguments.FileFormat == 100)
        return u"MS Word 2007 XML"_s;
    throw EngineError(EngineError::Kind::BadArgument,
                      u"could not save %1: FileFormat %2 is not supported "
                      "(0 saves a Word 97-2003 .doc, 100 a Word 2007 .docx)"_s
                          .arg(arguments.fileName)
                          .arg(arguments.FileFormat));
}

// Throws on the first unsupported option found, in this order.
void checkUnsupported(const SaveAsArguments &arguments)
{
    const auto refuse = [&](const QString &what) {
        throw EngineError(EngineError::Kind::BadArgument,
                          u"could not save %1: %2 is not supported"_s.arg(arguments.fileName, what));
    };
    if (!arguments.Password.isEmpty() || !arguments.WritePassword.isEmpty())
        refuse(u"saving with a password"_s);
    if (arguments.LockComments)
        refuse(u"LockComments"_s);
    if (arguments.ReadOnlyRecommended)
        refuse(u"ReadOnlyRecommended"_s);
    if (arguments.EmbedTrueTypeFonts)
        refuse(u"EmbedTrueTypeFonts"_s);
    if (arguments.SaveNativePictureFormat)
        refuse(u"SaveNativePictureFormat"_s);
    if (arguments.SaveFormsData)
        refuse(u"SaveFormsData"_s);
    if (arguments.SaveAsAOCELetter)
        refuse(u"SaveAsAOCELetter"_s);
    // AddToRecentFiles has nothing to act on: the office's profile is thrown away.
}

// An empty file beside target, under a hidden name of its own.
QString createTemporaryBeside(const QString &target, const QString &displayPath)
{
    // Same folder as the target, so the final rename stays within one file system. Example:
    // /out/a.docx gives /out/.a.docx.lindquell- followed by a random base-36 suffix.
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = info.absolutePath() + u"/."_s + info.fileName()
            + u".lindquell-"_s
            + QString::number(QRandomGenerator::global()->generate64() % 0xFFFFFFFFu, 36);
        // O_EXCL makes an existing name fail with EEXIST, which leads to another try; any other
        // error stops at once.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            throw EngineError(EngineError::Kind::Refused,
                              u"could not save %1: %2"_s.arg(displayPath, errorText(errno)));
    }
    throw EngineError(EngineError::Kind::Refused,
                      u"could not save %1: no temporary file could be made beside it"_s.arg(displayPath));
}

class LibreOfficeDocument : public WordDocument
{
public:
    LibreOfficeDocument(std::shared_ptr<Session> session, std::shared_ptr<OpenDocument> document)
        : m_session(std::move(session))
        , m_document(std::move(document))
    {
    }

    // Checks run from format to options, name, open document and folder, all before a temporary
    // file exists, so a refusal leaves nothing behind. Call time is added on success and on
    // failure.
    void SaveAs(const SaveAsArguments &arguments) override
    {
        const auto start = Clock::now();
        const QString filter = filterFor(arguments);
        checkUnsupported(arguments);
        const QString path = arguments.fileName;
        if (path.isEmpty())
            throw EngineError(EngineError::Kind::BadArgument,
                              u"could not save %1: no output file name was given"_s.arg(m_document->path));
        const std::shared_ptr<OfficeConnection> office = m_session->office;
        if (!office || !m_document->loaded)
            throw EngineError(EngineError::Kind::Died,
                              u"could not save %1: the document is no longer open"_s.arg(path));
        const QString target = QFileInfo(path).absoluteFilePath();
        const QFileInfo folder(QFileInfo(target).absolutePath());
        if (!folder.isDir())
            throw EngineError(EngineError::Kind::Refused,
                              u"could not save %1: the folder %2 does not exist"_s.arg(
                                  path, QDir::toNativeSeparators(folder.filePath())));
        // The office writes a temporary file that replaces the target only once it is
        // complete, so a failed save leaves no partial file and never harms an input
        // that is also the target.
        const QString temporary = createTemporaryBeside(target, path);
        try {
            // The store gets the user's path for its messages and the temporary file to write.
            office->store(m_document->loaded, path, temporary, filter);
            struct stat info;
            // An empty or missing result counts as a failed save, and the target is left
            // untouched.
            if (::stat(QFile::encodeName(temporary).constData(), &info) != 0 || info.st_size == 0)
                throw EngineError(EngineError::Kind::Refused,
                                  u"could not save %1: the office wrote nothing"_s.arg(path));
            // rename replaces any existing target in one step.
            if (::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(target).constData()) != 0)
                throw EngineError(EngineError::Kind::Refused,
                                  u"could not save %1: %2"_s.arg(path, errorText(errno)));
        } catch (...) {
            ::unlink(QFile::encodeName(temporary).constData());
            m_session->callSeconds += secondsSince(start);
            throw;
        }
        m_session->callSeconds += secondsSince(start);
    }

private:
    std::shared_ptr<Session> m_session;
    std::shared_ptr<OpenDocument> m_document;
};

// Is its own document collection: Documents() returns this object.
class LibreOfficeApplication : public WordApplication, public WordDocuments
{
public:
    explicit LibreOfficeApplication(std::shared_ptr<OfficePool> pool)
        : m_session(std::make_shared<Session>())
    {
        m_session->pool = std::move(pool);
    }

    ~LibreOfficeApplication() override
    {
        try {
            // An EngineError from closing documents is dropped, since a destructor must not throw.
            Quit();
        } catch (const EngineError &) {
        }
    }

    WordDocuments &Documents() override { return *this; }

    // checkReadable runs before any office is leased. An office lost during the open is retried up
    // to three attempts in all, moving to a fresh lease when the held office reports itself
    // unusable; the third loss ends in Died.
    std::unique_ptr<WordDocument> Open(const QString &path) override
    {
        checkReadable(path);
        Session &session = *m_session;
        auto document = std::make_shared<OpenDocument>();
        document->path = path;
        // An office that died while idle is only noticed when it does not take the
        // work; the document then goes to another office.
        for (int attempt = 0; !document->loaded; ++attempt) {
            if (session.office && !session.office->usable())
                session.release();
            if (!session.office) {
                session.office = session.pool->lease();
                session.officeSecondsAtLease = session.office->officeSeconds();
            }
            const auto start = Clock::now();
            try {
                document->loaded = session.office->open(QFileInfo(path).absoluteFilePath());
            } catch (const OfficeLost &) {
                session.callSeconds += secondsSince(start);
                if (attempt == 2)
                    throw EngineError(EngineError::Kind::Died,
                                      u"the office process stopped while opening %1"_s.arg(path));
                continue;
            } catch (...) {
                // A load the office refused still counts toward the session's opened total and so
                // toward documentsPerOffice; a lost office does not.
                ++session.opened;
                session.callSeconds += secondsSince(start);
                throw;
            }
            ++session.opened;
            session.callSeconds += secondsSince(start);
        }
        session.documents.push_back(document);
        return std::make_unique<LibreOfficeDocument>(m_session, document);
    }

    // Every document is closed and dropped even when a close fails; only the first failure is kept
    // and thrown after the office has gone back to the pool. Once the session holds no office,
    // documents are only dropped.
    void Quit() override
    {
        Session &session = *m_session;
        const auto start = Clock::now();
        std::optional<EngineError> failure;
        for (const auto &document : session.documents) {
            try {
                if (session.office && document->loaded)
                    session.office->close(document->loaded);
            } catch (const EngineError &e) {
                if (!failure)
                    failure = e;
            }
            document->loaded.reset();
        }
        session.documents.clear();
        session.callSeconds += secondsSince(start);
        session.release();
        if (failure)
            throw *failure;
    }

private:
    std::shared_ptr<Session> m_session;
};

} // namespace

LibreOfficeAutomation::LibreOfficeAutomation()
    : LibreOfficeAutomation(Options())
{
}

LibreOfficeAutomation::LibreOfficeAutomation(Options options)
    : m_program(options.programDirectory + u"/soffice.bin"_s)
{
    // A write to the pipe of an office that just died must fail with EPIPE, not end this
    // program: losing an office is an everyday event here.
    ::signal(SIGPIPE, SIG_IGN);
    // Example: offices 0 or -3 becomes 1, so lease always has room to start one.
    options.offices = std::max(1, options.offices);
    m_pool = std::make_shared<OfficePool>(std::move(options));
    // Runs once per automation object, before any office is started.
    OfficeConnection::removeAbandonedProfiles();
}

LibreOfficeAutomation::~LibreOfficeAutomation()
{
    // The pool's destructor calls shutdown again, and finds nothing left to do.
    m_pool->shutdown();
}

std::unique_ptr<WordApplication> LibreOfficeAutomation::CreateObject()
{
    // Checked on each call, so an office removed while running is noticed at the next application.
    if (!QFileInfo(m_program).isExecutable())
        throw EngineError(EngineError::Kind::CouldNotStart,
                          u"LibreOffice is not installed: %1 was not found"_s.arg(m_program));
    // Begins a start without waiting for it; Open's lease waits.
    m_pool->warmUp();
    return std::make_unique<LibreOfficeApplication>(m_pool);
}

QString LibreOfficeAutomation::GetObjectName()
{
    if (!userOfficeRunning())
        throw EngineError(EngineError::Kind::NotRunning, u"no LibreOffice of yours is running"_s);
    return QString::fromUtf16(RunningOfficeName);
}

void LibreOfficeAutomation::setCallTimeout(std::chrono::milliseconds timeout)
{
    // Stored for later leases and starts; offices already leased keep their timeout until they are
    // leased again.
    m_pool->setCallTimeout(timeout);
}

LibreOfficeAutomation::Statistics LibreOfficeAutomation::statistics() const
{
    return m_pool->statistics();
}

std::vector<pid_t> LibreOfficeAutomation::officeProcesses() const
{
    return m_pool->officeProcesses();
}

} // namespace lindquell
