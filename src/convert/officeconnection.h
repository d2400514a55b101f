#pragma once

#include "convert/officeprocess.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace lindquell {

struct OfficeSettings
{
    QString programDirectory = QStringLiteral("/usr/lib/libreoffice/program");
    std::chrono::milliseconds callTimeout{120000};
    std::chrono::milliseconds startTimeout{60000};
    // For tests: runs on the office's main thread before each piece of work there, with
    // the office's pid and what is about to happen ("open", "save", "close").
    std::function<void(pid_t, const char *)> workHook;
};

struct LoadedDocument;

// Thrown by open() when the office was found dead before the document reached it: the
// document is not to blame, and another office may take it.
struct OfficeLost
{
};
struct MainThreadHold;

// One office process with a private profile, connected over a pipe. Documents are
// opened, stored and closed on the office's main thread (through AsyncCallback), the
// way the office's own converter does it: several real documents crash the office when
// the same calls run on its bridge threads. Every call has a deadline; past it the
// supervisor kills the office and the call fails with TimedOut.
class OfficeConnection
{
public:
    // Forks the office and waits until it answers; throws EngineError(CouldNotStart).
    // stop is checked while waiting, so an engine being destroyed need not wait.
    OfficeConnection(OfficeSupervisor &supervisor, const OfficeSettings &settings,
                     const std::atomic<bool> &stop);
    ~OfficeConnection();
    OfficeConnection(const OfficeConnection &) = delete;
    OfficeConnection &operator=(const OfficeConnection &) = delete;

    // Profiles left by a program that was killed before it could remove them.
    static void removeAbandonedProfiles();

    pid_t pid() const { return m_process->pid(); }
    // False once the process ended or a call on it died or timed out.
    bool usable();
    void kill();
    long residentKb() const { return m_process->residentKb(); }
    int documentsOpened() const { return m_documents; }
    void setCallTimeout(std::chrono::milliseconds timeout) { m_settings.callTimeout = timeout; }
    // Seconds the office's main thread spent on our work, and the number of pieces.
    double officeSeconds() const { return m_officeSeconds; }

    // Throws EngineError, or OfficeLost.
    std::shared_ptr<LoadedDocument> open(const QString &path);
    // Stores to url with the filter; the caller takes care of temporary names.
    void store(const std::shared_ptr<LoadedDocument> &document, const QString &path,
               const QString &temporaryPath, const QString &filter);
    void close(const std::shared_ptr<LoadedDocument> &document);
    // Lets the office's main thread go back to its own work; done after the last close.
    void releaseMainThread();

private:
    struct Uno;
    // Died before the work reached it, as when it was killed while idle.
    enum class Outcome { Done, Failed, Died, TimedOut, Unreachable };
    void removePipes();
    static std::string singleInstancePipe(const QString &profile);
    void connect(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                 const std::string &pipe, const std::atomic<bool> &stop);
    Outcome runOnMainThread(const std::function<void()> &work, const char *stage,
                            QString *failure);

    OfficeSupervisor &m_supervisor;
    OfficeSettings m_settings;
    QString m_profile;
    std::string m_pipe;
    std::unique_ptr<ChildProcess> m_process;
    std::unique_ptr<Uno> m_uno;
    std::mutex m_holdMutex;
    std::shared_ptr<MainThreadHold> m_hold;
    std::atomic<bool> m_broken{false};
    int m_documents = 0;
    std::atomic<double> m_officeSeconds{0};
};

} // namespace lindquell
