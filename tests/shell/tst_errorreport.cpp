/*
 * Checks the error-report helpers against a ScriptedDesktop, which records the messages and calls
 * it receives. ErrorReportText builds a message from a description, a location label and a line
 * number. ReportingPolicy runs numbered statements, turns each thrown exception into one such
 * message, and then goes on with the next statement. Its value() form returns a fallback when the
 * statement throws. IgnoreFailures swallows a throw without showing anything, MaybeShowHomePage
 * opens a link only for one band of the desktop's random draw, and CenteredPosition centres an
 * outer size on a screen rectangle without keeping it on screen.
 */
#include "scripteddesktop.h"
#include "core/errorreport.h"
#include "shell/homepage.h"
#include "shell/layout.h"

#include <QTest>

using namespace lindquell;

// QTest runs each slot that has a _data partner once for every row that partner adds, and the slot
// fetches the row's columns by name.
class TestErrorReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportText_data();
    void reportText();
    void failingStatementsAreReportedInOrderAndTheProcedureGoesOn();
    void valueFallsBackWhenItsStatementFails();
    void ignorePolicyShowsNothing();
    void homePageOpensOnOneDrawInAHundred_data();
    void homePageOpensOnOneDrawInAHundred();
    void centeringHasNoClamping_data();
    void centeringHasNoClamping();
};

void TestErrorReport::reportText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    // The label's trailing space is the only gap before "at line", so no space is inserted between
    // them. CR LF follows the description, and CR CR comes before the closing request.
    QTest::newRow("ordinary") << QStringLiteral("Path not found") << QStringLiteral("in Parvendo11/7/2013.Form1.PushButton3_Click ") << 104
                              << QStringLiteral("Path not found\r\nin Parvendo11/7/2013.Form1.PushButton3_Click at line 104\r\r"
                                                "Please email screenshot of this message to support@lindquell.org");
    // With no description the text still starts with CR LF, so the label sits on the second line.
    QTest::newRow("empty description keeps the line break")
        << QString() << QStringLiteral("in Parvendo11/7/2013.Word.DoItByFile ") << 100
        << QStringLiteral("\r\nin Parvendo11/7/2013.Word.DoItByFile at line 100\r\r"
                          "Please email screenshot of this message to support@lindquell.org");
}

void TestErrorReport::reportText()
{
    QFETCH(QString, description);
    QFETCH(QString, label);
    QFETCH(int, line);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReportText(description, label, line), expected);
}

void TestErrorReport::failingStatementsAreReportedInOrderAndTheProcedureGoesOn()
{
    ScriptedDesktop desktop;
    QStringList ran;
    {
        // The braces end the policy's lifetime before the checks below look at what ran and what
        // was shown.
        ReportingPolicy on(desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton5_Click "));
        // Statement 100 throws, yet 102 still runs, as the recorded list shows.
        on.at(100, [&] { throw RuntimeFailure(QStringLiteral("first")); });
        on.at(102, [&] { ran << QStringLiteral("102"); });
        // The exception's message is given as UTF-8 bytes, and the check below expects é in the
        // shown text, so what() is decoded as UTF-8.
        on.at(104, [&] { throw std::runtime_error("second \xc3\xa9"); });
        on.at(106, [&] { ran << QStringLiteral("106"); });
    }
    QCOMPARE(ran, QStringList({QStringLiteral("102"), QStringLiteral("106")}));
    const auto messages = desktop.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).title, QStringLiteral("Application Error"));
    // The title and style are the same for every report, and the second message is not checked for
    // them separately.
    QCOMPARE(messages.at(0).style, 48);
    QVERIFY(messages.at(0).text.startsWith(QStringLiteral("first\r\nin Parvendo11/7/2013.Form1.PushButton5_Click at line 100\r\r")));
    QVERIFY(messages.at(1).text.startsWith(QStringLiteral("second \u00e9\r\n")));
    QVERIFY(messages.at(1).text.contains(QStringLiteral("at line 104\r\r")));
}

void TestErrorReport::valueFallsBackWhenItsStatementFails()
{
    ScriptedDesktop desktop;
    ReportingPolicy on(desktop, QStringLiteral("label "));
    // A statement that succeeds hands back its own result, 3, and ignores the fallback.
    QCOMPARE(on.value(110, 7, [] { return 3; }), 3);
    // Only this throwing call produces a message, and it yields the fallback 7, which the single
    // message counted below confirms.
    QCOMPARE(on.value(112, 7, []() -> int { throw RuntimeFailure(QStringLiteral("x")); }), 7);
    QCOMPARE(desktop.messages().size(), 1);
}

void TestErrorReport::ignorePolicyShowsNothing()
{
    ScriptedDesktop desktop;
    bool after = false;
    // The desktop is not passed to IgnoreFailures, so the empty call list and the flag set after
    // the call show that the throw was swallowed without a message.
    IgnoreFailures([] { throw std::out_of_range("no item"); });
    after = true;
    QVERIFY(after);
    QVERIFY(desktop.calls.isEmpty());
}

void TestErrorReport::homePageOpensOnOneDrawInAHundred_data()
{
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("opens");
    // Read the draw as n = floor(draw × 100) + 1. Only n = 7, a draw in [0.06, 0.07), opens the
    // page. For example, 0.0599 × 100 = 5.99 gives n = 6, so nothing opens.
    QTest::newRow("n=1") << 0.0 << false;
    QTest::newRow("n=6") << 0.0599 << false;
    QTest::newRow("n=7 lower edge") << 0.06 << true;
    QTest::newRow("n=7 upper edge") << 0.0699 << true;
    QTest::newRow("n=8") << 0.07 << false;
    QTest::newRow("n=100") << 0.9999 << false;
}

void TestErrorReport::homePageOpensOnOneDrawInAHundred()
{
    QFETCH(double, draw);
    QFETCH(bool, opens);
    ScriptedDesktop desktop;
    desktop.nextRandom = draw;
    MaybeShowHomePage(desktop);
    QCOMPARE(desktop.openedUrls.size(), opens ? 1 : 0);
    if (opens) {
        // When the page opens, the link uses https and no message box accompanies it.
        QCOMPARE(desktop.openedUrls.first().scheme(), QStringLiteral("https"));
        QVERIFY(desktop.messages().isEmpty());
    }
}

void TestErrorReport::centeringHasNoClamping_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("expected");
    // The position is the screen origin plus half the spare room: (1920 − 540) / 2 = 690 and (1080
    // − 420) / 2 = 330.
    QTest::newRow("fits") << QRect(0, 0, 1920, 1080) << QSize(540, 420) << QPoint(690, 330);
    // The screen origin is added: 100 + (1000 − 500) / 2 = 350 and 50 + (800 − 400) / 2 = 250.
    QTest::newRow("second screen origin") << QRect(100, 50, 1000, 800) << QSize(500, 400) << QPoint(350, 250);
    // Negative spare room is kept: (400 − 540) / 2 = −70 and (300 − 420) / 2 = −60, so the
    // top-left corner lies off screen.
    QTest::newRow("larger than screen") << QRect(0, 0, 400, 300) << QSize(540, 420) << QPoint(-70, -60);
}

void TestErrorReport::centeringHasNoClamping()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, outer);
    QFETCH(QPoint, expected);
    QCOMPARE(CenteredPosition(screen, outer), expected);
}

QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
