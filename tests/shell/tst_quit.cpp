#include "convert/threadedautomation.h"
#include "fakeautomation.h"
#include "shell/quitonsignals.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <thread>

using namespace lindquell;

// The application told to quit (here by SIGTERM) while an engine call is under way: the
// engine is interrupted and the call returns at once, instead of the program spinning or
// waiting for the office. Its own executable: once quit, no event loop runs again.
class TestQuit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terminatedDuringACallReturnsAtOnce();
};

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
