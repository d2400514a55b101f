#include "convert/engine/unooffice.h"

#include "convert/engine/officeprocess.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QUrl>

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
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
namespace uno = css::uno;
using rtl::OUString;
using uno::Reference;

namespace lindquell {

namespace {

using Clock = std::chrono::steady_clock;

OUString ToOUString(const QString &s)
{
    return OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()), s.size());
}

QString ToQString(const OUString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getStr()), s.getLength());
}

OUString FileUrl(const QString &path)
{
    return ToOUString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

css::beans::PropertyValue Property(const char *name, const uno::Any &value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

QString SecondsOf(std::chrono::milliseconds time)
{
    return Seconds(std::chrono::duration<double>(time).count());
}

// The component context of this process, made once and never torn down (tearing a UNO
// environment down at exit is a known source of crashes). The runtime finds its own
// files through the office's bootstrap ini, set here rather than through the
// environment, which other threads may be reading.
Reference<uno::XComponentContext> LocalContext(const QString &programDirectory)
{
    static std::once_flag once;
    static Reference<uno::XComponentContext> *context = nullptr;
    static QString failure;
    std::call_once(once, [&] {
        try {
            rtl::Bootstrap::setIniFilename(FileUrl(programDirectory + u"/fundamentalrc"_s));
            context = new Reference<uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const uno::Exception &e) {
            failure = ToQString(e.Message);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    });
    if (!context || !context->is())
        throw EngineError(Reason::OfficeDidNotStart,
                          u"the office could not be started: its runtime did not load (%1)"_s.arg(failure));
    return *context;
}

// Nothing may wait for a person: every request the office cannot answer on its own is
// aborted, and a password request is remembered.
class AbortingInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler>
{
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest> &request) override
    {
        if (!request.is())
            return;
        const uno::Any what = request->getRequest();
        if (cppu::UnoType<css::task::PasswordRequest>::get().isAssignableFrom(what.getValueType()))
            passwordRequested = true;
        const uno::Sequence<Reference<css::task::XInteractionContinuation>> continuations = request->getContinuations();
        for (const auto &continuation : continuations) {
            Reference<css::task::XInteractionAbort> abort(continuation, uno::UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

    std::atomic<bool> passwordRequested{false};
};

struct WorkFailure
{
    QString description;
};

struct UnoDocument : OfficeDocument
{
    Reference<css::lang::XComponent> component;
};

// The control thread's eventfd. Work still finishing on a bridge thread may signal it
// after the office has gone, so it lives as long as its last user.
class Wake
{
public:
    Wake()
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_fd < 0)
            throw std::runtime_error(ErrorText(errno).toStdString());
    }
    ~Wake() { ::close(m_fd); }
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;
    int fd() const { return m_fd; }
    void signal() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
    void clear() const
    {
        quint64 count;
        [[maybe_unused]] const ssize_t r = ::read(m_fd, &count, sizeof count);
    }

private:
    int m_fd;
};

// One piece of work for the office's main thread.
struct Job
{
    std::function<void()> work;
    std::shared_ptr<const Wake> wake;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Written before done, read after.
    bool disposed = false;
    bool failed = false;
    QString failure;
    double seconds = 0;

    void run()
    {
        started = true;
        const auto start = Clock::now();
        try {
            work();
        } catch (const css::lang::DisposedException &) {
            disposed = true;
        } catch (const WorkFailure &f) {
            failed = true;
            failure = f.description;
        } catch (const uno::Exception &e) {
            failed = true;
            failure = ToQString(e.Message);
        } catch (const std::exception &e) {
            failed = true;
            failure = QString::fromLocal8Bit(e.what());
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done = true;
        wake->signal();
    }
};

// The office's main thread, held in our callback from a document's open to its close:
// the office's idle jobs (the layout of a half-laid-out document among them) cannot run
// between the load and the store, as in the office's own converter. Without this some
// documents crash the office in the store.
struct MainThreadHold
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> jobs;
    bool finishing = false;

    void serve()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return finishing || !jobs.empty(); });
                // Once finished, nothing more starts: the office is gone or going, and
                // work left in the queue has been answered already.
                if (finishing)
                    return;
                job = jobs.front();
                jobs.pop_front();
                // Marked under the lock, so that whoever finished the hold knows which
                // work may still be running.
                job->started = true;
            }
            job->run();
        }
    }
    void submit(std::shared_ptr<Job> job)
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        wake.notify_all();
    }
    void finish()
    {
        std::lock_guard lock(mutex);
        finishing = true;
        wake.notify_all();
    }
};

