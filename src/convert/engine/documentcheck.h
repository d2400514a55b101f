#pragma once

#include <QByteArray>
#include <QString>

struct stat;

namespace lindquell {

// What the office must never be handed: a missing, empty or unreadable file, a folder,
// a FIFO or a device (which would block it for good). Returns the input's stat; throws
// EngineError.
struct stat CheckInput(const QString &path);

// The office reads anything it cannot recognise as plain text. Whether the bytes of
// `head` (the first 64 KiB of a file) really are text: valid UTF-8 without NUL bytes,
// UTF-16 with a byte-order mark, or control bytes other than TAB, LF, CR and FF under 1 %.
bool LooksLikeText(const QByteArray &head);
constexpr qint64 TextSampleSize = 64 * 1024;

// Whether a written file is whole: a .docx is a zip whose central directory reads and
// points inside the file; a .doc is a compound file whose length covers every sector its
// header and allocation table refer to. A file cut short by a full disk fails these.
bool DocxComplete(const QString &path);
bool DocComplete(const QString &path);

// Whether a .docx holds signature parts, or a .doc a signature storage. Files larger than
// MaxSignatureScan are not read and count as unsigned.
bool HasSignature(const QString &path);
constexpr qint64 MaxSignatureScan = 256 * 1024 * 1024;

} // namespace lindquell
