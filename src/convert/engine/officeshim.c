// Preloaded into every office and its children, whatever else they get: where the system
// gives the office no namespaces of its own, this is what keeps a document from reaching
// the network or the user's files. It refuses connections to anything but local sockets
// and opens (temporary files among them), renames and removals outside the folders the
// engine allows:
//   LINDQUELL_OFFICE_READ   folders it may read, one a line
//   LINDQUELL_OFFICE_WRITE  folders it may also write, one a line
// A name ending in "*" allows every name that begins so. Plain C for any C library.
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_ROOTS 64

// One list of allowed roots as parse reads it from one variable; the three arrays run in parallel,
// and only the first count entries are set.
struct Roots
{
    int count;
    // Each path points into the copy parse keeps for the process's life. A prefix entry still ends
    // in its star, but its length leaves the star out, so within never compares it.
    const char *path[MAX_ROOTS];
    size_t length[MAX_ROOTS];
    int prefix[MAX_ROOTS]; // a name prefix, not a folder
};

static struct Roots readable;
static struct Roots writable;
static int active;

// Splits the value at newlines and keeps each line that starts with a slash, with its trailing
// slashes removed; a lone "/" is kept as it is. Lines past the 64th are ignored. For
// "/tmp/\n/srv/in*" it keeps "/tmp" as a folder of length 4 and "/srv/in" as a prefix of length 7.
static void parse(struct Roots *roots, const char *variable)
{
    const char *value = getenv(variable);
    if (!value)
        return;
    // Kept for the life of the process: the environment may change.
    char *copy = strdup(value);
    // copy is tested here because strdup can fail; when it does, the loop does nothing and the
    // list stays empty.
    for (char *line = copy; copy && line && *line && roots->count < MAX_ROOTS;) {
        char *end = strchr(line, '\n');
        if (end)
            *end = '\0';
        size_t length = strlen(line);
        while (length > 1 && line[length - 1] == '/')
            line[--length] = '\0';
        if (line[0] == '/') {
            const int prefix = line[length - 1] == '*';
            roots->path[roots->count] = line;
            roots->length[roots->count] = prefix ? length - 1 : length;
            roots->prefix[roots->count] = prefix;
            ++roots->count;
        }
        line = end ? end + 1 : NULL;
    }
}

// Runs as the library loads, before main, so both lists are ready for the program's first open.
__attribute__((constructor)) static void start(void)
{
    parse(&readable, "LINDQUELL_OFFICE_READ");
    parse(&writable, "LINDQUELL_OFFICE_WRITE");
    // With no root from either variable the shim stands aside: allowed passes every path, checked
    // passes every descriptor, and sockets of any family connect.
    active = readable.count + writable.count > 0;
}

// True when path is a folder root or lies below one, or when it begins with a prefix root. For a
// folder root the character after the match must end the path or be a slash, so "/tmp" allows
// "/tmp" and "/tmp/a" but not "/tmpa", while a prefix root "/tmp/lq" allows "/tmp/lqx". The n == 1
// case is the root "/", where any next character matches.
static int within(const struct Roots *roots, const char *path)
{
    for (int i = 0; i < roots->count; ++i) {
        const size_t n = roots->length[i];
        if (strncmp(path, roots->path[i], n) != 0)
            continue;
        if (roots->prefix[i] || path[n] == '\0' || path[n] == '/' || (n == 1 && path[0] == '/'))
            return 1;
    }
    return 0;
}

// The absolute path `path` names from `dirfd`, with "." and ".." worked out by name.
static int absolute(int dirfd, const char *path, char out[PATH_MAX])
{
    char base[PATH_MAX];
    size_t length = 0;
    // A relative path is joined to the working folder or to the folder dirfd refers to, read back
    // through /proc. An absolute path gets an empty base instead, and the doubled slash that the
    // join then makes is dropped as an empty part.
    if (path[0] != '/') {
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return -1;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            // A descriptor whose link is not an absolute name leaves the path unresolved, and
            // allowed then refuses it. A pipe or socket gives such a link, and so does a missing
            // /proc.
            if (n <= 0 || base[0] != '/')
                return -1;
            base[n] = '\0';
        }
        length = strlen(base);
    }
    // Room is needed for the base, the joining slash, the path and the terminator. out never grows
    // longer than joined, so it fits as well.
    if (length + strlen(path) + 2 > PATH_MAX)
        return -1;
    char joined[PATH_MAX];
    memcpy(joined, base, length);
    joined[length] = '/';
    strcpy(joined + length + 1, path);
    size_t at = 0;
    // Each part between slashes is handled in turn: empty parts and "." vanish, ".." drops the
    // last part kept, and any other part is appended after a slash. With working folder /home/u,
    // "../x/./y" gives /home/x/y, and ".." at the root stays at the root.
    for (char *part = joined; *part;) {
        char *end = strchr(part, '/');
        const size_t n = end ? (size_t)(end - part) : strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.') {
            while (at > 0 && out[--at] != '/') {
            }
        } else if (n > 0 && !(n == 1 && part[0] == '.')) {
            out[at++] = '/';
            memcpy(out + at, part, n);
            at += n;
        }
        part += n + (end ? 1 : 0);
    }
    // A path made only of slashes, dots and ".." leaves nothing behind, and that stands for the
    // root: "/.." gives "/".
    if (at == 0)
        out[at++] = '/';
    out[at] = '\0';
    return 0;
}

