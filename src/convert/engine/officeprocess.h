#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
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
        // Runs the process in a network namespace of its own (only loopback, down), so
        // nothing it is told to fetch can be fetched. Where the system refuses, the
        // process runs without; isolated() tells.
        bool isolateNetwork = false;
    };

    // Returns nothing, with errno set, when the process could not be made.
    static std::unique_ptr<OfficeProcess> spawn(const Setup &setup);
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
    bool isolated() const { return m_isolated; }
    // For messages only: signals and waits go through the pidfd.
    int pid() const { return int(m_pid); }
    // Resident memory in KiB, 0 when unknown or ended.
    long residentKb() const;

private:
    OfficeProcess(pid_t pid, int pidfd, bool isolated);
    void killGroup();

    pid_t m_pid;
    int m_pidfd;
    bool m_isolated;
    bool m_reaped = false;
    int m_status = 0;
    mutable std::mutex m_reapMutex; // residentKb() against reap()
};

} // namespace lindquell
