#include "shell/optiontabstop.h"

#include <QAbstractButton>
#include <QEvent>

namespace lindquell {

CheckedOptionTabStop::CheckedOptionTabStop(const QList<QAbstractButton *> &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    for (QAbstractButton *option : m_options) {
        connect(option, &QAbstractButton::toggled, this, &CheckedOptionTabStop::apply);
        option->installEventFilter(this);
    }
    apply();
}

bool CheckedOptionTabStop::eventFilter(QObject *, QEvent *event)
{
    // Qt moves the stop when a button gets the focus; put it back once it has.
    if (event->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, &CheckedOptionTabStop::apply, Qt::QueuedConnection);
    return false;
}

void CheckedOptionTabStop::apply()
{
    for (QAbstractButton *option : m_options)
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace lindquell
