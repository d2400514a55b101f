/*
 * Reads the font names a Word document lists in its own font table, straight from its file.
 * DocumentFonts picks a reader by the first bytes. For a zip, DocxFonts takes word/fontTable.xml
 * through ZipMember and collects each font element's name. For a compound file, DocFonts uses
 * CompoundFile to read the WordDocument stream's header, which locates the font records inside a
 * table stream. All reads go through ReadAt, U16 and U32, which check bounds, so a short or
 * damaged file gives nullopt or fewer names instead of reading past its data.
 */
#include "convert/engine/documentfonts.h"

#include <QFile>
#include <QXmlStreamReader>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// Little-endian reads that give 0 for bytes outside data. A U32 cut off after its low half keeps
// only that half, so short data shows up as zero lengths or counts, not as errors.
quint16 U16(const QByteArray &data, qint64 at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    return quint16(uchar(data[at]) | uchar(data[at + 1]) << 8);
}

quint32 U32(const QByteArray &data, qint64 at)
{
    return quint32(U16(data, at)) | quint32(U16(data, at + 2)) << 16;
}

QByteArray ReadAt(QFile &file, qint64 offset, qint64 length)
{
    // Compared as length > size - offset so that no sum can overflow; any out-of-range request or
    // failed seek gives an empty array.
    if (offset < 0 || length < 0 || offset > file.size() || length > file.size() - offset || !file.seek(offset))
        return {};
    return file.read(length);
}

// Raw deflate (negative window bits, no zlib header) into exactly the promised size. A member said
// to hold 1000 bytes that inflates to 999 bytes, or to more, gives an empty array.
QByteArray Inflate(const QByteArray &compressed, qint64 size)
{
    if (size > MaxFontTableSize)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.total_out == uLong(size) ? out : QByteArray();
}

// One member of a zip, found through its central directory (stored or deflated).
QByteArray ZipMember(QFile &file, const QByteArray &name)
{
    const qint64 size = file.size();
    // The end record is 22 bytes plus a comment of at most 65535, so only that tail is searched,
    // and the match nearest the end is taken.
    const qint64 tailStart = std::max<qint64>(0, size - (65535 + 22));
    const QByteArray tail = ReadAt(file, tailStart, size - tailStart);
    const qsizetype end = tail.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > tail.size())
        return {};
    const QByteArray directory = ReadAt(file, U32(tail, end + 16), U32(tail, end + 12));
    // Each entry is 46 fixed bytes plus a name, an extra field and a comment, whose lengths sit at
    // 28, 30 and 32. Each step is at least 46, so the walk always ends.
    for (qint64 at = 0; at + 46 <= directory.size() && directory.mid(at, 4) == "PK\x01\x02";
         at += 46 + U16(directory, at + 28) + U16(directory, at + 30) + U16(directory, at + 32)) {
        if (directory.mid(at + 46, U16(directory, at + 28)) != name)
            continue;
        const quint16 method = U16(directory, at + 10);
        const qint64 compressed = U32(directory, at + 20), plain = U32(directory, at + 24);
        const QByteArray header = ReadAt(file, U32(directory, at + 42), 30);
        if (header.size() != 30 || !header.startsWith("PK\x03\x04") || compressed > MaxFontTableSize)
            return {};
        // The data follows the local header's own name and extra fields, whose lengths (at 26 and
        // 28) need not match the directory's.
        const qint64 data = qint64(U32(directory, at + 42)) + 30 + U16(header, 26) + U16(header, 28);
        const QByteArray bytes = ReadAt(file, data, compressed);
        if (bytes.size() != compressed)
            return {};
        return method == 0 ? bytes : method == 8 ? Inflate(bytes, plain) : QByteArray();
    }
    return {};
}

std::optional<QStringList> DocxFonts(QFile &file)
{
    const QByteArray table = ZipMember(file, "word/fontTable.xml");
    if (table.isEmpty())
        return std::nullopt;
    QStringList fonts;
    QXmlStreamReader xml(table);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"font")
            continue;
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            if (attribute.name() == u"name" && !attribute.value().trimmed().isEmpty())
                fonts << attribute.value().toString();
        }
    }
    // A parse error discards every name found so far; a readable table that names no fonts gives
    // an empty list, not nullopt.
    if (xml.hasError())
        return std::nullopt;
    return fonts;
}

