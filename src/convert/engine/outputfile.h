#pragma once

#include <QString>

namespace lindquell {

// Puts a finished document into the user's folder: the bytes of `source` go to a short
// hidden temporary name beside `target`, reach the disk (every write, fsync and close
// checked), and replace `target` by a rename; on any failure the temporary file goes
// and `target` stays as it was. A new output gets the mode a new file gets (0666 less
// the umask); a replaced one keeps its mode. Throws EngineError (NoSpace, WriteFailed),
// whose message names the output as `shown`.
void InstallOutput(const QString &source, const QString &target, const QString &shown);

} // namespace lindquell
