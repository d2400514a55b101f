/*
 * Makes Enter or Return on any of the given buttons click it. A bare press, or one from the
 * keypad, clicks once and is consumed.
 */
#include "shell/enterpressesbutton.h"

#include <QKeyEvent>
#include <QPushButton>

namespace lindquell {

EnterPressesButton::EnterPressesButton(const QList<QPushButton *> &buttons, QObject *parent)
    : QObject(parent)
{
    for (QPushButton *button : buttons)
        button->installEventFilter(this);
}

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad Enter carries KeypadModifier, which is masked off. Any other modifier lets the
    // key through untouched.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A held key presses once, not once for every repeat.
    if (!key->isAutoRepeat())
        static_cast<QPushButton *>(watched)->click();
    return true;
}

} // namespace lindquell