// The streams of a compound file, as far as reading one of them needs.
class CompoundFile
{
public:
    explicit CompoundFile(QFile &file)
        : m_file(file)
    {
        const QByteArray header = ReadAt(file, 0, 512);
        // Any header fault returns with m_directory empty, so every later stream() call gives an
        // empty array.
        if (header.size() != 512 || !header.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return;
        const int shift = U16(header, 0x1E);
        if (shift != 9 && shift != 12)
            return;
        m_sectorSize = qint64(1) << shift;
        m_header = header;
        for (int i = 0; i < 109 && i < qint64(U32(header, 0x2C)); ++i)
            m_fat.append(ReadSector(U32(header, 0x4C + 4 * i)));
        quint32 difat = U32(header, 0x44);
        // Further allocation-table sector numbers come from a chain of blocks. The last four bytes
        // of each block link to the next block, hence i + 4 < size.
        for (quint32 hops = 0; difat < MaxRegular && hops < U32(header, 0x48); ++hops) {
            const QByteArray block = ReadSector(difat);
            for (qint64 i = 0; i + 4 < block.size(); i += 4) {
                if (U32(block, i) < MaxRegular)
                    m_fat.append(ReadSector(U32(block, i)));
            }
            difat = U32(block, m_sectorSize - 4);
        }
        m_directory = Chain(U32(header, 0x30), m_fat, -1);
    }

    // The stream `name`, or its first `limit` bytes.
    QByteArray stream(const QString &name, qint64 limit = MaxFontTableSize)
    {
        if (m_directory.isEmpty())
            return {};
        const QByteArray root = m_directory.left(128);
        for (qint64 at = 0; at + 128 <= m_directory.size(); at += 128) {
            const int length = U16(m_directory, at + 0x40);
            if (length < 2 || length > 64 || m_directory[at + 0x42] != 2
                || QString::fromUtf16(reinterpret_cast<const char16_t *>(m_directory.constData() + at), length / 2 - 1)
                    != name)
                continue;
            const qint64 size = std::min<qint64>(U32(m_directory, at + 0x78), limit);
            // Only the default limit refuses an oversized stream: with limit 0x11A, a 100 MiB
            // WordDocument still yields its first 0x11A bytes.
            if (qint64(U32(m_directory, at + 0x78)) > MaxFontTableSize && limit == MaxFontTableSize)
                return {};
            // The full size, not the limited one, is compared with the header's cutoff at 0x38:
            // streams at least that large use regular sectors.
            if (qint64(U32(m_directory, at + 0x78)) >= qint64(U32(m_header, 0x38)))
                return Chain(U32(m_directory, at + 0x74), m_fat, size);
            // Small streams live in the mini stream, in 64-byte sectors.
            const QByteArray miniFat = Chain(U32(m_header, 0x3C), m_fat, -1);
            const QByteArray mini = Chain(U32(root, 0x74), m_fat, U32(root, 0x78));
            QByteArray bytes;
            for (quint32 sector = U32(m_directory, at + 0x74); sector < MaxRegular && bytes.size() < size;
                 sector = U32(miniFat, 4 * qint64(sector))) {
                if ((qint64(sector) + 1) * 64 > mini.size() || bytes.size() > mini.size())
                    return {};
                bytes += mini.mid(qint64(sector) * 64, 64);
            }
            return bytes.size() >= size ? bytes.left(size) : QByteArray();
        }
        return {};
    }

private:
    static constexpr quint32 MaxRegular = 0xFFFFFFFA;

    // Sector n starts at (n + 1) × sector size: with 512-byte sectors, sector 3 is read from byte
    // 2048.
    QByteArray ReadSector(quint32 sector) { return ReadAt(m_file, (qint64(sector) + 1) * m_sectorSize, m_sectorSize); }

    // A chain of sectors through the allocation table; `size` < 0: to its end. A chain
    // that runs longer than the file has sectors is a loop.
    QByteArray Chain(quint32 first, const QByteArray &fat, qint64 size)
    {
        QByteArray bytes;
        const qint64 limit = m_file.size();
        for (quint32 sector = first; sector < MaxRegular && (size < 0 || bytes.size() < size);
             sector = U32(fat, 4 * qint64(sector))) {
            const QByteArray block = ReadSector(sector);
            // Each pass adds one sector, so a looping chain outgrows the file. In a 1 MiB file of
            // 512-byte sectors, the pass after the 2049th sector returns empty.
            if (block.size() != m_sectorSize || bytes.size() > limit)
                return {};
            bytes += block;
        }
        return size < 0 ? bytes : bytes.size() >= size ? bytes.left(size) : QByteArray();
    }

    QFile &m_file;
    qint64 m_sectorSize = 512;
    QByteArray m_header;
    QByteArray m_fat;
    QByteArray m_directory;
};

// A Word 97 file's font table (SttbfFfn): a count, then each font's FFN record, which
// starts with its length less one and holds its name (UTF-16, NUL-ended) at byte 40.
std::optional<QStringList> DocFonts(QFile &file)
{
    CompoundFile compound(file);
    const QByteArray fib = compound.stream(u"WordDocument"_s, 0x11A);
    // Word 97 and later (nFib 0xC1 on); an encrypted file's table stream is unreadable.
    const quint16 flags = U16(fib, 0x0A);
    if (fib.size() < 0x11A || U16(fib, 0) != 0xA5EC || U16(fib, 2) < 0xC0 || (flags & 0x0100))
        return std::nullopt;
    const QByteArray table = compound.stream((flags & 0x0200) ? u"1Table"_s : u"0Table"_s);
    const qint64 start = U32(fib, 0x112), length = U32(fib, 0x116);
    // The record block must lie inside the table stream; testing against size - start keeps the
    // check from overflowing.
    if (length < 4 || start > table.size() || length > table.size() - start)
        return std::nullopt;
    const QByteArray sttb = table.mid(start, length);
    QStringList fonts;
    // Records follow a 4-byte header whose first 16 bits are the count. A first byte of 47 means a
    // 48-byte record, whose name is read from at + 40 up to a NUL or the record's end.
    qint64 at = 4;
    for (int i = 0; i < U16(sttb, 0) && at < sttb.size(); ++i) {
        const qint64 next = at + uchar(sttb[at]) + 1;
        QString name;
        for (qint64 c = at + 40; c + 1 < std::min<qint64>(next, sttb.size()) && U16(sttb, c) != 0; c += 2)
            name += QChar(U16(sttb, c));
        if (!name.trimmed().isEmpty())
            fonts << name;
        at = next;
    }
    return fonts;
}

} // namespace

std::optional<QStringList> DocumentFonts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray magic = file.peek(4);
    if (magic.startsWith("PK\x03\x04"))
        return DocxFonts(file);
    if (magic.startsWith("\xD0\xCF\x11\xE0"))
        return DocFonts(file);
    return std::nullopt;
}

} // namespace lindquell
