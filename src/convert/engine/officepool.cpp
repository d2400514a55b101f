#include "convert/engine/officepool.h"

#include "core/logging.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

using Clock = std::chrono::steady_clock;

// Documents before an office's limit at which its successor is started.
constexpr int SuccessorLead = 40;

} // namespace

OfficePool::OfficePool(Options options, OfficeFactory factory)
    : m_options(options)
    , m_factory(std::move(factory))
{
    m_options.offices = std::max(1, m_options.offices);
}

OfficePool::~OfficePool()
{
    shutdown();
}

bool OfficePool::startIfEmpty()
{
    std::vector<std::shared_ptr<Office>> ended;
    std::lock_guard lock(m_mutex);
    ended.swap(m_graveyard);
    if (m_stopped || m_interrupted || !m_entries.empty() || m_failuresInARow > 0)
        return false;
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
    const int failuresBefore = m_startFailures;
    const bool gaveUp = m_failuresInARow >= 2;
    // The detail is copied under the lock: the last start error changes with any start.
    const auto fail = [&](Reason reason, QString detail) {
        --m_waiting;
        lock.unlock();
        ended.clear();
        throw EngineError(reason, detail);
    };
    for (;;) {
        if (m_interrupted)
            fail(Reason::Interrupted, u"the run was interrupted"_s);
        if (m_stopped)
            fail(Reason::OfficeDidNotStart, u"the engine was shut down"_s);
        if (gaveUp)
            fail(Reason::OfficeDidNotStart, m_lastStartError);
        std::shared_ptr<Office> office;
        for (size_t i = 0; i < m_entries.size() && !office;) {
            Entry &entry = m_entries[i];
            if (entry.state != State::Idle) {
                ++i;
            } else if (entry.office->usable()) {
                entry.state = State::Leased;
                office = entry.office;
            } else {
                // It died while idle: nothing of a caller's was lost with it.
                ++m_statistics.lost;
                qCInfo(lcEngine, "an idle office was found dead; it is replaced");
                ended.push_back(entry.office);
                m_entries.erase(m_entries.begin() + qsizetype(i));
            }
        }
        if (office) {
            --m_waiting;
            m_statistics.waitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            topUp();
            lock.unlock();
            ended.clear();
            return office;
        }
        // Each waiter's document gets one more start after a failed one; once starts
        // failed twice in a row, nobody waits for another.
        const int seen = m_startFailures - failuresBefore;
        if (seen >= 2 || (seen > 0 && m_failuresInARow >= 2))
            fail(Reason::OfficeDidNotStart, m_lastStartError);
        if (count(State::Starting) < m_waiting && int(m_entries.size()) < m_options.offices)
            startOne(false);
        m_changed.wait(lock);
    }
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
        const int limit = m_options.documentsPerOffice;
        if (m_stopped || !office->usable()) {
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
            if (limit > 0 && office->documentsOpened() >= limit - SuccessorLead
                && int(m_entries.size()) <= m_options.offices)
                m_successorWanted = true;
        }
        topUp();
        m_changed.notify_all();
    }
    // Ending an office waits for its threads: never under the lock.
    office.reset();
    ended.clear();
}

void OfficePool::newRun()
{
    std::lock_guard lock(m_mutex);
    // A run that gave up is not the next run's business; a single failed start (that of
    // the background start at start-up, say) still counts towards it.
    if (m_failuresInARow >= 2)
        m_failuresInARow = 0;
}

void OfficePool::interrupt()
{
    std::vector<std::shared_ptr<Office>> offices;
    {
        std::lock_guard lock(m_mutex);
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
    ++m_statistics.started;
    Entry entry;
    entry.background = background;
    try {
        // The office reports its start from its own thread, which waits for this lock:
        // the entry is in place before it can be looked for.
        entry.office = m_factory([this](Office *office, const EngineError *failure) { started(office, failure); });
    } catch (const std::exception &e) {
        ++m_startFailures;
        ++m_failuresInARow;
        m_lastStartError = u"the office could not be started: %1"_s.arg(QString::fromLocal8Bit(e.what()));
        m_changed.notify_all();
        return;
    }
    m_entries.push_back(std::move(entry));
}

void OfficePool::started(Office *office, const EngineError *failure)
{
    std::function<void(const QString &)> handler;
    QString description;
    {
        std::lock_guard lock(m_mutex);
        Entry *entry = find(office);
        if (!entry)
            return;
        if (!failure) {
            entry->state = State::Idle;
            m_failuresInARow = 0;
        } else {
            ++m_startFailures;
            if (failure->reason() != Reason::Interrupted) {
                ++m_failuresInARow;
                qCInfo(lcEngine, "an office did not start (%d in a row): %s", m_failuresInARow,
                       qUtf8Printable(failure->message()));
            }
            m_lastStartError = failure->message();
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
    if (handler)
        handler(description);
}

void OfficePool::topUp()
{
    using Spare = EngineOptions::Spare;
    if (m_stopped || m_interrupted || m_failuresInARow >= 2 || count(State::Starting) > 0)
        return;
    const bool spare
        = m_options.spare == Spare::Always || (m_options.spare == Spare::AfterLoss && m_statistics.lost > 0);
    if (int(m_entries.size()) >= m_options.offices + 1) {
        m_successorWanted = false;
        return;
    }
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
    return it == m_entries.end() ? nullptr : &*it;
}

void OfficePool::remove(const Office *office, std::vector<std::shared_ptr<Office>> &ended)
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.office.get() == office; });
    if (it == m_entries.end())
        return;
    ended.push_back(it->office);
    m_entries.erase(it);
}

} // namespace lindquell
