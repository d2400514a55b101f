#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lindquell {

// Called at the scan's yield points so the window can handle its pending events.
// Returns false when the scan must stop (the window has closed).
using ScanYield = std::function<bool()>;

// Extends `folders` (each ending in '/') with every visible subfolder beneath them,
// level by level: all children of the listed folders first, then their children, and so
// on. Items are appended only after every deeper level has been collected. Hidden
// folders (a name starting with '.') are neither listed nor entered; links to folders
// are followed, but a folder already entered in this call is not entered again, so a
// loop of links ends. An unreadable folder adds nothing. Returns false when `yield`
// asked to stop; `folders` may then be incomplete.
bool CollectSubFolders(QStringList &folders, bool recurse, const ScanYield &yield = {});

// The names of the files in `folder` (with or without a trailing '/') that match
// `pattern`, hidden files included, sorted by name. Folders and special files (FIFOs,
// sockets, devices) are never listed, and none is ever opened.
QStringList ListFiles(QString folder, const QString &pattern);

// The wildcard match of the listings: '*' and '?' on the whole name, ignoring case;
// a pattern ending in ".*" also matches a name without that dot, so "*.*" matches all.
bool MatchesPattern(const QString &name, const QString &pattern);

} // namespace lindquell
