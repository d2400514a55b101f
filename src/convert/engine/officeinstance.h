// One office process with its private profile and pipe. Owned by an office's control
// thread, from the profile's making to its removal; only residentKb() is asked from
// other threads (under the mutex, against a new or removed process), and profile() is
// read by the caller once the office has started.
#pragma once

#include "convert/engine/officeprocess.h"
#include "convert/engine/unooffice.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace lindquell {

// Why an office ended, as its log tells it.
enum class OfficeEnd { NoLongerNeeded, TimeLimit, FoundDead, Interrupted, StartFailed, MemoryLimit };

// "exit code 1", "signal 11": a wait status in words.
QString WaitStatusText(int status);

class OfficeInstance
{
public:
    explicit OfficeInstance(const UnoOfficeSetup &setup);
    ~OfficeInstance();
    OfficeInstance(const OfficeInstance &) = delete;
    OfficeInstance &operator=(const OfficeInstance &) = delete;

    // Makes the profile (from the kept template, unless `fresh`) and starts the process;
    // false with the failure in *failure. An earlier process and profile go first.
    bool create(QString *failure, bool fresh = false);
    // Starts the process again in the same profile, after it asked for a restart.
    bool spawn(QString *failure);

    QString profile() const { return m_profile; }
    const std::string &pipe() const { return m_pipe; }
    // Readable when the process ended; -1 when there is none to watch.
    int pidfd() const;
    bool ended() const;
    // Waits for the process's end; returns the wait status.
    int reap();
    // The exit code once reaped after a normal exit, -1 otherwise.
    int exitCode() const;
    // Kills and reaps the process, if not done yet, and tells why.
    void end(OfficeEnd why, int documents);
    // Once ended: a copy of the office's own log, headed by how it ended, kept in the
    // log folder; returns it, empty when there is none.
    QString keepLog();
    // Removes the process, the profile and the pipes the office leaves behind.
    void remove();

    // For messages: the process's pid, 0 before the first start.
    int pid() const { return m_pid; }
    // Whether the profile was made from the kept template.
    bool fromTemplate() const { return m_fromTemplate; }
    // How the process is kept from the network and the user's files.
    Isolation isolation() const;
    // From any thread.
    long residentKb() const;

private:
    Isolation isolation(const OfficeProcess &process) const;

    const QString m_programDirectory;
    const std::shared_ptr<OfficeProfileTemplate> m_template;
    const QString m_preload;
    const QString m_shim;
    const bool m_isolateNetwork;
    const QString m_logFolder;

    QString m_profile; // written before the office is reported started
    bool m_fromTemplate = false;
    std::string m_pipe;
    int m_pid = 0;
    std::chrono::steady_clock::time_point m_spawned;
    QString m_ending; // how the process ended, for its log
    QString m_keptLog;
    bool m_removed = false;

    void removeProfile();

    mutable std::mutex m_mutex; // m_process against residentKb()
    std::unique_ptr<OfficeProcess> m_process;
};

} // namespace lindquell
