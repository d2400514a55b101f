#include "convert/engine/officeprocess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lindquell {

namespace {

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Only async-signal-safe calls: the parent has other threads.
bool writeFile(const char *path, const char *text, size_t length)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text, length) == ssize_t(length);
    ::close(fd);
    return ok;
}

// A network namespace needs CAP_SYS_ADMIN; without it, a user namespace of our own gives
// it, with our own user and group mapped to themselves so that files keep their owners.
bool enterOwnNetwork(const char *uidMap, size_t uidLength, const char *gidMap, size_t gidLength)
{
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    writeFile("/proc/self/setgroups", "deny", 4);
    return writeFile("/proc/self/uid_map", uidMap, uidLength) && writeFile("/proc/self/gid_map", gidMap, gidLength);
}

// What the child needs, made before fork.
struct Child
{
    char *const *argv;
    char *const *envp;
    const char *errorLog; // nullptr for none
    bool isolateNetwork;
    const char *uidMap;
    size_t uidLength;
    const char *gidMap;
    size_t gidLength;
    int isolationFd; // told whether the network is the child's own
    pid_t parent;
};

// In the child, between fork and exec.
[[noreturn]] void RunChild(const Child &child)
{
    // The office dies with the thread that made it, and so with this program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != child.parent)
        ::_exit(127);
    ::setpgid(0, 0);
    char isolated = 0;
    if (child.isolateNetwork)
        isolated = enterOwnNetwork(child.uidMap, child.uidLength, child.gidMap, child.gidLength) ? 1 : 0;
    [[maybe_unused]] const ssize_t told = ::write(child.isolationFd, &isolated, 1);
    const int null = ::open("/dev/null", O_RDWR);
    const int log = child.errorLog ? ::open(child.errorLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec; the office sets its own.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, nullptr);
    ::execve(child.argv[0], child.argv, child.envp);
    ::_exit(127);
}

} // namespace

std::unique_ptr<OfficeProcess> OfficeProcess::spawn(const Setup &setup)
{
    // Everything the child needs is made before fork.
    std::vector<char *> args;
    for (const auto &a : setup.argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &e : setup.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    char uidMap[64];
    char gidMap[64];
    const int uidLength = std::snprintf(uidMap, sizeof uidMap, "%u %u 1\n", ::getuid(), ::getuid());
    const int gidLength = std::snprintf(gidMap, sizeof gidMap, "%u %u 1\n", ::getgid(), ::getgid());
    const pid_t parent = ::getpid();
    // The child tells through this pipe whether it got a network of its own.
    int isolation[2];
    if (::pipe2(isolation, O_CLOEXEC) != 0)
        return nullptr;

    // The child makes only async-signal-safe calls before exec.
    const pid_t pid = ::fork(); // NOLINT(concurrency-mt-unsafe)
    if (pid < 0) {
        const int error = errno;
        ::close(isolation[0]);
        ::close(isolation[1]);
        errno = error;
        return nullptr;
    }
    if (pid == 0) {
        const Child child{args.data(),
                          envp.data(),
                          setup.errorLog.empty() ? nullptr : setup.errorLog.c_str(),
                          setup.isolateNetwork,
                          uidMap,
                          size_t(uidLength),
                          gidMap,
                          size_t(gidLength),
                          isolation[1],
                          parent};
        RunChild(child);
    }
    ::close(isolation[1]);
    // Our child cannot be reaped by anyone but us, so the pid is still its own here.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(isolation[0]);
        errno = error;
        return nullptr;
    }
    char isolated = 0;
    while (::read(isolation[0], &isolated, 1) < 0 && errno == EINTR) {
    }
    ::close(isolation[0]);
    return std::unique_ptr<OfficeProcess>(new OfficeProcess(pid, pidfd, isolated == 1));
}

OfficeProcess::OfficeProcess(pid_t pid, int pidfd, bool isolated)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_isolated(isolated)
{}

OfficeProcess::~OfficeProcess()
{
    if (!m_reaped) {
        kill();
        reap();
    }
    ::close(m_pidfd);
}

bool OfficeProcess::ended() const
{
    if (m_reaped)
        return true;
    pollfd fd{m_pidfd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

void OfficeProcess::kill()
{
    if (m_reaped)
        return;
    pidfdSignal(m_pidfd, SIGKILL);
    killGroup();
}

// The office's own children (shells, helpers) are in its process group, whose id is its
// pid: no other process can take that id while the office is not reaped.
void OfficeProcess::killGroup()
{
    if (!m_reaped)
        ::kill(-m_pid, SIGKILL);
}

int OfficeProcess::reap()
{
    if (m_reaped)
        return m_status;
    // An office that ended on its own may have left its children behind.
    killGroup();
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED);
    } while (r < 0 && errno == EINTR);
    std::lock_guard lock(m_reapMutex);
    m_reaped = true;
    if (r == 0)
        m_status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status & 0x7f;
    else
        m_status = -1;
    return m_status;
}

int OfficeProcess::exitCode() const
{
    return m_reaped && m_status >= 0 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

long OfficeProcess::residentKb() const
{
    std::lock_guard lock(m_reapMutex);
    if (m_reaped)
        return 0;
    QFile statm(QStringLiteral("/proc/%1/statm").arg(m_pid));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toLong() * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace lindquell
