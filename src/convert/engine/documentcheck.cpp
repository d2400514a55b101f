/*
 * Reads document files directly, without an office, to judge them. It tells whether a head of
 * bytes looks like text and whether a .docx's zip directory or a .doc's compound-file allocation
 * table points only inside the file. It also tells whether a file carries a signature part and
 * whether an input path is a readable, non-empty regular file. The little-endian readers need
 * their offset and following bytes inside the array. ReadAt returns an empty array for any range
 * outside the file, and callers compare the size they got. Offsets read from a file are checked
 * against the file size before use, so a truncated or damaged file fails a check instead of being
 * read out of range.
 */
#include "convert/engine/documentcheck.h"

#include "convert/engineerror.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

quint16 U16(const QByteArray &data, qint64 at)
{
    // Little-endian: the byte at `at` is the low one; e.g. bytes 0x34 0x12 give 0x1234.
    return quint16(uchar(data[at]) | uchar(data[at + 1]) << 8);
}

quint32 U32(const QByteArray &data, qint64 at)
{
    // Built from two U16 reads, so U32 needs four bytes from `at` and U64 eight.
    return quint32(U16(data, at)) | quint32(U16(data, at + 2)) << 16;
}

quint64 U64(const QByteArray &data, qint64 at)
{
    return quint64(U32(data, at)) | quint64(U32(data, at + 4)) << 32;
}

QByteArray ReadAt(QFile &file, qint64 offset, qint64 length)
{
    // Compared without adding: an offset read from the file may be near the largest there is.
    if (offset < 0 || length < 0 || offset > file.size() || length > file.size() - offset || !file.seek(offset))
        return {};
    // read may still return fewer bytes than asked; callers compare the result's size.
    return file.read(length);
}

// UTF-8 that may end in the middle of a character, since it is a sample.
bool ValidUtf8(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    // Leave out an incomplete sequence at the end.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            end = bytes.size() - back;
        // An ASCII byte or a lead whose sequence is complete leaves end at the full size.
        break;
    }
    // Stateless decoding sets hasError for any invalid sequence inside the trimmed range.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.constData(), end));
    return !decoder.hasError();
}

} // namespace

bool LooksLikeText(const QByteArray &head)
{
    const QByteArray sample = head.left(TextSampleSize);
    // A UTF-16 byte order mark counts as text at once.
    if (sample.startsWith("\xFF\xFE") || sample.startsWith("\xFE\xFF"))
        return true;
    // Any NUL rules out the UTF-8 test; an empty head passes it and counts as text.
    if (!sample.contains('\0') && ValidUtf8(sample))
        return true;
    qint64 controls = 0;
    for (const char c : sample) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7F)
            ++controls;
    }
    // Otherwise text means control bytes under 1% of the sample, with tab, newline, carriage
    // return and form feed not counted; e.g. 3 in 400 bytes is text (300 < 400), while 4 is not.
    return controls * 100 < sample.size();
}

