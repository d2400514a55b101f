/*
 * Tests the document engine that drives LibreOffice: conversions between .doc and .docx, refusals,
 * crashes, hangs and memory limits, output file modes, counting a document's contents, checking
 * what an output lost, macro and password handling, and finding the office program. initTestCase
 * points TMPDIR and XDG_STATE_HOME at temporary folders and then loads the shared engine,
 * m_engine, with officeHook as its work hook. It also writes an RTF holding Sentence and converts
 * it into m_docx, which most later tests read or copy. Tests arm `sabotage` so that the hook
 * crashes or freezes the one running office at a chosen stage. Small helpers read and build zip
 * archives so that outputs can be checked, and so that an oversized .docx can be made without the
 * office. cleanupTestCase checks that every office ended with the engine and that the temporary
 * folder is empty again.
 */
#include "convert/documentengine.h"
#include "convert/wordautomation.h"
#include "core/errorreport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "officeprocesses.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

// The text every conversion check looks for. It is plain ASCII, so it reads the same in UTF-8 and
// Latin-1 inputs, and it is searched for as raw bytes or, in holdsSentence, with a NUL after each
// byte.
const QByteArray Sentence = "The quick brown fox jumps over the lazy dog.";

// What the hook does to the working office, once.
enum class Sabotage { None, CrashOnSave, StopOnOpen };
// Set by a test and read and reset by officeHook; atomic, so that the store and the later read
// need no lock. Each sabotage acts once, because the hook puts None back before it signals the
// office.
std::atomic<Sabotage> sabotage{Sabotage::None};

