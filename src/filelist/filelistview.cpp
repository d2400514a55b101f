#include "filelist/filelistview.h"

#include "filelist/droppedpaths.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolTip>

namespace lindquell {

namespace {
constexpr int DeleteKeyCode = 46; // the key code the handlers are written against
}

FileListView::FileListView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // keeps 100,000 items cheap to lay out
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

int FileListView::selectedIndex() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void FileListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        Q_EMIT keyDown(DeleteKeyCode, event->modifiers());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The item under the pointer does not matter: the selected one goes. The first click
    // of the pair has already selected what was clicked.
    Q_EMIT dblClick();
    event->accept();
}

void FileListView::dragEnterEvent(QDragEnterEvent *event)
{
    // An enter that is not accepted gets no moves and no drop.
    dragMoveEvent(event);
}

void FileListView::dragMoveEvent(QDragMoveEvent *event)
{
    // The model takes no drops itself; the window decides.
    Qt::DropAction effect = event->proposedAction();
    Q_EMIT oleDragOver(event->mimeData(), &effect);
    if (effect == Qt::IgnoreAction || !acceptCopy(event)) {
        event->ignore();
        return;
    }
    event->accept();
}

void FileListView::dropEvent(QDropEvent *event)
{
    const QStringList paths = DroppedPaths(event->mimeData()->urls());
    if (paths.isEmpty() || !acceptCopy(event)) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT oleDragDrop(paths);
}

bool FileListView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    // The list's hint stays over the items; only a path that does not show whole shows
    // itself, over that item.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    if (index.isValid() && isCut(index)) {
        QToolTip::showText(help->globalPos(), index.data().toString(), viewport(), visualRect(index));
        return true;
    }
    // Not taken here: the event goes on to the list, which shows its hint.
    event->ignore();
    return false;
}

bool FileListView::isCut(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const int needed = itemDelegateForIndex(index)->sizeHint(option, index).width();
    // Scrolled to the left, its start is hidden; otherwise its end may pass the column's
    // edge or the list's.
    const int right = qMin(option.rect.right(), viewport()->rect().right());
    return option.rect.left() < 0 || option.rect.left() + needed - 1 > right;
}

bool FileListView::acceptCopy(QDropEvent *event)
{
    // The list only reads what is dropped. Answering Move, as a drag offered with Shift
    // proposes, would tell the source to delete the user's files afterwards.
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    return true;
}

} // namespace lindquell