bool DocxComplete(const QString &path)
{
    QFile file(path);
    // An unreadable file counts as incomplete.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The end of central directory record lies in the last 64 KiB + 22 bytes.
    const qint64 tailStart = std::max<qint64>(0, size - (65535 + 22));
    const QByteArray tail = ReadAt(file, tailStart, size - tailStart);
    // The last signature in the tail is used, and the 22 bytes of its record must all be present.
    const qsizetype end = tail.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > tail.size())
        return false;
    quint64 entries = U16(tail, end + 10);
    quint64 directorySize = U32(tail, end + 12);
    quint64 directoryOffset = U32(tail, end + 16);
    // A saturated 32-bit offset or 16-bit count sends the check to the zip64 records.
    if (directoryOffset == 0xFFFFFFFF || entries == 0xFFFF) {
        // Zip64: the locator just before the record points at the real one.
        if (end < 20 || tail.mid(end - 20, 4) != "PK\x06\x07")
            return false;
        // The locator holds the zip64 record's offset at byte 8; the 56 bytes there must start
        // with its signature, and its 64-bit count, size and offset replace the short ones.
        const QByteArray record = ReadAt(file, qint64(U64(tail, end - 20 + 8)), 56);
        if (record.size() != 56 || !record.startsWith("PK\x06\x06"))
            return false;
        entries = U64(record, 32);
        directorySize = U64(record, 40);
        directoryOffset = U64(record, 48);
    }
    // The directory must lie wholly in the file; comparing against size minus offset avoids
    // overflow for offsets near the 64-bit maximum.
    if (entries == 0 || directoryOffset > quint64(size) || directorySize > quint64(size) - directoryOffset)
        return false;
    const QByteArray directory = ReadAt(file, qint64(directoryOffset), qint64(directorySize));
    qint64 at = 0;
    for (quint64 i = 0; i < entries; ++i) {
        // Each central entry is 46 fixed bytes plus three variable fields whose lengths sit at 28,
        // 30 and 32; the next entry starts after them.
        if (at + 46 > directory.size() || directory.mid(at, 4) != "PK\x01\x02")
            return false;
        const quint64 compressed = U32(directory, at + 20);
        const quint64 local = U32(directory, at + 42);
        const qint64 next = at + 46 + U16(directory, at + 28) + U16(directory, at + 30) + U16(directory, at + 32);
        // Each member's local header, and its data as far as the central record tells,
        // lie inside the file (zip64 sizes are left to the local header check).
        const QByteArray header = ReadAt(file, qint64(local), 30);
        if (header.size() != 30 || !header.startsWith("PK\x03\x04"))
            return false;
        const quint64 data = local + 30 + U16(header, 26) + U16(header, 28);
        // A saturated compressed size is left unchecked; otherwise the data start plus its size
        // must not pass the end of the file.
        if (compressed != 0xFFFFFFFF && (data > quint64(size) || compressed > quint64(size) - data))
            return false;
        at = next;
    }
    // The last entry's variable fields must also end inside the directory that was read.
    return at <= directory.size();
}

bool DocComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray header = ReadAt(file, 0, 512);
    // A file shorter than one 512-byte header, or with another signature, is incomplete.
    if (header.size() != 512 || !header.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return false;
    const int shift = U16(header, 0x1E);
    // Only shifts 9 and 12 are accepted, giving 512- or 4096-byte sectors.
    if (shift != 9 && shift != 12)
        return false;
    const qint64 sectorSize = qint64(1) << shift;
    // Sector n starts at (n + 1) * sectorSize.
    const qint64 sectors = size / sectorSize - 1;
    constexpr quint32 MaxRegular = 0xFFFFFFFA;
    // Values at or above MaxRegular are markers, not sector numbers, and pass; any other must be
    // below sectors.
    const auto inside = [&](quint32 sector) { return sector >= MaxRegular || qint64(sector) < sectors; };
    if (!inside(U32(header, 0x30)) || !inside(U32(header, 0x3C)) || !inside(U32(header, 0x44)))
        return false;
    const quint32 fatSectors = U32(header, 0x2C);
    // The count must be non-zero and fit in 109 header slots plus sectorSize/4 per stated DIFAT
    // sector; e.g. 512-byte sectors and 2 DIFAT sectors allow at most 365.
    if (fatSectors == 0 || fatSectors > 109 + quint64(U32(header, 0x48)) * (sectorSize / 4))
        return false;
    // The allocation table's own sectors: 109 in the header, the rest in DIFAT sectors.
    QList<quint32> fat;
    for (int i = 0; i < 109 && quint32(fat.size()) < fatSectors; ++i)
        fat.append(U32(header, 0x4C + 4 * i));
    quint32 difat = U32(header, 0x44);
    // Follows the DIFAT chain, taking entries from each block except its last four bytes, which
    // name the next block; the hop limit also ends a chain that loops.
    for (quint32 hops = 0; quint32(fat.size()) < fatSectors; ++hops) {
        if (difat >= MaxRegular || !inside(difat) || hops > U32(header, 0x48))
            return false;
        const QByteArray block = ReadAt(file, (qint64(difat) + 1) * sectorSize, sectorSize);
        if (block.size() != sectorSize)
            return false;
        for (qint64 i = 0; i + 4 < sectorSize && quint32(fat.size()) < fatSectors; i += 4)
            fat.append(U32(block, i));
        difat = U32(block, sectorSize - 4);
    }
    // Every sector the table marks as used, and every sector a chain goes on to, lies
    // inside the file.
    constexpr quint32 Free = 0xFFFFFFFF;
    qint64 index = 0;
    // index counts entries across all table sectors, so entry index describes sector index; a used
    // entry must describe a sector inside the file and lead to a marker or another inside sector.
    for (const quint32 sector : fat) {
        if (sector >= MaxRegular || !inside(sector))
            return false;
        const QByteArray block = ReadAt(file, (qint64(sector) + 1) * sectorSize, sectorSize);
        if (block.size() != sectorSize)
            return false;
        for (qint64 i = 0; i < sectorSize; i += 4, ++index) {
            const quint32 next = U32(block, i);
            if (next != Free && (index >= sectors || !inside(next)))
                return false;
        }
    }
    return true;
}

