// Preloaded into our offices only: two things the office does on every document that
// cost time and buy nothing here.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

// Only the office itself: what it starts (gpg, a shell) gets the user's preloads alone,
// so that no sync of theirs is ever skipped. Ours is first, as the engine sets it.
__attribute__((constructor)) static void forget(void)
{
    const char *all = getenv("LD_PRELOAD");
    static const char ours[] = "/" LINDQUELL_OFFICE_PRELOAD;
    if (!all)
        return;
    const char *end = strchr(all, ':');
    const size_t first = end ? (size_t)(end - all) : strlen(all);
    if (first < sizeof ours - 1 || strncmp(all + first - (sizeof ours - 1), ours, sizeof ours - 1) != 0)
        return;
    if (end && end[1])
        setenv("LD_PRELOAD", end + 1, 1);
    else
        unsetenv("LD_PRELOAD");
}

// LibreOffice asks dladdr() for its own library's path each time it makes a frame window
// (once per document), and glibc answers by scanning every symbol of that library for
// the nearest one: with the office's 150,000-symbol library that is 7% of a conversion.
// The office only wants the file name, which _dl_find_object gives at once; no symbol
// name is given, as dladdr allows.
EXPORT int dladdr(const void *address, Dl_info *info)
{
    struct dl_find_object found;
    if (_dl_find_object((void *)address, &found) != 0)
        return 0;
    // The program itself has no name in its link map; glibc gives argv[0] for it.
    const char *name = found.dlfo_link_map->l_name;
    info->dli_fname = name[0] ? name : program_invocation_name;
    info->dli_fbase = found.dlfo_map_start;
    info->dli_sname = NULL;
    info->dli_saddr = NULL;
    return 1;
}

// The office syncs its temporary files and the document it stores, a dozen times a
// document. Everything it writes lies in its private profile and is thrown away; the
// output is checked, copied and synced by us. On a real disk each sync is milliseconds.
static int known(int fd)
{
    if (fcntl(fd, F_GETFD) == -1) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

EXPORT int fsync(int fd)
{
    return known(fd);
}

EXPORT int fdatasync(int fd)
{
    return known(fd);
}
