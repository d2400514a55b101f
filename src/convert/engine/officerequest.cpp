// The hand-overs between the callers' threads and the control thread (see officerequest.h).
#include "convert/engine/officerequest.h"

#include "core/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lindquell {

// The eventfd starts at zero and is non-blocking, so draining it in wait never stalls; if it
// cannot be made, construction throws with the system's error text.
Wake::Wake()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        throw std::runtime_error(ErrorText(errno).toStdString());
}

Wake::~Wake()
{
    ::close(m_fd);
}

void Wake::signal() const
{
    // Each ring adds one to the eventfd's counter, so rings made before the control thread polls
    // all collapse into one readable state and none is lost; the write's outcome is ignored.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void Wake::wait(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) const
{
    // Poll ignores a negative descriptor, so with fd at -1 only the doorbell and the deadline can
    // end the wait.
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    int timeout = -1;
    if (deadline) {
        // Rounded up so the poll does not return a millisecond early and spin; clamped to
        // 0..60000, so a deadline 90 s away still returns after 60 s, and one already passed polls
        // without waiting.
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        timeout = int(std::clamp<qint64>(left, 0, 60000));
    }
    // Only the doorbell is drained: one read resets its counter to zero however many rings it
    // holds, while a readable pidfd is left for the caller to notice.
    if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN)) {
        quint64 count;
        [[maybe_unused]] const ssize_t r = ::read(m_fd, &count, sizeof count);
    }
}

const char *StageName(OfficeCall call)
{
    switch (call) {
    case OfficeCall::Open:
        return "open";
    case OfficeCall::Store:
        return "save";
    case OfficeCall::Census:
        return "census";
    case OfficeCall::Close:
        break;
    }
    return "close";
}

void OfficeRequest::answer(CallResult result, const QString &failure)
{
    std::lock_guard lock(m_mutex);
    // Set and notified under the lock, so a waiter cannot check the result between the store and
    // the notify and then sleep forever.
    m_result = result;
    m_failure = failure;
    m_answered.notify_all();
}

CallResult OfficeRequest::wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and an answer given before wait was called.
    m_answered.wait(lock, [&] { return m_result != CallResult::Pending; });
    return m_result;
}

QString OfficeRequest::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void RequestQueue::push(std::shared_ptr<OfficeRequest> request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

std::shared_ptr<OfficeRequest> RequestQueue::take()
{
    std::lock_guard lock(m_mutex);
    if (m_requests.empty())
        return nullptr;
    // Returns null instead of blocking, so the control thread can drain the queue after each ring
    // and go back to polling.
    auto request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

bool RequestQueue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty();
}

} // namespace lindquell
