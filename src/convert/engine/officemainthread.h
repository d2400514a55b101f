// What runs on the office's main thread. The control thread makes a MainThreadJob and
// queues it in a MainThreadHold; the office's main thread, called back into our
// MainThreadCall, runs the hold's jobs one after another until the hold ends. A job's
// results are written by the main thread before `done` and read by the control thread
// after it; the hold's queue is under its mutex; MainThreadWork's current hold is under
// its own, as the caller's thread ends it too.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lindquell {

class Wake;

struct MainThreadJob
{
    std::function<void()> work;
    std::shared_ptr<const Wake> wake; // rung when done
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Written before done, read after.
    bool disposed = false; // the office went away under the work
    bool failed = false;
    QString failure;
    double seconds = 0;

    void run();
};

// The office's main thread, held in our callback from a document's open to its close:
// the office's idle jobs (the layout of a half-laid-out document among them) cannot run
// between the load and the store, as in the office's own converter. Without this some
// documents crash the office in the store.
class MainThreadHold
{
public:
    // On the office's main thread, until finish().
    void serve();
    void submit(std::shared_ptr<MainThreadJob> job);
    // Nothing more starts; the office's main thread goes back to its own work.
    void finish();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<MainThreadJob>> m_jobs;
    bool m_finishing = false;
};

// The hold under way, if any.
class MainThreadWork
{
public:
    // Queues `job`; returns the hold when it is a new one, which the office's main thread
    // must be asked to enter.
    std::shared_ptr<MainThreadHold> submit(std::shared_ptr<MainThreadJob> job);
    void end();

private:
    std::mutex m_mutex;
    std::shared_ptr<MainThreadHold> m_hold;
};

} // namespace lindquell
