#include "convert/threadedautomation.h"
#include "fakeautomation.h"
#include "fakeoffice.h"
#include "shell/quitonsignals.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace lindquell;
using namespace Qt::StringLiterals;

namespace {

// True once the process has a handler of its own for `signal`.
bool Catches(qint64 pid, int signal)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

bool Running(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// The program's own files in `folder`, so that it finds its optional files there.
bool PlaceProgram(const QString &folder)
{
    const QString from = QFileInfo(QStringLiteral(LINDQUELL_BINARY)).absolutePath();
    for (const QString &name : {u"lindquell"_s, u"lindquell-office.so"_s, u"lindquell-office-preload.so"_s}) {
        const QByteArray source = QFile::encodeName(from + u'/' + name);
        const QByteArray target = QFile::encodeName(folder + u'/' + name);
        if (::link(source.constData(), target.constData()) != 0 && !QFile::copy(from + u'/' + name, folder + u'/' + name))
            return false;
    }
    return true;
}

} // namespace

// Signals end the program wherever it is. In the application told to quit (here by
// SIGTERM) while an engine call is under way, the engine is interrupted and the call
// returns at once, instead of the program spinning or waiting for the office. Its own
// executable: once quit, no event loop runs again; that test comes last.
class TestQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalDuringStartUpEndsTheProgram_data();
    void signalDuringStartUpEndsTheProgram();
    void terminatedDuringACallReturnsAtOnce();
};

void TestQuit::signalDuringStartUpEndsTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("splash"); // true: during the splash; false: during the start-up message
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QTest::addRow("%s during the splash", strsignal(signal)) << signal << true;
        QTest::addRow("%s during the start-up message", strsignal(signal)) << signal << false;
    }
}

// The real program, started as a desktop starts it: a signal ends it wherever the
// start-up is, with the status a shell gives a program ended by it, and no office left.
void TestQuit::signalDuringStartUpEndsTheProgram()
{
    QFETCH(int, signal);
    QFETCH(bool, splash);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    QString program = QStringLiteral(LINDQUELL_BINARY);
    const QString offices = dir.filePath(u"offices"_s);
    if (splash) {
        // A copy of the program with a splash picture beside it, and an office that
        // notes its pid and stays until it is ended.
        const QString folder = dir.filePath(u"program"_s);
        QVERIFY(QDir().mkpath(folder + u"/Splash"_s));
        QVERIFY(PlaceProgram(folder));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(folder + u"/Splash/splash.png"_s));
        program = folder + u"/lindquell"_s;
        environment.insert(u"OFFICES"_s, offices);
        environment.insert(u"LINDQUELL_OFFICE_DIR"_s,
                           FakeOffice(dir.filePath(u"office"_s), "echo $$ >> \"$OFFICES\"\nexec sleep 60\n"));
    } else {
        // No office: the start-up says so in a message before the window.
        QVERIFY(QDir().mkpath(dir.filePath(u"none"_s)));
        environment.insert(u"LINDQUELL_OFFICE_DIR"_s, dir.filePath(u"none"_s));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Catches(process.processId(), signal), 20000);
    QThread::msleep(500); // the splash or the message is up by now
    ::kill(pid_t(process.processId()), signal);
    const bool ended = process.waitForFinished(15000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the program ran on");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QFile started(offices);
    if (started.open(QIODevice::ReadOnly)) {
        for (const QByteArray &pid : started.readAll().split('\n')) {
            if (!pid.isEmpty())
                QTRY_VERIFY2(!Running(pid.toLongLong()), pid.constData());
        }
    }
}

void TestQuit::terminatedDuringACallReturnsAtOnce()
{
    QuitOnSignals quitOnSignals;
    auto *fake = new FakeAutomation;
    // A save that takes until the engine is interrupted, as a hung office's would.
    fake->onSave = [fake] {
        while (!fake->interrupted)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw EngineError(Reason::Interrupted, QStringLiteral("not converted: the run was interrupted"));
    };
    ThreadedAutomation engine{std::unique_ptr<WordAutomation>(fake), [fake] { fake->interrupt(); }};
    auto application = engine.CreateObject();
    auto document = application->Documents().Open(QStringLiteral("/in/a.doc"));
    QTimer::singleShot(200, [] { ::kill(::getpid(), SIGTERM); });
    QElapsedTimer timer;
    timer.start();
    SaveAsArguments arguments;
    arguments.fileName = QStringLiteral("/out/a.docx");
    try {
        document->SaveAs(arguments);
        QFAIL("the call outlived the quit");
    } catch (const EngineError &e) {
        QCOMPARE(e.reason(), Reason::Interrupted);
    }
    QVERIFY(fake->interrupted);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Later calls do not wait for a loop that will not run either.
    application->Quit();
}

QTEST_MAIN(TestQuit)
#include "tst_quit.moc"
