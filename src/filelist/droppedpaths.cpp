#include "filelist/droppedpaths.h"

namespace lindquell {

QStringList DroppedPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // Some file managers send "file:///home/u/Docs/" for a folder; the scan adds its
        // own separator.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

} // namespace lindquell