class MainThreadCall : public cppu::WeakImplHelper1<css::awt::XCallback>
{
public:
    explicit MainThreadCall(std::shared_ptr<MainThreadHold> hold)
        : m_hold(std::move(hold))
    {}
    void SAL_CALL notify(const uno::Any &) override { m_hold->serve(); }

private:
    std::shared_ptr<MainThreadHold> m_hold;
};

// A thread that makes the remote calls that are not document work (the handshake, the
// call that hands the office our callback, the bridge's end) so that the control thread
// never blocks in one: a hung office is killed by the control thread, which ends them.
class RemoteCaller
{
public:
    RemoteCaller()
        : m_thread([this] { run(); })
    {}
    ~RemoteCaller()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        m_thread.join();
    }
    void post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

std::atomic<int> officeSerial{0};

// A fresh profile makes the office ask for a restart once, as its launcher would do.
constexpr int RestartExitCode = 81;

class UnoOffice : public Office
{
public:
    UnoOffice(UnoOfficeSetup setup, OfficeStarted started)
        : m_setup(std::move(setup))
        , m_started(std::move(started))
        , m_wake(std::make_shared<Wake>())
    {
        m_control = std::thread([this] { control(); });
    }

    ~UnoOffice() override
    {
        m_stopping = true;
        wake();
        m_control.join();
    }

    Opened open(const QString &path) override;
    void store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const QString &filter) override;
    void close(const std::shared_ptr<OfficeDocument> &document) override;
    void endWork() override;
    QString workFolder() const override { return m_profile + u"/work"_s; }
    bool usable() const override { return m_state == State::Ready && !m_interrupted; }
    int documentsOpened() const override { return m_documents; }
    long residentKb() const override
    {
        std::lock_guard lock(m_mutex);
        return m_processForMemory ? m_processForMemory->residentKb() : 0;
    }
    double officeSeconds() const override { return m_officeSeconds; }
    void interrupt() override
    {
        m_interrupted = true;
        wake();
    }

private:
    enum class State { Starting, Ready, Dead };
    enum class Result { Pending, Done, Failed, Died, Unreachable, TimedOut, Interrupted };
    struct Request
    {
        std::function<void()> work;
        const char *stage = "";
        Result result = Result::Pending;
        QString failure;
    };
    struct Uno
    {
        Reference<css::bridge::XBridge> bridge;
        Reference<css::frame::XDesktop2> desktop;
        Reference<css::awt::XRequestCallback> asyncCallback;
    };

    void wake() { m_wake->signal(); }

    // The caller's side of a call: waits for the control thread's answer.
    Result call(Request &request);
    [[noreturn]] void fail(Result result, const QString &doing, const QString &path, const QString &failure,
                           Reason refused = Reason::WriteFailed);

    // The control thread.
    void control();
    bool startOffice(QString *failure);
    bool spawn(QString *failure);
    void serve();
    void waitForWake(std::optional<Clock::time_point> deadline);
    void endProcess();
    void answer(Request *request, Result result, const QString &failure = QString());
    void cleanUp();

    UnoOfficeSetup m_setup;
    OfficeStarted m_started;
    const std::shared_ptr<const Wake> m_wake;
    std::thread m_control;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<State> m_state{State::Starting};
    std::atomic<int> m_documents{0};
    std::atomic<double> m_officeSeconds{0};

    // Control thread only.
    QString m_profile; // set before the office is reported started
    std::string m_pipe;
    std::unique_ptr<OfficeProcess> m_process;
    std::unique_ptr<RemoteCaller> m_remote;
    std::shared_ptr<Uno> m_uno; // filled by the remote caller, read by the work
    std::shared_ptr<std::atomic<bool>> m_abandon; // tells the handshake to give up
    std::shared_ptr<Job> m_current;
    std::vector<std::shared_ptr<Job>> m_abandoned; // answered, perhaps still running
    Request *m_currentRequest = nullptr;
    Clock::time_point m_deadline;
    bool m_cleaned = false;
    bool m_learnedFrom = false;

    mutable std::mutex m_mutex; // the queue, the answers, the process for residentKb()
    std::condition_variable m_answered;
    std::deque<Request *> m_queue;
    OfficeProcess *m_processForMemory = nullptr;

    std::mutex m_holdMutex;
    std::shared_ptr<MainThreadHold> m_hold;
    // Set by the handshake (under m_mutex): true once the office answers, or the failure.
    bool m_handshakeDone = false;
    QString m_handshakeFailure;
};

