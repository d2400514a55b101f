#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

namespace lindquell {

// The folder scan's yield for a window: handles the window's pending events, but at
// most once per `budget` so a walk over many entries is not spent in the event loop.
// Answers false once the window has been closed, so the scan stops with the program.
// Copies share one state, so it can be handed on as a ScanYield.
class WindowYield
{
public:
    explicit WindowYield(QWidget *window, std::chrono::milliseconds budget = std::chrono::milliseconds(15));

    bool operator()();

private:
    class CloseWatch;
    struct State
    {
        QPointer<QWidget> window;
        std::shared_ptr<CloseWatch> watch;
        QElapsedTimer sinceYield;
        std::chrono::milliseconds budget;
        bool first = true;
        bool closed = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lindquell
