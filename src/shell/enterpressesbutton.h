#pragma once

#include <QList>
#include <QObject>

class QPushButton;

namespace lindquell {

// Enter and Return press the focused button, as Space does. Linux desktops do this for
// every button; Qt leaves it to the default buttons of dialogs.
class EnterPressesButton : public QObject
{
public:
    EnterPressesButton(const QList<QPushButton *> &buttons, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace lindquell