UnoOffice::Result UnoOffice::call(Request &request)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(&request);
    }
    wake();
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return request.result != Result::Pending; });
    return request.result;
}

void UnoOffice::fail(Result result, const QString &doing, const QString &path, const QString &failure, Reason refused)
{
    switch (result) {
    case Result::Died:
        throw EngineError(Reason::CrashedOffice, u"the office process stopped while %1 %2"_s.arg(doing, path));
    case Result::Unreachable:
        throw OfficeGone(Reason::CrashedOffice, u"the office process stopped before %1 %2"_s.arg(doing, path));
    case Result::TimedOut:
        throw EngineError(
            Reason::Timeout,
            u"the office did not finish %1 %2 within %3"_s.arg(doing, path, SecondsOf(m_setup.callTimeout)));
    case Result::Interrupted:
        throw EngineError(Reason::Interrupted, u"the run was interrupted while %1 %2"_s.arg(doing, path));
    default:
        throw EngineError(refused, failure);
    }
}

Office::Opened UnoOffice::open(const QString &path)
{
    auto document = std::make_shared<UnoDocument>();
    const rtl::Reference<AbortingInteractionHandler> handler(new AbortingInteractionHandler);
    auto filter = std::make_shared<QString>();
    const OUString url = FileUrl(path);
    const std::shared_ptr<Uno> uno = m_uno;
    Request request;
    request.stage = "open";
    request.work = [document, handler, filter, url, uno] {
        const css::beans::PropertyValue args[] = {
            Property("Hidden", uno::Any(true)),
            Property("ReadOnly", uno::Any(true)),
            Property("MacroExecutionMode", uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Property("UpdateDocMode", uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
            Property("InteractionHandler", uno::Any(Reference<css::task::XInteractionHandler>(handler.get()))),
        };
        const Reference<css::lang::XComponent> component = uno->desktop->loadComponentFromURL(
            url, OUString("_blank"), 0, uno::Sequence<css::beans::PropertyValue>(args, std::size(args)));
        if (!component.is())
            throw WorkFailure{u"LibreOffice cannot read this file"_s};
        document->component = component;
        const Reference<css::frame::XModel> model(component, uno::UNO_QUERY);
        if (model.is()) {
            const uno::Sequence<css::beans::PropertyValue> loaded = model->getArgs();
            for (const auto &arg : loaded) {
                OUString name;
                if (arg.Name == "FilterName" && (arg.Value >>= name))
                    *filter = ToQString(name);
            }
        }
    };
    const Result result = call(request);
    if (result != Result::Unreachable && result != Result::Interrupted)
        ++m_documents;
    if (handler->passwordRequested) {
        if (result == Result::Done)
            close(document);
        throw EngineError(Reason::Password, u"the file is password-protected"_s);
    }
    if (result != Result::Done)
        fail(result, u"opening"_s, path, request.failure, Reason::NotADocument);
    return Opened{document, *filter};
}

void UnoOffice::store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const QString &filter)
{
    const Reference<css::lang::XComponent> component = static_cast<UnoDocument &>(*document).component;
    const OUString url = FileUrl(file);
    const OUString filterName = ToOUString(filter);
    Request request;
    request.stage = "save";
    request.work = [component, url, filterName] {
        const Reference<css::frame::XStorable> storable(component, uno::UNO_QUERY);
        if (!storable.is())
            throw WorkFailure{u"the document cannot be stored"_s};
        const css::beans::PropertyValue args[] = {
            Property("FilterName", uno::Any(filterName)),
            Property("Overwrite", uno::Any(true)),
        };
        storable->storeToURL(url, uno::Sequence<css::beans::PropertyValue>(args, std::size(args)));
    };
    const Result result = call(request);
    if (result != Result::Done)
        fail(result == Result::Unreachable ? Result::Died : result, u"saving"_s, file, request.failure);
}

void UnoOffice::close(const std::shared_ptr<OfficeDocument> &document)
{
    auto &loaded = static_cast<UnoDocument &>(*document);
    if (!loaded.component.is())
        return;
    const Reference<css::lang::XComponent> component = loaded.component;
    loaded.component.clear();
    // A dead office took its documents with it.
    if (m_state != State::Ready)
        return;
    Request request;
    request.stage = "close";
    request.work = [component] {
        const Reference<css::util::XCloseable> closeable(component, uno::UNO_QUERY);
        try {
            if (closeable.is())
                closeable->close(true);
            else
                component->dispose();
        } catch (const css::lang::DisposedException &) {
            throw;
        } catch (const uno::Exception &) {
            component->dispose();
        }
    };
    const Result result = call(request);
    if (result == Result::TimedOut || result == Result::Interrupted)
        fail(result, u"closing"_s, u"a document"_s, request.failure);
}

void UnoOffice::endWork()
{
    std::lock_guard lock(m_holdMutex);
    if (m_hold)
        m_hold->finish();
    m_hold.reset();
}

void UnoOffice::answer(Request *request, Result result, const QString &failure)
{
    std::lock_guard lock(m_mutex);
    request->result = result;
    request->failure = failure;
    m_answered.notify_all();
}

void UnoOffice::waitForWake(std::optional<Clock::time_point> deadline)
{
    pollfd fds[2]
        = {{m_wake->fd(), POLLIN, 0}, {m_process && !m_process->reaped() ? m_process->pidfd() : -1, POLLIN, 0}};
    int timeout = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = int(std::clamp<qint64>(left, 0, 60000));
    }
    if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN))
        m_wake->clear();
}

