#include "filelist/opendialogresult.h"

namespace lindquell {

QStringList SplitDialogResult(const QString &fileName)
{
    return fileName.split(QChar(u'\0'));
}

QString JoinDialogPath(const QString &folder, const QString &name, QChar separator)
{
    return folder + separator + name;
}

QString RepairRootSeparator(QString path, QChar separator)
{
    if (separator == u'\\')
        return path.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
    // On "/" the root is the start of the path; "//" elsewhere is left alone.
    const QString doubled = QString(separator) + separator;
    if (path.startsWith(doubled))
        path.remove(0, 1);
    return path;
}

} // namespace lindquell
