#pragma once

#include <QHash>
#include <QObject>

class QWidget;

namespace lindquell {

class Form1;

// The mouse-move handlers of the main window: over the six buttons the setting becomes
// the hand (99); over the list, the frames and the bare window the arrow (0). Moves over
// the option buttons, the text box and the progress bar change nothing, and no move
// replaces the hourglass (11) of a running operation.
class PointerFeedback : public QObject
{
public:
    explicit PointerFeedback(Form1 &form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QWidget *control, int pointer);

    Form1 &m_form;
    QHash<QObject *, int> m_pointers;
};

} // namespace lindquell
