#include "convert/engine/officeprocess.h"

#include "convert/engine/kernelcalls.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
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

// In the child: system calls only (see kernelcalls.h).
bool writeFile(const char *path, const char *text, size_t length)
{
    const int fd = kernel::Open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = kernel::Write(fd, text, length) == ssize_t(length);
    kernel::Close(fd);
    return ok;
}

// How the child was made, and so what it still has to do.
enum class Birth { Namespaces, NetworkOnly, Plain };

// What the child needs, made before fork.
struct Child
{
    char *const *argv;
    char *const *envp;
    const char *errorLog; // nullptr for none
    Birth birth;
    bool userNamespace; // made with the namespaces, and to be mapped
    const SandboxPlan *sandbox;
    const char *uidMap;
    size_t uidLength;
    const char *gidMap;
    size_t gidLength;
    int levelFd; // told the isolation it got
    pid_t parent;
    bool probe; // stops before exec
};

// Our own user and group mapped to themselves, so that files keep their owners.
bool MapUser(const Child &child)
{
    writeFile("/proc/self/setgroups", "deny", 4);
    return writeFile("/proc/self/uid_map", child.uidMap, child.uidLength)
        && writeFile("/proc/self/gid_map", child.gidMap, child.gidLength);
}

// A network namespace needs CAP_SYS_ADMIN; without it, a user namespace of our own gives it.
bool EnterOwnNetwork(const Child &child)
{
    if (kernel::Unshare(CLONE_NEWNET) == 0)
        return true;
    return kernel::Unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && MapUser(child);
}

Isolation Isolate(const Child &child)
{
    switch (child.birth) {
    case Birth::Namespaces:
        if (child.userNamespace && !MapUser(child))
            kernel::Exit(127); // told by the missing level: the parent tries without
        PrepareProfile(*child.sandbox);
        return EnterSandbox(*child.sandbox) ? Isolation::Sandbox : Isolation::NetworkOnly;
    case Birth::NetworkOnly:
        PrepareProfile(*child.sandbox);
        return EnterOwnNetwork(child) ? Isolation::NetworkOnly : Isolation::ShimOnly;
    case Birth::Plain:
        break;
    }
    PrepareProfile(*child.sandbox);
    return Isolation::ShimOnly;
}

