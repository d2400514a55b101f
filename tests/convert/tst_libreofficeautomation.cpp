#include "convert/libreofficeautomation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "officeprocesses.h"

#include <algorithm>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

const QByteArray Sentence = "The quick brown fox jumps over the lazy dog.";

// What the office hook does to the office on its main thread, once.
enum class Sabotage { None, CrashOnSave, StopOnOpen };
std::atomic<Sabotage> sabotage{Sabotage::None};
std::mutex seenMutex;
std::set<pid_t> seenOffices;

// Ended: gone, or a zombie waiting for the engine to reap it.
bool ended(pid_t pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

void officeHook(pid_t pid, const char *stage)
{
    {
        std::lock_guard lock(seenMutex);
        seenOffices.insert(pid);
    }
    const Sabotage what = sabotage;
    if (what == Sabotage::CrashOnSave && qstrcmp(stage, "save") == 0) {
        sabotage = Sabotage::None;
        ::kill(pid, SIGSEGV);
        // The save goes on only once the office has crashed.
        for (int i = 0; i < 500 && !ended(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (what == Sabotage::StopOnOpen && qstrcmp(stage, "open") == 0) {
        sabotage = Sabotage::None;
        ::kill(pid, SIGSTOP);
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// One member of a zip archive, found through the central directory.
QByteArray zipMember(const QByteArray &zip, const QByteArray &name)
{
    const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at]) | uchar(zip[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > zip.size())
        return {};
    qsizetype entry = u32(end + 16);
    for (int i = 0, n = u16(end + 10); i < n && entry + 46 <= zip.size(); ++i) {
        const quint16 method = u16(entry + 10);
        const quint32 compressed = u32(entry + 20);
        const quint32 size = u32(entry + 24);
        const quint16 nameLength = u16(entry + 28);
        const qsizetype next = entry + 46 + nameLength + u16(entry + 30) + u16(entry + 32);
        if (zip.mid(entry + 46, nameLength) == name) {
            const qsizetype local = u32(entry + 42);
            const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
            const QByteArray raw = zip.mid(data, compressed);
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
    return data.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

bool isDocx(const QByteArray &data)
{
    return data.startsWith("PK\x03\x04") && !zipMember(data, "word/document.xml").isEmpty();
}

bool holdsSentence(const QByteArray &doc)
{
    QByteArray wide;
    for (char c : Sentence)
        wide.append(c).append('\0');
    return doc.contains(Sentence) || doc.contains(wide);
}


} // namespace

class TestLibreOfficeAutomation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void roundTripKeepsText();
    void passwordProtectedFailsWithoutPrompt();
    void refusesWhatItCannotDo_data();
    void refusesWhatItCannotDo();
    void crashFailsAloneAndLeavesNoFile();
    void crashKeepsInputWhenOutputIsInput();
    void outputMayReplaceInput();
    void killedOfficeIsReplaced();
    void hungCallTimesOut();
    void macrosNeverRun();
    void notInstalledFailsAtOnce();
    void destroyedWhileStartingEndsOffice();
    void runningOfficeOfTheUser();

private:
    // Open, SaveAs and Quit as the window does it for one file.
    void convert(const QString &input, const QString &output, qint16 format);
    void convertOrThrow(const QString &input, const QString &output, qint16 format);
    QStringList strayFiles() const;

    std::unique_ptr<LibreOfficeAutomation> m_engine;
    QTemporaryDir m_dir;
    QString m_docx;
};

void TestLibreOfficeAutomation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    LibreOfficeAutomation::Options options;
    options.workHook = officeHook;
    m_engine = std::make_unique<LibreOfficeAutomation>(options);
    // Starts the office in the background; the first Open waits for it.
    m_engine->CreateObject()->Quit();

    const QString rtf = m_dir.filePath(u"source.rtf"_s);
    write(rtf, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 " + Sentence
                   + "\\par A second paragraph.\\par}");
    m_docx = m_dir.filePath(u"source.docx"_s);
    convert(rtf, m_docx, 100);
}

void TestLibreOfficeAutomation::cleanupTestCase()
{
    std::set<pid_t> offices;
    {
        std::lock_guard lock(seenMutex);
        offices = seenOffices;
    }
    for (pid_t pid : m_engine->officeProcesses())
        offices.insert(pid);
    QVERIFY(!offices.empty());
    m_engine.reset();
    for (pid_t pid : offices)
        QVERIFY2(::kill(pid, 0) != 0, qPrintable(u"office %1 outlived the engine"_s.arg(pid)));
}

void TestLibreOfficeAutomation::convert(const QString &input, const QString &output, qint16 format)
{
    try {
        convertOrThrow(input, output, format);
    } catch (const EngineError &e) {
        QFAIL(qPrintable(e.description()));
    }
}

void TestLibreOfficeAutomation::convertOrThrow(const QString &input, const QString &output, qint16 format)
{
    auto application = m_engine->CreateObject();
    auto document = application->Documents().Open(input);
    SaveAsArguments arguments;
    arguments.fileName = output;
    arguments.FileFormat = format;
    document->SaveAs(arguments);
    application->Quit();
}

// Temporary and lock files the engine or the office might leave in the test folder.
QStringList TestLibreOfficeAutomation::strayFiles() const
{
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(u"^\\."_s));
}

void TestLibreOfficeAutomation::roundTripKeepsText()
{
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
    QCOMPARE(strayFiles(), QStringList());
}

void TestLibreOfficeAutomation::passwordProtectedFailsWithoutPrompt()
{
    const QString path = m_dir.filePath(u"secret.doc"_s);
    QVERIFY(QFile::copy(qEnvironmentVariable("LINDQUELL_TEST_DATA") + u"/convert/password-protected.doc"_s, path));
    auto application = m_engine->CreateObject();
    try {
        application->Documents().Open(path);
        QFAIL("a password-protected document opened");
    } catch (const EngineError &e) {
        QCOMPARE(e.kind(), EngineError::Kind::Refused);
        QCOMPARE(e.description(), u"could not open %1: the file is password-protected"_s.arg(path));
    }
    application->Quit();
}

void TestLibreOfficeAutomation::refusesWhatItCannotDo_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<qint16>("format");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");
    QTest::newRow("missing file") << u"missing.doc"_s << qint16(100) << int(EngineError::Kind::Refused)
                                  << u"could not open %1: the file does not exist"_s;
    QTest::newRow("unknown format") << u"source.docx"_s << qint16(12) << int(EngineError::Kind::BadArgument)
                                    << u"could not save %2: FileFormat 12 is not supported (0 saves a Word 97-2003 .doc, 100 a Word 2007 .docx)"_s;
    QTest::newRow("missing output folder") << u"source.docx"_s << qint16(0) << int(EngineError::Kind::Refused)
                                           << u"could not save %2: the folder %3 does not exist"_s;
}

void TestLibreOfficeAutomation::refusesWhatItCannotDo()
{
    QFETCH(QString, input);
    QFETCH(qint16, format);
    QFETCH(int, kind);
    QFETCH(QString, description);
    const QString path = m_dir.filePath(input);
    const QString folder = m_dir.filePath(u"nowhere"_s);
    const QString output = folder + u"/out.doc"_s;
    try {
        convertOrThrow(path, output, format);
        QFAIL("the conversion went through");
    } catch (const EngineError &e) {
        QCOMPARE(int(e.kind()), kind);
        QCOMPARE(e.description(),
                 description.replace(u"%1"_s, path).replace(u"%2"_s, output).replace(u"%3"_s, folder));
    }
}

void TestLibreOfficeAutomation::crashFailsAloneAndLeavesNoFile()
{
    const QString output = m_dir.filePath(u"crashed.doc"_s);
    const int lostBefore = m_engine->statistics().officesLost;
    sabotage = Sabotage::CrashOnSave;
    try {
        convertOrThrow(m_docx, output, 0);
        QFAIL("the save survived a crash");
    } catch (const EngineError &e) {
        QCOMPARE(e.kind(), EngineError::Kind::Died);
        QCOMPARE(e.description(), u"the office process stopped while saving %1"_s.arg(output));
    }
    QVERIFY(!QFile::exists(output));
    QCOMPARE(strayFiles(), QStringList());
    QCOMPARE(m_engine->statistics().officesLost, lostBefore + 1);

    const QString next = m_dir.filePath(u"after-crash.doc"_s);
    convert(m_docx, next, 0);
    QVERIFY(isDoc(readAll(next)));
}

void TestLibreOfficeAutomation::crashKeepsInputWhenOutputIsInput()
{
    const QString path = m_dir.filePath(u"same.docx"_s);
    QVERIFY(QFile::copy(m_docx, path));
    const QByteArray before = readAll(path);
    sabotage = Sabotage::CrashOnSave;
    QVERIFY_THROWS_EXCEPTION(EngineError, convertOrThrow(path, path, 100));
    QCOMPARE(readAll(path), before);
    QCOMPARE(strayFiles(), QStringList());
}

void TestLibreOfficeAutomation::outputMayReplaceInput()
{
    const QString path = m_dir.filePath(u"replaced.doc"_s);
    QVERIFY(QFile::copy(m_docx, path)); // a .docx under a .doc name, saved as a real .doc
    convert(path, path, 0);
    QVERIFY(isDoc(readAll(path)));
    QVERIFY(holdsSentence(readAll(path)));
}

void TestLibreOfficeAutomation::killedOfficeIsReplaced()
{
    convert(m_docx, m_dir.filePath(u"before-kill.doc"_s), 0);
    const std::vector<pid_t> offices = m_engine->officeProcesses();
    QVERIFY(!offices.empty());
    for (pid_t pid : offices)
        ::kill(pid, SIGKILL);
    const QString output = m_dir.filePath(u"after-kill.doc"_s);
    convert(m_docx, output, 0);
    QVERIFY(isDoc(readAll(output)));
    for (pid_t pid : m_engine->officeProcesses())
        QVERIFY(std::find(offices.begin(), offices.end(), pid) == offices.end());
}

void TestLibreOfficeAutomation::hungCallTimesOut()
{
    m_engine->setCallTimeout(std::chrono::seconds(2));
    sabotage = Sabotage::StopOnOpen;
    auto application = m_engine->CreateObject();
    try {
        application->Documents().Open(m_docx);
        QFAIL("a stopped office opened a document");
    } catch (const EngineError &e) {
        QCOMPARE(e.kind(), EngineError::Kind::TimedOut);
        QCOMPARE(e.description(), u"the office did not finish opening %1 within 2 s"_s.arg(m_docx));
    }
    application->Quit();
    m_engine->setCallTimeout(std::chrono::seconds(120));
    const QString output = m_dir.filePath(u"after-hang.doc"_s);
    convert(m_docx, output, 0);
    QVERIFY(isDoc(readAll(output)));
}

void TestLibreOfficeAutomation::macrosNeverRun()
{
    QTemporaryDir work;
    const QString fodt = work.filePath(u"macro.fodt"_s);
    QVERIFY(QFile::copy(qEnvironmentVariable("LINDQUELL_TEST_DATA") + u"/convert/macro.fodt"_s, fodt));
    // Basic resolves a relative name against the office's working folder or the
    // document's; both are watched. An office built without Basic (no libsblo.so, as
    // Debian's -nogui packages) cannot run the macro anyway: there the test only shows
    // that a document carrying one converts.
    if (!QFile::exists(u"/usr/lib/libreoffice/program/libsblo.so"_s))
        qInfo("this office has no Basic runtime");
    const QString output = work.filePath(u"macro.docx"_s);
    convert(fodt, output, 100);
    QVERIFY(isDocx(readAll(output)));
    QVERIFY(!QFile::exists(work.filePath(u"MARKER"_s)));
    QVERIFY(!QFile::exists(u"/MARKER"_s));
    QVERIFY(!QFile::exists(QDir::current().filePath(u"MARKER"_s)));
}

void TestLibreOfficeAutomation::notInstalledFailsAtOnce()
{
    LibreOfficeAutomation::Options options;
    options.programDirectory = m_dir.filePath(u"no-office"_s);
    LibreOfficeAutomation engine(options);
    try {
        engine.CreateObject();
        QFAIL("an engine without an office created an instance");
    } catch (const EngineError &e) {
        QCOMPARE(e.kind(), EngineError::Kind::CouldNotStart);
        QVERIFY(e.description().startsWith(u"LibreOffice is not installed"_s));
    }
}

void TestLibreOfficeAutomation::destroyedWhileStartingEndsOffice()
{
    const auto ourOffices = [] {
        const QList<qint64> offices = OfficesOf(::getpid());
        return std::set<pid_t>(offices.begin(), offices.end());
    };
    const std::set<pid_t> before = ourOffices();
    auto engine = std::make_unique<LibreOfficeAutomation>();
    engine->CreateObject();
    QTRY_VERIFY(ourOffices().size() > before.size());
    std::set<pid_t> started;
    for (pid_t pid : ourOffices()) {
        if (!before.count(pid))
            started.insert(pid);
    }
    engine.reset();
    // The shared engine may be starting a spare of its own meanwhile: that one lives on.
    const auto sharedOffice = [this](pid_t pid) {
        const std::vector<pid_t> shared = m_engine->officeProcesses();
        return std::find(shared.begin(), shared.end(), pid) != shared.end();
    };
    for (pid_t pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(ended(pid) || sharedOffice(pid), readAll(u"/proc/%1/stat"_s.arg(pid)).constData(), 20000);
}

void TestLibreOfficeAutomation::runningOfficeOfTheUser()
{
    try {
        m_engine->GetObjectName();
        QSKIP("a LibreOffice of this user is running");
    } catch (const EngineError &e) {
        QCOMPARE(e.kind(), EngineError::Kind::NotRunning);
    }
    // Any process called soffice.bin that we did not start counts as the user's.
    const QString fake = m_dir.filePath(u"soffice.bin"_s);
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(u"sleep"_s), fake));
    QProcess office;
    office.start(fake, {u"30"_s});
    QVERIFY(office.waitForStarted());
    QCOMPARE(m_engine->GetObjectName(), QString::fromUtf16(RunningOfficeName));
    office.kill();
    office.waitForFinished();
}

QTEST_GUILESS_MAIN(TestLibreOfficeAutomation)
#include "tst_libreofficeautomation.moc"
