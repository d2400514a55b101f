#pragma once

#include <QString>

namespace lindquell {

// True when `path` names a file whose time stamp can be read; false for a missing file,
// a malformed path and any folder (a path ending in a separator included). Never fails.
bool FileExists(const QString &path);

} // namespace lindquell
