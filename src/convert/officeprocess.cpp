/*
 * Forks office processes from one long-lived supervisor thread, kills them with SIGKILL once an
 * armed deadline passes, and tracks one forked child until it is reaped. spawn, arm and fireAll
 * hand work to the supervisor through m_tasks and m_alarms under m_mutex, and wake it through
 * m_wake. run executes queued tasks with the lock released, then scans the alarms and sleeps until
 * the nearest deadline. ChildProcess polls or reaps one pid under its own mutex. userOfficeRunning
 * scans /proc for a soffice.bin of this user whose command line lacks the marker.
 */
#include "convert/officeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lindquell {

// The thread starts serving at once; m_thread is declared last, so the mutex, queue and map it
// touches are already built.
OfficeSupervisor::OfficeSupervisor()
    : m_thread([this] { run(); })
{
}

OfficeSupervisor::~OfficeSupervisor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OfficeSupervisor::run()
{
    // The lock is held throughout except while a task runs, so the alarm map and task queue are
    // only read under it.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        while (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked while the task runs, so a fork in progress does not block arm, disarm or
            // another caller queueing work.
            lock.unlock();
            task();
            lock.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        // With no pending alarm the thread still wakes once an hour; a new task or alarm notifies
        // m_wake and cuts the wait short.
        auto next = now + std::chrono::hours(1);
        for (auto &[id, alarm] : m_alarms) {
            // A fired alarm stays in the map until disarm removes it, so its owner can still learn
            // that it was killed.
            if (alarm.fired)
                continue;
            if (alarm.deadline <= now) {
                // Under the lock: disarm() runs before the owner reaps, so the pid
                // cannot have been reused yet.
                ::kill(alarm.pid, SIGKILL);
                alarm.fired = true;
            } else {
                next = std::min(next, alarm.deadline);
            }
        }
        // Tasks queued while the alarms were scanned run on the next pass without a wait; a
        // spurious wake-up just rescans.
        if (m_tasks.empty() && !m_stopping)
            m_wake.wait_until(lock, next);
    }
}

pid_t OfficeSupervisor::spawn(const std::vector<std::string> &argv,
                              const std::vector<std::string> &env,
                              const std::string &errorLog)
{
    // Everything the child needs is prepared before fork: after fork in a threaded
    // process only async-signal-safe calls are allowed.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    // execve needs null-terminated arrays; the pointers point into argv and env, which live on
    // because spawn waits for the result.
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    // Taken before fork: a child whose parent died before PR_SET_PDEATHSIG took effect sees a
    // different parent and exits with 127.
    const pid_t parent = ::getpid();

    std::promise<pid_t> result;
    // The lambda captures locals by reference; spawn does not return until set_value has run, so
    // they are still alive when the supervisor calls it.
    auto task = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::setpgid(0, 0);
            // stdin and stdout go to /dev/null, stderr to the error log when it opened, else also
            // /dev/null; close_range then closes every descriptor from 3 up, null and log
            // included.
            const int null = ::open("/dev/null", O_RDWR);
            const int log = errorLog.empty()
                ? -1
                : ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(log >= 0 ? log : null, 2);
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            // The child inherits the forking thread's signal mask; clearing it lets the office
            // receive every signal.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        // Only the parent reaches this line, since the child either execs or calls _exit; a failed
        // fork reports, for example, EAGAIN as -EAGAIN.
        result.set_value(pid < 0 ? -errno : pid);
    };
    {
        std::lock_guard lock(m_mutex);
        // The queue holds a copy of task, and that copy still refers to this frame's locals.
        m_tasks.push_back(task);
    }
    m_wake.notify_all();
    // Blocks until the supervisor has forked, so the pid is known before any alarm can be armed
    // for it.
    return result.get_future().get();
}

quint64 OfficeSupervisor::arm(pid_t pid, Deadline deadline)
{
    quint64 id;
    {
        std::lock_guard lock(m_mutex);
        // Ids start at 1 and only grow, so disarming a stale id never removes a newer alarm.
        id = m_nextAlarm++;
        m_alarms.emplace(id, Alarm{pid, deadline});
    }
    // Wakes run, so that a deadline earlier than the one it sleeps toward is honoured.
    m_wake.notify_all();
    return id;
}

bool OfficeSupervisor::disarm(quint64 id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_alarms.find(id);
    if (it == m_alarms.end())
        return false;
    // A true result tells the caller that the SIGKILL came from this alarm.
    const bool fired = it->second.fired;
    m_alarms.erase(it);
    return fired;
}

void OfficeSupervisor::fireAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &[id, alarm] : m_alarms) {
        // Alarms that have already fired are not signalled twice; the entries stay until disarm.
        if (!alarm.fired) {
            ::kill(alarm.pid, SIGKILL);
            alarm.fired = true;
        }
    }
}

bool ChildProcess::running()
{
    std::lock_guard lock(m_mutex);
    // Once reaped, the pid may belong to another process, so it is never waited on or signalled
    // again.
    if (m_reaped)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // ECHILD means no child with this pid can be waited for; it counts as ended, with status -1.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_reaped = true;
        m_status = r == m_pid ? status : -1;
        return false;
    }
    return true;
}

void ChildProcess::killAndReap()
{
    std::lock_guard lock(m_mutex);
    if (m_reaped)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // The wait is retried on EINTR alone, and the status it returns is not kept.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
}

int ChildProcess::exitCode()
{
    // running() reaps the child if it has ended, so a finished process reports its code without a
    // separate wait: exit(3) gives 3, and death by a signal gives -1.
    running();
    std::lock_guard lock(m_mutex);
    return m_reaped && m_status >= 0 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

long ChildProcess::residentKb() const
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(m_pid));
    // A process that has ended has no statm, so open fails and 0 comes back.
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // statm gives sizes in pages, resident second: "5000 1200 …" with 4096-byte pages gives 1200 ×
    // 4 = 4800 KiB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool userOfficeRunning()
{
    const uid_t me = ::getuid();
    // Only numeric entries are processes; the owner is read from the stat of the directory.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray dir = "/proc/" + entry.toLatin1();
        struct stat info;
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        QFile cmdline(QString::fromLatin1(dir + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = cmdline.readAll();
        // cmdline separates its arguments with NUL. The program is the first argument, and its
        // name is the part after the last "/", so "/usr/lib/libreoffice/program/soffice.bin" gives
        // "soffice.bin".
        const QByteArray program = all.left(all.indexOf('\0'));
        const QByteArray name = program.mid(program.lastIndexOf('/') + 1);
        if (name != "soffice.bin")
            continue;
        // The marker is searched for across the whole command line, so an office carrying it in
        // any argument counts as ours and is skipped.
        if (all.contains(OfficeProfileMarker))
            continue;
        return true;
    }
    return false;
}

} // namespace lindquell