// Ended: gone, or a zombie waiting to be reaped.
bool ended(qint64 pid)
{
    // If the stat file cannot be opened, the process is taken as gone.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter follows ") " after the command name in parentheses. Searching from the last
    // ')' keeps a ')' inside the name from misplacing it: for "123 (soffice.bin) Z 1 ...", the
    // character two places after ')' is 'Z'.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// Runs on our side while the office waits for it; the engine under test keeps one
// office, so the office of ours that is alive is the one at work.
void officeHook(const char *stage)
{
    // The hook does nothing unless exactly one office is listed, so a second engine's office would
    // never be signalled by mistake.
    const QList<qint64> offices = OfficesOf(::getpid());
    const Sabotage what = sabotage;
    if (offices.size() != 1 || what == Sabotage::None)
        return;
    const qint64 pid = offices.first();
    // A CrashOnSave reached at any stage other than "save" stays armed until the save comes.
    if (what == Sabotage::CrashOnSave && qstrcmp(stage, "save") == 0) {
        // Cleared before the signal, so that a hook call made while the crash is handled finds
        // nothing to do.
        sabotage = Sabotage::None;
        ::kill(pid_t(pid), SIGSEGV);
        // The save goes on only once the office has crashed.
        for (int i = 0; i < 500 && !ended(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (what == Sabotage::StopOnOpen && qstrcmp(stage, "open") == 0) {
        // SIGSTOP freezes the office without ending it, so the pending call gets no answer until
        // the engine's call timeout ends it.
        sabotage = Sabotage::None;
        ::kill(pid_t(pid), SIGSTOP);
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing output compares equal to
    // an empty `before`.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed open fails the test but returns only from this helper, so the caller goes on after
    // it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// One member of a zip archive, found through the central directory.
QByteArray zipMember(const QByteArray &zip, const QByteArray &name)
{
    // Little-endian reads: the bytes 0x34, 0x12 give 0x1234. u32 joins two of them, the lower half
    // first.
    const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at]) | uchar(zip[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    // The archive's end record is searched for from the back and must have its full 22 bytes.
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > zip.size())
        return {};
    // Offset 16 of the end record gives where the central directory starts, and offset 10 gives
    // how many entries it holds.
    qsizetype entry = u32(end + 16);
    // Stops early when fewer than the 46 fixed bytes of an entry remain.
    for (int i = 0, n = u16(end + 10); i < n && entry + 46 <= zip.size(); ++i) {
        const quint16 method = u16(entry + 10);
        const quint32 compressed = u32(entry + 20);
        const quint32 size = u32(entry + 24);
        const quint16 nameLength = u16(entry + 28);
        // The next entry follows this one's fixed part, its name, its extra field and its comment.
        const qsizetype next = entry + 46 + nameLength + u16(entry + 30) + u16(entry + 32);
        if (zip.mid(entry + 46, nameLength) == name) {
            const qsizetype local = u32(entry + 42);
            // The data begins after the 30-byte local header plus that header's own name and extra
            // lengths, which are read from the local header rather than taken from the directory
            // entry.
            const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
            const QByteArray raw = zip.mid(data, compressed);
            // Method 0 is stored as is. Any other method is inflated as raw deflate (negative
            // window bits: no zlib header) into a buffer sized by the uncompressed size from the
            // directory, in a single Z_FINISH call.
            if (method == 0)
                return raw;
            QByteArray out(size, '\0');
            z_stream stream{};
            inflateInit2(&stream, -MAX_WBITS);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
            stream.avail_in = raw.size();
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = out.size();
            inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
            return out;
        }
        entry = next;
    }
    return {};
}

bool isDoc(const QByteArray &data)
{
    // True only when the data begins with this fixed eight-byte signature.
    return data.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

bool isDocx(const QByteArray &data)
{
    // Besides the leading local-header signature, the archive must hold a non-empty
    // word/document.xml, so a stray zip or random bytes that begin with "PK" do not pass.
    return data.startsWith("PK\x03\x04") && !zipMember(data, "word/document.xml").isEmpty();
}

bool holdsSentence(const QByteArray &doc)
{
    QByteArray wide;
    // Also builds the 16-bit little-endian form, "Th" becoming 'T',0,'h',0, so text kept in 16-bit
    // units is found as well.
    for (char c : Sentence)
        wide.append(c).append('\0');
    return doc.contains(Sentence) || doc.contains(wide);
}

QByteArray randomBytes(int size, bool withNul)
{
    QByteArray bytes(size, '\0');
    // The fixed seed gives the same bytes on every run, so a failing row can be repeated exactly.
    QRandomGenerator random(42);
    for (char &c : bytes) {
        // The upper bound is exclusive. With NUL the bytes cover 0 to 255; without it they cover 1
        // to 255.
        c = char(random.bounded(withNul ? 0 : 1, 256));
    }
    return bytes;
}

// A zip archive of deflated (method 8) or stored members.
struct ZipMember
{
    QByteArray name;
    // For method 8 these are the deflated bytes; crc and size describe the inflated content.
    QByteArray data; // as stored
    quint32 crc = 0;
    quint32 size = 0; // inflated
    quint16 method = 0;
};

QByteArray zipArchive(const QList<ZipMember> &members)
{
    // Little-endian encoders that match the readers in zipMember.
    const auto u16 = [](quint16 v) {
        QByteArray bytes(2, '\0');
        bytes[0] = char(v & 0xff);
        bytes[1] = char(v >> 8);
        return bytes;
    };
    const auto u32 = [&](quint32 v) { return u16(quint16(v & 0xffff)) + u16(quint16(v >> 16)); };
    QByteArray zip;
    QByteArray directory;
    for (const ZipMember &m : members) {
        // The fields shared by the local header and the directory entry: method, a zero time and
        // date, CRC, stored size, inflated size, name length and a zero extra length.
        const QByteArray fields = u16(m.method) + u32(0) + u32(m.crc) + u32(quint32(m.data.size())) + u32(m.size)
            + u16(quint16(m.name.size())) + u16(0);
        // The directory entry is built before the local header is appended, so zip.size() is still
        // the offset where that header will begin.
        directory += "PK\x01\x02" + u16(20) + u16(20) + u16(0) + fields + u16(0) + u16(0) + u16(0) + u32(0)
            + u32(quint32(zip.size())) + m.name;
        zip += "PK\x03\x04" + u16(20) + u16(0) + fields + m.name + m.data;
    }
    // The 22-byte end record: zero disk numbers, the entry count twice, the directory's size, its
    // offset (everything written before it), and no comment.
    return zip + directory + "PK\x05\x06" + u32(0) + u16(quint16(members.size())) + u16(quint16(members.size()))
        + u32(quint32(directory.size())) + u32(quint32(zip.size())) + u16(0);
}

ZipMember stored(const QByteArray &name, const QByteArray &data)
{
    // Method 0 with CRC and size taken from the data itself, since stored data is the inflated
    // content.
    return {name, data, quint32(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()))),
            quint32(data.size()), 0};
}

// A .docx of a few hundred KiB whose text, one word of `mib` MiB, takes the office
// gigabytes.
QByteArray memoryBomb(int mib)
{
    // Method 8. Its data, CRC and size are filled in by `feed` while the text is compressed.
    ZipMember document{"word/document.xml", {}, 0, 0, 8};
    z_stream z{};
    // Level 9 raw deflate (negative window bits), as zip method 8 requires and as zipMember
    // inflates it.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    char buffer[1 << 16];
    // CRC and inflated size are updated per chunk, so only one 1 MiB run of letters is ever held
    // and not the whole text. Because `size` is a quint32, the text must stay under 4 GiB, so
    // `mib` stays below 4096.
    const auto feed = [&](const QByteArray &data, int flush) {
        document.crc = quint32(crc32(document.crc, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
        document.size += quint32(data.size());
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z.avail_in = uInt(data.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            // A completely filled 64 KiB buffer means deflate may have more output pending, so the
            // loop drains it until a call leaves room to spare.
            document.data.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)",
         Z_NO_FLUSH);
    // A run of one repeated letter deflates to a tiny fraction of its size, which lets 2000 MiB of
    // text fit in the few MiB the test allows.
    const QByteArray letters(1 << 20, 'a');
    for (int i = 0; i < mib; ++i)
        feed(letters, Z_NO_FLUSH);
    // Z_FINISH on the last piece closes the deflate stream, so the member ends properly.
    feed("</w:t></w:r></w:p></w:body></w:document>", Z_FINISH);
    deflateEnd(&z);
    // The smallest package that opens as a .docx: content types, the package relationship to the
    // document, and the document.
    return zipArchive({
        stored("[Content_Types].xml",
               R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
               R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"),
        stored("_rels/.rels",
               R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
               R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"),
        document,
    });
}

std::unique_ptr<DocumentEngine> load(EngineOptions options = {})
{
    QString error;
    auto engine = LoadDocumentEngine(options, &error);
    // A failed load is reported with the engine's reason and returns null; callers check the
    // result with QVERIFY.
    if (!engine)
        qWarning("%s", qPrintable(error));
    return engine;
}

mode_t modeOf(const QString &path)
{
    struct stat info;
    // Permission bits only, masked with 07777 so the setuid, setgid and sticky bits are kept. A
    // path that cannot be stat'ed gives 0.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// QTest runs the slots in the order declared. Tests share m_engine and m_dir and rely on the
// m_docx made in initTestCase.
class TestLibreOfficeAutomation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void roundTripKeepsText();
    void refusesWhatItMustNotConvert_data();
    void refusesWhatItMustNotConvert();
    void textUnderADocumentNameConverts_data();
    void textUnderADocumentNameConverts();
    void passwordProtectedFailsWithoutPrompt();
    void crashFailsAloneAndKeepsTheEarlierOutput();
    void killedOfficeIsReplaced();
    void writeToAGoneOfficeDoesNotEndTheProgram();
    void officesRunWithTheirPreload();
    void officeThatHangsOrOutgrowsItsMemoryIsReplaced_data();
    void officeThatHangsOrOutgrowsItsMemoryIsReplaced();
    void outputsTakeTheModesOfNewOrReplacedFiles();
    void longestNamesFit();
    void macrosNeverRun();
    void censusCountsWhatTheDocumentHolds_data();
    void censusCountsWhatTheDocumentHolds();
    void scanNamesTheFontsNotInstalled_data();
    void scanNamesTheFontsNotInstalled();
    void verifyFindsWhatTheOutputLost_data();
    void verifyFindsWhatTheOutputLost();
    void macroProjectFollowsThePolicy_data();
    void macroProjectFollowsThePolicy();
    void passwordsOpenAndProtect_data();
    void passwordsOpenAndProtect();
    void notInstalledIsToldAtOnce();
    void destroyedWhileStartingEndsOffice();
    void runningOfficeOfTheUser();

private:
    // Open, store and close, as lindquell-convert does it for one file.
    void convert(const QString &input, const QString &output, qint16 format);
    void convertOrThrow(DocumentEngine &engine, const QString &input, const QString &output, qint16 format);
    // A copy of a document of the corpus in `folder`; skips the test without the corpus.
    QString corpusCopy(const QString &name, const QString &folder);
    // The census of `input`, opened alone in a session of its own.
    std::optional<Census> censusOf(const QString &input, bool fonts = false);
    // Hidden or temporary files the engine or the office might leave in a folder.
    QStringList strayFiles(const QString &folder) const;

    QTemporaryDir m_temp; // the engine's TMPDIR: empty again once it has gone
    // TMPDIR as it was before the fixture changed it, restored in cleanupTestCase.
    QByteArray m_oldTemp;
    QTemporaryDir m_state; // XDG_STATE_HOME, where the logs of lost offices are kept
    // The shared engine. The hang test replaces it with engines of its own and loads a new one
    // when it ends.
    std::unique_ptr<DocumentEngine> m_engine;
    QTemporaryDir m_dir;
    // The .docx converted from the RTF source in initTestCase; tests read it or copy it as their
    // input.
    QString m_docx;
};

void TestLibreOfficeAutomation::initTestCase()
{
    QVERIFY(m_temp.isValid() && m_dir.isValid() && m_state.isValid());
    m_oldTemp = qgetenv("TMPDIR");
    // The variables are set before the engine is loaded, so the engine and the offices it starts
    // use these folders.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    EngineOptions options;
    options.spare = EngineOptions::Spare::Never;
    options.workHook = officeHook;
    // Spare is set to Never and the hook to officeHook, whose one-office check then finds this
    // engine's office.
    m_engine = load(options);
    QVERIFY(m_engine);

    const QString rtf = m_dir.filePath(u"source.rtf"_s);
    write(rtf,
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 " + Sentence
              + "\\par A second paragraph.\\par}");
    m_docx = m_dir.filePath(u"source.docx"_s);
    // Format 100 takes the session path in convertOrThrow, so the fixture's source is made without
    // the automation calls.
    convert(rtf, m_docx, 100);
}

void TestLibreOfficeAutomation::cleanupTestCase()
{
    // The office pids are listed before the engine is destroyed, so each one can be checked as
    // ended afterwards.
    const QList<qint64> offices = OfficesOf(::getpid());
    m_engine.reset();
    for (qint64 pid : offices)
        QVERIFY2(ended(pid), qPrintable(u"office %1 outlived the engine"_s.arg(pid)));
    // Profiles, the offices' own temporary files, everything went with the offices.
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    qputenv("TMPDIR", m_oldTemp);
}

void TestLibreOfficeAutomation::convert(const QString &input, const QString &output, qint16 format)
{
    try {
        // An EngineError becomes a test failure that returns only from this helper, so callers
        // also check the output they expected.
        convertOrThrow(*m_engine, input, output, format);
    } catch (const EngineError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestLibreOfficeAutomation::convertOrThrow(DocumentEngine &engine, const QString &input, const QString &output,
                                               qint16 format)
{
    // Formats 0 and 100 go through a session. Any other number, such as 12, goes through the
    // automation calls, whose refusal is not an EngineError: the "unknown format" row expects
    // reason -1 for it.
    if (format != 0 && format != 100) {
        // Only the window's calls take a number for the format.
        EngineAutomation word(engine);
        auto application = word.CreateObject();
        auto document = application->Documents().Open(input);
        SaveAsArguments arguments;
        arguments.fileName = output;
        arguments.FileFormat = format;
        document->SaveAs(arguments);
        application->Quit();
        return;
    }
    auto session = engine.begin();
    auto document = session->open(input);
    // 0 stores a .doc and 100 a .docx.
    document->store(output, format == 0 ? Format::Doc : Format::Docx);
    session->end();
}

std::optional<Census> TestLibreOfficeAutomation::censusOf(const QString &input, bool fonts)
{
    OpenOptions options;
    options.census = true;
    options.fonts = fonts;
    auto session = m_engine->begin();
    // Each census is taken in a session of its own that ends at once, so no document is left open
    // between tests.
    const std::optional<Census> census = session->openWith(input, options)->census();
    session->end();
    return census;
}

QString TestLibreOfficeAutomation::corpusCopy(const QString &name, const QString &folder)
{
    const QString source = qEnvironmentVariable("LINDQUELL_CORPUS") + u'/' + name;
    const QString copy = folder + u'/' + name;
    // An empty result, whether the source is absent or the copy failed, makes the callers skip the
    // test.
    if (!QFile::exists(source))
        return QString();
    return QFile::copy(source, copy) ? copy : QString();
}

QStringList TestLibreOfficeAutomation::strayFiles(const QString &folder) const
{
    // Matches any name beginning with a dot or ending in .tmp.
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System)
        .filter(QRegularExpression(u"^\\.|^lu.*\\.tmp$|\\.tmp$"_s));
}

void TestLibreOfficeAutomation::roundTripKeepsText()
{
    // .docx to .doc and back, with the text checked after each step.
    const QByteArray docx = readAll(m_docx);
    QVERIFY(isDocx(docx));
    QVERIFY(zipMember(docx, "word/document.xml").contains(Sentence));

    const QString doc = m_dir.filePath(u"round.doc"_s);
    convert(m_docx, doc, 0);
    QVERIFY(isDoc(readAll(doc)));
    QVERIFY(holdsSentence(readAll(doc)));

    const QString back = m_dir.filePath(u"round.docx"_s);
    convert(doc, back, 100);
    QVERIFY(isDocx(readAll(back)));
    QVERIFY(zipMember(readAll(back), "word/document.xml").contains(Sentence));

    // The window's calls on a name that is not ASCII, with LANG=C as under cron.
    const QByteArray lang = qgetenv("LANG");
    const QByteArray all = qgetenv("LC_ALL");
    // Restores both variables even when a check returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("LANG", lang);
        qputenv("LC_ALL", all);
    });
    qputenv("LANG", "C");
    // LC_ALL overrides LANG when set, so it is removed to let LANG=C take effect.
    qunsetenv("LC_ALL");
    const QString named = m_dir.filePath(u"Grüße für Zoë.doc"_s);
    QVERIFY(QFile::copy(doc, named));
    // Loaded after the change, so this engine and its office start under LANG=C.
    const std::unique_ptr<DocumentEngine> engine = load();
    EngineAutomation word(*engine);
    auto application = word.CreateObject();
    SaveAsArguments arguments;
    arguments.fileName = m_dir.filePath(u"Grüße für Zoë.docx"_s);
    arguments.FileFormat = 100;
    try {
        application->Documents().Open(named)->SaveAs(arguments);
    } catch (const RuntimeFailure &e) {
        QFAIL(qPrintable(e.description()));
    }
    application->Quit();
    QVERIFY(zipMember(readAll(m_dir.filePath(u"Grüße für Zoë.docx"_s)), "word/document.xml").contains(Sentence));
    // The round trips and the non-ASCII save must leave no hidden or .tmp files beside their
    // outputs.
    QCOMPARE(strayFiles(m_dir.path()), QStringList());
}

// Inputs that are not documents, and outputs that must not be written: each fails with
// its reason, nothing is written, and whatever was there stays.
void TestLibreOfficeAutomation::refusesWhatItMustNotConvert_data()
{
    QTest::addColumn<QString>("input"); // how the input is made: see below
    QTest::addColumn<QString>("output"); // how the output's place is made
    QTest::addColumn<qint16>("format");
    // -1 marks the one row whose failure is not an EngineError and carries no reason.
    QTest::addColumn<int>("reason");
    // %1 becomes the input path, %2 the output path and %3 the output folder.
    QTest::addColumn<QString>("description");
    using R = Reason;
    // "missing" creates nothing, so in.doc does not exist.
    QTest::newRow("missing file") << u"missing"_s << u"free"_s << qint16(100) << int(R::Missing)
                                  << u"could not open %1: the file does not exist"_s;
    QTest::newRow("empty file") << u"empty"_s << u"free"_s << qint16(100) << int(R::Empty)
                                << u"could not open %1: the file is empty"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"free"_s << qint16(100) << int(R::NotARegularFile)
                          << u"could not open %1: it is a FIFO, not a document"_s;
    QTest::newRow("folder") << u"folder"_s << u"free"_s << qint16(100) << int(R::NotARegularFile)
                            << u"could not open %1: it is a folder, not a document"_s;
    QTest::newRow("random bytes with NUL") << u"random-nul"_s << u"free"_s << qint16(100) << int(R::NotADocument)
                                           << u"could not open %1: not a Word document"_s;
    QTest::newRow("random bytes without NUL")
        << u"random"_s << u"free"_s << qint16(0) << int(R::NotADocument) << u"could not open %1: not a Word document"_s;
    // An unsupported FileFormat number; it goes through the automation calls, as convertOrThrow
    // sends every format except 0 and 100 there.
    QTest::newRow("unknown format")
        << u"docx"_s << u"free"_s << qint16(12) << -1
        << u"could not save %2: FileFormat 12 is not supported (0 saves a Word 97-2003 .doc, 100 a Word 2007 .docx)"_s;
    // "no-folder" creates nothing, so the out folder is absent.
    QTest::newRow("missing output folder") << u"docx"_s << u"no-folder"_s << qint16(0) << int(R::WriteFailed)
                                           << u"could not save %2: the folder %3 does not exist"_s;
    QTest::newRow("output folder is a file") << u"docx"_s << u"folder-is-file"_s << qint16(0) << int(R::WriteFailed)
                                             << u"could not save %2: %3 is not a folder"_s;
    QTest::newRow("output is the input")
        << u"docx"_s << u"input"_s << qint16(100) << int(R::InputIsOutput)
        << u"could not save %2: it is the document being converted, which is never overwritten"_s;
    // The output is a symbolic link that resolves to the input.
    QTest::newRow("output is the input through a link")
        << u"docx"_s << u"link-to-input"_s << qint16(100) << int(R::InputIsOutput)
        << u"could not save %2: it is the document being converted, which is never overwritten"_s;
    // The earlier output is left readable only, with no write permission.
    QTest::newRow("write-protected output") << u"docx"_s << u"protected"_s << qint16(0) << int(R::WriteProtected)
                                            << u"could not save %2: the file is write-protected"_s;
}

void TestLibreOfficeAutomation::refusesWhatItMustNotConvert()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(qint16, format);
    QFETCH(int, reason);
    QFETCH(QString, description);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.doc"_s);
    // Each input kind is built here; "missing" falls through every branch and leaves in.doc
    // absent.
    if (input == u"empty")
        write(in, QByteArray());
    else if (input == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(in).constData(), 0600), 0);
    else if (input == u"folder")
        QVERIFY(QDir().mkpath(in));
    else if (input == u"random-nul")
        write(in, randomBytes(20000, true));
    else if (input == u"random")
        write(in, randomBytes(20000, false));
    else if (input == u"docx")
        QVERIFY(QFile::copy(m_docx, in));
    QString folder = dir.filePath(u"out"_s);
    // Unless a branch below changes them, the output goes to out/in.docx inside the row's own
    // temporary folder.
    QString out = folder + u"/in.docx"_s;
    QByteArray before;
    if (output == u"free") {
        QVERIFY(QDir().mkpath(folder));
    } else if (output == u"folder-is-file") {
        // A plain file named out stands where the output folder should be.
        write(folder, "a file");
    } else if (output == u"input") {
        // The output is the input itself, so its folder is the temporary folder.
        folder = dir.path();
        out = in;
    } else if (output == u"link-to-input") {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(in, out));
    } else if (output == u"protected") {
        QVERIFY(QDir().mkpath(folder));
        write(out, "an earlier output");
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // An absent output leaves `before` empty, which equals what readAll returns for it afterwards.
    if (QFile::exists(out))
        before = readAll(out);
    // Only a regular file is read. A folder cannot be read, and opening a FIFO for reading would
    // wait for a writer.
    const QByteArray inputBefore = QFileInfo(in).isFile() ? readAll(in) : QByteArray();
    try {
        convertOrThrow(*m_engine, in, out, format);
        QFAIL("the conversion went through");
    } catch (const EngineError &e) {
        // replace() changes `description` itself, which is harmless because only one of the two
        // handlers runs.
        QCOMPARE(e.message(), description.replace(u"%1"_s, in).replace(u"%2"_s, out).replace(u"%3"_s, folder));
        QCOMPARE(int(e.reason()), reason);
    } catch (const std::exception &e) {
        // Failures that are not EngineError are compared through DescriptionOf.
        QCOMPARE(DescriptionOf(std::current_exception()),
                 description.replace(u"%1"_s, in).replace(u"%2"_s, out).replace(u"%3"_s, folder));
        QCOMPARE(reason, -1);
    }
    // Whatever stood at the output, if anything, is unchanged. On the link row, reading the output
    // reads the input through the link, so this also checks the input.
    QCOMPARE(readAll(out), before);
    if (QFileInfo(in).isFile())
        QCOMPARE(readAll(in), inputBefore);
    // The stray-file check runs only where the output folder exists as a folder.
    if (QFileInfo(folder).isDir())
        QCOMPARE(strayFiles(folder), QStringList());
}

// The office reads a text file under any name; real text is a document to convert.
void TestLibreOfficeAutomation::textUnderADocumentNameConverts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("UTF-8") << QByteArray("Grüße aus Köln.\n" + Sentence + "\n");
    // Both rows carry Sentence, so the check below holds whichever encoding the office detects;
    // this row also ends its lines with CRLF.
    QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf"
                                           "e aus K\xf6ln.\r\n"
                                           + Sentence + "\r\n");
}

void TestLibreOfficeAutomation::textUnderADocumentNameConverts()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"notes.doc"_s);
    write(in, text);
    const QString out = dir.filePath(u"notes.docx"_s);
    convert(in, out, 100);
    // The text under a .doc name must come out as a real .docx holding the sentence.
    QVERIFY(zipMember(readAll(out), "word/document.xml").contains(Sentence));
}

void TestLibreOfficeAutomation::passwordProtectedFailsWithoutPrompt()
{
    const QString path = m_dir.filePath(u"secret.doc"_s);
    // Copied into m_dir so the open works on a copy of the test data.
    QVERIFY(QFile::copy(qEnvironmentVariable("LINDQUELL_TEST_DATA") + u"/convert/password-protected.doc"_s, path));
    auto session = m_engine->begin();
    try {
        // The open must throw rather than wait for a password to be typed in; a prompt would leave
        // this call hanging.
        session->open(path);
        QFAIL("a password-protected document opened");
    } catch (const EngineError &e) {
        QCOMPARE(e.reason(), Reason::Password);
        QCOMPARE(e.message(), u"could not open %1: the file is password-protected"_s.arg(path));
    }
    session->end();
}

void TestLibreOfficeAutomation::crashFailsAloneAndKeepsTheEarlierOutput()
{
    QTemporaryDir out;
    const QString output = out.filePath(u"crashed.doc"_s);
    write(output, "an earlier output");
    // Read first, so that exactly one more lost office can be checked afterwards.
    const int lostBefore = m_engine->statistics().officesLost;
    // The logs of earlier runs' lost offices, of which the last 20 are kept.
    const QString logs = m_state.filePath(u"lindquell"_s);
    QVERIFY(QDir().mkpath(logs));
    // 25 old logs with modification times from 100 days ago (i = 0) to 76 days ago (i = 24). With
    // the new log there are 26, and keeping 20 removes the six oldest, 0 to 5: that is why 5 must
    // be gone and 6 kept.
    for (int i = 0; i < 25; ++i) {
        QFile old(logs + u"/office-earlier-%1.log"_s.arg(i));
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(i - 100), QFileDevice::FileModificationTime));
    }
    // The hook kills the office when the save stage is reached and waits until it is dead before
    // the save goes on.
    sabotage = Sabotage::CrashOnSave;
    QString log;
    try {
        convertOrThrow(*m_engine, m_docx, output, 0);
        QFAIL("the save survived a crash");
    } catch (const EngineError &e) {
        QCOMPARE(e.reason(), Reason::CrashedOffice);
        // One log for the one office that was lost.
        QCOMPARE(e.officeLogs().size(), 1);
        log = e.officeLogs().constFirst();
        QCOMPARE(e.message(), u"the office process stopped while saving %1 (the office's log: %2)"_s.arg(output, log));
    }
    // The log lives under XDG_STATE_HOME, which initTestCase pointed at m_state.
    QCOMPARE(QFileInfo(log).path(), logs);
    // How it ended, and what the office said as it crashed.
    QVERIFY2(readAll(log).contains("ended (found dead: signal") && readAll(log).contains("Fatal exception"),
             readAll(log).constData());
    QStringList kept = QDir(logs).entryList({u"*.log"_s}, QDir::Files);
    QCOMPARE(kept.size(), 20);
    QVERIFY(kept.contains(QFileInfo(log).fileName()));
    QVERIFY(!kept.contains(u"office-earlier-5.log"_s) && kept.contains(u"office-earlier-6.log"_s));
    QCOMPARE(readAll(output), QByteArray("an earlier output"));
    // Neither the office nor the engine left anything beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"crashed.doc"_s});
    QCOMPARE(m_engine->statistics().officesLost, lostBefore + 1);

    // After the crash the same engine must convert again, with a new office.
    const QString next = out.filePath(u"after-crash.doc"_s);
    convert(m_docx, next, 0);
    QVERIFY(isDoc(readAll(next)));
}

