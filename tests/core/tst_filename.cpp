/*
 * Checks the file-name codec. DecodeFileName turns raw bytes into a QString and EncodeFileName
 * turns that string back into the same bytes. IsUtf8FileName says whether a name is plain Unicode,
 * and DisplayFileName gives a form that can be shown. Each byte that is not part of valid UTF-8
 * decodes to U+DC00 plus the byte, so 0xE9 becomes U+DCE9, and the display form shows U+FFFD in
 * its place. Table rows check all four functions on each case, a second table covers strings that
 * no bytes decode to, and a seeded random run checks the round trip over many byte strings.
 */
#include "core/filename.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

// A name spelled in UTF-16 code units, escapes and surrogate pairs included.
QString Units(std::initializer_list<char16_t> units)
{
    // Appending one QChar per unit keeps lone surrogates and escapes exactly as given, so a row
    // can name any sequence of code units.
    QString name;
    for (const char16_t unit : units)
        name.append(QChar(unit));
    return name;
}

} // namespace

class TestFileName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesAndName_data();
    void bytesAndName();
    void namesWithoutBytes_data();
    void namesWithoutBytes();
    void everyByteStringComesBackWhole();
};

// Each row gives the bytes, the name they decode to, whether that name counts as UTF-8, and its
// display form. Valid rows show the name unchanged; invalid rows show one U+FFFD per escape.
void TestFileName::bytesAndName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("display");

    QTest::newRow("empty") << QByteArray() << QString() << true << QString();
    QTest::newRow("ascii") << "report.doc"_ba << u"report.doc"_s << true << u"report.doc"_s;
    QTest::newRow("two bytes") << "caf\xc3\xa9.doc"_ba << u"café.doc"_s << true << u"café.doc"_s;
    QTest::newRow("three bytes") << "\xe2\x82\xac"_ba << u"€"_s << true << u"€"_s;
    // A four-byte sequence decodes to a surrogate pair. That pair counts as UTF-8 and is shown
    // unchanged, unlike the lone escapes further down.
    QTest::newRow("four bytes") << "\xf0\x9f\x98\x80"_ba << Units({0xD83D, 0xDE00}) << true << Units({0xD83D, 0xDE00});
    QTest::newRow("last code point") << "\xf4\x8f\xbf\xbf"_ba << Units({0xDBFF, 0xDFFF}) << true
                                     << Units({0xDBFF, 0xDFFF});
    QTest::newRow("noncharacter is a character") << "\xef\xbf\xbf"_ba << Units({0xFFFF}) << true << Units({0xFFFF});
    // A single bad byte is escaped on its own: 0xE9 becomes U+DCE9, the ASCII around it stays, and
    // only that one unit shows as U+FFFD.
    QTest::newRow("latin-1 byte") << "caf\xe9.doc"_ba << Units({'c', 'a', 'f', 0xDCE9, '.', 'd', 'o', 'c'}) << false
                                  << u"caf\uFFFD.doc"_s;
    QTest::newRow("lone continuation byte") << "\x80"_ba << Units({0xDC80}) << false << u"\uFFFD"_s;
    // Overlong forms are rejected byte by byte, so two bytes give two escapes rather than one.
    QTest::newRow("overlong two bytes") << "\xc0\xaf"_ba << Units({0xDCC0, 0xDCAF}) << false << u"\uFFFD\uFFFD"_s;
    QTest::newRow("overlong C1") << "\xc1\xbf"_ba << Units({0xDCC1, 0xDCBF}) << false << u"\uFFFD\uFFFD"_s;
    QTest::newRow("overlong three bytes")
        << "\xe0\x80\xaf"_ba << Units({0xDCE0, 0xDC80, 0xDCAF}) << false << u"\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("overlong four bytes") << "\xf0\x8f\xbf\xbf"_ba << Units({0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF}) << false
                                         << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    // A surrogate written in UTF-8 is invalid, so each of its three bytes is escaped separately.
    QTest::newRow("encoded surrogate") << "\xed\xa0\x80"_ba << Units({0xDCED, 0xDCA0, 0xDC80}) << false
                                       << u"\uFFFD\uFFFD\uFFFD"_s;
    // The UTF-8 of an escape must not pass for the escaped byte, or two names would
    // share one spelling.
    QTest::newRow("encoded escape") << "\xed\xb3\xa9"_ba << Units({0xDCED, 0xDCB3, 0xDCA9}) << false
                                    << u"\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("past U+10FFFF") << "\xf4\x90\x80\x80"_ba << Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}) << false
                                   << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("bytes F5 to FF") << "\xf5\xf8\xfe\xff"_ba << Units({0xDCF5, 0xDCF8, 0xDCFE, 0xDCFF}) << false
                                    << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    // A cut-off sequence escapes only the bytes it had. Decoding starts again at the next lead
    // byte, so the whole euro sign that follows is kept.
    QTest::newRow("truncated, then whole")
        << "\xe2\x82\xe2\x82\xac"_ba << Units({0xDCE2, 0xDC82, 0x20AC}) << false << u"\uFFFD\uFFFD€"_s;
    QTest::newRow("truncated at the end")
        << "a\xf0\x9f\x98"_ba << Units({'a', 0xDCF0, 0xDC9F, 0xDC98}) << false << u"a\uFFFD\uFFFD\uFFFD"_s;
    // A valid pair sits next to an escape. IsUtf8FileName has to tell the escape U+DCFF apart from
    // the pair's own low surrogate U+DE00.
    QTest::newRow("pair beside an escape")
        << "\xf0\x9f\x98\x80\xff"_ba << Units({0xD83D, 0xDE00, 0xDCFF}) << false << Units({0xD83D, 0xDE00, 0xFFFD});
}

