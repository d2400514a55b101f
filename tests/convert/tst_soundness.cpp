// lindquell-convert under conditions a user cannot arrange on purpose: a full disk, an
// office that will not start, temporary files left by a run that was killed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "fakeoffice.h"
#include "officeprocesses.h"

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 milliseconds = 0;
};

Run Convert(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            const QString &program = QStringLiteral(LINDQUELL_CONVERT_BINARY))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(300000))
        return result;
    result.milliseconds = timer.elapsed();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void Write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A letter long enough that its .docx needs more than a few KiB.
QByteArray LongLetter()
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 ";
    QRandomGenerator random(7);
    for (int paragraph = 0; paragraph < 400; ++paragraph) {
        for (int word = 0; word < 60; ++word) {
            const int length = random.bounded(2, 9);
            for (int i = 0; i < length; ++i)
                rtf += char('a' + random.bounded(26));
            rtf += ' ';
        }
        rtf += "\\par ";
    }
    return rtf + "}";
}

// The offices started, as --verbose tells them: a fake office in its sandbox sees no file
// of ours to count its starts in.
int Starts(const QString &verbose)
{
    static const QRegularExpression start(u"lindquell\\.office: pid \\d+ starting"_s);
    return int(verbose.count(start));
}

} // namespace

class TestSoundness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fullDiskKeepsTheEarlierOutput();
    void officeThatWillNotStart_data();
    void officeThatWillNotStart();
    void interruptEndsAStartAtOnce();
    void leftoversOfDeadRunsGoOthersStay();

private:
    QTemporaryDir m_dir;
    QString m_letter;
};

void TestSoundness::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_letter = m_dir.filePath(u"letter.rtf"_s);
    Write(m_letter, LongLetter());
}

// On a 16 KiB disk the conversion fails with the real reason, the earlier output stays
// as it was, and nothing else is left there.
void TestSoundness::fullDiskKeepsTheEarlierOutput()
{
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
    if (unshare.isEmpty())
        QSKIP("unshare is not installed");
    // A mount of our own: as root a mount namespace suffices, otherwise a user namespace
    // gives one.
    const QString out = m_dir.filePath(u"small"_s);
    QVERIFY(QDir().mkpath(out));
    const QString script = uR"(set -e
mount -t tmpfs -o size=16k tmpfs "$OUT"
printf 'an earlier, good output' > "$OUT/letter.docx"
set +e
"$CONVERT" --to docx --out "$OUT" "$IN"
echo "exit=$?"
ls -A "$OUT"
cat "$OUT/letter.docx"; echo
)"_s;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OUT"_s, out);
    environment.insert(u"IN"_s, m_letter);
    environment.insert(u"CONVERT"_s, QStringLiteral(LINDQUELL_CONVERT_BINARY));
    const QStringList namespaces = ::getuid() == 0 ? QStringList{u"-m"_s} : QStringList{u"-r"_s, u"-m"_s};
    const Run run = Convert(namespaces + QStringList{u"sh"_s, u"-c"_s, script}, environment, unshare);
    if (run.out.isEmpty() && run.err.contains(u"mount"_s))
        QSKIP(qPrintable(u"no tmpfs can be mounted here: "_s + run.err));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(run.out.contains(u"FAILED     %1: could not save %2/letter.docx: no space left on device"_s.arg(m_letter, out)),
             qPrintable(run.out + run.err));
    QVERIFY2(lines.contains(u"exit=1"_s), qPrintable(run.out));
    // Only the earlier output, whole.
    QCOMPARE(lines.mid(lines.indexOf(u"exit=1"_s) + 1), (QStringList{u"letter.docx"_s, u"an earlier, good output"_s}));
}

// An office that dies or hangs while it starts: the document that waited is tried once
// more on a fresh office, within the time limit given, and after two failed starts in a
// row the other documents fail at once, without more starts.
void TestSoundness::officeThatWillNotStart_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("dies") << QByteArray("exit 1\n")
                          << u"the office could not be started: it stopped during its start (exit code 1)"_s;
    QTest::newRow("hangs") << QByteArray("exec sleep 600\n")
                           << u"the office did not start within 3 s"_s;
}

void TestSoundness::officeThatWillNotStart()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString office = lindquell::FakeOffice(dir.filePath(u"office"_s), script);
    QStringList inputs;
    for (const QString &name : {u"a.rtf"_s, u"b.rtf"_s, u"c.rtf"_s}) {
        inputs << dir.filePath(name);
        Write(inputs.last(), "{\\rtf1 x}");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LINDQUELL_OFFICE_DIR"_s, office);
    const Run run = Convert(QStringList{u"--verbose"_s, u"--to"_s, u"doc"_s, u"--out"_s, dir.filePath(u"out"_s), u"--jobs"_s,
                                        u"1"_s, u"--timeout"_s, u"3"_s} + inputs, environment);
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n');
    for (const QString &input : inputs) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(u"FAILED     "_s + input + u':'); });
        QVERIFY2(line != lines.end() && line->contains(reason), qPrintable(run.out));
    }
    QCOMPARE(Starts(run.err), 2);
    // Two starts of at most 3 s each, not the 60 s of a start without a limit.
    QVERIFY2(run.milliseconds < 20000, qPrintable(QString::number(run.milliseconds)));
    QCOMPARE(QDir(dir.filePath(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestSoundness::interruptEndsAStartAtOnce()
{
    QTemporaryDir dir;
    const QString office = lindquell::FakeOffice(dir.filePath(u"office"_s), "exec sleep 600\n");
    const QString input = dir.filePath(u"a.rtf"_s);
    Write(input, "{\\rtf1 x}");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LINDQUELL_OFFICE_DIR"_s, office);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(LINDQUELL_CONVERT_BINARY),
                  {u"--verbose"_s, u"--to"_s, u"doc"_s, u"--out"_s, dir.filePath(u"out"_s), input});
    QVERIFY(process.waitForStarted());
    QString verbose;
    const auto starts = [&] {
        verbose += QString::fromLocal8Bit(process.readAllStandardError());
        return Starts(verbose);
    };
    QTRY_COMPARE_WITH_TIMEOUT(starts(), 1, 20000);
    const QList<qint64> offices = lindquell::OfficesOf(process.processId());
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(process.exitCode() != 0);
    QCOMPARE(starts(), 1);
    for (qint64 pid : offices)
        QVERIFY(!QFile::exists(u"/proc/%1"_s.arg(pid)) || ::kill(pid_t(pid), 0) != 0);
}

// A run killed while writing leaves a hidden temporary file; a later run of this host
// removes it once its process is gone, and leaves another host's or a live run's alone.
void TestSoundness::leftoversOfDeadRunsGoOthersStay()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out"_s);
    QVERIFY(QDir().mkpath(out));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // A pid that was ours and is gone.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString dead = u".lindquell-%1-%2-1.tmp"_s.arg(QString::fromLatin1(host)).arg(gone);
    const QString live = u".lindquell-%1-%2-1.tmp"_s.arg(QString::fromLatin1(host)).arg(::getpid());
    const QString foreign = u".lindquell-elsewhere.example-%1-1.tmp"_s.arg(gone);
    for (const QString &name : {dead, live, foreign})
        Write(out + u'/' + name, "half a document");
    const Run run = Convert({u"--to"_s, u"docx"_s, u"--out"_s, out, m_letter});
    QCOMPARE(run.exitCode, 0);
    QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    QStringList expected{live, foreign, u"letter.docx"_s};
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

QTEST_GUILESS_MAIN(TestSoundness)
#include "tst_soundness.moc"
