#pragma once

#include <QLoggingCategory>

// What the program does, for a person finding out why something went wrong. Quiet unless
// switched on: QT_LOGGING_RULES="lindquell.*.info=true", or lindquell-convert --verbose.
// Messages name processes as "pid 1234".
namespace lindquell {

Q_DECLARE_LOGGING_CATEGORY(lcEngine) // lindquell.engine: the pool, sessions, documents
Q_DECLARE_LOGGING_CATEGORY(lcOffice) // lindquell.office: office processes, profiles
Q_DECLARE_LOGGING_CATEGORY(lcCli) // lindquell.cli: lindquell-convert
Q_DECLARE_LOGGING_CATEGORY(lcWindow) // lindquell.window: the window and its run

// Switches every category above on down to info, as --verbose does.
void LogVerbosely();

} // namespace lindquell
