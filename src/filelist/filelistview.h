#pragma once

#include <QStringList>
#include <QTreeView>

class QMimeData;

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
    // While something is dragged over the list; setting `effect` to Qt::IgnoreAction
    // refuses the drop.
    void oleDragOver(const QMimeData *data, Qt::DropAction *effect);
    // The local paths of a drop, in the drag source's order.
    void oleDragDrop(const QStringList &paths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // Answers Copy when the source allows it; false when it does not.
    static bool acceptCopy(QDropEvent *event);
    // True when the item's text does not show whole: cut at the column's edge or the
    // list's.
    bool isCut(const QModelIndex &index) const;
};

} // namespace lindquell
