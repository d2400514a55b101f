/*
 * Keeps a set of office processes for callers that lease one at a time, under one mutex with a
 * condition variable that waiting callers sleep on. lease() hands out an idle office that still
 * works or starts one, bounded by the number of waiters and the offices option, and gives up as
 * the start record m_starts decides. giveBack() makes an office idle again, or drops it when lost
 * or past its document limit, and topUp() then starts a spare or a successor. Offices report their
 * start through started() from their own thread. Dropped offices are collected and released only
 * after the lock is let go.
 */
#include "convert/engine/officepool.h"

#include "core/logging.h"
#include "core/systemerror.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

using Clock = std::chrono::steady_clock;

// Documents before an office's limit at which its successor is started.
constexpr int SuccessorLead = 40;

} // namespace

// firstPause is not set here, so it keeps the default that Options gives it.
OfficePool::Options OfficePool::optionsOf(const EngineOptions &engine)
{
    Options options;
    options.offices = engine.offices;
    options.spare = engine.spare;
    options.documentsPerOffice = engine.documentsPerOffice;
    options.patience = engine.startPatience;
    options.retried = engine.startRetried;
    return options;
}

OfficePool::OfficePool(Options options, OfficeFactory factory)
    : m_options(options)
    , m_factory(std::move(factory))
    , m_starts(m_options.patience, m_options.firstPause)
{
    // At least one office, so that mayStart() can always allow a start: 0 or -3 becomes 1.
    m_options.offices = std::max(1, m_options.offices);
}

OfficePool::~OfficePool()
{
    shutdown();
}

bool OfficePool::startIfEmpty()
{
    // Declared before the lock, so the offices taken from the graveyard are released after the
    // lock_guard lets go.
    std::vector<std::shared_ptr<Office>> ended;
    std::lock_guard lock(m_mutex);
    ended.swap(m_graveyard);
    // Only a pool with nothing in it and no failed start behind it gets this early start.
    if (m_stopped || m_interrupted || !m_entries.empty() || m_starts.failedInARow() > 0)
        return false;
    // A background start: if it fails while nobody waits, the failure goes to the start failure
    // handler instead of to a lease().
    startOne(true);
    return true;
}

std::shared_ptr<Office> OfficePool::lease()
{
    const auto start = Clock::now();
    std::vector<std::shared_ptr<Office>> ended;
    std::unique_lock lock(m_mutex);
    ended.swap(m_graveyard);
    ++m_waiting;
    // Snapshots, so that this waiter counts only the start failures that happened while it waited.
    const int failuresBefore = m_starts.failures();
    const qsizetype logsBefore = m_starts.logCount();
    // Undoes this waiter's count, lets go of the lock before releasing the dead offices, then
    // throws out of lease().
    const auto fail = [&](const EngineError &error) {
        --m_waiting;
        lock.unlock();
        ended.clear();
        throw error;
    };
    // Copied under the lock: the last start error changes with any start. The logs are
    // those of every failed start this caller waited for.
    const auto startFailed = [&] { fail(m_starts.lastFailure(logsBefore)); };
    for (;;) {
        if (m_interrupted)
            fail(EngineError(Reason::Interrupted, u"the run was interrupted"_s));
        if (m_stopped)
            fail(EngineError(Reason::OfficeDidNotStart, u"the engine was shut down"_s));
        if (m_starts.gaveUp())
            startFailed();
        // The time spent waiting is added up across leases. topUp() runs now that an idle office
        // has been leased, and may start a spare.
        if (std::shared_ptr<Office> office = takeIdle(ended)) {
            --m_waiting;
            m_statistics.waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            topUp();
            lock.unlock();
            ended.clear();
            return office;
        }
        // Each waiter's document gets one more start after a failed one; once starts
        // failed twice in a row, nobody waits for another.
        const int seen = m_starts.failures() - failuresBefore;
        // With an impatient pool, a waiter that saw one failure with failedInARow 1 waits for one
        // more start; a second failure (seen 2), or a first seen when two have already failed in a
        // row, ends its wait.
        if (!m_starts.patient() && (seen >= 2 || (seen > 0 && m_starts.failedInARow() >= 2)))
            startFailed();
        if (!m_pauseToTell.isEmpty()) {
            // Taken by exchange, so only one waiter tells a given pause. The loop restarts because
            // the state may have changed while the lock was released.
            const QString why = std::exchange(m_pauseToTell, QString());
            if (m_options.retried) {
                lock.unlock();
                m_options.retried(why);
                lock.lock();
            }
            continue;
        }
        std::optional<Clock::time_point> until;
        if (mayStart(&until))
            startOne(false);
        // until is set only when a pause holds back a start; the wait then ends in time to make
        // it.
        if (until)
            m_changed.wait_until(lock, *until);
        else
            m_changed.wait(lock);
    }
}

