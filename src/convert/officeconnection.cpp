/*
 * Starts one headless office process with a private temporary profile, connects to it over a named
 * pipe through a UNO bridge, and runs each open, store and close as a job on the office's own main
 * thread. runOnMainThread queues MainThreadJob objects on a MainThreadHold. The first call after a
 * release posts a callback that keeps the office's main thread inside serve() until
 * releaseMainThread, kill or destruction lets it go. Each call is guarded by a supervisor alarm
 * and by polling the process, and the result is turned into EngineError or OfficeLost. The
 * constructor starts and connects the office; the destructor kills it and removes its profile and
 * pipes.
 */
#include "convert/officeconnection.h"

#include "convert/wordautomation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <csignal>
#include <unistd.h>

// Read by the constructor so the office inherits this process's environment, minus two variables.
extern char **environ;

using namespace Qt::StringLiterals;
namespace uno = css::uno;
using uno::Reference;
using rtl::OUString;

namespace lindquell {

namespace {

// QString and OUString both hold UTF-16 code units, so the buffer is reinterpreted as it stands
// and the length is counted in code units.
OUString toOUString(const QString &s)
{
    return OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()), s.size());
}

QString toQString(const OUString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getStr()), s.getLength());
}

// The status returned by the conversion is not checked; the caller gets whatever ends up in `url`.
OUString fileUrl(const QString &path)
{
    OUString url;
    osl::FileBase::getFileURLFromSystemPath(toOUString(path), url);
    return url;
}