void TestLibreOfficeAutomation::killedOfficeIsReplaced()
{
    // Converting first makes sure an office is running to be killed.
    convert(m_docx, m_dir.filePath(u"before-kill.doc"_s), 0);
    const QList<qint64> offices = OfficesOf(::getpid());
    QVERIFY(!offices.empty());
    // SIGKILL cannot be caught, so each office dies without any chance to clean up.
    for (qint64 pid : offices)
        ::kill(pid_t(pid), SIGKILL);
    const QString output = m_dir.filePath(u"after-kill.doc"_s);
    // The engine must notice the dead offices and start a new one for this conversion.
    convert(m_docx, output, 0);
    QVERIFY(isDoc(readAll(output)));
    // None of the killed pids may still be among the offices.
    for (qint64 pid : OfficesOf(::getpid()))
        QVERIFY(!offices.contains(pid));
}

void TestLibreOfficeAutomation::writeToAGoneOfficeDoesNotEndTheProgram()
{
    // What the bridge does when its office was killed between two calls: a
    // send on a connection whose other end is gone.
    int ends[2];
    // Both ends of the socket pair close on exec, so a child process never inherits them.
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ::close(ends[1]);
    const char byte = 0;
    // Without MSG_NOSIGNAL, a send to a closed peer raises SIGPIPE, whose default action ends the
    // process. Getting past this call shows the signal does not end this program, and send reports
    // EPIPE instead.
    const ssize_t sent = ::send(ends[0], &byte, 1, 0);
    // errno is saved at once, before close() can overwrite it.
    const int error = errno;
    ::close(ends[0]);
    QCOMPARE(sent, ssize_t(-1));
    QCOMPARE(error, EPIPE);
}

