/*
 * Tracks a pool's failed office starts. failed records each one with its logs and returns a pause
 * only while a patient pool keeps trying; succeeded ends the streak, and newRun clears a run that
 * gave up.
 */
#include "convert/engine/officestarts.h"

#include "core/logging.h"

#include <algorithm>

namespace lindquell {

namespace {

// The longest pause between failed starts of a patient pool.
constexpr std::chrono::milliseconds LongestPause{60000};

} // namespace

EngineError OfficeStarts::lastFailure(qsizetype logsBefore) const
{
    const QStringList logs = m_logs.mid(logsBefore);
    // Call this only after a failure, since m_last is dereferenced unchecked.
    return logs.isEmpty() ? *m_last : m_last->withOfficeLogs(logs);
}

std::optional<OfficeStarts::Clock::duration> OfficeStarts::failed(bool probe, const EngineError &failure)
{
    ++m_failures;
    m_last = failure;
    m_logs += failure.officeLogs();
    // An interrupted start is counted and logged but does not join the streak.
    if (failure.reason() == Reason::Interrupted)
        return std::nullopt;
    const auto now = Clock::now();
    // The first failure of a streak starts its clock and resets the pause. After that only probes
    // double it, up to 60 s: a first pause of 1 s gives 1, 2, 4 s and so on.
    if (m_inARow++ == 0) {
        m_firstFailure = now;
        m_pause = m_firstPause;
    } else if (probe) {
        m_pause = std::min(m_pause * 2, LongestPause);
    }
    qCInfo(lcEngine, "an office did not start (%d in a row): %s", m_inARow, qUtf8Printable(failure.message()));
    if (!patient()) {
        m_gaveUp = m_inARow >= 2;
        return std::nullopt;
    }
    const auto spent = now - m_firstFailure;
    if (spent >= m_patience) {
        m_gaveUp = true;
        qCInfo(lcEngine, "no office started for %.1f s: the documents waiting fail",
               std::chrono::duration<double>(spent).count());
        return std::nullopt;
    }
    // The pause never runs past the patience: with 30 s of patience and 28 s already spent, a 4 s
    // pause becomes 2 s.
    const auto pause = std::min<Clock::duration>(m_pause, m_patience - spent);
    m_nextStart = now + pause;
    return pause;
}

void OfficeStarts::newRun()
{
    if (m_gaveUp) {
        m_gaveUp = false;
        m_inARow = 0;
    }
}

} // namespace lindquell