// In the child, between fork and exec: system calls only (see kernelcalls.h).
[[noreturn]] void RunChild(const Child &child)
{
    using namespace lindquell::kernel;
    // The office dies with the thread that made it, and so with this program. In a
    // process namespace of its own the parent is out of sight: writing the level fails
    // instead when it is gone.
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (child.birth != Birth::Namespaces && ::syscall(SYS_getppid) != child.parent)
        Exit(127);
    ::syscall(SYS_setpgid, 0, 0);
    const char level = char(Isolate(child));
    if (Write(child.levelFd, &level, 1) != 1 || child.probe)
        Exit(0);
    const int null = Open("/dev/null", O_RDWR);
    const int log = child.errorLog ? Open(child.errorLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    Duplicate(null, 0);
    Duplicate(null, 1);
    Duplicate(log >= 0 ? log : null, 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    // An ignored signal stays ignored across exec; the office sets its own.
    DefaultSignals();
    ::syscall(SYS_execve, child.argv[0], child.argv, child.envp);
    Exit(127);
}

// A child born in namespaces of its own: mount, network and processes, and a user
// namespace when asked. Its pidfd comes with it. -1 when the system refuses.
pid_t CloneIsolated(bool userNamespace, int *pidfd)
{
#ifdef SYS_clone3
    struct
    {
        std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls;
    } args = {};
    args.flags = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | 0x1000 /* CLONE_PIDFD */
        | (userNamespace ? CLONE_NEWUSER : 0);
    args.pidfd = std::uint64_t(reinterpret_cast<std::uintptr_t>(pidfd));
    args.exitSignal = SIGCHLD;
    return pid_t(::syscall(SYS_clone3, &args, sizeof args));
#else
    (void)userNamespace;
    (void)pidfd;
    errno = ENOSYS;
    return -1;
#endif
}

struct Started
{
    pid_t pid = -1;
    int pidfd = -1;
    Isolation level = Isolation::ShimOnly;
};

void Discard(Started &started)
{
    if (started.pidfd >= 0) {
        pidfdSignal(started.pidfd, SIGKILL);
        ::close(started.pidfd);
    } else {
        ::kill(started.pid, SIGKILL);
    }
    ::waitpid(started.pid, nullptr, 0);
    started = Started();
}

// One attempt: the child as `birth` says, in a user namespace of its own when
// `userNamespace`. A child that ended before telling its level is reaped, with pid -1.
Started Start(Child child, Birth birth, bool userNamespace, int *error)
{
    Started started;
    int level[2];
    if (::pipe2(level, O_CLOEXEC) != 0) {
        *error = errno;
        return started;
    }
    child.birth = birth;
    child.levelFd = level[1];
    child.userNamespace = userNamespace;
    if (birth == Birth::Namespaces)
        started.pid = CloneIsolated(child.userNamespace, &started.pidfd);
    else
        started.pid = ::fork(); // NOLINT(concurrency-mt-unsafe): the child makes only async-signal-safe calls
    *error = errno;
    if (started.pid == 0)
        RunChild(child);
    ::close(level[1]);
    if (started.pid < 0) {
        ::close(level[0]);
        return started;
    }
    // Our child cannot be reaped by anyone but us, so the pid is still its own here.
    if (started.pidfd < 0)
        started.pidfd = pidfdOpen(started.pid);
    char told = 0;
    ssize_t got;
    while ((got = ::read(level[0], &told, 1)) < 0 && errno == EINTR) {
    }
    ::close(level[0]);
    if (started.pidfd < 0 || got != 1) {
        *error = started.pidfd < 0 ? errno : ECHILD;
        Discard(started);
        return started;
    }
    started.level = Isolation(told);
    return started;
}

// Root needs no user namespace, unless a container took its capabilities.
Started StartBest(const Child &child, bool namespaces, int *error)
{
    if (!namespaces)
        return Start(child, Birth::Plain, false, error);
    const bool root = ::geteuid() == 0;
    Started started = Start(child, Birth::Namespaces, !root, error);
    if (started.pid < 0 && root)
        started = Start(child, Birth::Namespaces, true, error);
    if (started.pid < 0)
        started = Start(child, Birth::NetworkOnly, false, error);
    return started;
}

} // namespace

struct OfficeProcess::Prepared
{
    std::vector<char *> args;
    std::vector<char *> envp;
    char uidMap[64];
    char gidMap[64];
    Child child;
};

std::unique_ptr<OfficeProcess> OfficeProcess::spawn(const Setup &setup)
{
    Prepared prepared;
    prepare(setup, &prepared, false);
    int error = 0;
    Started started = StartBest(prepared.child, setup.namespaces, &error);
    if (started.pid < 0) {
        errno = error;
        return nullptr;
    }
    // The office makes its pipe in its own /tmp; ours leads there.
    if (started.level == Isolation::Sandbox && !setup.pipeLink.first.empty()) {
        ::unlink(setup.pipeLink.first.c_str());
        ::symlink(setup.pipeLink.second.c_str(), setup.pipeLink.first.c_str());
    }
    return std::unique_ptr<OfficeProcess>(new OfficeProcess(started.pid, started.pidfd, started.level));
}

Isolation OfficeProcess::probe(const Setup &setup)
{
    Prepared prepared;
    prepare(setup, &prepared, true);
    int error = 0;
    Started started = StartBest(prepared.child, setup.namespaces, &error);
    const Isolation level = started.level;
    if (started.pid >= 0) {
        ::waitpid(started.pid, nullptr, 0);
        ::close(started.pidfd);
    }
    return level;
}

void OfficeProcess::prepare(const Setup &setup, Prepared *prepared, bool probe)
{
    // Everything the child needs is made before fork.
    for (const auto &a : setup.argv)
        prepared->args.push_back(const_cast<char *>(a.c_str()));
    prepared->args.push_back(nullptr);
    for (const auto &e : setup.env)
        prepared->envp.push_back(const_cast<char *>(e.c_str()));
    prepared->envp.push_back(nullptr);
    const int uidLength = std::snprintf(prepared->uidMap, sizeof prepared->uidMap, "%u %u 1\n", ::getuid(), ::getuid());
    const int gidLength = std::snprintf(prepared->gidMap, sizeof prepared->gidMap, "%u %u 1\n", ::getgid(), ::getgid());
    prepared->child = Child{prepared->args.data(),
                            prepared->envp.data(),
                            setup.errorLog.empty() ? nullptr : setup.errorLog.c_str(),
                            Birth::Plain,
                            false,
                            &setup.sandbox,
                            prepared->uidMap,
                            size_t(uidLength),
                            prepared->gidMap,
                            size_t(gidLength),
                            -1,
                            ::getpid(),
                            probe};
}

OfficeProcess::OfficeProcess(pid_t pid, int pidfd, Isolation isolation)
    : m_pid(pid)
    , m_pidfd(pidfd)
    , m_isolation(isolation)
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
