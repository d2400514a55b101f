#pragma once

#include "filelist/folderscan.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lindquell {

class Desktop;
class FileListModel;

// The list-filling commands that walk folders. They know the list, the dialogs and
// what the window hands them (its pointer, its format option, its yield), no widget.

// "Add All Word Files In Folder": an extension, a folder, then every matching file of
// the folder and its visible subfolders, level by level, "~" names left out.
void AddAllFilesInFolder(Desktop &desktop, FileListModel &list, const std::function<void(int)> &setMousePointer,
                         const ScanYield &yield);

// A drop on the list: each path in the drag source's order; a file is appended as it
// stands, a folder is replaced by every file beneath it ("~" names left out), a hidden
// folder is appended as it stands. Special files are left out: the office would block
// on them.
void AddDroppedPaths(const QStringList &paths, FileListModel &list, const ScanYield &yield);

// "Load Sample/Example Files": every file of "Samples" beside the program, the offer to
// open that folder, then "Save All As Doc".
void LoadSampleFiles(Desktop &desktop, FileListModel &list, const QString &programFolder,
                     const std::function<void()> &selectSaveAsDoc);

// The folder list the folder commands start from: the folder and one separator.
QString FolderListItem(const QString &folder);

} // namespace lindquell
