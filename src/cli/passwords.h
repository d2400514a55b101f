#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lindquell {

// The --passwords file: one password a line, in UTF-8; only the line end ("\n" or
// "\r\n") is removed and empty lines are ignored. Like ssh with a private key, a file
// that others may read or write is refused: nothing is read from it then. On failure
// says why in *error, never with a password in it.
std::optional<QStringList> ReadPasswords(const QString &path, QString *error);

} // namespace lindquell
