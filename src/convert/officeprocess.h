#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lindquell {

// The text on an office's command line that marks it as started by this program.
inline constexpr char OfficeProfileMarker[] = "lindquell-office-";

// One thread that lives as long as the engine and does two jobs: it forks every office
// (the parent-death signal fires when the forking *thread* ends, so a short-lived thread
// must not do it), and it kills offices whose call ran past its deadline (a hung office
// can block the caller inside any remote call, so the caller cannot do it itself).
class OfficeSupervisor
{
public:
    OfficeSupervisor();
    ~OfficeSupervisor();
    OfficeSupervisor(const OfficeSupervisor &) = delete;
    OfficeSupervisor &operator=(const OfficeSupervisor &) = delete;

    // Starts program with argv and envp (stdin and stdout on /dev/null, stderr on
    // errorLog when not empty). Returns the pid, or -errno.
    pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                const std::string &errorLog);

    // Kills pid with SIGKILL when disarm(id) has not come by the deadline.
    using Deadline = std::chrono::steady_clock::time_point;
    quint64 arm(pid_t pid, Deadline deadline);
    // True when the deadline passed and the process was killed.
    bool disarm(quint64 id);
    // Kills every process that has an armed alarm now: the engine is going away.
    void fireAll();

private:
    void run();

    struct Alarm
    {
        pid_t pid;
        Deadline deadline;
        bool fired = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::map<quint64, Alarm> m_alarms;
    quint64 m_nextAlarm = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

// A child process of ours: its state is read without blocking, and it is reaped once.
class ChildProcess
{
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess() { killAndReap(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    void killAndReap();
    // The exit code once the process ended by itself, -1 otherwise.
    int exitCode();
    // Resident memory in KiB, 0 when unknown.
    long residentKb() const;

private:
    std::mutex m_mutex;
    pid_t m_pid;
    bool m_reaped = false;
    int m_status = 0;
};

// True when a LibreOffice office process of this user runs that no Lindquell started.
bool userOfficeRunning();

} // namespace lindquell
