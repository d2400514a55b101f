#pragma once

#include <QString>

#include <sys/types.h>

namespace lindquell {

// Puts a finished document into the user's folder: the bytes of `source` go to a short
// hidden temporary name beside `target`, reach the disk (every write, fsync and close
// checked), and replace `target` by a rename; on any failure the temporary file goes
// and `target` stays as it was. A new output gets the permissions of its input
// (`inputMode`) less the umask, as cp gives a copy; a replaced one keeps its mode.
// Throws EngineError (NoSpace, WriteFailed), whose message names the output as `shown`.
void InstallOutput(const QString &source, const QString &target, const QString &shown, mode_t inputMode);

} // namespace lindquell