bool HasSignature(const QString &path)
{
    QFile file(path);
    // Files larger than MaxSignatureScan are not read and count as unsigned.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxSignatureScan)
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("PK")) {
        // A .docx's signature parts; their names stand in the central directory.
        for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
             at = bytes.indexOf("PK\x01\x02", at + 4)) {
            // The entry's name starts 46 bytes into each central directory record, with its length
            // at offset 28.
            if (bytes.mid(at + 46, U16(bytes, at + 28)).startsWith("_xmlsignatures/"))
                return true;
        }
        return false;
    }
    // A compound file's signature storages: a directory entry (128 bytes, aligned, the
    // name in UTF-16 first) named _xmlsignatures or _signatures.
    for (const QStringView name : {u"_xmlsignatures", u"_signatures"}) {
        // The name's raw UTF-16 bytes plus a two-byte terminator, so a longer name with the same
        // start does not match.
        QByteArray entry(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        entry.append(2, '\0');
        for (qsizetype at = bytes.indexOf(entry); at >= 0; at = bytes.indexOf(entry, at + 1)) {
            // Only a match at a multiple of 128 bytes from the start counts, so the name found
            // inside other data is ignored.
            if (at % 128 == 0)
                return true;
        }
    }
    return false;
}

struct stat CheckInput(const QString &path)
{
    struct stat info;
    const QByteArray name = EncodeFileName(path);
    // stat follows links, so a link to a regular file passes as that file.
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        // A missing file or a path through a non-folder is Missing; any other stat failure is
        // NotADocument with the system's text.
        if (error == ENOENT || error == ENOTDIR)
            throw EngineError(Reason::Missing, u"could not open %1: the file does not exist"_s.arg(path));
        throw EngineError(Reason::NotADocument, u"could not open %1: %2"_s.arg(path, ErrorText(error)));
    }
    if (S_ISDIR(info.st_mode))
        throw EngineError(Reason::NotARegularFile, u"could not open %1: it is a folder, not a document"_s.arg(path));
    // Devices, pipes, sockets and other non-regular files are refused, with their kind named.
    if (!S_ISREG(info.st_mode))
        throw EngineError(Reason::NotARegularFile,
                          u"could not open %1: it is %2, not a document"_s.arg(path, SpecialFileKind(info.st_mode)));
    if (info.st_size == 0)
        throw EngineError(Reason::Empty, u"could not open %1: the file is empty"_s.arg(path));
    // Readability is checked last, so a non-empty file of the right type that cannot be read
    // reports the access error.
    if (::access(name.constData(), R_OK) != 0)
        throw EngineError(Reason::NotADocument, u"could not open %1: %2"_s.arg(path, ErrorText(errno)));
    return info;
}

} // namespace lindquell
