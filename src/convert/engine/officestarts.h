#pragma once

#include "convert/engineerror.h"

#include <QStringList>

#include <chrono>
#include <optional>

// The failed starts of a pool's offices and what follows from them. A pool that is not
// patient gives up after two in a row; a patient one tries again, one start at a time,
// after a pause that doubles each time, until its patience is spent. It has no lock of its
// own: it lives under the pool's.
namespace lindquell {

class OfficeStarts
{
public:
    using Clock = std::chrono::steady_clock;

    OfficeStarts(std::chrono::milliseconds patience, std::chrono::milliseconds firstPause)
        : m_patience(patience)
        , m_firstPause(firstPause)
    {}

    bool patient() const { return m_patience.count() > 0; }
    int failedInARow() const { return m_inARow; }
    bool gaveUp() const { return m_gaveUp; }
    // Every failed start, so that a waiter can tell how many it saw.
    int failures() const { return m_failures; }
    qsizetype logCount() const { return m_logs.size(); }
    // The last failure, with the office logs of the failed starts since the first
    // `logsBefore` (see logCount).
    EngineError lastFailure(qsizetype logsBefore) const;
    // For a patient pool after a failure: no start before this.
    Clock::time_point nextStart() const { return m_nextStart; }

    // A start failed; `probe` when it was the one tried after a pause. Returns the pause
    // before the next start when a patient pool goes on trying.
    std::optional<Clock::duration> failed(bool probe, const EngineError &failure);
    void succeeded() { m_inARow = 0; }
    // A run that gave up is not the next run's business; a single failed start (that of
    // the background start at start-up, say) still counts towards it.
    void newRun();

private:
    const std::chrono::milliseconds m_patience;
    const std::chrono::milliseconds m_firstPause;
    int m_failures = 0;
    int m_inARow = 0;
    bool m_gaveUp = false; // until the next run
    Clock::time_point m_firstFailure; // of those in a row
    Clock::time_point m_nextStart;
    std::chrono::milliseconds m_pause{0};
    std::optional<EngineError> m_last;
    QStringList m_logs; // of every failed start, in order
};

} // namespace lindquell
