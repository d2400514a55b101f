// An office's control thread. It starts the office, hands the callers' requests to the
// office's main thread one at a time, watches the process and each call's deadline, and
// ends the office (on a time limit, an interrupt, or when no longer needed, or when found
// dead), then reaps it and removes what it left.
//
// The control thread alone owns the members under "Control thread only", and through
// them the process (OfficeInstance), the bridge and its remote caller (OfficeBridge), and
// the call under way. Other threads reach it only through the request queue and the
// wake, the atomics, the main-thread work (whose hold a caller may end) and residentKb().
#pragma once

#include "convert/engine/office.h"
#include "convert/engine/officeinstance.h"
#include "convert/engine/officemainthread.h"
#include "convert/engine/officerequest.h"
#include "convert/engine/unooffice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lindquell {

class OfficeBridge;

class OfficeControl
{
public:
    // Starts the control thread, which starts the office and tells `started`, naming
    // `office`, how that went.
    OfficeControl(const UnoOfficeSetup &setup, Office *office, OfficeStarted started);
    // Ends the office and joins the control thread.
    ~OfficeControl();
    OfficeControl(const OfficeControl &) = delete;
    OfficeControl &operator=(const OfficeControl &) = delete;

    // From any thread.
    void submit(std::shared_ptr<OfficeRequest> request);
    void interrupt();
    void endWork() { m_mainThread.end(); }
    bool running() const { return m_state == State::Ready; }
    bool interrupted() const { return m_interrupted; }
    double officeSeconds() const { return m_officeSeconds; }
    long residentKb() const { return m_instance.residentKb(); }
    // The logs kept of this office when it crashed, hung or did not start; read by the
    // caller once its call or the start was answered.
    QStringList officeLogs() const;
    // Once the office has started.
    QString workFolder() const { return m_instance.profile() + QStringLiteral("/work"); }
    int pid() const { return m_pid; }
    Isolation isolation() const { return m_isolation; }

private:
    enum class State { Starting, Ready, Dead };
    using Clock = std::chrono::steady_clock;

    void run();
    bool start(QString *failure);
    void serve();
    std::optional<Clock::time_point> nextLook() const;
    void watchProcess(bool stopping);
    void followCall(bool stopping);
    void finishCall();
    void takeNext(bool stopping);
    void dispatch(std::shared_ptr<OfficeRequest> request);
    void answer(CallResult result, const QString &failure = QString());
    void endProcess(OfficeEnd why);
    void cleanUp();
    bool outgrown() const;

    const UnoOfficeSetup m_setup;
    Office *const m_office;
    const OfficeStarted m_started;
    const std::shared_ptr<const Wake> m_wake = std::make_shared<Wake>();
    RequestQueue m_requests;
    MainThreadWork m_mainThread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<State> m_state{State::Starting};
    std::atomic<double> m_officeSeconds{0};
    std::atomic<int> m_pid{0};
    std::atomic<Isolation> m_isolation{Isolation::Unknown};
    mutable std::mutex m_logsMutex;
    QStringList m_logs;

    // Control thread only (the instance's profile is read by callers after the start).
    OfficeInstance m_instance;
    std::unique_ptr<OfficeBridge> m_bridge;
    std::shared_ptr<MainThreadJob> m_job; // the call under way
    std::shared_ptr<OfficeRequest> m_request;
    Clock::time_point m_deadline;
    std::vector<std::shared_ptr<MainThreadJob>> m_abandoned; // answered, perhaps still running
    int m_documents = 0;
    bool m_learnedFrom = false;
    bool m_cleaned = false;

    // Last: started once everything above is made.
    std::thread m_thread;
};

} // namespace lindquell