void TestLibreOfficeAutomation::officesRunWithTheirPreload()
{
    // The preload library is looked for beside the test binary; without it the test is skipped.
    if (!QFile::exists(QCoreApplication::applicationDirPath() + u"/lindquell-office-preload.so"_s))
        QSKIP("built without the preload: the C library lacks _dl_find_object");
    // The conversion makes sure an office is running to be inspected.
    convert(m_docx, m_dir.filePath(u"preloaded.doc"_s), 0);
    const QList<qint64> offices = OfficesOf(::getpid());
    QVERIFY(!offices.empty());
    for (qint64 pid : offices) {
        // /proc/<pid>/maps lists every file mapped into the process, so a loaded preload shows up
        // by its path.
        QFile maps(u"/proc/%1/maps"_s.arg(pid));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY2(maps.readAll().contains("/lindquell-office-preload.so"), "an office runs without its preload");
    }
}

// An office stopped under a call, and one that a document inflates past its memory
// limit: either is ended, the document fails with its own reason, and the next one
// converts in a new office.
void TestLibreOfficeAutomation::officeThatHangsOrOutgrowsItsMemoryIsReplaced_data()
{
    QTest::addColumn<bool>("bomb");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message"); // %1 the input
    // True when the error must name exactly one office log.
    QTest::addColumn<bool>("logged");
    // The 10 s in the message is the call timeout this row sets below.
    QTest::newRow("hung call") << false << int(Reason::Timeout) << u"the office did not finish opening %1 within 10 s"_s
                               << true;
    // No log is expected for the memory bomb.
    QTest::newRow("memory bomb") << true << int(Reason::TooLarge)
                                 << u"could not convert %1: the document needs more than 400 MiB of memory"_s << false;
}

