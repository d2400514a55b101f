#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace lindquell {

// True for a file URL that names a file on this machine: its host is empty, "localhost"
// or `hostName` (in any case). "file://server/share" is another machine's file.
bool IsLocalFileUrl(const QUrl &url, const QString &hostName);

// The local paths a drop carries, in the drag source's order. Addresses that are not
// files of this machine are left out; a folder's trailing separator is dropped (not the
// root's). `hostName` is this machine's name.
QStringList DroppedPaths(const QList<QUrl> &urls, const QString &hostName);
QStringList DroppedPaths(const QList<QUrl> &urls);

} // namespace lindquell
