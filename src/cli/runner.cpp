#include "cli/runner.h"

#include "cli/plan.h"

#include <QElapsedTimer>
#include <QFileInfo>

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

void Interruption::attach(OfficeEngine *engine)
{
    std::lock_guard lock(m_mutex);
    m_engine = engine;
    if (m_engine && requested())
        m_engine->interrupt();
}

QString ReasonClass(const EngineError *error, Step step)
{
    if (error && error->reason() != EngineError::Reason::Other)
        return ReasonKey(error->reason());
    switch (step) {
    case Step::Start:
        return ReasonKey(EngineError::Reason::OfficeDidNotStart);
    case Step::Open:
        return ReasonKey(EngineError::Reason::NotADocument);
    case Step::Save:
        break;
    }
    return ReasonKey(EngineError::Reason::WriteFailed);
}

DocumentResult ConvertDocument(WordAutomation &engine, const ConversionJob &job, bool docMode,
                               const Interruption &interruption)
{
    QElapsedTimer timer;
    timer.start();
    DocumentResult result;
    Step step = Step::Start;
    QString folderError;
    if (interruption.requested()) {
        // Not started: the reason is set below.
    } else if (!MakeFolder(QFileInfo(job.output).path(), &folderError)) {
        result.reason = ReasonKey(EngineError::Reason::WriteFailed);
        result.message = u"could not save %1: its folder cannot be made: %2"_s.arg(job.output, folderError);
    } else {
        try {
            std::unique_ptr<WordApplication> application = engine.CreateObject();
            step = Step::Open;
            std::unique_ptr<WordDocument> document = application->Documents().Open(job.input);
            step = Step::Save;
            SaveAsArguments arguments;
            arguments.fileName = job.output;
            arguments.FileFormat = docMode ? 0 : 100;
            document->SaveAs(arguments);
            result.converted = true;
            document.reset();
            try {
                application->Quit();
            } catch (...) {
                // The output is complete; a document the office fails to close is its affair.
            }
        } catch (const EngineError &e) {
            result.reason = ReasonClass(&e, step);
            result.message = e.description();
        } catch (const std::exception &e) {
            result.reason = ReasonClass(nullptr, step);
            result.message
                = u"could not convert %1: unexpected failure: %2"_s.arg(job.input, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            result.reason = ReasonClass(nullptr, step);
            result.message = u"could not convert %1: unexpected failure"_s.arg(job.input);
        }
    }
    if (!result.converted && interruption.requested()) {
        result.reason = ReasonKey(EngineError::Reason::Interrupted);
        result.message = u"not converted: the run was interrupted"_s;
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

BatchRunner::BatchRunner(WordAutomation &engine, bool docMode, int workers, const Interruption &interruption)
    : m_engine(engine)
    , m_docMode(docMode)
    , m_workers(workers)
    , m_interruption(interruption)
{}

void BatchRunner::run(const std::vector<ConversionJob> &jobs, const Finished &finished,
                      const std::function<void()> &waiting)
{
    const size_t workers = std::min(jobs.size(), size_t(std::max(m_workers, 1)));
    // The whole batch is one run: its documents take their offices as they begin.
    m_engine.NewRun();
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
            DocumentResult result = ConvertDocument(m_engine, jobs[index], m_docMode, m_interruption);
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