// This is a check by name only, made before the call. When the shim is active, a null path or one
// that cannot be resolved is refused. A write needs a writable root, and a read accepts either
// kind. Links are not followed here, which is why opens are checked again by checked.
static int allowed(int dirfd, const char *path, int write)
{
    char full[PATH_MAX];
    if (!active)
        return 1;
    if (!path || absolute(dirfd, path, full) != 0)
        return 0;
    return within(&writable, full) || (!write && within(&readable, full));
}

static int refuse(void)
{
    errno = EACCES;
    return -1;
}

// The file an open gave, as the system resolved it: a link inside an allowed folder may
// lead out of it.
static int checked(int fd, int write)
{
    if (fd < 0 || !active)
        return fd;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // The kernel's name for the open file, with links already followed. A descriptor whose name is
    // not an absolute path, such as a pipe or a socket, is kept.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return fd;
    target[n] = '\0';
    if (within(&writable, target) || (!write && within(&readable, target)))
        return fd;
    // The descriptor is closed before refusing, so the caller ends with -1 and EACCES, as if the
    // open had been refused.
    close(fd);
    return refuse();
}

// Any access mode other than read-only counts as a write. O_CREAT and O_TRUNC also count, even
// with O_RDONLY, since they can make or empty a file.
static int writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

