// Preloaded into our offices only. LibreOffice asks dladdr() for its own library's path
// each time it makes a frame window (once per document), and glibc answers by scanning
// every symbol of that library for the nearest one: with the office's 150,000-symbol
// library that is 7% of a conversion. The office only wants the file name, which
// _dl_find_object gives at once; no symbol name is given, as dladdr allows.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stddef.h>

__attribute__((visibility("default"))) int dladdr(const void *address, Dl_info *info)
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
