// The hand-overs to an office's control thread. The caller's thread makes an
// OfficeRequest, queues it and rings the Wake; the control thread takes it, has the
// office's main thread run its work and answers it once; the caller waits on the request
// itself. Requests are shared, so neither side ever holds a pointer into the other's
// stack. Every member here is behind a mutex or is an eventfd: any thread may call.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lindquell {

struct UnoServices;

// The control thread's doorbell, an eventfd it polls beside the office's pidfd. Work
// still finishing on another thread may ring it after the office has gone, so it lives
// as long as its last user.
class Wake
{
public:
    Wake();
    ~Wake();
    Wake(const Wake &) = delete;
    Wake &operator=(const Wake &) = delete;
    void signal() const;
    // Until rung, `fd` is readable (the office's pidfd, -1 for none) or the deadline passes.
    void wait(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) const;

private:
    const int m_fd;
};

enum class OfficeCall { Open, Store, Census, Close };
// The stage a work hook is told.
const char *StageName(OfficeCall call);

enum class CallResult { Pending, Done, Failed, Died, Unreachable, TimedOut, Interrupted, TooLarge };

// What runs on the office's main thread, with the office's services.
using OfficeWork = std::function<void(const UnoServices &)>;

class OfficeRequest
{
public:
    OfficeRequest(OfficeCall call, OfficeWork work)
        : m_call(call)
        , m_work(std::move(work))
    {}
    OfficeCall call() const { return m_call; }
    const OfficeWork &work() const { return m_work; }

    // The control thread's answer, given once; `failure` is the office's words when the
    // work failed.
    void answer(CallResult result, const QString &failure = QString());
    // The caller's thread: waits for the answer.
    CallResult wait();
    QString failure() const;

private:
    const OfficeCall m_call;
    const OfficeWork m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    CallResult m_result = CallResult::Pending;
    QString m_failure;
};

// Requests on their way to the control thread, oldest first.
class RequestQueue
{
public:
    void push(std::shared_ptr<OfficeRequest> request);
    // Nothing when the queue is empty.
    std::shared_ptr<OfficeRequest> take();
    bool empty() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<OfficeRequest>> m_requests;
};

} // namespace lindquell
