#include "core/filename.h"

namespace lindquell {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0. Overlong
// forms, encoded surrogates, code points past U+10FFFF and truncated sequences are
// not valid; their bytes get escaped one by one.
int ValidSequence(const unsigned char *at, qsizetype left, char32_t *codePoint)
{
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80; // the range of the second byte, which rules out
    unsigned char high = 0xBF; // overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < length || at[1] < low || at[1] > high)
        return 0;
    char32_t value = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (!IsContinuation(at[i]))
            return 0;
        value = (value << 6) | (at[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

bool IsEscapedByte(char16_t unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

// Calls `plain` for each run of ordinary characters and `lone` for each lone surrogate.
template<typename Plain, typename Lone> void SplitLoneSurrogates(const QString &name, Plain plain, Lone lone)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        plain(QStringView(name).sliced(start, i - start));
        lone(c.unicode());
        start = i + 1;
    }
    plain(QStringView(name).sliced(start));
}

} // namespace

QString DecodeFileName(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString name;
    name.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t codePoint = 0;
        const int length = ValidSequence(data + i, size - i, &codePoint);
        if (length == 0) {
            name.append(QChar(char16_t(EscapeBase + data[i])));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            name.append(QChar(QChar::highSurrogate(codePoint)));
            name.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            name.append(QChar(char16_t(codePoint)));
        }
        i += length;
    }
    return name;
}

QByteArray EncodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    SplitLoneSurrogates(
        name, [&](QStringView plain) { bytes.append(plain.toUtf8()); },
        [&](char16_t unit) {
            // Only escaped bytes can be given back; any other lone surrogate has no bytes.
            if (IsEscapedByte(unit))
                bytes.append(char(unit - EscapeBase));
            else
                bytes.append("\xEF\xBF\xBD");
        });
    return bytes;
}

bool IsUtf8FileName(const QString &name)
{
    bool plain = true;
    SplitLoneSurrogates(
        name, [](QStringView) {}, [&](char16_t) { plain = false; });
    return plain;
}

QString DisplayFileName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    SplitLoneSurrogates(
        name, [&](QStringView plain) { shown.append(plain); },
        [&](char16_t) { shown.append(QChar::ReplacementCharacter); });
    return shown;
}

} // namespace lindquell
