#pragma once

#include "convert/documentengine.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lindquell {

// Ctrl+C or SIGTERM, shared by the thread that waits for signals and the run.
class Interruption
{
public:
    // Safe from any thread: remembers the first signal and interrupts the engine in use.
    void request(int signal);
    int signal() const { return m_signal; }
    bool requested() const { return m_signal != 0; }
    // The engine to interrupt (nullptr: none); one that comes after the request is
    // interrupted at once.
    void attach(DocumentEngine *engine);

private:
    std::atomic<int> m_signal{0};
    std::mutex m_mutex;
    DocumentEngine *m_engine = nullptr;
};

struct DocumentResult
{
    bool converted = false; // with a scan: opened and counted
    std::optional<Reason> reason; // when not converted
    QString message;
    double seconds = 0;
    int attempts = 0; // conversions tried
    QStringList officeLogs; // kept logs of the offices lost under it, in every attempt
    QString storedAs; // where it went, when not where planned (a .docm)
    std::optional<Census> inputCensus; // when taken
    std::optional<Census> outputCensus;
    std::vector<Loss> lost;
    StoreResult::Macros macros = StoreResult::Macros::None;
    int passwordLine = 0;
};

// What each document gets beyond its conversion: the census of input and output, or
// of the input alone without a store (a scan).
struct DocumentWork
{
    OpenOptions open;
    StoreOptions store;
    bool scan = false;
};

struct ConversionJob
{
    QString input;
    QString output;
    qint64 size = 0;
};

// One document: its output folder made, then opened, stored and closed on the engine.
// Never throws. A document whose office crashed or ran out of time is tried again, up to
// `retries` more times, each on another office. After an interrupt, a document that was
// not converted is "interrupted" whatever the engine said: an office ended under a call
// can fail it in any way.
DocumentResult ConvertDocument(DocumentEngine &engine, const ConversionJob &job, Format format,
                               const Interruption &interruption, int retries = 0,
                               const DocumentWork &work = DocumentWork());

// Converts documents side by side, one worker thread for each office.
class BatchRunner
{
public:
    using Finished = std::function<void(size_t index, const DocumentResult &result)>;

    BatchRunner(DocumentEngine &engine, Format format, int workers, int retries, const Interruption &interruption);

    // Returns when every job has finished. `finished` runs on the calling thread, in the
    // order the jobs finish; `waiting` about twice a second while none does.
    void run(const std::vector<ConversionJob> &jobs, const Finished &finished,
             const std::function<void()> &waiting = {});
    void setWork(const DocumentWork &work) { m_work = work; }

private:
    DocumentWork m_work;
    DocumentEngine &m_engine;
    Format m_format;
    int m_workers;
    int m_retries;
    const Interruption &m_interruption;
};

} // namespace lindquell
