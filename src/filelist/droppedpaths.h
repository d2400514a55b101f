#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace lindquell {

// The local paths a drop carries, in the drag source's order. Addresses that are not
// local files are left out; a folder's trailing separator is dropped (not the root's).
QStringList DroppedPaths(const QList<QUrl> &urls);

} // namespace lindquell
