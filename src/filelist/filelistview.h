#pragma once

#include <QTreeView>

namespace lindquell {

// The report-style list on the main window. It only turns keys, double-clicks and drags
// into signals and calls; what they do is the window's business.
class FileListView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileListView(QWidget *parent = nullptr);

    // 1-based index of the item the control reports as selected, 0 when none.
    int selectedIndex() const;

Q_SIGNALS:
    void keyDown(int keyCode, Qt::KeyboardModifiers shift);
    void dblClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace lindquell