// An idle office that still works, now leased; those found dead go to `ended`.
std::shared_ptr<Office> OfficePool::takeIdle(std::vector<std::shared_ptr<Office>> &ended)
{
    // i stays in place after an erase, since the next entry moves into that slot.
    for (size_t i = 0; i < m_entries.size();) {
        Entry &entry = m_entries[i];
        if (entry.state != State::Idle) {
            ++i;
        } else if (entry.office->usable()) {
            entry.state = State::Leased;
            return entry.office;
        } else {
            // It died while idle: nothing of a caller's was lost with it.
            ++m_statistics.lost;
            qCInfo(lcEngine, "an idle office was found dead; it is replaced");
            ended.push_back(entry.office);
            m_entries.erase(m_entries.begin() + qsizetype(i));
        }
    }
    return nullptr;
}

// Whether a waiter starts an office now; when it is to wait for a pause, *until says how long.
bool OfficePool::mayStart(std::optional<Clock::time_point> *until) const
{
    // No more starts than waiters, nor more entries than offices. With offices 2, one entry
    // starting and three waiting, one more starts.
    if (count(State::Starting) >= m_waiting || int(m_entries.size()) >= m_options.offices)
        return false;
    if (!m_starts.patient() || m_starts.failedInARow() == 0)
        return true;
    // After failed starts, one at a time, each after its pause.
    if (count(State::Starting) > 0)
        return false;
    if (Clock::now() < m_starts.nextStart()) {
        *until = m_starts.nextStart();
        return false;
    }
    return true;
}

void OfficePool::giveBack(std::shared_ptr<Office> office)
{
    std::vector<std::shared_ptr<Office>> ended;
    {
        std::lock_guard lock(m_mutex);
        ended.swap(m_graveyard);
        Entry *entry = find(office.get());
        if (!entry)
            return;
        // A limit of 0 or less means an office serves any number of documents.
        const int limit = m_options.documentsPerOffice;
        if (m_stopped || !office->usable()) {
            // Offices ended by a shutdown or an interruption are not counted as lost.
            if (!m_stopped && !m_interrupted) {
                ++m_statistics.lost;
                qCInfo(lcEngine, "an office was lost (it stopped, or ran past its time); it is replaced");
            }
            remove(office.get(), ended);
        } else if (limit > 0 && office->documentsOpened() >= limit) {
            ++m_statistics.recycled;
            qCInfo(lcEngine, "an office is recycled after %d documents", office->documentsOpened());
            remove(office.get(), ended);
        } else {
            entry->state = State::Idle;
            // With a limit of 200, a successor is wanted from 160 documents on, while entries do
            // not exceed offices. topUp() caps the pool at offices + 1.
            if (limit > 0 && office->documentsOpened() >= limit - SuccessorLead
                && int(m_entries.size()) <= m_options.offices)
                m_successorWanted = true;
        }
        topUp();
        // Waiters wake for the idle office or for the slot a removed one freed.
        m_changed.notify_all();
    }
    // Ending an office waits for its threads: never under the lock.
    office.reset();
    ended.clear();
}

void OfficePool::newRun()
{
    std::lock_guard lock(m_mutex);
    // Under the lock, as waiters read m_starts.
    m_starts.newRun();
}

void OfficePool::interrupt()
{
    std::vector<std::shared_ptr<Office>> offices;
    {
        std::lock_guard lock(m_mutex);
        // Set first, so waiters woken here throw Interrupted. The offices themselves are
        // interrupted outside the lock.
        m_interrupted = true;
        for (const Entry &entry : m_entries)
            offices.push_back(entry.office);
        m_changed.notify_all();
    }
    for (const auto &office : offices)
        office->interrupt();
}

void OfficePool::shutdown()
{
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<Office>> ended;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Entries are taken out, so later giveBack() calls find nothing and return, and started()
        // ignores late reports.
        entries.swap(m_entries);
        ended.swap(m_graveyard);
        m_changed.notify_all();
    }
    for (const Entry &entry : entries)
        entry.office->interrupt();
    // Leased offices end with their callers' last reference.
    entries.clear();
    ended.clear();
}

void OfficePool::setStartFailureHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_startFailureHandler = std::move(handler);
}

OfficePool::Statistics OfficePool::statistics() const
{
    std::lock_guard lock(m_mutex);
    return m_statistics;
}

int OfficePool::size() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

