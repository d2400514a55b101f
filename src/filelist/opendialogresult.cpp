/*
 * Converts between the open dialog's selections and path lists, and picks what the dialog does
 * after Open. OpenDialogResult packs several paths as a common folder followed by NUL-separated
 * relative names, and SplitDialogResult splits on NUL again. TypedNames, ExpandHome and
 * ResolveTypedName turn typed text into absolute paths, and StepOnOpen chooses the next step from
 * a path list.
 */
#include "filelist/opendialogresult.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace lindquell {

QStringList SplitDialogResult(const QString &fileName)
{
    return fileName.split(QChar(u'\0'));
}

QString JoinDialogPath(const QString &folder, const QString &name, QChar separator)
{
    return folder + separator + name;
}

QString OpenDialogResult(const QStringList &paths)
{
    // No paths gives an empty string; one path is returned unchanged.
    if (paths.size() <= 1)
        return paths.value(0);
    // Compared by whole folder names, so /one/ab and /one/abc share /one, not /one/ab.
    QStringList common = paths.first().split(u'/');
    // The last part is the file name, so only folder parts are compared.
    common.removeLast();
    for (const QString &path : paths) {
        QStringList folders = path.split(u'/');
        folders.removeLast();
        qsizetype same = 0;
        while (same < common.size() && same < folders.size() && common.at(same) == folders.at(same))
            ++same;
        common.resize(same);
    }
    const QString folder = common.join(u'/');
    // /a/x and /b/y share only the leading empty part, which joins to an empty string, so the root
    // stands as the folder.
    QString result = folder.isEmpty() ? QStringLiteral("/") : folder;
    for (const QString &path : paths)
        result += QChar(u'\0') + path.mid(folder.size() + 1);
    return result;
}

QStringList TypedNames(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'"'))
        return text.isEmpty() ? QStringList() : QStringList{text};
    // The dialog writes "a" "b"; a quote inside a name stays, since only a quote followed
    // by blanks and another quote ends a name.
    QString inner = trimmed.mid(1);
    if (inner.endsWith(u'"'))
        inner.chop(1);
    // For "a" "b c", inner is a" "b c, which splits into a and b c.
    static const QRegularExpression between(QStringLiteral("\"\\s*\""));
    return inner.split(between, Qt::SkipEmptyParts);
}

QString ExpandHome(const QString &path, const QString &home)
{
    if (path == u"~" || path.startsWith(QStringLiteral("~/")))
        return home + path.mid(1);
    return path;
}

QString ResolveTypedName(const QString &name, const QString &folder, const QString &home)
{
    const QString path = ExpandHome(name, home);
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(folder + u'/' + path);
}

bool IsNamePattern(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

OpenStep StepOnOpen(const QStringList &paths, bool typed)
{
    OpenStep step;
    if (typed) {
        for (const QString &path : paths) {
            const QFileInfo info(path);
            // Only a typed name with * or ? that is not an existing file counts as a filter; the
            // first such name sets the folder.
            if (!IsNamePattern(info.fileName()) || info.exists())
                continue;
            if (step.patterns.isEmpty())
                step.folder = info.path();
            step.patterns << info.fileName();
        }
        if (!step.patterns.isEmpty()) {
            // A filter whose folder does not exist keeps the dialog where it is.
            step.kind = QFileInfo(step.folder).isDir() ? OpenStep::FilterView : OpenStep::Stay;
            return step;
        }
    }
    if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
        step.kind = OpenStep::EnterFolder;
        step.folder = paths.first();
        return step;
    }
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir())
            step.files << path;
    }
    // Folders among several paths are dropped; the dialog closes only if a file remains.
    step.kind = step.files.isEmpty() ? OpenStep::Stay : OpenStep::Close;
    return step;
}

} // namespace lindquell
