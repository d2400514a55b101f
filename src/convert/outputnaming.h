#pragma once

#include <QChar>
#include <QString>

// The rule that turns an input path and the output folder text into the path the
// engine saves to. Each step is its own function so the conversion of one file can
// run them as separate statements; the separator is a parameter so the same rule
// serves "\" paths and native "/" paths.
namespace lindquell {

// The characters after the last "." anywhere in path (folders included); all of path
// when it holds no "."; empty when path ends in ".".
QString GetFileExtension(QString path);

// The characters after the last separator; all of path when it holds none.
QString GetFileName(const QString &path, QChar separator);

// Removes "." + extension from the end of path, once, case-sensitive; a path that does
// not end so is returned unchanged. Removing every occurrence would turn
// "my.doc.old.doc" into "my.old", and taking the extension of the whole path would name
// "my.folder/report" after its folder.
QString RemoveFinalExtension(const QString &path, const QString &extension);

// Appends ".doc" in Doc mode, ".docx" otherwise.
QString AppendExtension(const QString &path, bool docMode);

// A root folder already ends in a separator, so joining a name to it doubles it:
// "C:\\a" or "//a". Turns those back into one separator after the root: ":\\" becomes
// ":\" for "\" paths, a leading "//" becomes "/" for "/".
QString RepairRootSeparator(QString path, QChar separator);

// outputFolder + separator + the file name of path, with no doubled separator right
// after the root: ":\\" becomes ":\" for "\" paths, a leading "//" becomes "/" for "/".
QString JoinOutputFolder(const QString &outputFolder, const QString &path, QChar separator);

// Replaces each pair of separators by one, in one left-to-right pass over
// non-overlapping pairs (three become two, four become two).
QString CollapseDoubledSeparators(const QString &path, QChar separator);

// All of the above for one input.
QString OutputPath(const QString &input, bool docMode, const QString &outputFolder, QChar separator);

} // namespace lindquell
