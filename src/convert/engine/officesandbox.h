// The office's view of the system. The engine plans it before each start (see
// officecommandline.h); the child enters it between fork and exec, in namespaces of its own
// (mount, network, process; and user, unless it runs as root). The office then sees the
// system read-only (its installation, /usr, /etc, fonts, the user's font folders), its
// private profile read-write, with its HOME, /tmp and temporary folder inside it, and
// nothing else of the user's.
#pragma once

#include <string>
#include <vector>

namespace lindquell {

struct SandboxStep
{
    enum class Kind {
        Tmpfs, // a new empty file system at target
        System, // source as it is: a link copied, a folder bound read-only, nothing if missing
        ReadOnly, // source bound read-only at target
        Optional, // the same, nothing if source is missing
        Writable, // source bound read-write at target
        Device, // the device file source bound at target
        File, // the file source bound read-only at target
        Link, // a symbolic link at target holding source
        Folder, // an empty folder at target
        Proc, // a new /proc, for the process namespace
        Seal, // target, when it exists, made read-only where it is
    };
    Kind kind;
    std::string source;
    std::string target; // in the office's view
};

struct SandboxPlan
{
    // An empty folder on which the office's root is built; an empty plan has none.
    std::string root;
    std::vector<SandboxStep> steps; // in order; the office's current folder is the last target
    // Made in the real file system before anything else, namespaces or not.
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> links; // {link, target}, when target exists
};

// In the child, after the namespaces were made: the profile's folders and links, then the
// new root. Async-signal-safe: every string is made before fork. False when the system
// refused a step; the office then keeps the system's view.
void PrepareProfile(const SandboxPlan &plan);
bool EnterSandbox(const SandboxPlan &plan);

} // namespace lindquell
