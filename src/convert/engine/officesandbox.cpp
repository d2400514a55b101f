// Runs in the office's child between fork and exec (see officesandbox.h): system calls
// only (see kernelcalls.h), on strings made before fork.
#include "convert/engine/officesandbox.h"

#include "convert/engine/kernelcalls.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lindquell {

namespace {

constexpr size_t PathMax = 4096;

bool Join(char (&out)[PathMax], const std::string &root, const std::string &path)
{
    if (root.size() + path.size() + 1 > PathMax)
        return false;
    // No memcpy: a preloaded library may have replaced it.
    size_t at = 0;
    for (const char c : root)
        out[at++] = c;
    for (const char c : path)
        out[at++] = c;
    out[at] = '\0';
    return true;
}

bool MakeFolder(const char *path)
{
    return kernel::MakeFolder(path, 0755) == 0 || errno == EEXIST;
}

// Every folder on the way to `path` (below the first `from` characters), and `path` too
// unless it is to be a file.
bool MakeFolders(char *path, size_t from, bool last)
{
    for (size_t i = from + 1; path[i]; ++i) {
        if (path[i] != '/')
            continue;
        path[i] = '\0';
        const bool made = MakeFolder(path);
        path[i] = '/';
        if (!made)
            return false;
    }
    return !last || MakeFolder(path);
}

// Read-only, with every flag the system locked on the mount kept (nosuid, nodev, noexec:
// a user namespace may not drop them).
bool MakeReadOnly(const char *target, bool recursive)
{
#ifdef SYS_mount_setattr
    struct
    {
        std::uint64_t set, clear, propagation, userns;
    } attributes = {1 /* MOUNT_ATTR_RDONLY */, 0, 0, 0};
    if (::syscall(SYS_mount_setattr, AT_FDCWD, target, recursive ? 0x8000 /* AT_RECURSIVE */ : 0, &attributes,
                  sizeof attributes)
        == 0)
        return true;
#endif
    struct statfs info;
    if (kernel::FileSystemOf(target, &info) != 0)
        return false;
    const unsigned long kept = info.f_flags & (ST_NOSUID | ST_NODEV | ST_NOEXEC);
    return kernel::Mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kept, nullptr) == 0;
}

bool BindReadOnly(const char *source, const char *target)
{
    return kernel::Mount(source, target, nullptr, MS_BIND | MS_REC, nullptr) == 0 && MakeReadOnly(target, true);
}

bool Exists(const char *path)
{
    return kernel::TypeAt(path, true) != 0;
}

bool System(const char *source, char (&target)[PathMax], size_t rootLength)
{
    const unsigned type = kernel::TypeAt(source, false);
    if (type == 0)
        return true;
    if (type == S_IFLNK) {
        char link[PathMax];
        const ssize_t length = kernel::ReadLink(source, link, sizeof link - 1);
        if (length <= 0)
            return false;
        link[length] = '\0';
        return MakeFolders(target, rootLength, false) && kernel::MakeLink(link, target) == 0;
    }
    return MakeFolders(target, rootLength, true) && BindReadOnly(source, target);
}

bool Step(const SandboxStep &step, char (&target)[PathMax], size_t rootLength)
{
    const char *source = step.source.c_str();
    switch (step.kind) {
    case SandboxStep::Kind::Tmpfs:
        return MakeFolders(target, rootLength, true)
            && kernel::Mount("tmpfs", target, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    case SandboxStep::Kind::System:
        return System(source, target, rootLength);
    case SandboxStep::Kind::Optional:
        if (!Exists(source))
            return true;
        [[fallthrough]];
    case SandboxStep::Kind::ReadOnly:
        return MakeFolders(target, rootLength, true) && BindReadOnly(source, target);
    case SandboxStep::Kind::Writable:
        return MakeFolders(target, rootLength, true) && kernel::Mount(source, target, nullptr, MS_BIND, nullptr) == 0;
    case SandboxStep::Kind::Device:
    case SandboxStep::Kind::File: {
        if (!MakeFolders(target, rootLength, false))
            return false;
        const int fd = kernel::Open(target, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        kernel::Close(fd);
        return kernel::Mount(source, target, nullptr, MS_BIND, nullptr) == 0
            && (step.kind == SandboxStep::Kind::Device || MakeReadOnly(target, false));
    }
    case SandboxStep::Kind::Link:
        return MakeFolders(target, rootLength, false) && kernel::MakeLink(source, target) == 0;
    case SandboxStep::Kind::Folder:
        return MakeFolders(target, rootLength, true);
    case SandboxStep::Kind::Seal:
        return !Exists(target) || BindReadOnly(target, target);
    case SandboxStep::Kind::Proc:
        return MakeFolders(target, rootLength, true)
            && kernel::Mount("proc", target, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    }
    return false;
}

} // namespace

void PrepareProfile(const SandboxPlan &plan)
{
    for (const std::string &folder : plan.folders)
        kernel::MakeFolder(folder.c_str(), 0700);
    for (const auto &[link, target] : plan.links) {
        if (kernel::TypeAt(target.c_str(), true) == S_IFDIR)
            kernel::MakeLink(target.c_str(), link.c_str());
    }
}

bool EnterSandbox(const SandboxPlan &plan)
{
    if (plan.root.empty() || plan.steps.empty())
        return false;
    // Nothing we mount may reach the system's own mounts, least of all as root.
    if (kernel::Mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    char target[PathMax];
    for (const SandboxStep &step : plan.steps) {
        if (!Join(target, plan.root, step.target) || !Step(step, target, plan.root.size()))
            return false;
    }
    // The system's folders at the top of the new root are all there is: it becomes
    // read-only too, and the old root goes.
    if (!MakeReadOnly(plan.root.c_str(), false) || kernel::ChangeFolder(plan.root.c_str()) != 0
        || ::syscall(SYS_pivot_root, ".", ".") != 0 || kernel::Unmount(".", MNT_DETACH) != 0)
        return false;
    return kernel::ChangeFolder(plan.steps.back().target.c_str()) == 0;
}

} // namespace lindquell
