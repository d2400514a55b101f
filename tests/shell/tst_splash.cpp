/*
 * Tests the start-up splash: which stored ShowAgain values make it due, its layout in twips and in
 * pixels, the four-second wait it holds the start in, the cases where no splash and no wait
 * happen, the setting written at each click of its box, and its place before the main window. Time
 * comes from the scripted desktop's clock. DuringTheWait plays steps while the splash waits,
 * moving that clock to end the wait. Each test starts from a cleared settings store.
 */
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "shell/form1.h"
#include "core/settings.h"
#include "shell/splash.h"
#include "shell/splashlayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

using namespace lindquell;

namespace {

// Default for the ShowAgain lookup, so a test can tell a key never written from any stored value,
// including an empty one.
const QString Absent = QStringLiteral("<absent>");

QString ShowAgain()
{
    return GetSetting(QStringLiteral("ShowAgain"), Absent);
}

bool WritePicture(const QString &path, QSize size, QColor colour = QColor(200, 30, 30))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "PNG");
}

// Scans all top-level widgets, because the splash is created inside Form_Load and the test holds
// no pointer to it.
Splash *VisibleSplash()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *splash = qobject_cast<Splash *>(w); splash && splash->isVisible())
            return splash;
    return nullptr;
}

// Plays the steps during a splash's wait, each once the wait has looked at the clock
// since the step before (showing the window may already run timers, before the wait).
class DuringTheWait
{
public:
    // The timer fires every 5 ms but plays a step only once clockReads has grown past the count
    // seen at the step before. With m_reads starting at 0, the first step waits for the wait's
    // first look at the clock, not just for the window to show.
    DuringTheWait(ScriptedDesktop &desktop, QList<std::function<void()>> steps)
        : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, &desktop] {
            // Steps are played in list order, each once; after the last one the timer keeps firing
            // and does nothing.
            if (m_next >= m_steps.size() || desktop.clockReads <= m_reads)
                return;
            m_reads = desktop.clockReads;
            m_steps.at(m_next++)();
        });
        m_timer.start();
    }
    // True only if every step ran, so a wait that ended before a step proves the test wrong.
    bool done() const { return m_next == m_steps.size(); }

private:
    QList<std::function<void()>> m_steps;
    QTimer m_timer;
    qsizetype m_next = 0;
    int m_reads = 0;
};

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void layoutInTwips();
    void splashDue_data();
    void splashDue();
    void windowFollowsThePictureForFourSeconds_data();
    void windowFollowsThePictureForFourSeconds();
    void noSplashAndNoWait_data();
    void noSplashAndNoWait();
    void tickingStoresAtEachClick();
    void theFirstListedFileIsShownEveryTime();
    void splashComesBeforeTheMainWindow();
};

// Empties the user-scope INI store before every test, so a ShowAgain written by one test (as
// tickingStoresAtEachClick does) does not hide the splash in the next.
void TestSplash::init()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"));
    store.clear();
    store.sync();
}

void TestSplash::layoutInTwips()
{
    // A 6000 x 4000 twip picture gives a window 300 twips taller: 4300. The box ends at 3905 + 375
    // = 4280, 20 twips above the bottom. The frame lines are 10000 twips long, and the right and
    // bottom lines sit 10 twips in, at 5990 and 4290.
    const SplashLayout layout = SplashLayout::forPicture(QSize(6000, 4000));
    QCOMPARE(layout.window, QSize(6000, 4300));
    QCOMPARE(layout.picture, QRect(0, 0, 6000, 4300));
    QCOMPARE(layout.checkBox, QRect(120, 3905, 4215, 375)); // 20 twips above the bottom edge
    QCOMPARE(layout.lines.at(0), QLine(0, 0, 0, 10000));
    QCOMPARE(layout.lines.at(1), QLine(0, 0, 10000, 0));
    QCOMPARE(layout.lines.at(2), QLine(5990, 0, 5990, 10000));
    QCOMPARE(layout.lines.at(3), QLine(0, 4290, 10000, 4290));
}

void TestSplash::splashDue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("due");
    // Only a value that reads as a nonzero number hides the splash; blanks around it are ignored,
    // and text, an empty value or "0.0" leave it due.
    QTest::newRow("0") << QStringLiteral("0") << true;
    QTest::newRow("1") << QStringLiteral("1") << false;
    QTest::newRow("1 with blanks") << QStringLiteral(" 1 ") << false;
    QTest::newRow("other number") << QStringLiteral("2") << false;
    QTest::newRow("0.0") << QStringLiteral("0.0") << true;
    QTest::newRow("not a number") << QStringLiteral("yes") << true;
    QTest::newRow("empty") << QString() << true;
}

void TestSplash::splashDue()
{
    QFETCH(QString, stored);
    QFETCH(bool, due);
    QCOMPARE(SplashDue(stored), due);
}

