/*
 * Runs the lindquell-convert binary as a child process and checks its exit codes, its stdout and
 * stderr text, and the files it writes. initTestCase converts a small RTF letter to docx first.
 * That docx, kept in m_docx, is the input every later test copies, so initTestCase must succeed
 * before the other tests mean anything. The run() helper starts the binary, waits for it and
 * collects its exit code and both streams. The last test starts the binary itself instead, so it
 * can signal the program mid-run and then check that the office processes it spawned are gone.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "officeprocesses.h"

#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;

class TestLindquellConvert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badUsage_data();
    void badUsage();
    void help();
    void convertsFoldersAndRefusesCollisions();
    void allConvertedExitsZero();
    void officesEndWithTheProgram_data();
    void officesEndWithTheProgram();

private:
    // exitCode stays -1 when the process times out or crashes, so any comparison against 0, 1 or 2
    // fails in those cases.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_docx;
};

TestLindquellConvert::Run TestLindquellConvert::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY), arguments);
    Run result;
    // The wait is 180000 ms, that is three minutes; on a timeout the result goes back with
    // exitCode -1 and empty streams.
    if (!process.waitForFinished(180000))
        return result;
    // A crash maps to -1 because exitCode() means nothing after a CrashExit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestLindquellConvert::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A named file is converted whatever its extension: the office reads RTF.
    const QString rtf = m_dir.filePath(u"letter.rtf"_s);
    QFile file(rtf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi Dear reader,\\par this is a letter.\\par}");
    file.close();
    // The output keeps the input's base name and takes the new extension, so letter.rtf becomes
    // made/letter.docx.
    const Run result = run({u"--to"_s, u"docx"_s, u"--out"_s, m_dir.filePath(u"made"_s), rtf});
    QCOMPARE(result.exitCode, 0);
    m_docx = m_dir.filePath(u"made/letter.docx"_s);
    QVERIFY(QFile::exists(m_docx));
}

void TestLindquellConvert::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Every row expects exit code 2, its message on stderr and nothing on stdout.
    const QString out = u"--out=/tmp/lindquell-never"_s;
    QTest::newRow("no arguments") << QStringList() << u"missing --to"_s;
    QTest::newRow("unknown option") << QStringList{u"--to"_s, u"doc"_s, out, u"--fast"_s, u"x.doc"_s}
                                    << u"unknown option --fast"_s;
    QTest::newRow("missing --out") << QStringList{u"--to"_s, u"doc"_s, u"x.doc"_s} << u"missing --out"_s;
    QTest::newRow("bad format") << QStringList{u"--to"_s, u"pdf"_s, out, u"x.doc"_s}
                                << u"--to must be doc or docx"_s;
    QTest::newRow("no path") << QStringList{u"--to"_s, u"doc"_s, out} << u"nothing to convert"_s;
    // Zero jobs is rejected with the same message a non-number gets.
    QTest::newRow("bad jobs") << QStringList{u"--to"_s, u"doc"_s, out, u"--jobs"_s, u"0"_s, u"x.doc"_s}
                              << u"--jobs needs a number"_s;
    QTest::newRow("bad timeout") << QStringList{u"--to"_s, u"doc"_s, out, u"--timeout"_s, u"soon"_s, u"x.doc"_s}
                                 << u"--timeout needs a number"_s;
}

void TestLindquellConvert::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
}

void TestLindquellConvert::help()
{
    const Run result = run({u"--help"_s});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith(u"Usage: lindquell-convert --to doc|docx --out DIR"_s));
}

void TestLindquellConvert::convertsFoldersAndRefusesCollisions()
{
    const QString tree = m_dir.filePath(u"tree"_s);
    // The outputs land flat in one folder by base name, so two/report.docx collides with
    // one/report.docx. notes.txt is not counted even though it holds docx bytes, which gives 3
    // found documents plus the missing path, the "4 documents" checked below.
    QVERIFY(QDir().mkpath(tree + u"/one/deeper"_s));
    QVERIFY(QDir().mkpath(tree + u"/two"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/one/report.docx"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/one/deeper/SHOUT.DOCX"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/two/report.docx"_s));
    QVERIFY(QFile::copy(m_docx, tree + u"/two/notes.txt"_s));
    const QString out = m_dir.filePath(u"out"_s);
    const QString missing = m_dir.filePath(u"missing.doc"_s);

    const Run result = run({u"--to"_s, u"doc"_s, u"--out"_s, out, u"--jobs"_s, u"2"_s, tree, missing});
    // Exit code 1 means some documents failed, here 2 of 4; all converting gives 0, and a usage
    // error gives 2.
    QCOMPARE(result.exitCode, 1);
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    // Input order: a folder's documents by name, then its subfolders', then the next path.
    QVERIFY2(lines[0].startsWith(u"converted  %1/one/report.docx -> %2/report.doc"_s.arg(tree, out)), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(u"converted  %1/one/deeper/SHOUT.DOCX -> %2/SHOUT.doc"_s.arg(tree, out)), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(u"FAILED     %1/two/report.docx: not converted: %1/two/report.docx would overwrite %2/report.doc, the output of %1/one/report.docx"_s.arg(tree, out)),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(u"FAILED     %1: could not open %1: the file does not exist"_s.arg(missing)), qPrintable(lines[3]));
    QVERIFY2(lines[4].startsWith(u"4 documents: 2 converted, 2 failed, in "_s), qPrintable(lines[4]));
    // QDir::Hidden makes sure no hidden leftovers sit beside the two outputs, and the colliding
    // document wrote nothing.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u"SHOUT.doc"_s, u"report.doc"_s}));
    QFile converted(out + u"/report.doc"_s);
    QVERIFY(converted.open(QIODevice::ReadOnly));
    // Checks the leading signature bytes, so the output is a binary Word file in content and not
    // only in name.
    QVERIFY(converted.read(4) == "\xD0\xCF\x11\xE0");
}

void TestLindquellConvert::allConvertedExitsZero()
{
    const QString out = m_dir.filePath(u"again"_s);
    // Uses the --option=value form for all three options. The summary reads "1 documents" because
    // the count is not pluralised.
    const Run result = run({u"--to=docx"_s, u"--out="_s + out, u"--timeout=30"_s, m_docx});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(u"1 documents: 1 converted, 0 failed"_s), qPrintable(result.out));
    QVERIFY(QFile::exists(out + u"/letter.docx"_s));
}

// Reads the Linux-only /proc/PID/stat; if the file cannot be opened, the process is gone. The
// state letter sits two characters after the last ')', since the command name in parentheses may
// itself contain ')'. A zombie ('Z') counts as ended.
static bool alive(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

void TestLindquellConvert::officesEndWithTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("interrupted") << int(SIGINT);
    QTest::newRow("killed") << int(SIGKILL);
}

void TestLindquellConvert::officesEndWithTheProgram()
{
    QFETCH(int, signal);
    const QString many = m_dir.filePath(u"many-%1"_s.arg(signal));
    QVERIFY(QDir().mkpath(many));
    // 40 copies keep the run busy, so the signal arrives while work remains.
    for (int i = 0; i < 40; ++i)
        QVERIFY(QFile::copy(m_docx, many + u"/letter-%1.docx"_s.arg(i)));
    QProcess process;
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY),
                  {u"--to"_s, u"doc"_s, u"--out"_s, many + u"/out"_s, u"--jobs"_s, u"2"_s, many});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // Stdout is gathered until the first "converted" line appears, which means an office has
    // started; this waits up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("converted"), 60000);
    // The office pids are taken before the signal is sent.
    const QList<qint64> offices = lindquell::OfficesOf(process.processId());
    QVERIFY(!offices.isEmpty());
    ::kill(process.processId(), signal);
    QVERIFY(process.waitForFinished(30000));
    if (signal == SIGINT) {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // An interrupted run ends normally and exits with 1.
        QCOMPARE(process.exitCode(), 1);
        // It also removed the offices' profiles.
        const QStringList profiles = QDir::temp().entryList({u"lindquell-office-*"_s}, QDir::Dirs);
        for (const QString &profile : profiles) {
            // A profile counts as this run's if its owner file holds this process id. Profiles
            // with no readable owner file, or owned by another process, pass.
            QFile owner(QDir::temp().filePath(profile) + u"/owner"_s);
            QVERIFY(!owner.open(QIODevice::ReadOnly) || owner.readAll().toLongLong() != process.processId());
        }
    }
    // Whichever signal was sent, each listed office must be gone within 10 s.
    for (qint64 office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(office), 10000);
}

QTEST_GUILESS_MAIN(TestLindquellConvert)
#include "tst_lindquellconvert.moc"
