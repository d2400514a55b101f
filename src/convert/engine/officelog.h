// The logs of offices that crashed, hung or did not start, kept for a person to read
// once the office and its profile are gone. Safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace lindquell {

// $XDG_STATE_HOME/lindquell (by default ~/.local/state/lindquell). It is made only when a
// log is kept: a run without a failed office leaves nothing in the user's home.
QString OfficeLogFolder();

// Writes `header`, then the end of the office's own log `officeLog` (which may be
// missing), to a new file office-TIME-HOST-PID.log in `folder`, and removes all but the
// newest `keep` office logs there. Returns the new file, empty when none was written.
QString KeepOfficeLog(const QString &folder, const QByteArray &header, const QString &officeLog, int pid,
                      int keep = 20);

} // namespace lindquell