bool UnoOffice::spawn(QString *failure)
{
    const QString program = m_setup.programDirectory + u"/soffice.bin"_s;
    OfficeProcess::Setup process;
    process.argv = {
        QFile::encodeName(program).toStdString(),
        "-env:UserInstallation=" + QUrl::fromLocalFile(m_profile).toString(QUrl::FullyEncoded).toStdString(),
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "--accept=pipe,name=" + m_pipe + ";urp;StarOffice.ComponentContext",
    };
    std::string theirPreload;
    bool theirTunables = false;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("SAL_ENABLE_FILE_LOCKING=") || entry.starts_with("SAL_USE_VCLPLUGIN=")
            || entry.starts_with("TMPDIR="))
            continue;
        theirTunables = theirTunables || entry.starts_with("GLIBC_TUNABLES=");
        if (!m_setup.preload.isEmpty() && entry.starts_with("LD_PRELOAD=")) {
            theirPreload = entry.substr(std::strlen("LD_PRELOAD="));
            continue;
        }
        process.env.push_back(entry);
    }
    process.env.push_back("SAL_USE_VCLPLUGIN=svp");
    if (!m_setup.preload.isEmpty()) {
        // Ours first; whatever the user preloads still comes.
        std::string preload = "LD_PRELOAD=" + QFile::encodeName(m_setup.preload).toStdString();
        if (!theirPreload.empty())
            preload += ":" + theirPreload;
        process.env.push_back(preload);
    }
    // Every .docx part gets a fresh 1 MiB buffer: kept on the heap instead of a new
    // mapping each time, it saves half the office's page faults (a tenth of its time).
    if (!theirTunables)
        process.env.push_back(
            "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864");
    // The office's temporary files go with its profile, also when it is killed.
    process.env.push_back("TMPDIR=" + QFile::encodeName(m_profile + u"/tmp"_s).toStdString());
    process.errorLog = QFile::encodeName(m_profile + u"/office.log"_s).toStdString();
    process.isolateNetwork = m_setup.isolateNetwork;
    auto spawned = OfficeProcess::spawn(process);
    if (!spawned) {
        *failure = u"the office could not be started: %1: %2"_s.arg(program, ErrorText(errno));
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_process = std::move(spawned);
    m_processForMemory = m_process.get();
    return true;
}

