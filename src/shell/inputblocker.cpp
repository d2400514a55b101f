/*
 * Filters input events for the whole application and swallows those aimed at the blocked window,
 * whether at one of its widgets or at its native QWindow; painting and all other event kinds pass
 * through.
 */
#include "shell/inputblocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace lindquell {

InputBlocker::InputBlocker(QWidget *window)
    : m_window(window)
{
    // Installed on the application rather than on the window, so it sees events for every child
    // control before they arrive, until the destructor removes it.
    QCoreApplication::instance()->installEventFilter(this);
}

InputBlocker::~InputBlocker()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    default:
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget) {
        // Events for the native window arrive at its QWindow first.
        return watched->isWindowType() && static_cast<QObject *>(m_window->windowHandle()) == watched;
    }
    // Returning true swallows the event; widgets in other top-level windows, such as message
    // boxes, get false and work normally.
    return widget->window() == m_window;
}

} // namespace lindquell