void TestLibreOfficeAutomation::officeThatHangsOrOutgrowsItsMemoryIsReplaced()
{
    QFETCH(bool, bomb);
    QFETCH(int, reason);
    QFETCH(QString, message);
    QFETCH(bool, logged);
    EngineOptions options;
    options.spare = EngineOptions::Spare::Never;
    // Short, but long enough for the office's start, which may not take longer: a busy
    // machine or a sanitizer can make that take more than a few seconds.
    options.callTimeout = std::chrono::seconds(bomb ? 600 : 10);
    options.memoryLimitMiB = 400;
    options.workHook = officeHook;
    // The fixture's office is idle meanwhile; this engine's is the one that works.
    m_engine.reset();
    auto engine = load(options);
    QVERIFY(engine);
    QString input = m_docx;
    if (bomb) {
        input = m_dir.filePath(u"bomb.docx"_s);
        // 2000 MiB of text in a file under 4 MiB; only the office's inflating of it crosses the
        // memory limit.
        write(input, memoryBomb(2000));
        QVERIFY(QFileInfo(input).size() < 4 * 1024 * 1024);
    } else {
        // Only the hung row arms the hook; the office stops at the open stage.
        sabotage = Sabotage::StopOnOpen;
    }
    auto session = engine->begin();
    try {
        session->open(input);
        QFAIL("the document opened");
    } catch (const EngineError &e) {
        QCOMPARE(int(e.reason()), reason);
        // The log path is not known in advance, so the expected message gets it appended from the
        // error itself.
        message = message.arg(input);
        QCOMPARE(e.officeLogs().size(), logged ? 1 : 0);
        if (logged) {
            message += u" (the office's log: %1)"_s.arg(e.officeLogs().constFirst());
            QVERIFY(QFileInfo(e.officeLogs().constFirst()).isFile());
        }
        QCOMPARE(e.message(), message);
    }
    session->end();
    const QString output = m_dir.filePath(u"after-hang.doc"_s);
    // The same engine must convert afterwards, so the ended office must have been replaced.
    convertOrThrow(*engine, m_docx, output, 0);
    QVERIFY(isDoc(readAll(output)));
    engine.reset();
    // The shared engine is restored with a 120 s timeout and no memory limit, keeping the same
    // hook and Spare setting.
    options.callTimeout = std::chrono::seconds(120);
    options.memoryLimitMiB.reset();
    m_engine = load(options);
}