void TestSplash::windowFollowsThePictureForFourSeconds_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QRect>>("lines");
    QTest::addColumn<QRect>("checkBox");
    // At 15 twips a pixel, the 300 twip strip is 20 px, so 400 x 300 gives a 320 px tall window.
    // The box is 8, 294, 281 x 25: 120, 3905, 4215 and 375 twips scaled down.
    QTest::newRow("400 x 300") << QSize(400, 300)
                               << QList<QRect>({{0, 0, 1, 320}, {0, 0, 400, 1}, {399, 0, 1, 320}, {0, 319, 400, 1}})
                               << QRect(8, 294, 281, 25);
    // Lines are 10000 twips long and stop short on a wide picture; the box is cut off on
    // a narrow one.
    QTest::newRow("700 x 40") << QSize(700, 40)
                              << QList<QRect>({{0, 0, 1, 60}, {0, 0, 667, 1}, {699, 0, 1, 60}, {0, 59, 667, 1}})
                              << QRect(8, 34, 281, 25);
    // The 281 px box is wider than this 100 px window, so the box pixel check below is skipped for
    // this row.
    QTest::newRow("100 x 100") << QSize(100, 100)
                               << QList<QRect>({{0, 0, 1, 120}, {0, 0, 100, 1}, {99, 0, 1, 120}, {0, 119, 100, 1}})
                               << QRect(8, 94, 281, 25);
}

void TestSplash::windowFollowsThePictureForFourSeconds()
{
    QFETCH(QSize, picture);
    QFETCH(QList<QRect>, lines);
    QFETCH(QRect, checkBox);
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("Splash")));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/picture.png")), picture));

    ScriptedDesktop desktop;
    Splash splash(desktop, program.path());
    QImage shot;
    bool visible = false;
    bool stillWaitingAt399 = false;
    // The first step records what was on screen and sets the clock to 3.99. The second checks the
    // splash is still up at 3.99 and then sets 4.0, which ends the wait.
    DuringTheWait wait(desktop, {[&] {
                                     visible = splash.isVisible();
                                     shot = splash.grab().toImage();
                                     desktop.clock = 3.99;
                                 },
                                 [&] {
                                     stillWaitingAt399 = splash.isVisible();
                                     desktop.clock = 4.0;
                                 }});
    splash.SplashShow();
    QVERIFY(wait.done());
    QVERIFY(visible);
    QVERIFY(stillWaitingAt399);
    QVERIFY(!splash.isVisible());

    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(splash.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen); // no taskbar button
    QCOMPARE(splash.windowTitle(), QStringLiteral("Lindquell"));
    QCOMPARE(splash.size(), picture + QSize(0, 20));
    QCOMPARE(splash.Image1->geometry(), QRect(QPoint(0, 0), picture + QSize(0, 20)));
    QCOMPARE(splash.Check1->geometry(), checkBox);
    QCOMPARE(splash.Check1->text(), QStringLiteral("Hide this at next startup"));
    QVERIFY(!splash.Check1->isChecked());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(splash.Line.at(i)->geometry(), lines.at(i));

    // What was on the screen: the picture at the top left, white below it, a dark frame.
    QCOMPARE(shot.size(), splash.size());
    const QRgb line = splash.palette().color(QPalette::WindowText).rgb();
    // The middle of the picture keeps its own colour. The frame lines are drawn over its edges:
    // column picture.width() - 1, column 0, row 0, and the window's last row, picture.height() +
    // 19.
    QCOMPARE(shot.pixel(picture.width() / 2, picture.height() / 2), QColor(200, 30, 30).rgb());
    QCOMPARE(shot.pixel(picture.width() - 1, picture.height() / 2), line);
    QCOMPARE(shot.pixel(0, picture.height() / 2), line);
    QCOMPARE(shot.pixel(picture.width() / 2, 0), line);
    QCOMPARE(shot.pixel(picture.width() / 2, picture.height() + 19), line);
    // Three px in from the left, in the strip below the picture, lies left of the box, which
    // starts at x = 8.
    QCOMPARE(shot.pixel(3, picture.height() + 10), QColor(Qt::white).rgb()); // left of the box
    if (checkBox.right() < shot.width()) // the box is white too
        QCOMPARE(shot.pixel(checkBox.right() - 3, checkBox.center().y()), QColor(Qt::white).rgb());
}

void TestSplash::noSplashAndNoWait_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("no Splash folder") << QStringLiteral("none");
    QTest::newRow("empty folder") << QStringLiteral("empty");
    QTest::newRow("only a hidden picture") << QStringLiteral("hidden");
    QTest::newRow("only a subfolder") << QStringLiteral("subfolder");
    QTest::newRow("only a named pipe") << QStringLiteral("fifo");
    QTest::newRow("not a picture") << QStringLiteral("junk");
    QTest::newRow("ShowAgain is 1") << QStringLiteral("showagain");
}

