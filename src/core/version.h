#pragma once

#include <QString>

namespace lindquell {

// The project's version, the one the package carries.
QString ProgramVersion();

// What `--version` prints: "<program> <version>" and a newline.
QString VersionText(const QString &program);

} // namespace lindquell
