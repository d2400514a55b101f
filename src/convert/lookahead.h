#pragma once

#include "convert/documentengine.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lindquell {

// The work one document's turn is expected to ask for, as the run reads it when it
// begins.
struct AheadWork
{
    QString input;
    QString output;
    Format format = Format::Docx;
};

// What was done ahead for one document, for its turn to install or throw away.
struct AheadResult
{
    AheadWork work;
    std::unique_ptr<StagedDocument> staged;
};

// Converts the documents of a run ahead of their turns into the engine's staging, on
// helper threads with an office each, while the run takes its documents one after the
// other. Nothing done ahead reaches the user's folder by itself: a turn takes it or it is
// thrown away. A document is never worked on twice at once, and the helpers stay a few
// documents ahead of the turn, so that the staging holds little. Used from one thread,
// the run's.
class LookAhead
{
public:
    LookAhead(DocumentEngine &engine, int helpers);
    ~LookAhead();
    LookAhead(const LookAhead &) = delete;
    LookAhead &operator=(const LookAhead &) = delete;

    // A run begins with these documents, in its order.
    void start(std::vector<AheadWork> work);
    // The run has ended: the helpers stop and what was not taken is thrown away.
    void finish();

    // The turn of the next document with this input has come: what was done ahead for
    // it, when that finished and the input is as it was then; waiting for it while it is
    // under way, meanwhile converting later documents in `session`. Nothing when it
    // failed, the input changed, or nobody took it (then nobody will, and the turn does
    // the work).
    std::optional<AheadResult> take(const QString &input, EngineSession &session);

private:
    // ForTurn: its turn does the work (it came, or the work is for it alone).
    enum class State { Waiting, Working, Done, ForTurn };
    struct Job
    {
        AheadWork work;
        State state = State::Waiting;
        std::unique_ptr<StagedDocument> staged;
    };

    // Under the lock: the first waiting job from `from` within reach of the turn, now
    // Working; and the jobs from `from` to `to`, whose turns went by.
    std::optional<size_t> claim(size_t from);
    std::vector<std::unique_ptr<StagedDocument>> pass(size_t from, size_t to);

    // A helper thread: claims and stages jobs until the run ends.
    void help();
    // A job's work is over: `staged` is its result, nothing when it failed.
    void publish(size_t index, std::unique_ptr<StagedDocument> staged);

    DocumentEngine &m_engine;
    const int m_helpers;
    const size_t m_reach;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Job> m_jobs;
    size_t m_turn = 0; // the first job whose turn has not come
    bool m_stopping = false;
    double m_idleSeconds = 0; // the run's thread waiting with nothing to do

    std::vector<std::thread> m_threads;
};

} // namespace lindquell
