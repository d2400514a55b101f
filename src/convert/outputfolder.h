#pragma once

#include <QChar>
#include <QString>

#include <functional>

namespace lindquell {

class Desktop;

// The desktop folder with one separator appended (the home folder when the desktop
// folder does not exist); empty when the desktop is unknown, so that the box starts
// empty rather than pointing at the root.
QString GetDesktopFolder(QChar separator);

// The output folder box's text as it starts: the stored "Text1" (even when empty), or
// the desktop folder when nothing was ever stored.
QString StoredOutputFolder(QChar separator);
// Every change of the box is stored at once, whole.
void StoreOutputFolder(const QString &text);

// The browse button's steps: asks for a folder and hands the new box text to `setText`,
// with one separator added when the folder does not end in one. Cancel calls nothing.
void BrowseOutputFolder(Desktop &desktop, QChar separator, const std::function<void(const QString &)> &setText);

} // namespace lindquell
