// The control thread's loop: everything here runs on it, but for the few calls
// OfficeControl makes public (see officecontrol.h).
#include "convert/engine/officecontrol.h"

#include "convert/engine/officebridge.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/officestart.h"
#include "core/logging.h"
#include "core/systemerror.h"

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

qint64 MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A document can grow its office by hundreds of MiB a second (one of a few MiB that
// inflates to gigabytes of XML): looked at this often, the office passes its limit by
// little before it is ended.
constexpr std::chrono::milliseconds MemoryLook{50};

} // namespace

OfficeControl::OfficeControl(const UnoOfficeSetup &setup, Office *office, OfficeStarted started)
    : m_setup(setup)
    , m_office(office)
    , m_started(std::move(started))
    , m_instance(setup)
    , m_thread([this] { run(); })
{}

OfficeControl::~OfficeControl()
{
    m_stopping = true;
    m_wake->signal();
    m_thread.join();
}

void OfficeControl::submit(std::shared_ptr<OfficeRequest> request)
{
    m_requests.push(std::move(request));
    m_wake->signal();
}

void OfficeControl::interrupt()
{
    m_interrupted = true;
    m_wake->signal();
}

void OfficeControl::run()
{
    m_bridge = std::make_unique<OfficeBridge>(m_wake);
    const auto begun = Clock::now();
    QString failure;
    if (start(&failure)) {
        m_pid = m_instance.pid();
        m_isolation = m_instance.isolation();
        qCInfo(lcOffice, "pid %d started in %lld ms", m_instance.pid(), MillisecondsSince(begun));
        m_state = State::Ready;
        m_started(m_office, nullptr);
    } else {
        m_state = State::Dead;
        endProcess(m_stopping          ? OfficeEnd::NoLongerNeeded
                       : m_interrupted ? OfficeEnd::Interrupted
                                       : OfficeEnd::StartFailed);
        qCInfo(lcOffice, "%s did not start (%lld ms): %s",
               m_instance.pid() ? qPrintable(u"pid %1"_s.arg(m_instance.pid())) : "the office",
               MillisecondsSince(begun), qUtf8Printable(failure));
        const EngineError error(m_interrupted || m_stopping ? Reason::Interrupted : Reason::OfficeDidNotStart, failure,
                                officeLogs());
        cleanUp();
        m_started(m_office, &error);
        // Calls still reach a failed office only by mistake; they fail at once.
    }
    serve();
    m_state = State::Dead;
    endProcess(OfficeEnd::NoLongerNeeded);
    cleanUp();
}

// A start that failed from the kept profile template is tried once more from a fresh
// profile: one damaged file in the template would otherwise stop every later start.
bool OfficeControl::start(QString *failure)
{
    const auto cancelled = [this] { return m_stopping || m_interrupted; };
    const QString kept = m_setup.profile->learned();
    if (StartOffice(m_setup, m_instance, *m_bridge, *m_wake, cancelled, failure))
        return true;
    if (!m_instance.fromTemplate() || cancelled())
        return false;
    const QString fromTemplate = *failure;
    endProcess(OfficeEnd::StartFailed);
    qCInfo(lcOffice, "pid %d did not start from the kept profile template: %s; trying a fresh profile",
           m_instance.pid(), qUtf8Printable(fromTemplate));
    m_bridge.reset();
    m_bridge = std::make_unique<OfficeBridge>(m_wake);
    if (!StartOffice(m_setup, m_instance, *m_bridge, *m_wake, cancelled, failure, true)) {
        *failure = u"%1 (and before, from the kept profile template: %2)"_s.arg(*failure, fromTemplate);
        return false;
    }
    m_setup.profile->discard(kept);
    const QStringList logs = officeLogs();
    qCWarning(lcOffice,
              "an office did not start from the kept profile template %s (%s); it started from a fresh "
              "profile, which replaces the template%s",
              qUtf8Printable(kept), qUtf8Printable(fromTemplate),
              logs.isEmpty() ? "" : qUtf8Printable(u"; the failed start's log: "_s + logs.constFirst()));
    // That log belongs to no document.
    std::lock_guard lock(m_logsMutex);
    m_logs.clear();
    return true;
}

void OfficeControl::serve()
{
    for (;;) {
        m_wake->wait(m_instance.pidfd(), nextLook());
        // Read once a round, so that the round acts on one answer.
        const bool stopping = m_stopping;
        watchProcess(stopping);
        if (m_job)
            followCall(stopping);
        if (!m_job)
            takeNext(stopping);
        if (stopping && !m_job && m_requests.empty())
            return;
    }
}

// While a call runs: its deadline, and the office's memory when it has a limit.
std::optional<OfficeControl::Clock::time_point> OfficeControl::nextLook() const
{
    if (!m_job)
        return std::nullopt;
    if (m_setup.memoryLimitKb <= 0)
        return m_deadline;
    return std::min(m_deadline, Clock::now() + MemoryLook);
}

