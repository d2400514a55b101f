#pragma once

#include "convert/documentengine.h"
#include "convert/engine/officesandbox.h"

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lindquell {

// One child process, held by a pidfd: signals and waits go to that very process, never
// to another that got its pid after it ended. Owned by one office, on one thread; only
// residentKb() may be asked from elsewhere.
class OfficeProcess
{
public:
    struct Setup
    {
        std::vector<std::string> argv; // argv[0] is the program's full path
        std::vector<std::string> env;
        std::string errorLog; // standard error goes here when not empty
        // Runs the process in namespaces of its own: a network with only loopback, down,
        // so that nothing it is told to fetch can be fetched; its own processes; and the
        // view of the files `sandbox` plans. Where the system refuses some, the process
        // runs without them (the shim, which it is given, still guards it); isolation()
        // tells.
        bool namespaces = false;
        SandboxPlan sandbox;
        // Made once the process has a /tmp of its own: {link in the real /tmp, target}.
        std::pair<std::string, std::string> pipeLink;
    };

    // Returns nothing, with errno set, when the process could not be made.
    static std::unique_ptr<OfficeProcess> spawn(const Setup &setup);
    // What spawn() would give the process, without starting it: the child stops where it
    // would start the program.
    static Isolation probe(const Setup &setup);
    ~OfficeProcess(); // kills and reaps
    OfficeProcess(const OfficeProcess &) = delete;
    OfficeProcess &operator=(const OfficeProcess &) = delete;

    // Readable when the process ended.
    int pidfd() const { return m_pidfd; }
    bool ended() const;
    // Kills the process and its process group.
    void kill();
    // Waits for the end (after kill(), at once) and returns the wait status.
    int reap();
    bool reaped() const { return m_reaped; }
    // The exit code once reaped after a normal exit, -1 otherwise.
    int exitCode() const;
    Isolation isolation() const { return m_isolation; }
    // For messages only: signals and waits go through the pidfd.
    int pid() const { return int(m_pid); }
    // Resident memory in KiB, 0 when unknown or ended.
    long residentKb() const;

private:
    struct Prepared;
    static void prepare(const Setup &setup, Prepared *prepared, bool probe);
    OfficeProcess(pid_t pid, int pidfd, Isolation isolation);
    void killGroup();

    pid_t m_pid;
    int m_pidfd;
    Isolation m_isolation;
    bool m_reaped = false;
    int m_status = 0;
    mutable std::mutex m_reapMutex; // residentKb() against reap()
};

} // namespace lindquell
