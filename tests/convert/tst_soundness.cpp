// lindquell-convert under conditions a user cannot arrange on purpose: a full disk, an
// office that will not start, temporary files left by a run that was killed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    void damagedProfileTemplateIsReplaced();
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

// An office that dies or hangs while it starts, leaving a helper of its own behind:
// lindquell-convert tries again after pauses of 1, 2, 4 ... s, saying so, for five
// times --timeout; then the documents fail, naming the kept logs of the failed starts,
// and no helper outlives its office.
void TestSoundness::officeThatWillNotStart_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("starts"); // at most
    const QByteArray start = "echo 'cannot start' >&2\n";
    // Failing at 0, 1, 3 and 5 s, and after 1 s each at 1, 3 and 6 s: the last after 5 s.
    QTest::newRow("dies") << start + "exit 1\n"
                          << u"the office could not be started: it stopped during its start (exit code 1)"_s << 4;
    QTest::newRow("hangs") << start + "exec sleep 600\n" << u"the office did not start within 1 s"_s << 3;
}

void TestSoundness::officeThatWillNotStart()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);
    QFETCH(int, starts);
    QTemporaryDir dir;
    const QString office = lindquell::FakeOffice(dir.filePath(u"office"_s), script);
    QStringList inputs;
    for (const QString &name : {u"a.rtf"_s, u"b.rtf"_s, u"c.rtf"_s}) {
        inputs << dir.filePath(name);
        Write(inputs.last(), "{\\rtf1 x}");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LINDQUELL_OFFICE_DIR"_s, office);
    environment.insert(u"XDG_STATE_HOME"_s, dir.filePath(u"state"_s));
    const Run run = Convert(QStringList{u"--verbose"_s, u"--to"_s, u"doc"_s, u"--out"_s, dir.filePath(u"out"_s),
                                        u"--jobs"_s, u"1"_s, u"--timeout"_s, u"1"_s} + inputs, environment);
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n');
    for (const QString &input : inputs) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(u"FAILED     "_s + input + u':'); });
        QVERIFY2(line != lines.end() && line->contains(reason) && line->contains(u"(the office's log"_s), qPrintable(run.out));
    }
    // A slow machine may leave time for one start less; never for more.
    const int started = Starts(run.err);
    QVERIFY2(started >= 3 && started <= starts, qPrintable(QString::number(started)));
    for (const char *pause : {"1 s\n", "2 s\n"})
        QVERIFY2(QRegularExpression(u"lindquell-convert: "_s + QRegularExpression::escape(reason)
                                    + u" \\(the office's log: [^)]+\\.log\\); trying again in "_s + QLatin1StringView(pause))
                     .match(run.err)
                     .hasMatch(),
                 qPrintable(run.err));
    QVERIFY2(run.milliseconds < 20000, qPrintable(QString::number(run.milliseconds)));
    QCOMPARE(QDir(dir.filePath(u"out"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Each start's log kept, with what the office said.
    const QDir logs(dir.filePath(u"state/lindquell"_s));
    QCOMPARE(logs.entryList({u"*.log"_s}, QDir::Files).size(), started);
    for (const QString &log : logs.entryList({u"*.log"_s}, QDir::Files)) {
        QFile file(logs.filePath(log));
        QVERIFY(file.open(QIODevice::ReadOnly) && file.readAll().contains("cannot start"));
    }
}

// A kept profile template that makes the office abort at its start (as a damaged file
// in it does): that start is tried once more from a fresh profile, which works and
// replaces the template, and the run says so.
void TestSoundness::damagedProfileTemplateIsReplaced()
{
    QTemporaryDir dir;
    // The real office, which fails its start where its profile comes from the template
    // while $DAMAGED is set (its sandbox shows it no file of ours). It exits rather than
    // abort: as the first process of its namespace, a signal it sends itself is ignored.
    const QString office = lindquell::FakeOffice(dir.filePath(u"office"_s), R"(for a in "$@"; do
  case "$a" in -env:UserInstallation=file://*) profile="${a#-env:UserInstallation=file://}";; esac
done
if [ -n "$DAMAGED" ] && [ -d "$profile/user/uno_packages" ]; then exit 134; fi
exec /usr/lib/libreoffice/program/soffice.bin "$@"
)");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LINDQUELL_OFFICE_DIR"_s, office);
    environment.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    const QStringList arguments{u"--verbose"_s, u"--to"_s, u"docx"_s, u"--out"_s, dir.filePath(u"out"_s), m_letter};
    QCOMPARE(Convert(arguments, environment).exitCode, 0);
    const QDir cache(dir.filePath(u"cache/lindquell"_s));
    const QStringList templates = cache.entryList({u"office-profile-*"_s}, QDir::Dirs);
    QCOMPARE(templates.size(), 1);
    const QString kept = cache.filePath(templates.first());
    // Written again, not the same: a new folder may get the old one's inode number.
    const auto written = [&] { return QFileInfo(kept + u"/contents"_s).lastModified(); };
    const QDateTime first = written();

    environment.insert(u"DAMAGED"_s, u"1"_s);
    const Run damaged = Convert(arguments, environment);
    QVERIFY2(damaged.exitCode == 0, qPrintable(damaged.out + damaged.err));
    QVERIFY2(damaged.err.contains(u"did not start from the kept profile template %1"_s.arg(kept))
                 && damaged.err.contains(u" (the office could not be started: it stopped during its start (exit code 134)); it "
                                                  "started from a fresh profile, which replaces the template"_s),
             qPrintable(damaged.err));
    QCOMPARE(cache.entryList({u"office-profile-*"_s}, QDir::Dirs), templates);
    QVERIFY(written() > first);

    environment.remove(u"DAMAGED"_s);
    const Run later = Convert(arguments, environment);
    QCOMPARE(later.exitCode, 0);
    QVERIFY2(later.err.contains(u"starting, from the kept profile template"_s), qPrintable(later.err));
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