void TestSplash::noSplashAndNoWait()
{
    QFETCH(QString, setup);
    QTemporaryDir program;
    const QDir root(program.path());
    if (setup != u"none")
        QVERIFY(root.mkdir(QStringLiteral("Splash")));
    if (setup == u"hidden")
        QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/.picture.png")), QSize(50, 50)));
    if (setup == u"subfolder")
        QVERIFY(root.mkpath(QStringLiteral("Splash/pictures.png")));
    if (setup == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(program.filePath(QStringLiteral("Splash/pipe.png"))).constData(), 0600), 0);
    if (setup == u"junk") {
        QFile junk(program.filePath(QStringLiteral("Splash/picture.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is no picture");
    }
    if (setup == u"showagain") {
        QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/picture.png")), QSize(50, 50)));
        SaveSetting(QStringLiteral("ShowAgain"), QStringLiteral("1"));
    }

    ScriptedDesktop desktop;
    // Each read moves the clock a second, so any wait would read it. A read count of 0 proves
    // SplashShow returned without waiting at all.
    desktop.clockStep = 1; // a wait would move the clock
    Splash splash(desktop, program.path());
    splash.SplashShow();
    QVERIFY(!splash.isVisible());
    QCOMPARE(desktop.clockReads, 0);
    // Showing nothing writes nothing: the setting stays absent, except for the "1" this test
    // stored itself.
    QCOMPARE(ShowAgain(), setup == u"showagain" ? QStringLiteral("1") : Absent);
}

void TestSplash::tickingStoresAtEachClick()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("Splash")));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/picture.png")), QSize(400, 300)));

    // Tick and clear again: "0" is stored and the next start shows the splash.
    QStringList stored;
    {
        ScriptedDesktop desktop;
        Splash splash(desktop, program.path());
        // Two clicks in one step: the first stores "1", the second "0", each at its click and not
        // at the close.
        DuringTheWait wait(desktop, {[&] {
            QTest::mouseClick(splash.Check1, Qt::LeftButton);
            stored << ShowAgain();
            QTest::mouseClick(splash.Check1, Qt::LeftButton);
            stored << ShowAgain();
            desktop.clock = 4;
        }});
        splash.SplashShow();
    }
    QCOMPARE(stored, QStringList({QStringLiteral("1"), QStringLiteral("0")}));

    // Tick once: stored as "1", and the next start has no splash.
    {
        ScriptedDesktop desktop;
        Splash splash(desktop, program.path());
        bool shown = false;
        DuringTheWait wait(desktop, {[&] {
            shown = splash.isVisible();
            // The space key ticks the box too. The next start then reads the clock zero times, so
            // no splash shows.
            QTest::keyClick(splash.Check1, Qt::Key_Space);
            desktop.clock = 4;
        }});
        splash.SplashShow();
        QVERIFY(shown);
    }
    QCOMPARE(ShowAgain(), QStringLiteral("1"));
    ScriptedDesktop desktop;
    desktop.clockStep = 1;
    Splash next(desktop, program.path());
    next.SplashShow();
    QCOMPARE(desktop.clockReads, 0);
}

void TestSplash::theFirstListedFileIsShownEveryTime()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("Splash")));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/.hidden.png")), QSize(90, 90)));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/a.png")), QSize(120, 60)));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/b.png")), QSize(60, 120)));
    // The hidden file is never chosen. Which of a.png and b.png comes first is left to
    // FirstSplashFile, and the expected size follows it: the picture plus 20 px in height.
    const QString first = FirstSplashFile(program.filePath(QStringLiteral("Splash")));
    QVERIFY(first == u"a.png" || first == u"b.png");
    const QSize expected = first == u"a.png" ? QSize(120, 80) : QSize(60, 140);
    for (int start = 0; start < 2; ++start) {
        ScriptedDesktop desktop;
        // With a half second per read the wait runs out on its own, so no steps are needed. Both
        // starts must show the same file.
        desktop.clockStep = 0.5;
        Splash splash(desktop, program.path());
        splash.SplashShow();
        QCOMPARE(splash.size(), expected);
    }
}

void TestSplash::splashComesBeforeTheMainWindow()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("Splash")));
    QVERIFY(WritePicture(program.filePath(QStringLiteral("Splash/picture.png")), QSize(300, 200)));
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    bool splashAlone = false;
    DuringTheWait wait(desktop, {[&] {
        // Checked during the splash's wait: the splash is up, while the form is neither shown nor
        // titled yet.
        splashAlone = VisibleSplash() != nullptr && !form.isVisible() && form.windowTitle().isEmpty();
        desktop.clock = 4;
    }});
    form.Form_Load();
    QVERIFY(splashAlone);
    QVERIFY(!VisibleSplash());
    QCOMPARE(form.windowTitle(), QStringLiteral("Lindquell"));
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
