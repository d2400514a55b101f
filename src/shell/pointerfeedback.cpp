#include "shell/pointerfeedback.h"

#include "core/pointer.h"
#include "filelist/filelistview.h"
#include "shell/form1.h"

#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>

namespace lindquell {

PointerFeedback::PointerFeedback(Form1 &form)
    : QObject(&form)
    , m_form(form)
{
    for (QPushButton *button :
         {form.PushButton1, form.PushButton2, form.PushButton3, form.PushButton4, form.PushButton5, form.PushButton6})
        watch(button, PointerCustom);
    // The list is a scroll area: its surface is the viewport, with the header and the
    // scroll bars around it.
    for (QWidget *part : {static_cast<QWidget *>(form.ListView1), form.ListView1->viewport(),
                          static_cast<QWidget *>(form.ListView1->header()), form.ListView1->header()->viewport(),
                          static_cast<QWidget *>(form.ListView1->horizontalScrollBar()),
                          static_cast<QWidget *>(form.ListView1->verticalScrollBar())})
        watch(part, PointerDefault);
    watch(form.Frame1, PointerDefault);
    watch(form.Frame2, PointerDefault);
    watch(&form, PointerDefault);
}

void PointerFeedback::watch(QWidget *control, int pointer)
{
    // Without tracking a widget hears of the mouse only while a button is held.
    control->setMouseTracking(true);
    control->installEventFilter(this);
    m_pointers.insert(control, pointer);
}

bool PointerFeedback::eventFilter(QObject *watched, QEvent *event)
{
    // Only the control under the pointer counts: a button passes an unused move on to
    // its parent as a non-spontaneous copy, which must not turn the hand back into the arrow.
    if (event->type() == QEvent::MouseMove && event->spontaneous()) {
        const auto it = m_pointers.constFind(watched);
        if (it != m_pointers.constEnd() && m_form.mousePointer() != PointerHourglass)
            m_form.setMousePointer(it.value());
    }
    return false;
}

} // namespace lindquell