void TestLibreOfficeAutomation::outputsTakeTheModesOfNewOrReplacedFiles()
{
    QTemporaryDir out;
    // A new output takes its input's mode less the umask, as cp gives it: a private
    // input gives a private output.
    const QString input = out.filePath(u"input.docx"_s);
    QVERIFY(QFile::copy(m_docx, input));
    QVERIFY(::chmod(QFile::encodeName(input).constData(), 0600) == 0);
    // With umask 022, the 0600 input gives 0600 & ~022 = 0600.
    const mode_t old = ::umask(022);
    const QString secret = out.filePath(u"secret.doc"_s);
    convert(input, secret, 0);
    QCOMPARE(modeOf(secret), mode_t(0600));
    // With input 0666 and umask 027, a new output gets 0666 & ~027 = 0640.
    QVERIFY(::chmod(QFile::encodeName(input).constData(), 0666) == 0);
    ::umask(027);
    const QString fresh = out.filePath(u"fresh.doc"_s);
    convert(input, fresh, 0);
    QCOMPARE(modeOf(fresh), mode_t(0640));
    // A replaced one keeps its own.
    const QString kept = out.filePath(u"kept.doc"_s);
    write(kept, "old");
    // 0604 would lose its other-read bit under umask 027. Keeping 0604 shows that a replaced file
    // keeps its own mode and ignores the umask.
    QVERIFY(::chmod(QFile::encodeName(kept).constData(), 0604) == 0);
    convert(input, kept, 0);
    ::umask(old);
    // The umask was put back before this check, so the checks below run with the caller's umask.
    QCOMPARE(modeOf(kept), mode_t(0604));
    QVERIFY(isDoc(readAll(kept)));
}

// The temporary name beside an output must fit wherever the final name fits.
void TestLibreOfficeAutomation::longestNamesFit()
{
    QTemporaryDir out;
    // 250 letters plus ".docx" make 255 characters, the longest name most Linux filesystems allow.
    const QString name = QString(250, u'n') + u".docx"_s;
    const QString output = out.filePath(name);
    convert(m_docx, output, 100);
    QVERIFY(isDocx(readAll(output)));
    // Only the final name remains; any temporary file made beside it is gone.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestLibreOfficeAutomation::macrosNeverRun()
{
    QTemporaryDir work;
    const QString fodt = work.filePath(u"macro.fodt"_s);
    // The document comes from the test data; its macro would create MARKER if it ever ran.
    QVERIFY(QFile::copy(qEnvironmentVariable("LINDQUELL_TEST_DATA") + u"/convert/macro.fodt"_s, fodt));
    // Basic resolves a relative name against the office's working folder or the
    // document's; both are watched.
    const QString output = work.filePath(u"macro.docx"_s);
    convert(fodt, output, 100);
    QVERIFY(isDocx(readAll(output)));
    // The three places a relative MARKER could land: the document's folder, the root, and the
    // current folder.
    QVERIFY(!QFile::exists(work.filePath(u"MARKER"_s)));
    QVERIFY(!QFile::exists(u"/MARKER"_s));
    QVERIFY(!QFile::exists(QDir::current().filePath(u"MARKER"_s)));
}

// Each count checked against the document itself (its XML, or what Word shows).
void TestLibreOfficeAutomation::censusCountsWhatTheDocumentHolds_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    // The key is the name census->count() is asked for, and the count is what it must return.
    QTest::newRow("headings") << u"heading123.docx"_s << u"headings"_s << qint64(3);
    QTest::newRow("bookmarks") << u"bookmarks.docx"_s << u"bookmarks"_s << qint64(2);
    QTest::newRow("comments") << u"WordWithAttachments.docx"_s << u"comments"_s << qint64(3);
    QTest::newRow("check boxes") << u"checkboxes.docx"_s << u"form_fields"_s << qint64(9);
    QTest::newRow("legacy form fields") << u"form_footnotes.docx"_s << u"form_fields"_s << qint64(69);
    QTest::newRow("tables") << u"form_footnotes.docx"_s << u"tables"_s << qint64(6);
    QTest::newRow("footnotes") << u"form_footnotes.docx"_s << u"footnotes"_s << qint64(1);
    QTest::newRow("pictures") << u"VariousPictures.docx"_s << u"graphics"_s << qint64(5);
    QTest::newRow("alt texts") << u"VariousPictures.docx"_s << u"alt_texts"_s << qint64(5);
    // Seven marks in its XML; LibreOffice joins a deletion with the deleted paragraph mark
    // beside it, and four inserted paragraph marks in a row, into one change each.
    QTest::newRow("tracked changes") << u"58067.docx"_s << u"tracked_changes"_s << qint64(3);
    // Bug44431.doc has one table of contents; verifyFindsWhatTheOutputLost expects a .docx output
    // of it to lose that.
    QTest::newRow("table of contents") << u"Bug44431.doc"_s << u"indexes"_s << qint64(1);
    QTest::newRow("VBA project") << u"SimpleMacro.doc"_s << u"macros"_s << qint64(1);
    QTest::newRow("words") << u"heading123.docx"_s << u"words"_s << qint64(259);
    // One page style whose flags did not read as expected once lost the headers and
    // footers of every page style.
    QTest::newRow("footers") << u"Bug51170.docx"_s << u"footers"_s << qint64(1);
    QTest::newRow("no footers") << u"heading123.docx"_s << u"footers"_s << qint64(0);
}

void TestLibreOfficeAutomation::censusCountsWhatTheDocumentHolds()
{
    QFETCH(QString, document);
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QTemporaryDir work;
    // Corpus documents are copied into a fresh folder, so the original corpus files are never
    // opened.
    const QString input = corpusCopy(document, work.path());
    if (input.isEmpty())
        QSKIP("the corpus is not beside the sources");
    const std::optional<Census> census = censusOf(input);
    // An absent census fails the row before the count is read.
    QVERIFY(census);
    QCOMPARE(census->count(key), count);
}