// Checks all four functions against one row. For valid rows the name must also equal Qt's own
// UTF-8 decoding, so the codec changes nothing in plain UTF-8.
void TestFileName::bytesAndName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, utf8);
    QFETCH(QString, display);
    QCOMPARE(DecodeFileName(bytes), name);
    QCOMPARE(EncodeFileName(name), bytes);
    QCOMPARE(IsUtf8FileName(name), utf8);
    QCOMPARE(DisplayFileName(name), display);
    if (utf8)
        QCOMPARE(name, QString::fromUtf8(bytes));
}

// Strings no file name decodes to: what cannot be given back as bytes becomes U+FFFD,
// never a byte that another name already stands for.
void TestFileName::namesWithoutBytes_data()
{
    // Each bad unit encodes to EF BF BD, the UTF-8 of U+FFFD, and the units around it are kept as
    // they are.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lone high surrogate") << Units({'a', 0xD800, 'b'})
                                         << "a\xef\xbf\xbd"
                                            "b"_ba;
    QTest::newRow("high surrogate at the end") << Units({'a', 0xDBFF}) << "a\xef\xbf\xbd"_ba;
    // U+DC41 would be the escape of an ASCII byte. The decoder never escapes ASCII, so this unit
    // must not turn back into byte 0x41.
    QTest::newRow("escape of an ASCII byte") << Units({0xDC41}) << "\xef\xbf\xbd"_ba;
    // Escapes run only from U+DC80 to U+DCFF, so U+DD00 is just a lone low surrogate.
    QTest::newRow("low surrogate past the escapes") << Units({0xDD00}) << "\xef\xbf\xbd"_ba;
}

// Such names must never count as UTF-8. Their display form must hold no escape and must itself be
// valid.
void TestFileName::namesWithoutBytes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeFileName(name), bytes);
    QVERIFY(!IsUtf8FileName(name));
    QVERIFY(!DisplayFileName(name).contains(QChar(0xDC41)) && IsUtf8FileName(DisplayFileName(name)));
}

void TestFileName::everyByteStringComesBackWhole()
{
    // Bytes drawn mostly from the ranges where UTF-8 goes wrong, with whole sequences
    // mixed in so that valid runs sit beside broken ones.
    static const QByteArray fragments[] = {"\xc3\xa9"_ba,     "\xe2\x82\xac"_ba, "\xf0\x9f\x98\x80"_ba,
                                           "\xed\x9f\xbf"_ba, "\xee\x80\x80"_ba, "\xf4\x8f\xbf\xbf"_ba};
    // A fixed seed makes every run draw the same strings, so a failure printed as hex can be
    // replayed.
    QRandomGenerator random(20260117);
    for (int round = 0; round < 200000; ++round) {
        QByteArray bytes;
        const int length = int(random.bounded(12));
        for (int i = 0; i < length; ++i) {
            // Two picks in ten add an ASCII byte, one adds a whole fragment, and seven add a byte
            // from 0x80 to 0xFF. Those high bytes are the lead and continuation bytes where
            // decoding has to split sequences.
            const quint32 pick = random.bounded(10);
            if (pick < 2)
                bytes.append(char(random.bounded(0x80)));
            else if (pick < 3)
                bytes.append(fragments[random.bounded(int(std::size(fragments)))]);
            else
                bytes.append(char(0x80 + random.bounded(0x80)));
        }
        const QString name = DecodeFileName(bytes);
        // The failure message is the bytes in hex, so a broken case can be copied straight into
        // the table above.
        QVERIFY2(EncodeFileName(name) == bytes, bytes.toHex(' ').constData());
        // A name is plain Unicode exactly when its bytes are valid UTF-8.
        QVERIFY2(IsUtf8FileName(name) == QUtf8StringView(bytes).isValidUtf8(), bytes.toHex(' ').constData());
        // When the name is valid it must also equal Qt's decoding; invalid names are not compared.
        QVERIFY2(!IsUtf8FileName(name) || name == QString::fromUtf8(bytes), bytes.toHex(' ').constData());
    }
}

// The codec needs no application object.
QTEST_APPLESS_MAIN(TestFileName)
#include "tst_filename.moc"