bool UnoOffice::startOffice(QString *failure)
{
    QString error;
    m_profile = m_setup.profile->makeProfile(&error);
    if (m_profile.isEmpty()) {
        *failure = u"the office could not be started: "_s + error;
        return false;
    }
    m_pipe = "lindquell-" + std::to_string(::getpid()) + '-' + std::to_string(++officeSerial);
    if (!spawn(failure))
        return false;

    // The handshake runs on the remote caller: connecting until the office listens,
    // then the bridge and the two services we use.
    const std::string pipe = m_pipe;
    const QString programDirectory = m_setup.programDirectory;
    auto uno = std::make_shared<Uno>();
    m_uno = uno;
    m_abandon = std::make_shared<std::atomic<bool>>(false);
    const auto abandon = m_abandon;
    m_remote->post([this, pipe, programDirectory, uno, abandon] {
        QString failed;
        try {
            const Reference<uno::XComponentContext> local = LocalContext(programDirectory);
            const auto connector = css::connection::Connector::create(local);
            Reference<css::connection::XConnection> connection;
            while (!connection.is() && !*abandon) {
                try {
                    connection = connector->connect(OUString::createFromAscii(("pipe,name=" + pipe).c_str()));
                } catch (const css::connection::NoConnectException &) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (connection.is()) {
                uno->bridge = css::bridge::BridgeFactory::create(local)->createBridge(OUString(), OUString("urp"),
                                                                                      connection, nullptr);
                const Reference<uno::XComponentContext> remote(
                    uno->bridge->getInstance(OUString("StarOffice.ComponentContext")), uno::UNO_QUERY_THROW);
                uno->desktop = css::frame::Desktop::create(remote);
                uno->asyncCallback = css::awt::AsyncCallback::create(remote);
            }
        } catch (const EngineError &e) {
            failed = e.message();
        } catch (const uno::Exception &e) {
            failed = u"the office could not be started: "_s + ToQString(e.Message);
        } catch (const std::exception &e) {
            failed = u"the office could not be started: "_s + QString::fromLocal8Bit(e.what());
        }
        std::lock_guard lock(m_mutex);
        m_handshakeDone = true;
        m_handshakeFailure = failed;
        wake();
    });

    const auto timeout = std::min(m_setup.startTimeout, m_setup.callTimeout);
    const auto deadline = Clock::now() + timeout;
    int restarts = 0;
    for (;;) {
        waitForWake(deadline);
        if (m_stopping || m_interrupted) {
            *failure = u"the office start was interrupted"_s;
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_handshakeDone) {
                if (!m_handshakeFailure.isEmpty() || !uno->asyncCallback.is()) {
                    *failure = m_handshakeFailure.isEmpty() ? u"the office could not be started"_s : m_handshakeFailure;
                    return false;
                }
                return true;
            }
        }
        if (m_process->ended()) {
            const int status = m_process->reap();
            if (m_process->exitCode() == RestartExitCode && restarts++ < 2) {
                if (!spawn(failure))
                    return false;
                continue;
            }
            *failure = u"the office could not be started: it stopped during its start (%1)"_s.arg(
                WIFEXITED(status) ? u"exit code %1"_s.arg(WEXITSTATUS(status)) : u"signal %1"_s.arg(status & 0x7f));
            return false;
        }
        if (Clock::now() >= deadline) {
            *failure = u"the office did not start within %1"_s.arg(SecondsOf(timeout));
            return false;
        }
    }
}

void UnoOffice::control()
{
    m_remote = std::make_unique<RemoteCaller>();
    QString failure;
    const bool started = startOffice(&failure);
    if (started) {
        m_state = State::Ready;
        m_started(this, nullptr);
        serve();
    } else {
        m_state = State::Dead;
        endProcess();
        const EngineError error(m_interrupted || m_stopping ? Reason::Interrupted : Reason::OfficeDidNotStart, failure);
        cleanUp();
        m_started(this, &error);
        // Calls still reach a failed office only by mistake; they fail at once.
        serve();
    }
    m_state = State::Dead;
    endProcess();
    cleanUp();
}

