#include "cli/runner.h"

#include "cli/plan.h"
#include "core/logging.h"

#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <numeric>
#include <thread>

using namespace Qt::StringLiterals;

namespace lindquell {

void Interruption::request(int signal)
{
    int none = 0;
    m_signal.compare_exchange_strong(none, signal);
    std::lock_guard lock(m_mutex);
    if (m_engine)
        m_engine->interrupt();
}

void Interruption::attach(DocumentEngine *engine)
{
    std::lock_guard lock(m_mutex);
    m_engine = engine;
    if (m_engine && requested())
        m_engine->interrupt();
}

namespace {

// Opens the document, takes what the work asks of it, and stores it unless scanning.
void Convert(DocumentEngine &engine, const ConversionJob &job, Format format, const DocumentWork &work,
             DocumentResult &result, Reason &failing)
{
    const std::unique_ptr<EngineSession> session = engine.begin();
    failing = Reason::NotADocument;
    const std::unique_ptr<EngineDocument> document = session->openWith(job.input, work.open);
    result.passwordLine = document->passwordLine();
    result.inputCensus = document->census();
    failing = Reason::WriteFailed;
    if (!work.scan) {
        StoreResult stored = document->storeWith(job.output, format, work.store);
        if (stored.output != job.output)
            result.storedAs = stored.output;
        result.outputCensus = std::move(stored.census);
        result.lost = std::move(stored.lost);
        result.macros = stored.macros;
        if (!stored.installed) {
            result.reason = Reason::LostContent;
            result.message = u"not saved: %1 lost content in conversion: %2"_s.arg(job.input, LossText(result.lost));
            return;
        }
    }
    result.converted = true;
    result.reason.reset();
    result.message.clear();
    try {
        session->end();
    } catch (...) {
        // The output is complete; a document the office fails to close is its affair.
    }
}

// One attempt on an office of its own: the session, and with it the office it took, is
// given back before this returns, so that the next attempt gets another.
void TryOnce(DocumentEngine &engine, const ConversionJob &job, Format format, const DocumentWork &work,
             DocumentResult &result)
{
    // What a failure that is not the engine's own means, by the step it came at.
    Reason failing = Reason::OfficeDidNotStart;
    try {
        Convert(engine, job, format, work, result, failing);
    } catch (const EngineError &e) {
        result.reason = e.reason();
        result.message = e.message();
        for (const QString &log : e.officeLogs()) {
            if (!result.officeLogs.contains(log))
                result.officeLogs << log;
        }
    } catch (const std::exception &e) {
        result.reason = failing;
        result.message
            = u"could not convert %1: unexpected failure: %2"_s.arg(job.input, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result.reason = failing;
        result.message = u"could not convert %1: unexpected failure"_s.arg(job.input);
    }
}

bool Transient(const std::optional<Reason> &reason)
{
    return reason == Reason::Timeout || reason == Reason::CrashedOffice;
}

} // namespace

DocumentResult ConvertDocument(DocumentEngine &engine, const ConversionJob &job, Format format,
                               const Interruption &interruption, int retries, const DocumentWork &work)
{
    QElapsedTimer timer;
    timer.start();
    DocumentResult result;
    QString folderError;
    if (interruption.requested()) {
        // Not started: the reason is set below.
    } else if (!work.scan && !MakeFolder(FolderOf(job.output), &folderError)) {
        result.reason = Reason::WriteFailed;
        result.message = u"could not save %1: its folder cannot be made: %2"_s.arg(job.output, folderError);
    } else {
        do {
            if (result.attempts > 0)
                qCInfo(lcCli, "trying %s again: %s", qPrintable(job.input), qPrintable(result.message));
            ++result.attempts;
            TryOnce(engine, job, format, work, result);
        } while (!result.converted && Transient(result.reason) && result.attempts <= retries
                 && !interruption.requested());
    }
    if (!result.converted && interruption.requested()) {
        result.reason = Reason::Interrupted;
        result.message = u"not converted: the run was interrupted"_s;
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

BatchRunner::BatchRunner(DocumentEngine &engine, Format format, int workers, int retries,
                         const Interruption &interruption)
    : m_engine(engine)
    , m_format(format)
    , m_workers(workers)
    , m_retries(retries)
    , m_interruption(interruption)
{}

void BatchRunner::run(const std::vector<ConversionJob> &jobs, const Finished &finished,
                      const std::function<void()> &waiting)
{
    const size_t workers = std::min(jobs.size(), size_t(std::max(m_workers, 1)));
    // The whole batch is one run: its documents take their offices as they begin.
    m_engine.newRun();
    // Side by side, the largest documents go first, so that no office is left with a big
    // one at the end while the others idle.
    std::vector<size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (workers > 1)
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<size_t, DocumentResult>> ended;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t taken = next++; taken < jobs.size(); taken = next++) {
            const size_t index = order[taken];
            DocumentResult result = ConvertDocument(m_engine, jobs[index], m_format, m_interruption, m_retries, m_work);
            std::lock_guard lock(mutex);
            ended.emplace_back(index, std::move(result));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back(work);

    for (size_t reported = 0; reported < jobs.size();) {
        std::deque<std::pair<size_t, DocumentResult>> batch;
        {
            std::unique_lock lock(mutex);
            if (ended.empty())
                changed.wait_for(lock, std::chrono::milliseconds(500));
            batch.swap(ended);
        }
        if (batch.empty() && waiting)
            waiting();
        for (const auto &[index, result] : batch)
            finished(index, result);
        reported += batch.size();
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace lindquell