// The fonts a document names that the office does not have; one it has is not listed.
void TestLibreOfficeAutomation::scanNamesTheFontsNotInstalled_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("installed");
    // The fonts named as missing must be listed, and the font named as installed must not be.
    QTest::newRow("docx") << u"52288.docx"_s << QStringList{u"Frutiger 45 Light"_s, u"Goudy"_s}
                          << u"Liberation Serif"_s;
    QTest::newRow("docx naming an installed font") << u"comment.docx"_s << QStringList() << u"Liberation Serif"_s;
    QTest::newRow("doc") << u"Bug44431.doc"_s << QStringList{u"HG Mincho Light J"_s} << u"DejaVu Sans"_s;
    QTest::newRow("doc naming an installed font") << u"footnote.doc"_s << QStringList() << u"DejaVu Sans"_s;
}

void TestLibreOfficeAutomation::scanNamesTheFontsNotInstalled()
{
    QFETCH(QString, document);
    QFETCH(QStringList, missing);
    QFETCH(QString, installed);
    QTemporaryDir work;
    const QString input = corpusCopy(document, work.path());
    if (input.isEmpty())
        QSKIP("the corpus is not beside the sources");
    // Passing true asks the census for missingFonts, which must then be present.
    const std::optional<Census> census = censusOf(input, true);
    QVERIFY(census && census->missingFonts);
    const QStringList &found = *census->missingFonts;
    // Only containment is checked, so other missing names may appear in the list as well.
    for (const QString &font : std::as_const(missing))
        QVERIFY2(found.contains(font), qPrintable(found.join(u", "_s)));
    QVERIFY2(!found.contains(installed), qPrintable(found.join(u", "_s)));
}

// The census of the output, loaded back, against the input's: a table of contents that
// .docx gets as static text is lost, a strict run keeps that output out.
void TestLibreOfficeAutomation::verifyFindsWhatTheOutputLost_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("strict");
    // The expected loss, compared as the JSON that LossJson gives; "{}" means nothing was lost.
    QTest::addColumn<QByteArray>("lost");
    // Text the output shows: a FILENAME field names the document, not the office's copy.
    QTest::addColumn<QByteArray>("shows");
    // An empty `shows` skips the text check.
    QTest::newRow("nothing lost") << u"heading123.docx"_s << true << QByteArray("{}") << QByteArray();
    QTest::newRow("contents lost") << u"Bug44431.doc"_s << false << QByteArray(R"({"indexes":[1,0]})")
                                   << QByteArray("Bug44431.doc");
    QTest::newRow("strict keeps the output out")
        << u"Bug44431.doc"_s << true << QByteArray(R"({"indexes":[1,0]})") << QByteArray();
}

void TestLibreOfficeAutomation::verifyFindsWhatTheOutputLost()
{
    QFETCH(QString, document);
    QFETCH(bool, strict);
    QFETCH(QByteArray, lost);
    QFETCH(QByteArray, shows);
    QTemporaryDir work;
    const QString input = corpusCopy(document, work.path());
    if (input.isEmpty())
        QSKIP("the corpus is not beside the sources");
    const QString output = work.filePath(u"out.docx"_s);
    StoreOptions options;
    options.verify = true;
    options.strict = strict;
    auto session = m_engine->begin();
    // The output is loaded back and its census compared with the input's, all within this one
    // store call.
    const StoreResult result = session->open(input)->storeWith(output, Format::Docx, options);
    session->end();
    QVERIFY(result.census);
    QCOMPARE(LossJson(result.lost), lost);
    // The output is installed unless the run is strict and something was lost: the third row is
    // the only case where it is not.
    QCOMPARE(result.installed, !(strict && !result.lost.empty()));
    // An output that was not installed must not be left at its place.
    QCOMPARE(QFile::exists(output), result.installed);
    if (!shows.isEmpty())
        QVERIFY(zipMember(readAll(output), "word/document.xml").contains(shows));
    QCOMPARE(strayFiles(work.path()), QStringList());
}

// A VBA project never reaches a .docx, whose type says it holds none; .docm keeps it.
void TestLibreOfficeAutomation::macroProjectFollowsThePolicy_data()
{
    QTest::addColumn<int>("policy");
    // The file name expected in the out folder; empty when nothing may be written.
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("project");
    QTest::newRow("removed from .docx") << int(MacroPolicy::Remove) << u"SimpleMacro.docx"_s << false;
    QTest::newRow("kept in .docm") << int(MacroPolicy::Keep) << u"SimpleMacro.docm"_s << true;
    QTest::newRow("refused") << int(MacroPolicy::Refuse) << QString() << false;
    // The window's run stages its .docx ahead and writes it as Word saves one: without it.
    QTest::newRow("staged by the window") << -1 << u"SimpleMacro.docx"_s << false;
}

void TestLibreOfficeAutomation::macroProjectFollowsThePolicy()
{
    QFETCH(int, policy);
    QFETCH(QString, written);
    QFETCH(bool, project);
    QTemporaryDir work;
    const QString input = corpusCopy(u"SimpleMacro.doc"_s, work.path());
    if (input.isEmpty())
        QSKIP("the corpus is not beside the sources");
    // A subfolder of its own, so its listing shows only what the store wrote.
    QDir(work.path()).mkdir(u"out"_s);
    StoreOptions options;
    // The staged row passes Remove, although its stage-and-install path does not use these
    // options.
    options.macros = policy < 0 ? MacroPolicy::Remove : MacroPolicy(policy);
    auto session = m_engine->begin();
    const QString target = work.filePath(u"out/SimpleMacro.docx"_s);
    try {
        if (policy < 0) {
            session->open(input)->stage(Format::Docx)->install(target);
        } else {
            const StoreResult result = session->open(input)->storeWith(target, Format::Docx, options);
            // With Keep, the written name ends in .docm even though the target asked for .docx.
            QCOMPARE(result.output, work.filePath(u"out/"_s + written));
            QCOMPARE(result.macros, project ? StoreResult::Macros::Kept : StoreResult::Macros::Removed);
        }
    } catch (const EngineError &e) {
        // Only Refuse fails, with HasMacros, and its row expects nothing written.
        QCOMPARE(e.reason(), Reason::HasMacros);
        QVERIFY(written.isEmpty());
    }
    session->end();
    // The out folder holds exactly the expected file, or nothing for the refused row.
    QCOMPARE(QDir(work.filePath(u"out"_s)).entryList(QDir::Files | QDir::Hidden),
             written.isEmpty() ? QStringList() : QStringList{written});
    if (written.isEmpty())
        return;
    const QByteArray docx = readAll(work.filePath(u"out/"_s + written));
    // The project part and the macro-enabled content type must both be present, or both absent, as
    // `project` says.
    QCOMPARE(!zipMember(docx, "word/vbaProject.bin").isEmpty(), project);
    QCOMPARE(zipMember(docx, "[Content_Types].xml").contains("macroEnabled"), project);
}

