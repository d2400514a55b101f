/*
 * Tests the window's look: which paths count as existing files, loading the shipped cursor file,
 * which pointer shows as the mouse moves over each control, the hourglass and I-beam rules, and
 * skinning. Each window test builds a Form1 over a ScriptedDesktop and a QuietEngine, sets a
 * temporary program folder before calling Form_Load, and so controls which cursor file and skin
 * the form finds. Mouse moves go through the window system, and the tests check both
 * form.mousePointer() and the cursor shape on the widget under the mouse. RecordingSkin stands in
 * for the skin engine so the order of ApplySkin's calls can be checked.
 */
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "shell/cursorfile.h"
#include "shell/fileexists.h"
#include "shell/form1.h"
#include "shell/skin.h"
#include "filelist/filelistview.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lindquell;

namespace {

QString ShippedCursor()
{
    // The cursor file is expected beside the test executable; tests either copy it into a
    // temporary program folder or read its raw bytes.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/HAND-M.CUR");
}

QColor ButtonFace()
{
    // The active palette's button colour; skinRecolours requires it to differ from white so the
    // skinned and unskinned outcomes can be told apart.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Succeeds only if the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The colour a control shows behind it: its own fill, or the nearest filled container's.
QColor SeenBackground(const QWidget *w)
{
    // Climbs the parents until one fills its own background; if none does, the top-level widget's
    // colour is used even though it does not fill.
    while (w->parentWidget() && !w->autoFillBackground())
        w = w->parentWidget();
    return w->palette().color(w->backgroundRole());
}

// Records the skin engine's calls in order.
class RecordingSkin : public SkinEngine
{
public:
    QStringList calls;
    // Returned by applyOptions; with 6 here the test expects ApplySkin to write back 7.
    int options = 6;

    void loadSkin(const QString &path, const QString &iniName) override { calls << QStringLiteral("load %1 [%2]").arg(path, iniName); }
    int applyOptions() const override
    {
        // applyOptions is const, so recording the read needs the const_cast; the read is part of
        // the call order the test checks.
        const_cast<RecordingSkin *>(this)->calls << QStringLiteral("read options");
        return options;
    }
    void setApplyOptions(int flags) override { calls << QStringLiteral("options %1").arg(flags); }
    void setSwitch(int member, bool on) override { calls << QStringLiteral("switch %1 %2").arg(member).arg(on); }
    void applyWindow(QWidget *window) override { calls << QStringLiteral("apply ") + window->objectName(); }
};

// Moves the mouse over `w` for real: through the window system to whatever lies there.
void MoveOver(QWidget *w, QPoint pos = {})
{
    // A null point means the centre, so an explicit QPoint(0, 0) also lands on the centre rather
    // than the corner.
    QTest::mouseMove(w, pos.isNull() ? w->rect().center() : pos);
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileExists_data();
    void fileExists();
    void shippedCursorIsAHandWithItsHotspot();
    void unreadableCursorFilesGiveNothing_data();
    void unreadableCursorFilesGiveNothing();
    void pointerFollowsTheMouse_data();
    void pointerFollowsTheMouse();
    void hourglassSurvivesEveryMouseMove();
    void textBoxShowsTheIBeam_data();
    void textBoxShowsTheIBeam();
    void skinRecolours_data();
    void skinRecolours();
    void skinEngineGetsTheFiveCallsInOrder();
};

void TestLook::fileExists_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("exists");
    // FileExists should be true only for regular files, hidden ones included; folders, trailing
    // separators, paths through a file, an embedded NUL and an empty string all give false.
    QTest::newRow("file") << QStringLiteral("a.txt") << true;
    QTest::newRow("hidden file") << QStringLiteral(".h") << true;
    QTest::newRow("missing") << QStringLiteral("nope.txt") << false;
    QTest::newRow("folder") << QStringLiteral("sub") << false;
    QTest::newRow("folder path") << QStringLiteral("sub/") << false;
    QTest::newRow("file with a separator after it") << QStringLiteral("a.txt/") << false;
    QTest::newRow("through a file") << QStringLiteral("a.txt/b") << false;
    QTest::newRow("NUL in the name") << QStringLiteral("a.txt") + QChar(u'\0') + QStringLiteral("x") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestLook::fileExists()
{
    QFETCH(QString, relative);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("a.txt")), "x"));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral(".h")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The empty row passes a null string rather than the directory plus a slash, so it tests an
    // empty argument, not the directory itself.
    QCOMPARE(FileExists(relative.isEmpty() ? QString() : dir.path() + u'/' + relative), exists);
}