// Builds one named argument for the UNO calls below; `name` is read as ASCII.
css::beans::PropertyValue property(const char *name, const uno::Any &value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// The component context of this process. Created once and never destroyed: tearing a
// UNO environment down at exit is a known source of crashes.
Reference<uno::XComponentContext> localContext(const QString &programDirectory)
{
    // The bootstrap runs at most once per process, even when several threads start offices
    // together. The program directory of the first caller is used for good, and a failure is
    // remembered rather than retried.
    static std::once_flag once;
    // A heap pointer that is never deleted, so no destructor of the context runs at process exit.
    static Reference<uno::XComponentContext> *context = nullptr;
    static QString failure;
    // The last argument 0 of setenv keeps a URE_BOOTSTRAP that is already set in the environment.
    std::call_once(once, [&] {
        // Without the URE bootstrap ini the first remote call crashes.
        const QByteArray ini = "vnd.sun.star.pathname:" + programDirectory.toLocal8Bit()
            + "/fundamentalrc";
        ::setenv("URE_BOOTSTRAP", ini.constData(), 0);
        try {
            context = new Reference<uno::XComponentContext>(
                cppu::defaultBootstrap_InitialComponentContext());
        } catch (const uno::Exception &e) {
            failure = toQString(e.Message);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    });
    // After a failed bootstrap every call throws, always with the message captured on the first
    // attempt.
    if (!context || !context->is())
        throw EngineError(EngineError::Kind::CouldNotStart,
                          u"the office could not be started: its runtime did not load (%1)"_s
                              .arg(failure));
    return *context;
}

// A request the office could not answer on its own. Nothing may wait for a person, so
// every request is aborted; password requests are remembered for the error message.
struct InteractionLog
{
    // Written by the handler during the load on the office's side and read by open() after the
    // call, hence the mutex.
    std::mutex mutex;
    bool passwordRequested = false;
};

class AbortingInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler>
{
public:
    explicit AbortingInteractionHandler(std::shared_ptr<InteractionLog> log)
        : m_log(std::move(log))
    {
    }

    void SAL_CALL handle(const Reference<css::task::XInteractionRequest> &request) override
    {
        // A null request is ignored: nothing is selected and nothing is recorded.
        if (!request.is())
            return;
        const uno::Any what = request->getRequest();
        // Only a request whose type is PasswordRequest or derives from it is recorded; all others
        // are still aborted below.
        if (cppu::UnoType<css::task::PasswordRequest>::get().isAssignableFrom(what.getValueType())) {
            std::lock_guard lock(m_log->mutex);
            m_log->passwordRequested = true;
        }
        const uno::Sequence<Reference<css::task::XInteractionContinuation>> continuations =
            request->getContinuations();
        // The first abort continuation offered is selected; when none is offered the request is
        // left unanswered.
        for (const auto &continuation : continuations) {
            Reference<css::task::XInteractionAbort> abort(continuation, uno::UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

private:
    std::shared_ptr<InteractionLog> m_log;
};

// Thrown from a job's work to give its own message as the failure text, apart from UNO and
// standard exceptions.
struct WorkFailure
{
    QString description;
};

} // namespace

// One piece of work for the office's main thread, and its result.
struct MainThreadJob
{
    // `work` is set by the caller before submitting; the fields below are written once by run()
    // under `mutex` and read by the caller after `done`.
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool disposed = false;
    bool failed = false;
    QString failure;
    double seconds = 0;

    // Set before the work starts, outside the mutex; the caller uses it to tell an office that
    // died during the work from one that never reached it.
    std::atomic<bool> started{false};

    // Runs on the office's main thread. Results are gathered in locals and published together
    // under the lock, so the caller never sees `done` without the matching failure fields.
    void run()
    {
        started = true;
        const auto start = std::chrono::steady_clock::now();
        bool disposedHere = false;
        bool failedHere = false;
        QString failureHere;
        try {
            work();
        } catch (const css::lang::DisposedException &) {
            // A disposed object means the office side went away; the caller treats this as a lost
            // office, not as a refused document.
            disposedHere = true;
        } catch (const WorkFailure &f) {
            failedHere = true;
            failureHere = f.description;
        } catch (const uno::Exception &e) {
            failedHere = true;
            failureHere = toQString(e.Message);
        } catch (const std::exception &e) {
            failedHere = true;
            failureHere = QString::fromLocal8Bit(e.what());
        }
        // The time covers only the work itself, not the time the job waited in the queue; it feeds
        // the office-seconds statistic.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::lock_guard lock(mutex);
        done = true;
        disposed = disposedHere;
        failed = failedHere;
        failure = failureHere;
        seconds = took.count();
        finished.notify_all();
    }
};

// The office's main thread, held in our callback from a document's open to its close.
// Between the calls the office does not return to its event loop: its idle jobs (the
// layout of a half-laid-out document among them) cannot run between the load and the
// store, as in the office's own converter. Without this some documents crash the office
// in the store.
struct MainThreadHold
{
    std::mutex mutex;
    std::condition_variable wake;
    // Jobs run in the order they were submitted, one at a time, on the thread that called serve().
    std::deque<std::shared_ptr<MainThreadJob>> jobs;
    bool finishing = false;

    // Loops until `finishing` is set and the queue is empty, so jobs queued before finish() still
    // run. The calling thread is blocked for the whole time.
    void serve()
    {
        for (;;) {
            std::shared_ptr<MainThreadJob> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return finishing || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = jobs.front();
                jobs.pop_front();
            }
            job->run();
        }
    }

    // notify_all wakes the serve loop; the caller then waits on the job's own condition variable.
    void submit(std::shared_ptr<MainThreadJob> job)
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        wake.notify_all();
    }

    // Lets serve() return once the queue is empty, so the office's main thread goes back to its
    // event loop.
    void finish()
    {
        std::lock_guard lock(mutex);
        finishing = true;
        wake.notify_all();
    }
};

namespace {

// The office calls notify on its main thread for a posted callback; this one does not return until
// the hold is finished.
class MainThreadCall : public cppu::WeakImplHelper1<css::awt::XCallback>
{
public:
    explicit MainThreadCall(std::shared_ptr<MainThreadHold> hold) : m_hold(std::move(hold)) {}
    void SAL_CALL notify(const uno::Any &) override { m_hold->serve(); }

private:
    std::shared_ptr<MainThreadHold> m_hold;
};

// Settings written into each fresh profile before the office first reads it.
const char ProfileSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentSystemFileLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseDocumentOOoLockFile" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="CreateBackup" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
</oor:items>
)";

// Gives each office started by this process its own pipe name.
std::atomic<int> officeSerial{0};

// An office that exits with this code while starting is started again by connect(), at most twice.
constexpr int RestartExitCode = 81;

} // namespace

// Shared between open, store and close and the jobs that run on the office's thread; the job sets
// `component` there and close clears it.
struct LoadedDocument
{
    Reference<css::lang::XComponent> component;
};

// References into the office: the bridge over the pipe, the remote desktop that loads documents,
// and the service that posts callbacks to the main thread.
struct OfficeConnection::Uno
{
    Reference<css::bridge::XBridge> bridge;
    Reference<css::frame::XDesktop2> desktop;
    Reference<css::awt::XRequestCallback> asyncCallback;
};

// Loading the local runtime comes first, so a failure there throws before any folder or process
// exists.
OfficeConnection::OfficeConnection(OfficeSupervisor &supervisor, const OfficeSettings &settings,
                                   const std::atomic<bool> &stop)
    : m_supervisor(supervisor)
    , m_settings(settings)
    , m_uno(std::make_unique<Uno>())
{
    const QString program = settings.programDirectory + u"/soffice.bin"_s;
    localContext(settings.programDirectory);

    // mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the folder.
    const QByteArray profileTemplate =
        QFile::encodeName(QDir::tempPath() + u'/' + QLatin1StringView(OfficeProfileMarker))
        + "XXXXXX";
    QByteArray profileBytes = profileTemplate;
    if (!::mkdtemp(profileBytes.data()))
        throw EngineError(EngineError::Kind::CouldNotStart,
                          u"the office could not be started: no temporary folder for its profile in %1"_s
                              .arg(QDir::tempPath()));
    m_profile = QFile::decodeName(profileBytes);
    QDir().mkpath(m_profile + u"/user"_s);
    // Our pid in `owner` lets removeAbandonedProfiles tell later whether the program that made
    // this profile is still running.
    QFile owner(m_profile + u"/owner"_s);
    if (owner.open(QIODevice::WriteOnly))
        owner.write(QByteArray::number(::getpid()));
    owner.close();
    // Written before the office starts so that its first read of the profile already sees these
    // settings.
    QFile registry(m_profile + u"/user/registrymodifications.xcu"_s);
    if (registry.open(QIODevice::WriteOnly))
        registry.write(ProfileSettings);
    registry.close();

    // The pipe name joins our pid and a serial, for example "lindquell-4321-3";
    // removeAbandonedProfiles reads the pid back out of it.
    const std::string pipe = "lindquell-" + std::to_string(::getpid()) + '-'
        + std::to_string(++officeSerial);
    const std::vector<std::string> argv{
        QFile::encodeName(program).toStdString(),
        "-env:UserInstallation=" + toQString(fileUrl(m_profile)).toStdString(),
        "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
        "--nolockcheck",
        "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext",
    };
    // Both variables are dropped from the inherited environment, and SAL_USE_VCLPLUGIN is then set
    // to svp, whatever it was before.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("SAL_ENABLE_FILE_LOCKING=") || entry.starts_with("SAL_USE_VCLPLUGIN="))
            continue;
        env.push_back(entry);
    }
    env.push_back("SAL_USE_VCLPLUGIN=svp");
    // Set before connect so that removePipes in the catch below can unlink the pipe of a start
    // that failed.
    m_pipe = pipe;
    // A constructor that throws runs no destructor, so the process, the pipes and the profile are
    // cleaned up here before the error is passed on.
    try {
        connect(argv, env, pipe, stop);
    } catch (...) {
        if (m_process)
            m_process->killAndReap();
        removePipes();
        QDir(m_profile).removeRecursively();
        throw;
    }
}