// A password from the list opens the document, which is written protected by it (the
// output refuses to open without it), or unprotected when asked.
void TestLibreOfficeAutomation::passwordsOpenAndProtect_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("removeProtection");
    // The 1-based position in the password list of the password that opens the document.
    QTest::addColumn<int>("line");
    QTest::newRow(".doc to protected .docx") << u"password_tika_binaryrc4.doc"_s << int(Format::Docx) << false << 3;
    QTest::newRow(".docx to protected .doc")
        << u"bug53475-password-is-solrcell.docx"_s << int(Format::Doc) << false << 4;
    QTest::newRow(".doc to unprotected .doc") << u"password_password_cryptoapi.doc"_s << int(Format::Doc) << true << 2;
}

void TestLibreOfficeAutomation::passwordsOpenAndProtect()
{
    QFETCH(QString, document);
    QFETCH(int, format);
    QFETCH(bool, removeProtection);
    QFETCH(int, line);
    QTemporaryDir work;
    const QString input = corpusCopy(document, work.path());
    if (input.isEmpty())
        QSKIP("the corpus is not beside the sources");
    OpenOptions open;
    // "wrong" comes first so that a password which does not fit is passed over. The rows open at 3
    // ("tika"), 4 ("solrcell") and 2 ("password").
    open.passwords
        = std::make_shared<const QStringList>(QStringList{u"wrong"_s, u"password"_s, u"tika"_s, u"solrcell"_s});
    StoreOptions store;
    store.removeProtection = removeProtection;
    const QString output = work.filePath(format == int(Format::Doc) ? u"out.doc"_s : u"out.docx"_s);
    auto session = m_engine->begin();
    const auto loaded = session->openWith(input, open);
    QCOMPARE(loaded->passwordLine(), line);
    // A protected output results unless protection removal was asked for.
    QCOMPARE(loaded->storeWith(output, Format(format), store).protectedOutput, !removeProtection);
    session->end();
    // Loaded again without a password, and with the one that opened the input.
    auto again = m_engine->begin();
    try {
        // Opened without passwords, a protected output fails with Password, while an unprotected
        // one opens.
        again->open(output);
        QVERIFY(removeProtection);
    } catch (const EngineError &e) {
        QVERIFY(!removeProtection);
        QCOMPARE(e.reason(), Reason::Password);
    }
    OpenOptions with;
    with.passwords = std::make_shared<const QStringList>(QStringList{open.passwords->at(line - 1)});
    QCOMPARE(again->openWith(output, with)->passwordLine(), removeProtection ? 0 : 1);
    again->end();
}

void TestLibreOfficeAutomation::notInstalledIsToldAtOnce()
{
    // Where the office is looked for: the variable, then soffice on the path (links
    // followed), then the build's default.
    QTemporaryDir dir;
    // A fake office folder holding soffice.bin and soffice, plus a bin folder whose soffice is a
    // link into it.
    const QString office = dir.filePath(u"office/program"_s);
    QVERIFY(QDir().mkpath(office));
    write(office + u"/soffice.bin"_s, "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(office + u"/soffice.bin"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    write(office + u"/soffice"_s, "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(office + u"/soffice"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString bin = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::link(office + u"/soffice"_s, bin + u"/soffice"_s));
    const QString empty = dir.filePath(u"empty"_s);
    QVERIFY(QDir().mkpath(empty));

    // Arguments in order: the variable's folder, the search path, the build's default. A variable
    // naming the office wins.
    QCOMPARE(FindOfficeProgramDirectory(office, bin, empty), office);
    // A variable that names a folder without the office gives no result, even though the path and
    // the default would both find one.
    QCOMPARE(FindOfficeProgramDirectory(empty, bin, office), QString());
    // With no variable, soffice on the path is followed through its link to the office folder.
    QCOMPARE(FindOfficeProgramDirectory(QString(), bin, empty), office);
    // With no variable and nothing on the path, the default is used.
    QCOMPARE(FindOfficeProgramDirectory(QString(), empty, office), office);
    QCOMPARE(FindOfficeProgramDirectory(QString(), empty, empty), QString());

    // Nothing is started to find out.
    const QByteArray old = qgetenv("LINDQUELL_OFFICE_DIR");
    // The variable points at a folder without soffice.bin. The old value is put back right after
    // the load, before any check can return.
    qputenv("LINDQUELL_OFFICE_DIR", QFile::encodeName(empty));
    QString error;
    const auto engine = LoadDocumentEngine({}, &error);
    qputenv("LINDQUELL_OFFICE_DIR", old);
    QVERIFY(!engine);
    QCOMPARE(error, u"LibreOffice is not installed: LINDQUELL_OFFICE_DIR=%1 holds no soffice.bin"_s.arg(empty));
    // The error text becomes an engine whose begin() throws EngineError, as the check below shows.
    const auto missing = MissingDocumentEngine(error);
    QVERIFY_THROWS_EXCEPTION(EngineError, missing->begin());
}

void TestLibreOfficeAutomation::destroyedWhileStartingEndsOffice()
{
    const QList<qint64> before = OfficesOf(::getpid());
    auto engine = load();
    QVERIFY(engine);
    // warmUp() starts an office ahead of any call.
    QVERIFY(engine->warmUp());
    // QTRY_VERIFY keeps checking until a new office appears or its timeout runs out.
    QTRY_VERIFY(OfficesOf(::getpid()).size() > before.size());
    QList<qint64> started;
    for (qint64 pid : OfficesOf(::getpid())) {
        // Offices that existed before, such as the fixture's, are left out of the check.
        if (!before.contains(pid))
            started << pid;
    }
    engine.reset();
    // Each new office must have ended by the time the engine's destructor returns, with no waiting
    // here.
    for (qint64 pid : started)
        QVERIFY(ended(pid));
}

void TestLibreOfficeAutomation::runningOfficeOfTheUser()
{
    EngineAutomation word(*m_engine);
    try {
        // With no user office, GetObjectName throws; if it returns, a real user office is running
        // and the test is skipped.
        word.GetObjectName();
        QSKIP("a LibreOffice of this user is running");
    } catch (const RuntimeFailure &e) {
        QCOMPARE(e.description(), u"no LibreOffice of yours is running"_s);
    }
    // Any process called soffice.bin that we did not start counts as the user's.
    const QString fake = m_dir.filePath(u"soffice.bin"_s);
    // A copy of sleep named soffice.bin, so the process carries that name without being an office.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(u"sleep"_s), fake));
    QProcess office;
    // Thirty seconds keeps it alive through the check; it is killed right after.
    office.start(fake, {u"30"_s});
    QVERIFY(office.waitForStarted());
    // The fake office, not started by the engine, is taken as the user's, and GetObjectName now
    // returns RunningOfficeName.
    QCOMPARE(word.GetObjectName(), QString::fromUtf16(RunningOfficeName));
    office.kill();
    office.waitForFinished();
}

// Builds main with a QCoreApplication, so no display is needed, and runs the slots in order.
QTEST_GUILESS_MAIN(TestLibreOfficeAutomation)
#include "tst_libreofficeautomation.moc"