void OfficeControl::watchProcess(bool stopping)
{
    const bool interrupted = m_interrupted;
    if (m_state == State::Ready && (interrupted || stopping)) {
        m_state = State::Dead;
        // The pool interrupts every office it ends: only a call cut short is told as such.
        endProcess(interrupted && m_job ? OfficeEnd::Interrupted : OfficeEnd::NoLongerNeeded);
    }
    if (m_state == State::Ready && m_instance.ended()) {
        m_state = State::Dead;
        endProcess(OfficeEnd::FoundDead);
    }
}

void OfficeControl::followCall(bool stopping)
{
    if (m_job->done) {
        finishCall();
    } else if (m_state == State::Dead) {
        const bool started = m_job->started;
        m_abandoned.push_back(std::move(m_job));
        m_job.reset();
        answer(m_interrupted || stopping ? CallResult::Interrupted
                   : started             ? CallResult::Died
                                         : CallResult::Unreachable);
    } else if (Clock::now() >= m_deadline) {
        m_abandoned.push_back(std::move(m_job));
        m_job.reset();
        m_state = State::Dead;
        endProcess(OfficeEnd::TimeLimit);
        answer(m_interrupted ? CallResult::Interrupted : CallResult::TimedOut);
    } else if (outgrown()) {
        m_abandoned.push_back(std::move(m_job));
        m_job.reset();
        m_state = State::Dead;
        endProcess(OfficeEnd::MemoryLimit);
        answer(m_interrupted ? CallResult::Interrupted : CallResult::TooLarge,
               u"the document needs more than %1 MiB of memory"_s.arg(m_setup.memoryLimitKb / 1024));
    }
}

bool OfficeControl::outgrown() const
{
    return m_setup.memoryLimitKb > 0 && m_instance.residentKb() > m_setup.memoryLimitKb;
}

void OfficeControl::finishCall()
{
    const std::shared_ptr<MainThreadJob> job = std::move(m_job);
    m_job.reset();
    m_officeSeconds = m_officeSeconds + job->seconds;
    if (job->disposed || (job->failed && m_instance.ended())) {
        m_state = State::Dead;
        endProcess(OfficeEnd::FoundDead);
        answer(CallResult::Died);
        return;
    }
    answer(job->failed ? CallResult::Failed : CallResult::Done, job->failure);
    // Long after its start: what the office made of its profile is whole.
    if (!job->failed && !m_learnedFrom) {
        m_learnedFrom = true;
        if (m_setup.profile->learnFrom(m_instance.profile()))
            qCInfo(lcOffice, "pid %d: its profile is kept as the template for later offices", m_instance.pid());
    }
}

void OfficeControl::takeNext(bool stopping)
{
    std::shared_ptr<OfficeRequest> next = m_requests.take();
    if (!next)
        return;
    if (m_state != State::Ready) {
        next->answer(m_interrupted || stopping ? CallResult::Interrupted : CallResult::Unreachable);
        m_wake->signal(); // there may be more
        return;
    }
    dispatch(std::move(next));
}

void OfficeControl::dispatch(std::shared_ptr<OfficeRequest> request)
{
    auto job = std::make_shared<MainThreadJob>();
    job->work = [hook = m_setup.workHook, stage = StageName(request->call()), work = request->work(),
                 services = m_bridge->services()] {
        if (hook)
            hook(stage);
        work(*services);
    };
    job->wake = m_wake;
    if (request->call() == OfficeCall::Open)
        ++m_documents;
    m_job = job;
    m_request = std::move(request);
    m_deadline = Clock::now() + m_setup.callTimeout;
    if (std::shared_ptr<MainThreadHold> hold = m_mainThread.submit(std::move(job)))
        m_bridge->enterMainThread(std::move(hold));
}

void OfficeControl::answer(CallResult result, const QString &failure)
{
    m_request->answer(result, failure);
    m_request.reset();
}

void OfficeControl::endProcess(OfficeEnd why)
{
    if (m_bridge)
        m_bridge->abandon();
    m_instance.end(why, m_documents);
    // The work waiting on the office's main thread can go: the office is gone.
    m_mainThread.end();
    // What the office said before a crash, a hang or a failed start outlives its profile.
    if (why == OfficeEnd::FoundDead || why == OfficeEnd::TimeLimit || why == OfficeEnd::StartFailed) {
        const QString log = m_instance.keepLog();
        std::lock_guard lock(m_logsMutex);
        if (!log.isEmpty() && !m_logs.contains(log))
            m_logs << log;
    }
}

QStringList OfficeControl::officeLogs() const
{
    std::lock_guard lock(m_logsMutex);
    return m_logs;
}

void OfficeControl::cleanUp()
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
    m_bridge.reset();
    m_instance.remove();
}

} // namespace lindquell
