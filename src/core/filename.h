#pragma once

#include <QByteArray>
#include <QString>

namespace lindquell {

// A Linux file name is bytes and need not be UTF-8. These keep every name whole in a
// QString: valid UTF-8 decodes as usual, and each byte that is not part of a valid
// UTF-8 sequence becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), as
// Python's "surrogateescape" does. EncodeFileName(DecodeFileName(b)) == b for any b.
QString DecodeFileName(const QByteArray &bytes);
QByteArray EncodeFileName(const QString &name);

// True when the name holds no escaped byte (nor any other lone surrogate): it is
// plain Unicode, and its UTF-8 is its bytes.
bool IsUtf8FileName(const QString &name);

// The name as a person can read it: each escaped byte shown as U+FFFD.
QString DisplayFileName(const QString &name);

} // namespace lindquell
