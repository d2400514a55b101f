// The calls the office's child makes between clone and exec, straight to the kernel. The
// child is a raw clone of a threaded process: a lock another thread held at that moment
// stays held there forever, so nothing that may take one can run, and libc's wrappers
// may be replaced by a library preloaded into this program (a sanitizer's runtime, a
// user's preload) that takes locks of its own.
#pragma once

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace lindquell::kernel {

inline int Open(const char *path, int flags, mode_t mode = 0)
{
    return int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

inline void Close(int fd)
{
    ::syscall(SYS_close, fd);
}

inline ssize_t Write(int fd, const void *data, size_t size)
{
    return ::syscall(SYS_write, fd, data, size);
}

inline void Duplicate(int from, int to)
{
    if (from != to)
        ::syscall(SYS_dup3, from, to, 0);
}

inline int MakeFolder(const char *path, mode_t mode)
{
    return int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

inline int MakeLink(const char *target, const char *link)
{
    return int(::syscall(SYS_symlinkat, target, AT_FDCWD, link));
}

inline ssize_t ReadLink(const char *path, char *buffer, size_t size)
{
    return ::syscall(SYS_readlinkat, AT_FDCWD, path, buffer, size);
}

// The type of what lies at path: S_IFDIR, S_IFLNK, ...; 0 when nothing does.
inline unsigned TypeAt(const char *path, bool followLink)
{
    struct statx info;
    const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::syscall(SYS_statx, AT_FDCWD, path, flags, STATX_TYPE, &info) != 0)
        return 0;
    return info.stx_mode & S_IFMT;
}

inline int FileSystemOf(const char *path, struct statfs *info)
{
    return int(::syscall(SYS_statfs, path, info));
}

inline int Mount(const char *source, const char *target, const char *type, unsigned long flags, const void *data)
{
    return int(::syscall(SYS_mount, source, target, type, flags, data));
}

inline int Unmount(const char *target, int flags)
{
    return int(::syscall(SYS_umount2, target, flags));
}

inline int ChangeFolder(const char *path)
{
    return int(::syscall(SYS_chdir, path));
}

inline int Unshare(int flags)
{
    return int(::syscall(SYS_unshare, flags));
}

// Every signal unblocked and SIGPIPE back to its default, which exec keeps when ignored.
inline void DefaultSignals()
{
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    // The kernel's own sigaction, all zero: SIG_DFL, no flags, no mask.
    const std::uint64_t fallback[4] = {};
    ::syscall(SYS_rt_sigaction, SIGPIPE, fallback, nullptr, sizeof none);
}

[[noreturn]] inline void Exit(int status)
{
    for (;;)
        ::syscall(SYS_exit_group, status);
}

} // namespace lindquell::kernel
