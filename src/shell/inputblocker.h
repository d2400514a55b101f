#pragma once

#include <QObject>

class QWidget;

namespace lindquell {

// While it lives, clicks, keys, wheel turns and drops aimed at one window are dropped:
// the window keeps painting but takes no input. Other windows (the run's own message
// boxes) are not affected.
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QWidget *window);
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace lindquell