void OfficePool::startOne(bool background)
{
    // Counts every attempt, including one whose factory throws.
    ++m_statistics.started;
    Entry entry;
    entry.background = background;
    // A start made after failures is marked as a probe for the start record.
    entry.probe = m_starts.failedInARow() > 0;
    try {
        // The office reports its start from its own thread, which waits for this lock:
        // the entry is in place before it can be looked for.
        entry.office = m_factory([this](Office *office, const EngineError *failure) { started(office, failure); });
    } catch (const std::exception &e) {
        // entry.office is null here, and the entry never joins m_entries.
        startFailed(entry,
                    EngineError(Reason::OfficeDidNotStart,
                                u"the office could not be started: %1"_s.arg(QString::fromLocal8Bit(e.what()))));
        // Wakes waiters so that they count this failure.
        m_changed.notify_all();
        return;
    }
    m_entries.push_back(std::move(entry));
}

void OfficePool::startFailed(const Entry &entry, const EngineError &failure)
{
    const std::optional<Clock::duration> pause = m_starts.failed(entry.probe, failure);
    // Said once a pause, by a waiter, when no other start is under way.
    if (pause && m_waiting > 0 && count(State::Starting) <= (entry.office ? 1 : 0))
        m_pauseToTell = u"%1; trying again in %2"_s.arg(failure.message(), Seconds(*pause));
}

void OfficePool::started(Office *office, const EngineError *failure)
{
    std::function<void(const QString &)> handler;
    QString description;
    {
        std::lock_guard lock(m_mutex);
        Entry *entry = find(office);
        // An entry already removed, for example by shutdown(), makes the report a no-op.
        if (!entry)
            return;
        if (!failure) {
            entry->state = State::Idle;
            m_starts.succeeded();
        } else {
            startFailed(*entry, *failure);
            // Only a background start that no caller waits for is told to the handler. Waiters get
            // the failure from lease(), and interruptions are not reported.
            if (entry->background && m_waiting == 0 && !m_stopped && !m_interrupted
                && failure->reason() != Reason::Interrupted) {
                handler = m_startFailureHandler;
                description = failure->message();
            }
            // Ended later by a caller's thread: an office cannot end itself on its own one.
            m_graveyard.push_back(entry->office);
            std::erase_if(m_entries, [&](const Entry &e) { return e.office.get() == office; });
        }
        m_changed.notify_all();
    }
    // Called after the lock is released.
    if (handler)
        handler(description);
}

void OfficePool::topUp()
{
    using Spare = EngineOptions::Spare;
    // A patient pool's starts after a failure wait for their pause.
    if (m_stopped || m_interrupted || m_starts.gaveUp() || (m_starts.patient() && m_starts.failedInARow() > 0)
        || count(State::Starting) > 0)
        return;
    const bool spare
        = m_options.spare == Spare::Always || (m_options.spare == Spare::AfterLoss && m_statistics.lost > 0);
    // Once offices + 1 entries exist, a pending successor wish is dropped, not carried over.
    if (int(m_entries.size()) >= m_options.offices + 1) {
        m_successorWanted = false;
        return;
    }
    // With spare Always, offices 1 and its one office leased, there is no idle office and 1 < 2
    // entries, so a spare starts.
    if ((spare && count(State::Idle) == 0) || m_successorWanted) {
        qCInfo(lcEngine,
               m_successorWanted ? "starting the successor of an office near its limit" : "starting a spare office");
        m_successorWanted = false;
        startOne(false);
    }
}

int OfficePool::count(State state) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.state == state; }));
}

OfficePool::Entry *OfficePool::find(const Office *office)
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.office.get() == office; });
    // The pointer points into m_entries and lasts only until the vector is next changed.
    return it == m_entries.end() ? nullptr : &*it;
}

qint64 OfficeMemoryLimitKb(std::optional<int> memoryLimitMiB, int offices)
{
    // An explicit limit is in MiB: 512 gives 524288 kB.
    if (memoryLimitMiB)
        return qint64(*memoryLimitMiB) * 1024;
    const qint64 machineKb = qint64(::sysconf(_SC_PHYS_PAGES)) * (::sysconf(_SC_PAGESIZE) / 1024);
    // Otherwise half the machine's memory is shared among the offices, with at least 1 GiB each.
    // 16 GiB and 4 offices give 16777216 / 2 / 4 = 2097152 kB.
    return std::max<qint64>(1024 * 1024, machineKb / 2 / std::max(1, offices));
}

void OfficePool::remove(const Office *office, std::vector<std::shared_ptr<Office>> &ended)
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.office.get() == office; });
    if (it == m_entries.end())
        return;
    // Handed to `ended`, so the office is released by the caller after the lock is let go.
    ended.push_back(it->office);
    m_entries.erase(it);
}

} // namespace lindquell
