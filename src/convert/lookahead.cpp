#include "convert/lookahead.h"

#include "core/logging.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <chrono>

namespace lindquell {

namespace {

// Opens, stages and closes one document; nothing when any of it fails, for its turn to do
// again and report.
std::unique_ptr<StagedDocument> Stage(EngineSession &session, const AheadWork &work)
{
    std::unique_ptr<StagedDocument> staged;
    try {
        const std::unique_ptr<EngineDocument> document = session.open(work.input);
        staged = document->stage(work.format);
    } catch (...) {
    }
    try {
        session.end();
    } catch (...) {
        // The staged file is whole; a document the office fails to close is its affair.
    }
    return staged;
}

} // namespace

LookAhead::LookAhead(DocumentEngine &engine, int helpers)
    : m_engine(engine)
    , m_helpers(std::max(helpers, 0))
    // Far enough for the offices never to wait for the turn, near enough for the
    // staging to stay small.
    , m_reach(size_t(std::max(8, 4 * (m_helpers + 1))))
{}

LookAhead::~LookAhead()
{
    finish();
}

void LookAhead::start(std::vector<AheadWork> work)
{
    finish();
    // A document whose output the run will refuse (an input of the run, another's
    // output, in a folder that is not there) is left to its turn, which reports it.
    OutputClaims claims;
    for (const AheadWork &document : work)
        claims.addInput(document.input);
    QHash<QString, bool> folders;
    const auto folderThere = [&](const QString &output) {
        const QString folder = QFileInfo(output).absolutePath();
        auto known = folders.constFind(folder);
        if (known == folders.constEnd())
            known = folders.insert(folder, QFileInfo(folder).isDir());
        return *known;
    };
    std::vector<Job> jobs(work.size());
    for (size_t i = 0; i < work.size(); ++i) {
        jobs[i].work = std::move(work[i]);
        const AheadWork &document = jobs[i].work;
        if (!folderThere(document.output) || claims.check(document.input, document.output))
            jobs[i].state = State::ForTurn;
        else
            claims.claim(document.input, document.output);
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs = std::move(jobs);
        m_turn = 0;
        m_stopping = false;
    }
    // The first document is the turn's own.
    const size_t helpers = std::min(size_t(m_helpers), m_jobs.empty() ? 0 : m_jobs.size() - 1);
    for (size_t i = 0; i < helpers; ++i)
        m_threads.emplace_back([this] { help(); });
}

void LookAhead::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
        m_turn = 0;
    }
    if (!jobs.empty())
        qCInfo(lcWindow, "run of %zu documents: the turns waited %.2f s for documents under way", jobs.size(),
               m_idleSeconds);
    m_idleSeconds = 0;
    // The staged files go with them.
}

std::optional<AheadResult> LookAhead::take(const QString &input, EngineSession &session)
{
    std::unique_lock lock(m_mutex);
    size_t index = m_turn;
    while (index < m_jobs.size() && m_jobs[index].work.input != input)
        ++index;
    if (index == m_jobs.size())
        return std::nullopt;
    // Documents whose turns went by without asking (no office for their Open, or the
    // list changed) are not waited for.
    std::vector<std::unique_ptr<StagedDocument>> passed = pass(m_turn, index);
    m_turn = index + 1;
    m_changed.notify_all();
    Job &job = m_jobs[index];
    if (job.state == State::Waiting || job.state == State::ForTurn) {
        job.state = State::ForTurn;
        lock.unlock();
        qCInfo(lcWindow, "document %zu: converted at its turn", index + 1);
        return std::nullopt;
    }
    while (job.state == State::Working) {
        if (const auto next = claim(m_turn)) {
            lock.unlock();
            publish(*next, Stage(session, m_jobs[*next].work));
            lock.lock();
        } else {
            const auto start = std::chrono::steady_clock::now();
            m_changed.wait(lock);
            m_idleSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    job.state = State::ForTurn;
    std::unique_ptr<StagedDocument> staged = std::move(job.staged);
    const AheadWork work = job.work;
    lock.unlock();
    passed.clear();
    // Failed ahead: its turn does it again and reports it. Changed since: done afresh.
    if (!staged) {
        qCInfo(lcWindow, "document %zu: failed ahead, tried again at its turn", index + 1);
        return std::nullopt;
    }
    if (StampOfPath(input) != staged->input()) {
        qCInfo(lcWindow, "document %zu: changed since it was converted ahead, converted again", index + 1);
        return std::nullopt;
    }
    qCInfo(lcWindow, "document %zu: converted ahead", index + 1);
    return AheadResult{work, std::move(staged)};
}

std::optional<size_t> LookAhead::claim(size_t from)
{
    if (m_stopping)
        return std::nullopt;
    const size_t end = std::min(m_jobs.size(), m_turn + 1 + m_reach);
    for (size_t i = from; i < end; ++i) {
        if (m_jobs[i].state == State::Waiting) {
            m_jobs[i].state = State::Working;
            return i;
        }
    }
    return std::nullopt;
}

std::vector<std::unique_ptr<StagedDocument>> LookAhead::pass(size_t from, size_t to)
{
    std::vector<std::unique_ptr<StagedDocument>> passed;
    for (size_t i = from; i < to; ++i) {
        passed.push_back(std::move(m_jobs[i].staged));
        m_jobs[i].state = State::ForTurn;
    }
    return passed;
}

void LookAhead::help()
{
    std::unique_ptr<EngineSession> session;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The job at the turn is left to the run's own thread.
        const auto index = claim(m_turn + 1);
        if (!index) {
            m_changed.wait(lock);
            continue;
        }
        lock.unlock();
        std::unique_ptr<StagedDocument> staged;
        try {
            if (!session)
                session = m_engine.begin();
            staged = Stage(*session, m_jobs[*index].work);
        } catch (...) {
            // No office: its turn tries again.
        }
        publish(*index, std::move(staged));
        lock.lock();
    }
    lock.unlock();
    session.reset();
}

void LookAhead::publish(size_t index, std::unique_ptr<StagedDocument> staged)
{
    std::lock_guard lock(m_mutex);
    Job &job = m_jobs[index];
    // A job whose turn went by meanwhile is thrown away (as `staged` goes).
    if (job.state == State::Working) {
        job.state = State::Done;
        job.staged = std::move(staged);
    }
    m_changed.notify_all();
}

} // namespace lindquell