void TestLook::shippedCursorIsAHandWithItsHotspot()
{
    const std::optional<QCursor> hand = LoadCursorFile(ShippedCursor());
    QVERIFY(hand.has_value());
    // The hand loads as a bitmap cursor of 32 by 32 pixels, with its hotspot at (10, 1) as read
    // from the file.
    QCOMPARE(hand->shape(), Qt::BitmapCursor);
    QCOMPARE(hand->pixmap().size(), QSize(32, 32));
    QCOMPARE(hand->hotSpot(), QPoint(10, 1));
    // The fingertip under the hotspot is drawn, the corner is clear.
    const QImage image = hand->pixmap().toImage();
    QCOMPARE(qAlpha(image.pixel(10, 1)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestLook::unreadableCursorFilesGiveNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // Long enough that the loader cannot reject it on length alone.
    QTest::newRow("text") << QByteArray("not a cursor at all, but long enough");
    QFile shipped(ShippedCursor());
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray cursor = shipped.readAll();
    QByteArray icon = cursor;
    icon[2] = 1; // the same picture as an icon, which has no hotspot
    QTest::newRow("icon") << icon;
    // Keeps only the start of the real file, so the data ends well before the picture it
    // describes.
    QTest::newRow("cut short") << cursor.left(40);
}

void TestLook::unreadableCursorFilesGiveNothing()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HAND-M.CUR"));
    QVERIFY(WriteFile(path, content));
    // Every row is written under the expected file name, so only the content decides, and none may
    // yield a cursor.
    QVERIFY(!LoadCursorFile(path).has_value());
}

void TestLook::pointerFollowsTheMouse_data()
{
    QTest::addColumn<bool>("withCursorFile");
    QTest::newRow("with HAND-M.CUR") << true;
    QTest::newRow("without it") << false;
}

void TestLook::pointerFollowsTheMouse()
{
    QFETCH(bool, withCursorFile);
    QTemporaryDir program;
    if (withCursorFile)
        QVERIFY(QFile::copy(ShippedCursor(), program.filePath(QStringLiteral("HAND-M.CUR"))));
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Without the cursor file, the button shows the arrow shape even though mousePointer still
    // reports 99.
    const Qt::CursorShape hand = withCursorFile ? Qt::BitmapCursor : Qt::ArrowCursor;

    MoveOver(form.ListView1->viewport());
    QCOMPARE(form.mousePointer(), 0);
    QCOMPARE(form.ListView1->viewport()->cursor().shape(), Qt::ArrowCursor);

    for (QPushButton *button : {form.PushButton1, form.PushButton2, form.PushButton3, form.PushButton4,
                                form.PushButton5, form.PushButton6}) {
        // Returning to the list first resets the pointer to 0, so each button proves on its own
        // that it sets 99.
        MoveOver(form.ListView1->viewport());
        QCOMPARE(form.mousePointer(), 0);
        MoveOver(button);
        QCOMPARE(form.mousePointer(), 99);
        QCOMPARE(button->cursor().shape(), hand);
    }

    // Option buttons, text box and progress bar have no handler: the hand stays.
    MoveOver(form.Option2);
    MoveOver(form.Text1);
    MoveOver(form.ProgressBar1);
    // The loop ended on PushButton6 at 99, and none of these three controls may change it.
    QCOMPARE(form.mousePointer(), 99);

    // The bare surface of a frame, of the window, and the list's header put the arrow back.
    const QList<std::pair<QWidget *, QPoint>> arrows = {
        {form.Frame1, QPoint(form.Frame1->width() - 6, form.Frame1->height() - 6)},
        {form.Frame2, QPoint(form.Frame2->width() / 2, 6)},
        {&form, QPoint(3, 3)},
        {form.ListView1, QPoint(20, 8)}}; // the column header
    // Each target is reached from PushButton6, so the pointer starts at 99 and only this move can
    // bring it to 0. The points aim at bare surface: near Frame1's lower-right corner, 6 pixels
    // below Frame2's top edge, the window's corner, and the list's header.
    for (const auto &[widget, pos] : arrows) {
        MoveOver(form.PushButton6);
        QCOMPARE(form.mousePointer(), 99);
        MoveOver(widget, pos);
        // QVERIFY2 puts the widget's object name in the failure message.
        QVERIFY2(form.mousePointer() == 0, qPrintable(widget->objectName()));
        QCOMPARE(widget->cursor().shape(), Qt::ArrowCursor);
    }
}

void TestLook::hourglassSurvivesEveryMouseMove()
{
    QTemporaryDir program;
    QVERIFY(QFile::copy(ShippedCursor(), program.filePath(QStringLiteral("HAND-M.CUR"))));
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // While the pointer is 11, no mouse move may replace it, and every widget, the text box
    // included, shows the wait cursor.
    form.setMousePointer(11);
    for (QWidget *w : {static_cast<QWidget *>(form.PushButton1), form.ListView1->viewport(), static_cast<QWidget *>(form.Frame1),
                       static_cast<QWidget *>(form.PushButton3), static_cast<QWidget *>(&form), static_cast<QWidget *>(form.Text1)}) {
        // The window is hit at (3, 3) so the point lies on bare window rather than on a child at
        // its centre.
        MoveOver(w, w == &form ? QPoint(3, 3) : QPoint());
        QCOMPARE(form.mousePointer(), 11);
        QCOMPARE(w->cursor().shape(), Qt::WaitCursor);
    }
    // Once the pointer is 0 again, mouse moves take over, so the next button gives 99 and the hand
    // cursor.
    form.setMousePointer(0); // the operation ends
    MoveOver(form.PushButton2);
    QCOMPARE(form.mousePointer(), 99);
    QCOMPARE(form.PushButton2->cursor().shape(), Qt::BitmapCursor);
}

void TestLook::textBoxShowsTheIBeam_data()
{
    QTest::addColumn<QString>("before"); // what happened last: a mouse move over a control, or a pointer setting
    QTest::addColumn<Qt::CursorShape>("shape");
    QTest::newRow("at start") << QString() << Qt::IBeamCursor;
    QTest::newRow("after the list") << QStringLiteral("ListView1") << Qt::IBeamCursor;
    QTest::newRow("after a frame") << QStringLiteral("Frame1") << Qt::IBeamCursor;
    QTest::newRow("after the window") << QStringLiteral("Form1") << Qt::IBeamCursor;
    QTest::newRow("after a button") << QStringLiteral("PushButton3") << Qt::IBeamCursor;
    // "11" leaves the hourglass on; "11 0" sets it and then clears it.
    QTest::newRow("under the hourglass") << QStringLiteral("11") << Qt::WaitCursor;
    QTest::newRow("after the hourglass") << QStringLiteral("11 0") << Qt::IBeamCursor;
}

void TestLook::textBoxShowsTheIBeam()
{
    QFETCH(QString, before);
    QFETCH(Qt::CursorShape, shape);
    QTemporaryDir program;
    QVERIFY(QFile::copy(ShippedCursor(), program.filePath(QStringLiteral("HAND-M.CUR"))));
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // A control name moves the mouse over that control; any other value is split on spaces and
    // each number is set as the pointer in turn, so an empty value sets nothing.
    if (before == u"Form1")
        MoveOver(&form, QPoint(3, 3));
    else if (before == u"Frame1")
        MoveOver(form.Frame1, QPoint(form.Frame1->width() - 6, form.Frame1->height() - 6));
    else if (before == u"ListView1")
        MoveOver(form.ListView1->viewport());
    else if (before == u"PushButton3")
        MoveOver(form.PushButton3);
    else
        for (const QString &value : before.split(u' ', Qt::SkipEmptyParts))
            form.setMousePointer(value.toInt());
    MoveOver(form.Text1);
    // The text box shows the I-beam whatever came before, unless the hourglass is still on.
    QCOMPARE(form.Text1->cursor().shape(), shape);
}

void TestLook::skinRecolours_data()
{
    QTest::addColumn<QString>("skin"); // "file", "folder" or "none"
    QTest::newRow("no skin") << QStringLiteral("none");
    QTest::newRow("skin file") << QStringLiteral("file");
    QTest::newRow("folder named o.cjs") << QStringLiteral("folder");
}

void TestLook::skinRecolours()
{
    QFETCH(QString, skin);
    QTemporaryDir program;
    // The x folder always exists; in the folder case o.cjs is a directory, which must count as no
    // skin.
    QVERIFY(QDir(program.path()).mkpath(skin == u"folder" ? QStringLiteral("x/o.cjs") : QStringLiteral("x")));
    const QByteArray sheet = "QPushButton { color: #123456; }";
    if (skin == u"file")
        QVERIFY(WriteFile(program.filePath(QStringLiteral("x/o.cjs")), sheet));

    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    // Both base colours are taken before Form_Load so the check proves that skinning leaves them
    // unchanged.
    const QColor listBase = form.ListView1->viewport()->palette().color(QPalette::Base);
    const QColor textBase = form.Text1->palette().color(QPalette::Base);
    form.Form_Load();

    // With no usable skin file the window, frames and option buttons show white; with one they
    // show the button face.
    const QColor expected = skin == u"file" ? ButtonFace() : QColor(Qt::white);
    QVERIFY(ButtonFace() != QColor(Qt::white));
    for (QWidget *w : {static_cast<QWidget *>(&form), static_cast<QWidget *>(form.Frame1), static_cast<QWidget *>(form.Frame2),
                       static_cast<QWidget *>(form.Option1), static_cast<QWidget *>(form.Option2)})
        QVERIFY2(SeenBackground(w) == expected, qPrintable(w->objectName()));
    QCOMPARE(form.ListView1->viewport()->palette().color(QPalette::Base), listBase);
    QCOMPARE(form.Text1->palette().color(QPalette::Base), textBase);
    // Buttons keep a white button colour in every case.
    QCOMPARE(form.PushButton1->palette().color(QPalette::Button), QColor(Qt::white));
    // The sheet's text becomes the form's style sheet word for word only when a real skin file
    // exists.
    QCOMPARE(form.styleSheet(), skin == u"file" ? QString::fromUtf8(sheet) : QString());
}

void TestLook::skinEngineGetsTheFiveCallsInOrder()
{
    QTemporaryDir program;
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    RecordingSkin engine;
    // The program folder has no x/o.cjs yet, so ApplySkin must not touch the engine at all.
    ApplySkin(form, program.path(), engine);
    QVERIFY(engine.calls.isEmpty()); // no skin, no calls

    QVERIFY(QDir(program.path()).mkpath(QStringLiteral("x")));
    const QString path = program.filePath(QStringLiteral("x/o.cjs"));
    QVERIFY(WriteFile(path, "QWidget {}"));
    ApplySkin(form, program.path(), engine);
    // Loads the skin with an empty ini name, reads the options, writes 7 back from the 6 read,
    // turns switches 5 and 10 on, then applies the skin to the window named Form1.
    QCOMPARE(engine.calls, QStringList({QStringLiteral("load %1 []").arg(path), QStringLiteral("read options"),
                                        QStringLiteral("options 7"), QStringLiteral("switch 5 1"),
                                        QStringLiteral("switch 10 1"), QStringLiteral("apply Form1")}));

    // Ours keeps what it was told, and an unreadable skin leaves the window alone.
    StyleSheetSkin ours;
    // With 4 stored beforehand, ApplySkin's read and write leaves 5; switches 5 and 10 end up on,
    // while switch 1, never set, stays off.
    ours.setApplyOptions(4);
    ApplySkin(form, program.path(), ours);
    QCOMPARE(ours.applyOptions(), 5);
    QVERIFY(ours.switchIsOn(5) && ours.switchIsOn(10) && !ours.switchIsOn(1));
    QCOMPARE(form.styleSheet(), QStringLiteral("QWidget {}"));
    StyleSheetSkin broken;
    // A missing file leaves the engine unloaded, and applyWindow then keeps the style sheet set by
    // the earlier ApplySkin.
    broken.loadSkin(program.filePath(QStringLiteral("x/missing.cjs")), QString());
    broken.applyWindow(&form);
    QVERIFY(!broken.isLoaded());
    QCOMPARE(form.styleSheet(), QStringLiteral("QWidget {}"));
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
