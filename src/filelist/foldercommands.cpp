#include "filelist/foldercommands.h"

#include "core/desktop.h"
#include "core/errorreport.h"
#include "core/pointer.h"
#include "filelist/filelistmodel.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace lindquell {

namespace {

const QString AppTitle = QStringLiteral("Lindquell");

enum class PathKind { Folder, SpecialFile, Other };

// stat only: a FIFO must never be opened, not even to look at it.
PathKind KindOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::Other;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return PathKind::SpecialFile;
    return PathKind::Other;
}

// Hidden: a last name that begins with a dot. The root has no name.
bool IsHiddenName(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1).startsWith(u'.');
}

} // namespace

QString FolderListItem(const QString &folder)
{
    // The root already ends in its separator; "//" would only look wrong in the list.
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

void AddAllFilesInFolder(Desktop &desktop, FileListModel &list, const std::function<void(int)> &setMousePointer,
                         const ScanYield &yield)
{
    ReportingPolicy on(desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton4_Click "));
    QString extension;
    on.at(100, [&] {
        extension = desktop.inputBox(
            QStringLiteral("Enter file extension to load:") + QStringLiteral("\r\r")
                + QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)"),
            AppTitle, QStringLiteral("doc"));
    });
    if (on.value(102, true, [&] { return extension.isEmpty(); }))
        return;
    QString folder;
    on.at(104, [&] { folder = desktop.browseForFolder(QStringLiteral("Please select folder:")); });
    if (on.value(106, true, [&] { return folder.isEmpty(); }))
        return;
    on.at(108, [&] { setMousePointer(PointerHourglass); });
    QStringList folders;
    on.at(110, [&] { folders = {FolderListItem(folder)}; });
    bool stopped = false;
    on.at(112, [&] {
        // Collect on a copy: a failed walk leaves the list with the chosen folder alone.
        QStringList collected = folders;
        stopped = !CollectSubFolders(collected, true, yield);
        if (!stopped)
            folders = collected;
    });
    // The window has closed under the scan: the program is ending, add nothing more.
    if (stopped)
        return;
    const QString pattern = QStringLiteral("*.") + extension;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        QString current;
        QStringList names;
        on.at(114, [&] { current = folders.at(f); });
        on.at(116, [&] { current.chop(1); });
        on.at(118, [&] { names = ListFiles(current, pattern); });
        // Nothing runs between these appends, so a folder's files go to the list in one
        // change: a view told about 100,000 single rows would take longer than the scan.
        QStringList added;
        for (const QString &name : std::as_const(names)) {
            bool skip = false;
            on.at(122, [&] { skip = name.startsWith(u'~'); });
            if (skip)
                continue;
            QString path;
            on.at(124, [&] { path = current + u'/' + name; });
            on.at(126, [&] { added.append(path); });
        }
        on.at(128, [&] { list.addFiles(added); });
    }
    on.at(130, [&] { setMousePointer(PointerDefault); });
}

void AddDroppedPaths(const QStringList &paths, FileListModel &list, const ScanYield &yield)
{
    for (const QString &path : paths) {
        const PathKind kind = KindOf(path);
        if (kind == PathKind::SpecialFile)
            continue;
        // Hidden folders are never searched, a dropped one neither: it stands in the
        // list as itself, like a file.
        if (kind != PathKind::Folder || IsHiddenName(path)) {
            list.AddFileToList(path);
            continue;
        }
        QStringList folders = {FolderListItem(path)};
        if (!CollectSubFolders(folders, true, yield))
            return;
        for (QString folder : std::as_const(folders)) {
            folder.chop(1);
            QStringList added;
            for (const QString &name : ListFiles(folder, QStringLiteral("*.*"))) {
                if (!name.startsWith(u'~'))
                    added.append(folder + u'/' + name);
            }
            list.addFiles(added);
        }
    }
}

void LoadSampleFiles(Desktop &desktop, FileListModel &list, const QString &programFolder,
                     const std::function<void()> &selectSaveAsDoc)
{
    ReportingPolicy on(desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton6_Click "));
    const QString samples = programFolder + QStringLiteral("/Samples");
    QStringList names;
    on.at(100, [&] { names = ListFiles(samples, QStringLiteral("*.*")); });
    for (const QString &name : std::as_const(names))
        on.at(104, [&] { list.AddFileToList(samples + u'/' + name); });
    int answer = AnswerNo;
    on.at(106, [&] {
        answer = desktop.messageBox(
            QStringLiteral("Would you like this software to open the folder where these sample "
                           "files are stored (so that you can view them before working with them)?"),
            AppTitle, MessageStyle::YesNo);
    });
    on.at(108, [&] {
        if (answer == AnswerYes)
            desktop.openUrl(QUrl::fromLocalFile(samples + u'/'));
    });
    on.at(110, [&] { selectSaveAsDoc(); });
}

} // namespace lindquell
