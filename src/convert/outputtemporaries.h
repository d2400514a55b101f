#pragma once

#include <QString>

namespace lindquell {

// While an output is written it has a hidden name beside its final one,
// ".lindquell-HOST-PID-N.tmp", short enough for any final name. The name says which
// process of which host writes it, so that a later run of the same host removes what a
// dead one left, and never another host's file in a shared folder, nor a live run's.
QString TemporaryOutputName(const QString &folder);
bool IsTemporaryOutputName(const QString &fileName);

// Removes the temporary outputs of this host's dead processes from `folder`, once per
// folder and process: lindquell-convert at the start of a run for every folder it may
// write to, the engine again before it installs an output.
void RemoveStaleTemporaries(const QString &folder);

} // namespace lindquell
