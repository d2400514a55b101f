#pragma once

#include <QString>

namespace lindquell {

// This machine's name, as temporary names carry it.
QString HostName();

// Names of our temporary files and folders carry the host and the process that made
// them, so that a later run, possibly on another machine sharing the folder, removes
// only what a dead process of its own host left.
QString OwnerTag();
// True when `tag` (as OwnerTag() made it) names this host and a process that is gone.
bool OwnerGone(const QString &tag);

} // namespace lindquell
