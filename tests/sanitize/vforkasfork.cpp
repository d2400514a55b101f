// Linked into every program of a ThreadSanitizer build (see the top CMakeLists.txt).
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK). ThreadSanitizer's clone
// interceptor (GCC 12's runtime) runs its after-fork code in that child, which shares the
// parent's memory and thread pointer: the parent is then taken for a child forked from
// many threads, its next thread is refused ("starting new threads after multi-threaded
// fork is not supported") and the thread that started the process is no longer checked.
// Such a clone is made a plain fork here, as the runtime itself does with vfork(); the
// child only runs the function it was given, which ends in exec or _exit.
#include <cerrno>
#include <csignal>
#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clone = int (*)(int (*)(void *), void *, int, void *, ...);

constexpr int VforkLike = CLONE_VM | CLONE_VFORK;
constexpr int Understood = VforkLike | CLONE_PIDFD | SIGCHLD;

} // namespace

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list more;
    va_start(more, arg);
    const auto parentTid = va_arg(more, int *);
    const auto tls = va_arg(more, void *);
    const auto childTid = va_arg(more, pid_t *);
    va_end(more);
    if ((flags & VforkLike) != VforkLike || (flags & ~Understood) != 0) {
        static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
        return next(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(fn(arg));
    if (pid > 0 && (flags & CLONE_PIDFD)) {
        // What the caller waits on: a pidfd of the child, as clone would have made it.
        const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            const int error = errno;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            errno = error;
            return -1;
        }
        *parentTid = pidfd;
    }
    return pid;
}
