#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lindquell {

// The fonts a Word document names in its own font table, read from its file in our
// process: a .docx's word/fontTable.xml, a .doc's font table (Word 97 and later). Asking
// the office instead means a remote call for every style. Empty (nullopt) when the file
// has no readable table: an encrypted or damaged file, or an older .doc.
std::optional<QStringList> DocumentFonts(const QString &path);

// Parts and streams larger than this are not read.
constexpr qint64 MaxFontTableSize = 16 * 1024 * 1024;

} // namespace lindquell
