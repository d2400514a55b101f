/*
 * Defines the four categories, which show only warnings by default.
 */
#include "core/logging.h"

namespace lindquell {

Q_LOGGING_CATEGORY(lcEngine, "lindquell.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOffice, "lindquell.office", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCli, "lindquell.cli", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "lindquell.window", QtWarningMsg)

void LogVerbosely()
{
    // Turns on info messages only; debug stays off.
    QLoggingCategory::setFilterRules(QStringLiteral("lindquell.*.info=true"));
}

} // namespace lindquell
