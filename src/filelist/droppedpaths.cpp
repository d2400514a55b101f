#include "filelist/droppedpaths.h"

#include <QSysInfo>

namespace lindquell {

bool IsLocalFileUrl(const QUrl &url, const QString &hostName)
{
    if (url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = url.host();
    return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
        || (!hostName.isEmpty() && host.compare(hostName, Qt::CaseInsensitive) == 0);
}

QStringList DroppedPaths(const QList<QUrl> &urls, const QString &hostName)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!IsLocalFileUrl(url, hostName))
            continue;
        // Not toLocalFile(): it turns a host, "localhost" too, into "//host/path".
        QString path = url.path(QUrl::FullyDecoded);
        // Some file managers send "file:///home/u/Docs/" for a folder; the scan adds its
        // own separator.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QStringList DroppedPaths(const QList<QUrl> &urls)
{
    return DroppedPaths(urls, QSysInfo::machineHostName());
}

} // namespace lindquell
