/*
 * Rejects empty paths, paths holding NUL and paths ending in a separator before asking the file
 * system; it then requires a dated non-folder.
 */
#include "shell/fileexists.h"

#include <QDir>
#include <QFileInfo>

namespace lindquell {

bool FileExists(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')) || path.endsWith(u'/') || path.endsWith(QDir::separator()))
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && info.lastModified().isValid();
}

} // namespace lindquell