// Spawns the office, polls its pipe every 20 ms until a connection is made, then builds the bridge
// and the remote desktop. The start timeout bounds both phases together.
void OfficeConnection::connect(const std::vector<std::string> &argv,
                               const std::vector<std::string> &env, const std::string &pipe,
                               const std::atomic<bool> &stop)
{
    const OfficeSettings &settings = m_settings;
    const QString program = QFile::decodeName(QByteArray::fromStdString(argv.front()));
    const Reference<uno::XComponentContext> local = localContext(settings.programDirectory);
    const auto spawn = [&] {
        // A negative result carries the errno of the failed spawn, for example -2 gives the text
        // of ENOENT; the office's output goes to office.log in the profile.
        const pid_t pid = m_supervisor.spawn(
            argv, env, QFile::encodeName(m_profile + u"/office.log"_s).toStdString());
        if (pid < 0)
            throw EngineError(EngineError::Kind::CouldNotStart,
                              u"the office could not be started: %1: %2"_s.arg(
                                  program, QString::fromLocal8Bit(std::strerror(-pid))));
        // A respawn replaces the previous ChildProcess.
        m_process = std::make_unique<ChildProcess>(pid);
    };
    spawn();

    // The deadline is taken once, after the first spawn, and respawns do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + settings.startTimeout;
    const auto connector = css::connection::Connector::create(local);
    Reference<css::connection::XConnection> connection;
    // Counts restart exits: with 0 and 1 the office is spawned again, with 2 the next restart exit
    // is reported as the office stopping during its start.
    int restarts = 0;
    while (!connection.is()) {
        try {
            connection = connector->connect(OUString::createFromAscii(("pipe,name=" + pipe).c_str()));
        } catch (const css::connection::NoConnectException &) {
            // A fresh profile makes the office ask for a restart once, as its
            // launcher would do.
            if (!m_process->running() && m_process->exitCode() == RestartExitCode
                && restarts++ < 2) {
                spawn();
                continue;
            }
            if (!m_process->running())
                throw EngineError(EngineError::Kind::CouldNotStart,
                                  u"the office could not be started: %1 stopped during its start"_s.arg(program));
            // The stop flag is only checked between connection attempts, so a cancel takes effect
            // within about 20 ms plus one attempt.
            if (stop)
                throw EngineError(EngineError::Kind::CouldNotStart, u"the office start was cancelled"_s);
            if (std::chrono::steady_clock::now() > deadline)
                throw EngineError(EngineError::Kind::CouldNotStart,
                                  u"the office did not start within %1 s"_s.arg(
                                      std::chrono::duration_cast<std::chrono::seconds>(settings.startTimeout).count()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The office could still hang while it finishes starting: the deadline covers it.
    const quint64 alarm = m_supervisor.arm(m_process->pid(), deadline);
    // The alarm is disarmed on every path, so it never outlives this start.
    try {
        m_uno->bridge = css::bridge::BridgeFactory::create(local)->createBridge(
            OUString(), OUString("urp"), connection, nullptr);
        Reference<uno::XComponentContext> remote(
            m_uno->bridge->getInstance(OUString("StarOffice.ComponentContext")), uno::UNO_QUERY_THROW);
        m_uno->desktop = css::frame::Desktop::create(remote);
        m_uno->asyncCallback = css::awt::AsyncCallback::create(remote);
    } catch (const uno::Exception &e) {
        m_supervisor.disarm(alarm);
        throw EngineError(EngineError::Kind::CouldNotStart,
                          u"the office could not be started: %1"_s.arg(toQString(e.Message)));
    }
    // A true result means the alarm went off meanwhile; the start then counts as timed out even
    // though the bridge calls returned.
    if (m_supervisor.disarm(alarm))
        throw EngineError(EngineError::Kind::CouldNotStart,
                          u"the office did not start within %1 s"_s.arg(
                              std::chrono::duration_cast<std::chrono::seconds>(settings.startTimeout).count()));
}

// The process is killed before the hold is released and the bridge disposed, so none of these can
// wait on a living office. UNO references are dropped before the pipes and profile are removed.
OfficeConnection::~OfficeConnection()
{
    if (m_process)
        m_process->killAndReap();
    releaseMainThread();
    if (m_uno->bridge.is()) {
        try {
            Reference<css::lang::XComponent>(m_uno->bridge, uno::UNO_QUERY_THROW)->dispose();
        } catch (const uno::Exception &) {
        }
    }
    m_uno.reset();
    removePipes();
    if (!m_profile.isEmpty())
        QDir(m_profile).removeRecursively();
}

// A killed office leaves its pipes behind: the one we talk over, and the one its
// single-instance check makes, named after an MD5 of the profile's URL.
void OfficeConnection::removePipes()
{
    // The file for a pipe named N is /tmp/OSL_PIPE_<uid>_N, for the office's named pipes as for
    // ours.
    const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + '_';
    if (!m_pipe.empty())
        ::unlink((prefix + m_pipe).c_str());
    if (m_profile.isEmpty())
        return;
    ::unlink(singleInstancePipe(m_profile).c_str());
}

// The MD5 is taken over the URL's UTF-16 code units in memory order, and each digest byte is
// written in hex without zero padding: 10 gives "a", 171 gives "ab".
std::string OfficeConnection::singleInstancePipe(const QString &profile)
{
    const QString url = toQString(fileUrl(profile));
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(url.utf16()), url.size() * 2),
        QCryptographicHash::Md5);
    std::string name = "/tmp/OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_";
    for (const char byte : digest)
        name += QByteArray::number(uchar(byte), 16).toStdString();
    return name;
}

// Removes profiles, and the pipes of their offices, that were left by programs no longer running.
// A profile whose owner file cannot be read or parsed is left alone.
void OfficeConnection::removeAbandonedProfiles()
{
    const QDir temp(QDir::tempPath());
    const QStringList profiles = temp.entryList(
        {QLatin1StringView(OfficeProfileMarker) + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : profiles) {
        QFile owner(temp.filePath(name) + u"/owner"_s);
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const pid_t pid = owner.readAll().toInt(&ok);
        owner.close();
        // Only ESRCH counts as gone: a pid that exists but belongs to another user (EPERM) keeps
        // its profile.
        if (ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlink(singleInstancePipe(temp.filePath(name)).c_str());
            QDir(temp.filePath(name)).removeRecursively();
        }
    }
    // And the pipes of their offices, named after the program's pid.
    const QString prefix = u"OSL_PIPE_%1_lindquell-"_s.arg(::getuid());
    // QDir::System is needed to list pipe files, which are not plain files.
    const QStringList pipes = QDir(u"/tmp"_s).entryList({prefix + u'*'}, QDir::System);
    for (const QString &name : pipes) {
        bool ok = false;
        // The pid is the text after the prefix up to the next '-':
        // "OSL_PIPE_1000_lindquell-4321-2" gives 4321.
        const pid_t pid = name.mid(prefix.size()).section(u'-', 0, 0).toInt(&ok);
        if (ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(u"/tmp/"_s + name);
    }
}

// Once broken the connection stays broken; a process found not running makes it so.
bool OfficeConnection::usable()
{
    if (!m_broken && !m_process->running())
        m_broken = true;
    return !m_broken;
}

// Releasing the hold after the kill lets a serve loop still blocked on our side return.
void OfficeConnection::kill()
{
    m_broken = true;
    m_process->killAndReap();
    releaseMainThread();
}

// Under m_holdMutex so that it cannot interleave with runOnMainThread creating a hold; the next
// call then makes a new hold and posts a new callback.
void OfficeConnection::releaseMainThread()
{
    std::lock_guard lock(m_holdMutex);
    if (m_hold)
        m_hold->finish();
    m_hold.reset();
}

// Queues `work` for the office's main thread and waits for it, checking every 50 ms that the
// process still runs. Returns Died, Unreachable or TimedOut after killing the office, otherwise
// Done or Failed with the failure text in `*failure`.
OfficeConnection::Outcome OfficeConnection::runOnMainThread(const std::function<void()> &work,
                                                            const char *stage, QString *failure)
{
    if (!usable())
        return Outcome::Died;
    auto job = std::make_shared<MainThreadJob>();
    // The test hook is copied into the job so it runs on the office's main thread just before the
    // work, with the stage name.
    const auto hook = m_settings.workHook;
    const pid_t officePid = pid();
    job->work = [hook, officePid, stage, work] {
        if (hook)
            hook(officePid, stage);
        work();
    };
    // The alarm is armed before the job is queued, so time spent waiting in the queue counts
    // against the call timeout.
    const quint64 alarm =
        m_supervisor.arm(officePid, std::chrono::steady_clock::now() + m_settings.callTimeout);
    bool posted = true;
    std::shared_ptr<MainThreadHold> hold;
    bool enter = false;
    {
        std::lock_guard lock(m_holdMutex);
        // Only the call that creates the hold posts a callback; later calls queue onto the serve
        // loop already holding the main thread.
        enter = !m_hold;
        if (enter)
            m_hold = std::make_shared<MainThreadHold>();
        hold = m_hold;
    }
    hold->submit(job);
    if (enter) {
        try {
            // If posting fails nothing will ever run the job, so the wait below is skipped and the
            // call ends as Unreachable.
            m_uno->asyncCallback->addCallback(new MainThreadCall(hold), uno::Any());
        } catch (const uno::Exception &) {
            posted = false;
        }
    }
    bool done = false;
    {
        std::unique_lock lock(job->mutex);
        while (posted && !job->done) {
            job->finished.wait_for(lock, std::chrono::milliseconds(50));
            if (job->done)
                break;
            // The job mutex is released while the process is checked, so run() can publish the
            // result in the meantime.
            lock.unlock();
            const bool alive = m_process->running();
            lock.lock();
            if (!alive)
                break;
        }
        done = job->done;
    }
    // Disarmed on every path; a fired alarm outranks whatever the job reported.
    const bool timedOut = m_supervisor.disarm(alarm);
    if (timedOut) {
        kill();
        return Outcome::TimedOut;
    }
    std::lock_guard lock(job->mutex);
    // Not done means the process stopped or nothing was posted; `started` tells whether the work
    // had begun (Died) or never ran (Unreachable).
    if (!done || job->disposed) {
        kill();
        return job->started ? Outcome::Died : Outcome::Unreachable;
    }
    // Only jobs that finished add their time to the office-seconds total.
    m_officeSeconds = m_officeSeconds + job->seconds;
    if (job->failed) {
        if (failure)
            *failure = job->failure;
        // A failure can be the first sign of a crash: the bridge may report it before
        // the process has gone.
        if (!usable())
            return Outcome::Died;
        return Outcome::Failed;
    }
    return Outcome::Done;
}

namespace {

// Builds the message for a lost office: Died names what was being done, TimedOut also gives the
// timeout in seconds, for example 120000 ms as "120".
[[noreturn]] void throwLost(bool timedOut, const QString &doing, const QString &path,
                            std::chrono::milliseconds timeout)
{
    if (!timedOut)
        throw EngineError(EngineError::Kind::Died,
                          u"the office process stopped while %1 %2"_s.arg(doing, path));
    throw EngineError(EngineError::Kind::TimedOut,
                      u"the office did not finish %1 %2 within %3 s"_s.arg(
                          doing, path,
                          QString::number(std::chrono::duration<double>(timeout).count())));
}

} // namespace

// Loads the file hidden, read-only, with no macros run, no links updated, and an interaction
// handler that aborts every question. An office that was never reached throws OfficeLost; a dead
// or hung one throws Died or TimedOut.
std::shared_ptr<LoadedDocument> OfficeConnection::open(const QString &path)
{
    auto document = std::make_shared<LoadedDocument>();
    auto log = std::make_shared<InteractionLog>();
    const Reference<css::task::XInteractionHandler> handler(new AbortingInteractionHandler(log));
    const OUString url = fileUrl(path);
    const Reference<css::frame::XDesktop2> desktop = m_uno->desktop;
    const QString unreadable = u"could not open %1: LibreOffice cannot read this file"_s.arg(path);
    QString failure;
    const Outcome outcome = runOnMainThread(
        [document, handler, url, desktop, unreadable] {
            const std::vector<css::beans::PropertyValue> args = {
                property("Hidden", uno::Any(true)),
                property("ReadOnly", uno::Any(true)),
                property("MacroExecutionMode",
                         uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
                property("UpdateDocMode", uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
                property("InteractionHandler", uno::Any(handler)),
            };
            const Reference<css::lang::XComponent> component = desktop->loadComponentFromURL(
                url, OUString("_blank"), 0, uno::Sequence<css::beans::PropertyValue>(args.data(), args.size()));
            if (!component.is())
                throw WorkFailure{unreadable};
            document->component = component;
        },
        "open", &failure);
    if (outcome == Outcome::Unreachable)
        throw OfficeLost{};
    if (outcome == Outcome::Died || outcome == Outcome::TimedOut)
        throwLost(outcome == Outcome::TimedOut, u"opening"_s, path, m_settings.callTimeout);
    // Counted whenever the office answered, including opens that are refused below.
    ++m_documents;
    bool password = false;
    {
        std::lock_guard lock(log->mutex);
        password = log->passwordRequested;
    }
    // The password check comes before the Failed check, so a protected file is reported as such
    // even when its load failed; a document that did load is closed first.
    if (password) {
        if (outcome == Outcome::Done)
            close(document);
        throw EngineError(EngineError::Kind::Refused,
                          u"could not open %1: the file is password-protected"_s.arg(path));
    }
    if (outcome == Outcome::Failed)
        throw EngineError(EngineError::Kind::Refused, unreadable);
    return document;
}

// Writes the document to `temporaryPath` with the given filter, overwriting; `path` is used only
// in messages. Unlike open, an unreachable office is reported as lost, not as OfficeLost.
void OfficeConnection::store(const std::shared_ptr<LoadedDocument> &document, const QString &path,
                             const QString &temporaryPath, const QString &filter)
{
    const OUString url = fileUrl(temporaryPath);
    const OUString filterName = toOUString(filter);
    const QString unwritable =
        u"could not save %1: LibreOffice could not write the document in this format"_s.arg(path);
    QString failure;
    const Outcome outcome = runOnMainThread(
        [document, url, filterName, unwritable] {
            const Reference<css::frame::XStorable> storable(document->component, uno::UNO_QUERY);
            if (!storable.is())
                throw WorkFailure{unwritable};
            // storeToURL writes a copy and leaves the loaded document as it was, so close is still
            // needed afterwards.
            const css::beans::PropertyValue args[] = {
                property("FilterName", uno::Any(filterName)),
                property("Overwrite", uno::Any(true)),
            };
            storable->storeToURL(url, uno::Sequence<css::beans::PropertyValue>(args, std::size(args)));
        },
        "save", &failure);
    if (outcome == Outcome::Died || outcome == Outcome::Unreachable || outcome == Outcome::TimedOut)
        throwLost(outcome == Outcome::TimedOut, u"saving"_s, path, m_settings.callTimeout);
    if (outcome == Outcome::Failed)
        throw EngineError(EngineError::Kind::Refused, unwritable);
}

void OfficeConnection::close(const std::shared_ptr<LoadedDocument> &document)
{
    // A document that never loaded, or was closed already, needs nothing.
    if (!document->component.is())
        return;
    // A dead office took its documents with it: nothing is left to close.
    if (!usable())
        return;
    const Outcome outcome = runOnMainThread(
        [document] {
            // close(true) hands the closing over to the office if the document is busy; without
            // XCloseable, or when closing throws another UNO error, the component is disposed
            // instead.
            const Reference<css::util::XCloseable> closeable(document->component, uno::UNO_QUERY);
            try {
                if (closeable.is())
                    closeable->close(true);
                else
                    document->component->dispose();
            } catch (const css::lang::DisposedException &) {
                // Rethrown so run() marks the job disposed and the call is handled as a lost
                // office.
                throw;
            } catch (const uno::Exception &) {
                document->component->dispose();
            }
            // Cleared so that a second close of the same document returns at once.
            document->component.clear();
        },
        "close", nullptr);
    // Only a timeout is reported; a close that failed or met a dead office ends without an error.
    if (outcome == Outcome::TimedOut)
        throw EngineError(EngineError::Kind::TimedOut,
                          u"the office did not finish closing a document within %1 s"_s.arg(
                              std::chrono::duration<double>(m_settings.callTimeout).count()));
}

} // namespace lindquell
