/*
 * Gives the version compiled in as LINDQUELL_VERSION and the --version line.
 */
#include "core/version.h"

namespace lindquell {

QString ProgramVersion()
{
    return QStringLiteral(LINDQUELL_VERSION);
}

QString VersionText(const QString &program)
{
    return program + u' ' + ProgramVersion() + u'\n';
}

} // namespace lindquell
