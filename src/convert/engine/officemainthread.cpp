// The jobs and the hold run on the office's main thread; MainThreadWork is called by the
// control thread and the caller's (see officemainthread.h).
#include "convert/engine/officemainthread.h"

#include "convert/engine/officerequest.h"
#include "convert/engine/unodocument.h"

#include <com/sun/star/lang/DisposedException.hpp>

#include <chrono>

namespace lindquell {

void MainThreadJob::run()
{
    started = true;
    const auto start = std::chrono::steady_clock::now();
    try {
        work();
    } catch (const css::lang::DisposedException &) {
        disposed = true;
    } catch (const WorkFailure &f) {
        failed = true;
        failure = f.description;
    } catch (const css::uno::Exception &e) {
        failed = true;
        failure = ToQString(e.Message);
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    wake->signal();
}

void MainThreadHold::serve()
{
    for (;;) {
        std::shared_ptr<MainThreadJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_finishing || !m_jobs.empty(); });
            // Once finished, nothing more starts: the office is gone or going, and work
            // left in the queue has been answered already.
            if (m_finishing)
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
            // Marked under the lock, so that whoever finished the hold knows which work
            // may still be running.
            job->started = true;
        }
        job->run();
    }
}

void MainThreadHold::submit(std::shared_ptr<MainThreadJob> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    m_wake.notify_all();
}

void MainThreadHold::finish()
{
    std::lock_guard lock(m_mutex);
    m_finishing = true;
    m_wake.notify_all();
}

std::shared_ptr<MainThreadHold> MainThreadWork::submit(std::shared_ptr<MainThreadJob> job)
{
    std::shared_ptr<MainThreadHold> entered;
    std::shared_ptr<MainThreadHold> hold;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hold) {
            m_hold = std::make_shared<MainThreadHold>();
            entered = m_hold;
        }
        hold = m_hold;
    }
    hold->submit(std::move(job));
    return entered;
}

void MainThreadWork::end()
{
    std::lock_guard lock(m_mutex);
    if (m_hold)
        m_hold->finish();
    m_hold.reset();
}

} // namespace lindquell
