#include "filelist/windowyield.h"

#include <QCoreApplication>
#include <QEvent>

namespace lindquell {

class WindowYield::CloseWatch : public QObject
{
public:
    explicit CloseWatch(QWidget *window) { window->installEventFilter(this); }

    bool closeSeen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closeSeen = true;
        return false;
    }
};

WindowYield::WindowYield(QWidget *window, std::chrono::milliseconds budget)
    : m_state(std::make_shared<State>())
{
    m_state->window = window;
    m_state->watch = std::make_shared<CloseWatch>(window);
    m_state->budget = budget;
}

bool WindowYield::operator()()
{
    State &s = *m_state;
    if (s.closed)
        return false;
    // The first yield point always yields, so even a short scan lets the window in.
    if (!s.first && s.sinceYield.isValid() && s.sinceYield.elapsed() < s.budget.count())
        return true;
    s.first = false;
    QCoreApplication::processEvents();
    s.sinceYield.start();
    if (s.watch->closeSeen) {
        // A close that was refused leaves the window up; only a real close ends the scan.
        s.closed = !s.window || !s.window->isVisible();
        s.watch->closeSeen = false;
    }
    return !s.closed;
}

} // namespace lindquell