static int takesMode(int flags)
{
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask must match; a plain O_DIRECTORY
    // open takes no mode. The mode is read from the variable arguments only in these cases, since
    // no argument is passed otherwise.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The C library's function of that name, found once.
#define REAL(name)                                                                                                     \
    static __typeof__(name) *real_##name;                                                                              \
    if (!real_##name) {                                                                                                \
        void *found = dlsym(RTLD_NEXT, #name);                                                                         \
        memcpy(&real_##name, &found, sizeof found);                                                                    \
    }

static int openChecked(int dirfd, const char *path, int flags, mode_t mode)
{
    // Every open variant ends here and calls the library's openat64, so the check is written once
    // for all of them. REAL finds that function with RTLD_NEXT on first use and keeps it in a
    // static pointer.
    REAL(openat64);
    const int write = writes(flags);
    // O_PATH descriptors give no access to a file's contents and skip both checks. Every other
    // open is judged by name before the call and by the kernel's resolved name after it.
    if ((flags & O_PATH) == 0 && !allowed(dirfd, path, write))
        return refuse();
    const int fd = real_openat64(dirfd, path, flags, mode);
    return (flags & O_PATH) ? fd : checked(fd, write);
}

// Declares mode and fills it from the call's variable argument only when the flags say one was
// passed; otherwise mode stays 0.
#define MODE(flags, mode)                                                                                              \
    mode_t mode = 0;                                                                                                   \
    if (takesMode(flags)) {                                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = va_arg(args, mode_t);                                                                                   \
        va_end(args);                                                                                                  \
    }

EXPORT int open(const char *path, int flags, ...)
{
    MODE(flags, mode);
    return openChecked(AT_FDCWD, path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...)
{
    MODE(flags, mode);
    return openChecked(AT_FDCWD, path, flags, mode);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    MODE(flags, mode);
    return openChecked(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
    MODE(flags, mode);
    return openChecked(dirfd, path, flags, mode);
}

// The fortified entry points take no mode, so the open is judged on its flags and goes on with
// mode 0.
EXPORT int __open_2(const char *path, int flags)
{
    return openChecked(AT_FDCWD, path, flags, 0);
}

EXPORT int __open64_2(const char *path, int flags)
{
    return openChecked(AT_FDCWD, path, flags, 0);
}

EXPORT int __openat_2(int dirfd, const char *path, int flags)
{
    return openChecked(dirfd, path, flags, 0);
}

EXPORT int __openat64_2(int dirfd, const char *path, int flags)
{
    return openChecked(dirfd, path, flags, 0);
}

// creat is open with these flags, so it always needs a writable root.
EXPORT int creat(const char *path, mode_t mode)
{
    return openChecked(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

EXPORT int creat64(const char *path, mode_t mode)
{
    return openChecked(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

// A stdio mode containing "w", "a" or "+" writes. "r", "rb" and a null mode read.
static int modeWrites(const char *mode)
{
    return mode && strpbrk(mode, "wa+") != NULL;
}

// The C library's own opens do not come through the functions above.
static FILE *fileChecked(FILE *file, int write)
{
    if (!file)
        return NULL;
    // checked closes whatever it refuses, so it is given a duplicate. On refusal the FILE is
    // closed through fclose, which frees its buffer and its own descriptor; on success only the
    // duplicate is closed. A failed dup yields -1, which also ends as EACCES.
    const int copy = checked(dup(fileno(file)), write);
    if (copy < 0) {
        fclose(file);
        errno = EACCES;
        return NULL;
    }
    close(copy);
    return file;
}

#define FOPEN(name)                                                                                                    \
    EXPORT FILE *name(const char *path, const char *mode)                                                              \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        if (!allowed(AT_FDCWD, path, modeWrites(mode))) {                                                              \
            errno = EACCES;                                                                                            \
            return NULL;                                                                                               \
        }                                                                                                              \
        return fileChecked(real_##name(path, mode), modeWrites(mode));                                                 \
    }
// fopen and fopen64 check the path against the working folder first and the opened file
// afterwards, using the same read or write judgement both times.
FOPEN(fopen)
FOPEN(fopen64)

#define FREOPEN(name)                                                                                                  \
    EXPORT FILE *name(const char *path, const char *mode, FILE *stream)                                                \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        if (path && !allowed(AT_FDCWD, path, modeWrites(mode))) {                                                      \
            fclose(stream);                                                                                            \
            errno = EACCES;                                                                                            \
            return NULL;                                                                                               \
        }                                                                                                              \
        return fileChecked(real_##name(path, mode, stream), modeWrites(mode));                                         \
    }
FREOPEN(freopen)
FREOPEN(freopen64)

EXPORT DIR *opendir(const char *path)
{
    REAL(opendir);
    // Listing a folder counts as reading it.
    if (!allowed(AT_FDCWD, path, 0)) {
        errno = EACCES;
        return NULL;
    }
    return real_opendir(path);
}

// The C library makes temporary files without coming through open(): fontconfig, for
// one, writes its caches so, into the system's cache folder when it may.
#define MKTEMP(name, parameters, arguments)                                                                            \
    EXPORT int name parameters                                                                                         \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        return allowed(AT_FDCWD, path, 1) ? real_##name arguments : refuse();                                          \
    }
// The template is judged as a write before the random characters fill it. They replace only the
// end of its last part, so the folder judged is the one the file is made in.
MKTEMP(mkstemp, (char *path), (path))
MKTEMP(mkstemp64, (char *path), (path))
MKTEMP(mkostemp, (char *path, int flags), (path, flags))
MKTEMP(mkostemp64, (char *path, int flags), (path, flags))
MKTEMP(mkstemps, (char *path, int suffix), (path, suffix))
MKTEMP(mkstemps64, (char *path, int suffix), (path, suffix))
MKTEMP(mkostemps, (char *path, int suffix, int flags), (path, suffix, flags))
MKTEMP(mkostemps64, (char *path, int suffix, int flags), (path, suffix, flags))

EXPORT char *mkdtemp(char *path)
{
    REAL(mkdtemp);
    if (!allowed(AT_FDCWD, path, 1)) {
        errno = EACCES;
        return NULL;
    }
    return real_mkdtemp(path);
}

// Only local sockets: the office's own pipes.
static int local(const struct sockaddr *address)
{
    // A null address counts as local. A send without one goes to the peer fixed by an earlier
    // connect, which was itself checked.
    return !address || address->sa_family == AF_UNIX;
}

#ifdef __USE_GNU
// With GNU extensions the C library declares the address argument as a transparent union, and this
// member is the plain pointer inside it.
#define Address(a) ((a).__sockaddr__)
#else
#define Address(a) (a)
#endif

EXPORT int connect(int fd, __CONST_SOCKADDR_ARG address, socklen_t length)
{
    REAL(connect);
    // While active, only AF_UNIX reaches the system; any other family fails with EACCES.
    if (active && !local(Address(address)))
        return refuse();
    return real_connect(fd, address, length);
}

EXPORT ssize_t sendto(int fd, const void *data, size_t size, int flags, __CONST_SOCKADDR_ARG to, socklen_t length)
{
    REAL(sendto);
    if (active && !local(Address(to)))
        return refuse();
    return real_sendto(fd, data, size, flags, to, length);
}

EXPORT ssize_t sendmsg(int fd, const struct msghdr *message, int flags)
{
    REAL(sendmsg);
    // sendmsg's destination is msg_name, and it is judged like the other sends. A null message
    // goes to the library unchecked.
    if (active && message && !local((const struct sockaddr *)message->msg_name))
        return refuse();
    return real_sendmsg(fd, message, flags);
}

// What changes a name: allowed in the writable folders only.
#define CHANGE1(name)                                                                                                  \
    EXPORT int name(const char *path)                                                                                  \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        return allowed(AT_FDCWD, path, 1) ? real_##name(path) : refuse();                                              \
    }
// unlink and rmdir both need the name to lie within a writable root.
CHANGE1(unlink)
CHANGE1(rmdir)

#define CHANGE2(name)                                                                                                  \
    EXPORT int name(const char *from, const char *to)                                                                  \
    {                                                                                                                  \
        REAL(name);                                                                                                    \
        return allowed(AT_FDCWD, from, 1) && allowed(AT_FDCWD, to, 1) ? real_##name(from, to) : refuse();              \
    }
CHANGE2(rename)
CHANGE2(link)

EXPORT int symlink(const char *target, const char *path)
{
    REAL(symlink);
    // The link's own name must be writable. Its target must be absolute and readable, because a
    // relative target would be resolved against the link's folder, not against the working folder
    // that allowed would use.
    return allowed(AT_FDCWD, path, 1) && target[0] == '/' && allowed(AT_FDCWD, target, 0) ? real_symlink(target, path)
                                                                                          : refuse();
}

EXPORT int symlinkat(const char *target, int dirfd, const char *path)
{
    REAL(symlinkat);
    // The target is judged the same way without dirfd, since only absolute targets pass.
    return allowed(dirfd, path, 1) && target[0] == '/' && allowed(AT_FDCWD, target, 0)
        ? real_symlinkat(target, dirfd, path)
        : refuse();
}

EXPORT int linkat(int fromfd, const char *from, int tofd, const char *to, int flags)
{
    REAL(linkat);
    // Both names must be writable, as for link, and the flags go through unchanged.
    return allowed(fromfd, from, 1) && allowed(tofd, to, 1) ? real_linkat(fromfd, from, tofd, to, flags) : refuse();
}

EXPORT int unlinkat(int dirfd, const char *path, int flags)
{
    REAL(unlinkat);
    // This covers removing folders too, which is done through AT_REMOVEDIR.
    return allowed(dirfd, path, 1) ? real_unlinkat(dirfd, path, flags) : refuse();
}

EXPORT int renameat(int fromfd, const char *from, int tofd, const char *to)
{
    REAL(renameat);
    return allowed(fromfd, from, 1) && allowed(tofd, to, 1) ? real_renameat(fromfd, from, tofd, to) : refuse();
}

EXPORT int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    REAL(renameat2);
    // Both names must be writable whatever the flags, so an exchange of two names is covered as
    // well.
    return allowed(fromfd, from, 1) && allowed(tofd, to, 1) ? real_renameat2(fromfd, from, tofd, to, flags) : refuse();
}

EXPORT int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir);
    // Making a folder needs a writable root, and so does the truncate below.
    return allowed(AT_FDCWD, path, 1) ? real_mkdir(path, mode) : refuse();
}

EXPORT int mkdirat(int dirfd, const char *path, mode_t mode)
{
    REAL(mkdirat);
    return allowed(dirfd, path, 1) ? real_mkdirat(dirfd, path, mode) : refuse();
}

EXPORT int truncate(const char *path, off_t length)
{
    REAL(truncate);
    return allowed(AT_FDCWD, path, 1) ? real_truncate(path, length) : refuse();
}
