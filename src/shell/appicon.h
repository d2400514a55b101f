#pragma once

#include <QIcon>
#include <QString>

namespace lindquell {

// The name the desktop knows the program by: its desktop entry, its icon in the icon
// theme, its AppStream metadata.
QString ApplicationId();

// The installed icon theme's icon, else the one built into the program from the same
// drawing (so a program run from the build tree has one too).
QIcon ApplicationIcon();

} // namespace lindquell