void UnoOffice::serve()
{
    for (;;) {
        waitForWake(m_current ? std::optional(m_deadline) : std::nullopt);
        const bool stopping = m_stopping;
        if (m_state == State::Ready && (m_interrupted || stopping)) {
            m_state = State::Dead;
            endProcess();
        }
        if (m_state == State::Ready && m_process->ended()) {
            m_state = State::Dead;
            endProcess();
        }
        if (m_current) {
            if (m_current->done) {
                const auto job = m_current;
                m_current.reset();
                m_officeSeconds = m_officeSeconds + job->seconds;
                if (job->disposed || (job->failed && m_process->ended())) {
                    m_state = State::Dead;
                    endProcess();
                    answer(m_currentRequest, Result::Died);
                } else {
                    answer(m_currentRequest, job->failed ? Result::Failed : Result::Done, job->failure);
                    // Long after its start: what the office made of its profile is whole.
                    if (!job->failed && !m_learnedFrom) {
                        m_learnedFrom = true;
                        m_setup.profile->learnFrom(m_profile);
                    }
                }
            } else if (m_state == State::Dead) {
                const auto job = m_current;
                m_abandoned.push_back(job);
                m_current.reset();
                answer(m_currentRequest,
                       m_interrupted || stopping ? Result::Interrupted
                           : job->started        ? Result::Died
                                                 : Result::Unreachable);
            } else if (Clock::now() >= m_deadline) {
                m_abandoned.push_back(m_current);
                m_current.reset();
                m_state = State::Dead;
                endProcess();
                answer(m_currentRequest, m_interrupted ? Result::Interrupted : Result::TimedOut);
            }
        }
        if (!m_current) {
            Request *next = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (!m_queue.empty()) {
                    next = m_queue.front();
                    m_queue.pop_front();
                }
            }
            if (next && m_state != State::Ready) {
                answer(next, m_interrupted || stopping ? Result::Interrupted : Result::Unreachable);
                wake(); // there may be more
            } else if (next) {
                auto job = std::make_shared<Job>();
                const auto hook = m_setup.workHook;
                const char *stage = next->stage;
                auto work = next->work;
                job->work = [hook, stage, work] {
                    if (hook)
                        hook(stage);
                    work();
                };
                job->wake = m_wake;
                m_current = job;
                m_currentRequest = next;
                m_deadline = Clock::now() + m_setup.callTimeout;
                std::shared_ptr<MainThreadHold> hold;
                bool enter = false;
                {
                    std::lock_guard lock(m_holdMutex);
                    enter = !m_hold;
                    if (enter)
                        m_hold = std::make_shared<MainThreadHold>();
                    hold = m_hold;
                }
                hold->submit(job);
                if (enter) {
                    const auto uno = m_uno;
                    m_remote->post([uno, hold] {
                        try {
                            uno->asyncCallback->addCallback(new MainThreadCall(hold), uno::Any());
                        } catch (const uno::Exception &) {
                            // The office is gone; the control thread sees it end.
                        }
                    });
                }
            }
        }
        if (stopping && !m_current) {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
        }
    }
}

void UnoOffice::endProcess()
{
    if (m_abandon)
        *m_abandon = true;
    if (m_process && !m_process->reaped()) {
        m_process->kill();
        std::lock_guard lock(m_mutex);
        m_process->reap();
    }
    // The work waiting on the office's main thread can go: the office is gone.
    endWork();
}

void UnoOffice::cleanUp()
{
    if (m_cleaned)
        return;
    m_cleaned = true;
    // Work whose caller stopped waiting may still be inside a remote call, which fails
    // now that the office is gone; the bridge must not be torn down under it.
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (const auto &job : m_abandoned) {
        while (job->started && !job->done && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_abandoned.clear();
    // The remote calls end once the office is gone; the bridge goes with them.
    if (m_remote) {
        const auto uno = m_uno;
        m_remote->post([uno] {
            if (uno && uno->bridge.is()) {
                try {
                    Reference<css::lang::XComponent>(uno->bridge, uno::UNO_QUERY_THROW)->dispose();
                } catch (const uno::Exception &) {
                }
            }
            if (uno) {
                uno->asyncCallback.clear();
                uno->desktop.clear();
                uno->bridge.clear();
            }
        });
        m_remote.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_processForMemory = nullptr;
    }
    m_process.reset();
    if (!m_pipe.empty())
        ::unlink(("/tmp/OSL_PIPE_" + std::to_string(::getuid()) + '_' + m_pipe).c_str());
    if (!m_profile.isEmpty()) {
        ::unlink(SingleInstancePipe(m_profile).constData());
        QDir(m_profile).removeRecursively();
    }
}

} // namespace

std::shared_ptr<Office> StartUnoOffice(const UnoOfficeSetup &setup, OfficeStarted started)
{
    return std::make_shared<UnoOffice>(setup, std::move(started));
}

} // namespace lindquell
