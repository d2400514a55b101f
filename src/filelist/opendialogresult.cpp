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

} // namespace lindquell
