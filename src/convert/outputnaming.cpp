/*
 * Builds the path to save to from an input path in steps that OutputPath runs in order: take the
 * file name's extension, strip it once from the end, append .doc or .docx, put the name under the
 * output folder, and collapse doubled separators.
 */
#include "convert/outputnaming.h"

using namespace Qt::StringLiterals;

namespace lindquell {

QString GetFileExtension(QString path)
{
    // lastIndexOf gives -1 without a ".", so the whole of path comes back.
    path = path.mid(path.lastIndexOf(u'.') + 1);
    return path;
}

QString GetFileName(const QString &path, QChar separator)
{
    return path.mid(path.lastIndexOf(separator) + 1);
}

QString RemoveFinalExtension(const QString &path, const QString &extension)
{
    const QString ending = u'.' + extension;
    // chopped removes exactly the ending's length; a name ending in "." has an empty extension, so
    // only that "." goes.
    return path.endsWith(ending, Qt::CaseSensitive) ? path.chopped(ending.size()) : path;
}

QString AppendExtension(const QString &path, bool docMode)
{
    return path + (docMode ? u".doc"_s : u".docx"_s);
}

QString RepairRootSeparator(QString path, QChar separator)
{
    const QString doubled = QString(separator) + separator;
    if (separator == u'\\')
        return path.replace(u':' + doubled, u':' + QString(separator), Qt::CaseSensitive);
    // The root of a native path is the leading separator itself.
    if (path.startsWith(doubled))
        path.remove(0, 1);
    return path;
}

QString JoinOutputFolder(const QString &outputFolder, const QString &path, QChar separator)
{
    return RepairRootSeparator(outputFolder + separator + GetFileName(path, separator), separator);
}

QString CollapseDoubledSeparators(const QString &path, QChar separator)
{
    QString result = path;
    result.replace(QString(separator) + separator, QString(separator), Qt::CaseSensitive);
    return result;
}

QString OutputPath(const QString &input, bool docMode, const QString &outputFolder, QChar separator)
{
    QString path = input;
    // The extension is taken from the file name alone, so a dot in a folder name is never used.
    const QString extension = GetFileExtension(GetFileName(path, separator));
    path = RemoveFinalExtension(path, extension);
    path = AppendExtension(path, docMode);
    // For example, "C:\in\a.b.txt" in Doc mode with folder "D:\" and "\" becomes "C:\in\a.b", then
    // "C:\in\a.b.doc", then "D:\\a.b.doc", which is repaired to "D:\a.b.doc".
    path = JoinOutputFolder(outputFolder, path, separator);
    return CollapseDoubledSeparators(path, separator);
}

} // namespace lindquell
