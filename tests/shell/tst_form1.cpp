/*
 * Tests the Form1 main window. Most tests use a ScriptedDesktop, which records dialog and message
 * calls and answers them from queued replies. Two tests use QtDesktop, which opens a real
 * QFileDialog that a zero-delay timer drives once the modal loop is running. The tests cover the
 * design geometry in twips, window flags, palette, fonts and tab order, and the single tab stop of
 * the option pair. They also cover removing list items by Delete or double-click, Clear List,
 * Enter on buttons, list tooltips, and how a dialog answer becomes list items. Form_Load must run
 * before the list has its one header column.
 */
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "core/errorreport.h"
#include "shell/form1.h"
#include "shell/qtdesktop.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "temptree.h"

using namespace lindquell;

namespace {

// Converts design units at 15 twips per pixel, rounding each value separately. For example,
// Twips(120, 120, 7800, 1575) gives QRect(8, 8, 520, 105).
QRect Twips(int left, int top, int width, int height)
{
    const auto px = [](int t) { return qRound(t / 15.0); };
    return {px(left), px(top), px(width), px(height)};
}

class FailingOpenDesktop : public ScriptedDesktop
{
public:
    // The base records the open call first, so the request is visible in calls even though the
    // dialog then fails.
    QString showOpen(const OpenDialogSettings &settings) override
    {
        ScriptedDesktop::showOpen(settings);
        throw RuntimeFailure(QStringLiteral("Dialog failed"));
    }
};

// The list model is indexed from 1 to count, and the items are collected in list order.
QStringList Items(const Form1 &form)
{
    QStringList items;
    for (int i = 1; i <= form.files().count(); ++i)
        items << form.files().item(i);
    return items;
}

// The dialog's view of its folder: the list or the details, whichever is shown.
QAbstractItemView *ShownView(QFileDialog *dialog)
{
    // The details view wins only when it exists and is visible; otherwise the list view is
    // returned, and findChild yields null if that is absent too.
    auto *details = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
    return details && details->isVisible() ? details : dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
}

// The names the dialog shows in the folder it is in.
QStringList ShownNames(QFileDialog *dialog)
{
    QAbstractItemView *view = ShownView(dialog);
    QStringList names;
    // Testing view on every pass lets a missing view give an empty list; only column 0 of the rows
    // under the view's root index is read.
    for (int row = 0; view && row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

// Uses the open-file dialog as a person would, one step at a time; "@" stands for the
// folder the test works in. Steps: "type TEXT" (then Enter), "write TEXT" (no Enter),
// "click NAME,NAME" (with Ctrl held, then Open), "open", "shows FOLDER", "lists NAME,NAME",
// "hides NAME", "filters TEXT" (the file type box shows TEXT), "cancel".
void UseOpenDialog(QFileDialog *dialog, const QString &root, const QStringList &steps)
{
    // These object names are those of the widget-based file dialog, and the QVERIFY below fails
    // the test if any is missing.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QAbstractItemView *view = ShownView(dialog);
    // On failure QVERIFY returns from this function, so the remaining steps are skipped and the
    // caller rejects the still-open dialog.
    QVERIFY(edit && view && buttons);
    auto *model = qobject_cast<QFileSystemModel *>(view->model());
    QVERIFY(model);
    // Typing goes to the name box only in the active window, as on a desktop.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Every run starts in the folder "one" under the test's folder, which is what the data rows
    // assume.
    dialog->setDirectory(root + QStringLiteral("one"));
    for (const QString &step : steps) {
        // Only the first space splits the step. "click say "hi".doc,a.doc" gives the verb "click"
        // and keeps the spaces inside the argument.
        const QString verb = step.section(u' ', 0, 0);
        QString argument = step.section(u' ', 1);
        // The root ends with '/', so "@two" becomes root + "two" with no separator added.
        argument.replace(u'@', root);
        // A step that arrives after the dialog has already closed fails here, and the step is
        // named in the message.
        QVERIFY2(dialog->isVisible(), qPrintable(QStringLiteral("closed before: ") + step));
        if (verb == u"type" || verb == u"write") {
            edit->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(edit->hasFocus());
            // Clearing first makes each type or write replace the name box rather than append to
            // it.
            edit->clear();
            QTest::keyClicks(edit, argument);
            if (verb == u"type")
                QTest::keyClick(edit, Qt::Key_Return);
        } else if (verb == u"open") {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        } else if (verb == u"click") {
            view->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(view->hasFocus());
            for (const QString &name : argument.split(u',')) {
                // Names are resolved against the dialog's current folder, so clicks after a folder
                // change refer to the new folder.
                const QString path = dialog->directory().absoluteFilePath(name);
                // The file system model fills in asynchronously, and the rectangle stays empty
                // until the entry is loaded and laid out.
                QTRY_VERIFY(!view->visualRect(model->index(path)).isEmpty());
                // Ctrl-click adds each name to the selection without dropping the earlier ones, so
                // the click order is the order the dialog reports.
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                  view->visualRect(model->index(path)).center());
            }
            // Open is pressed once after all the clicks. When a single folder is selected, this
            // enters the folder instead of closing the dialog.
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        } else if (verb == u"shows") {
            // The argument is relative to the root: "shows one/sub" compares with root +
            // "one/sub", and the check is retried until the folder change lands.
            QTRY_COMPARE(dialog->directory().absolutePath(), root + argument);
        } else if (verb == u"lists") {
            for (const QString &name : argument.split(u','))
                QTRY_VERIFY2(ShownNames(dialog).contains(name), qPrintable(name));
        } else if (verb == u"filters") {
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            // Unlike the listing checks, this is not retried, so the filter text must already be
            // in place when the step runs.
            QCOMPARE(types->currentText(), argument);
        } else if (verb == u"hides") {
            QTRY_VERIFY2(!ShownNames(dialog).contains(argument), qPrintable(argument));
        } else if (verb == u"cancel") {
            // Rejecting closes the dialog with no result, which the form reads as adding nothing.
            dialog->reject();
        }
    }
}

} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsFollowTheDesign_data();
    void controlsFollowTheDesign();
    void windowIsFixedWhiteWithMinimizeAndClose();
    void fontsAndTabOrder();
    void tabIntoTheOptionsLandsOnTheCheckedOne_data();
    void tabIntoTheOptionsLandsOnTheCheckedOne();
    void startUpPreparesTheWindowWithoutShowingIt();
    void removingTheSelectedItem_data();
    void removingTheSelectedItem();
    void doubleClickRemovesTheSelectedItemAndNothingElse();
    void clearListEmptiesTheList();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void listKeepsItsHintOverItems_data();
    void listKeepsItsHintOverItems();
    void addFiles_data();
    void addFiles();
    void addFilesAsksWithTheSameSettingsEveryTime();
    void addFilesReportsADialogFailureAndAddsNothing();
    void realOpenDialogShowsTitleFilterAndAcceptsTypedNames();
    void addFilesThroughTheRealDialog_data();
    void addFilesThroughTheRealDialog();
};

void TestForm1::controlsFollowTheDesign_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");

    const QString window = QStringLiteral("Form1");
    QTest::newRow("ListView1") << QStringLiteral("ListView1") << QString() << window << Twips(120, 120, 7800, 1575);
    QTest::newRow("PushButton1") << QStringLiteral("PushButton1") << QStringLiteral("Add Doc/Docx File(s)") << window << Twips(120, 1800, 3840, 405);
    QTest::newRow("PushButton4") << QStringLiteral("PushButton4") << QStringLiteral("Add All Word Files In Folder") << window << Twips(4080, 1800, 3840, 405);
    QTest::newRow("PushButton5") << QStringLiteral("PushButton5") << QStringLiteral("Clear List") << window << Twips(120, 2310, 3840, 405);
    QTest::newRow("PushButton6") << QStringLiteral("PushButton6") << QStringLiteral("Load Sample/Example Files") << window << Twips(4080, 2310, 3840, 405);
    QTest::newRow("Frame1") << QStringLiteral("Frame1") << QStringLiteral("Save Options") << window << Twips(120, 2790, 7800, 1070);
    // The option and text-box rows give geometry relative to their frame, since their parent
    // widget is the frame named in the container column.
    QTest::newRow("Option1") << QStringLiteral("Option1") << QStringLiteral("Save All As Doc") << QStringLiteral("Frame1") << Twips(240, 300, 1935, 255);
    QTest::newRow("Option2") << QStringLiteral("Option2") << QStringLiteral("Save All As Docx (Word 2007)") << QStringLiteral("Frame1") << Twips(240, 650, 2895, 255);
    QTest::newRow("Frame2") << QStringLiteral("Frame2") << QStringLiteral("Save Results To This Folder") << window << Twips(120, 3930, 7800, 810);
    QTest::newRow("Text1") << QStringLiteral("Text1") << QString() << QStringLiteral("Frame2") << Twips(240, 300, 6630, 345);
    QTest::newRow("PushButton3") << QStringLiteral("PushButton3") << QStringLiteral("...") << QStringLiteral("Frame2") << Twips(6960, 300, 600, 345);
    QTest::newRow("PushButton2") << QStringLiteral("PushButton2") << QStringLiteral("Start Saving") << window << Twips(120, 4860, 7800, 405);
    QTest::newRow("ProgressBar1") << QStringLiteral("ProgressBar1") << QString() << window << Twips(120, 5385, 7800, 405);
}

void TestForm1::controlsFollowTheDesign()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);

    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    auto *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    // Controls placed directly on the window have the form itself, named "Form1", as parent.
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(), geometry);
    // Text is checked according to the control's kind. The list view and the progress bar match
    // none of these casts, so their empty text column goes unchecked.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        QCOMPARE(frame->title(), text);
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        QCOMPARE(box->text(), text);
}

void TestForm1::windowIsFixedWhiteWithMinimizeAndClose()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // Equal minimum and maximum sizes make the window impossible to resize, which goes with the
    // missing maximize button.
    QCOMPARE(form.size(), QSize(536, 395));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.Frame1->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.Option1->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.PushButton1->palette().color(QPalette::Button), QColor(Qt::white));
    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QCOMPARE(form.ListView1->toolTip(),
             QStringLiteral("Drag and drop files here. Double-click item to remove it. Move bar to right and out of window to reveal full names."));
    QVERIFY(form.ListView1->acceptDrops());
}

void TestForm1::fontsAndTabOrder()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // These four controls stand for the bold 9-point Arial used across the form. PushButton6 is
    // checked separately because it is larger.
    for (QWidget *w : {static_cast<QWidget *>(form.ListView1), static_cast<QWidget *>(form.Frame1),
                       static_cast<QWidget *>(form.Option2), static_cast<QWidget *>(form.Text1)}) {
        QCOMPARE(w->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w->font().pointSizeF(), 9.0);
        QVERIFY(w->font().bold());
    }
    QCOMPARE(form.PushButton6->font().pointSizeF(), 11.25);
    QVERIFY(form.PushButton6->font().bold());

    const QStringList expected = {QStringLiteral("ListView1"), QStringLiteral("Option2"), QStringLiteral("Option1"),
                                  QStringLiteral("PushButton1"), QStringLiteral("PushButton4"), QStringLiteral("PushButton2"),
                                  QStringLiteral("PushButton5"), QStringLiteral("PushButton6"), QStringLiteral("Text1"),
                                  QStringLiteral("PushButton3")};
    QStringList chain;
    QWidget *w = form.ListView1;
    // The walk starts at ListView1 and records one name per stop for as many stops as are
    // expected. It skips widgets without focus, unnamed ones and Qt's internal "qt_" children, so
    // only the designed controls count. Option2 comes before Option1.
    for (int i = 0; i < expected.size(); ++i) {
        chain << w->objectName();
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() || w->objectName().startsWith(u"qt_"))
            w = w->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestForm1::tabIntoTheOptionsLandsOnTheCheckedOne_data()
{
    QTest::addColumn<QString>("before"); // how the choice was made
    QTest::addColumn<bool>("back");      // Shift+Tab from the button after the pair
    QTest::addColumn<QString>("checked");
    QTest::newRow("at start") << QString() << false << QStringLiteral("Option1");
    QTest::newRow("at start, back") << QString() << true << QStringLiteral("Option1");
    QTest::newRow("Option2 clicked") << QStringLiteral("click Option2") << false << QStringLiteral("Option2");
    QTest::newRow("Option2 clicked, back") << QStringLiteral("click Option2") << true << QStringLiteral("Option2");
    QTest::newRow("arrow key") << QStringLiteral("arrow") << false << QStringLiteral("Option2");
    // "Load Sample/Example Files" sets Option1 after the user had picked Option2.
    QTest::newRow("Option2 clicked, then set") << QStringLiteral("click Option2, set Option1") << false << QStringLiteral("Option1");
    QTest::newRow("Option2 clicked, then set, back") << QStringLiteral("click Option2, set Option1") << true << QStringLiteral("Option1");
}

void TestForm1::tabIntoTheOptionsLandsOnTheCheckedOne()
{
    QFETCH(QString, before);
    QFETCH(bool, back);
    QFETCH(QString, checked);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // Form_Load runs before show, as in the other tests, so the list's column exists before the
    // window appears.
    form.Form_Load();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // "click Option2, set Option1" contains both markers, so both steps run: the click first, then
    // the programmatic check.
    if (before.contains(u"click Option2"))
        QTest::mouseClick(form.Option2, Qt::LeftButton);
    if (before == u"arrow") {
        form.Option1->setFocus(Qt::MouseFocusReason);
        // The Down arrow moves the check within the exclusive pair, from Option1 to Option2.
        QTest::keyClick(form.Option1, Qt::Key_Down);
    }
    if (before.contains(u"set Option1"))
        form.Option1->setChecked(true);
    QVERIFY(form.findChild<QRadioButton *>(checked)->isChecked());

    const Qt::Key tab = back ? Qt::Key_Backtab : Qt::Key_Tab;
    const Qt::KeyboardModifiers shift = back ? Qt::ShiftModifier : Qt::NoModifier;
    // Forward tabbing starts from ListView1, the stop before the pair. Backward tabbing starts
    // from PushButton1, the stop after it.
    QWidget *start = back ? static_cast<QWidget *>(form.PushButton1) : form.ListView1;
    start->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);
    QTest::keyClick(start, tab, shift);
    // Whichever direction the focus enters from, it lands on the checked button of the pair.
    QCOMPARE(QApplication::focusWidget()->objectName(), checked);
    // One stop for the pair: the next Tab leaves it.
    QTest::keyClick(QApplication::focusWidget(), tab, shift);
    QCOMPARE(QApplication::focusWidget()->objectName(), back ? QStringLiteral("ListView1") : QStringLiteral("PushButton1"));
}

void TestForm1::startUpPreparesTheWindowWithoutShowingIt()
{
    ScriptedDesktop desktop;
    // 0.5 falls outside [0.06, 0.07), the only band in which the error-report tests open the home
    // page, so nothing is opened.
    desktop.nextRandom = 0.5; // not the one draw in a hundred
    Form1 form(desktop, QuietEngine());
    // Before Form_Load the model has no column; Form_Load adds exactly one, with its header text
    // and a width of 467 pixels.
    QCOMPARE(form.files().columnCount(), 0);
    form.Form_Load();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Lindquell"));
    // A missing file still makes a non-null icon; only a pixmap shows the picture is there.
    QVERIFY(!form.windowIcon().pixmap(32).isNull());
    QVERIFY(!form.windowIcon().availableSizes().isEmpty());
    QCOMPARE(form.files().columnCount(), 1);
    QCOMPARE(form.files().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral(" Word File(s)"));
    QCOMPARE(form.ListView1->columnWidth(0), 467);
    QCOMPARE(form.files().count(), 0);
    // Loading prepares the window without opening any dialog or message.
    QVERIFY(desktop.calls.isEmpty());
}

void TestForm1::removingTheSelectedItem_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("plain") << Qt::KeyboardModifiers(Qt::NoModifier);
    QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("ctrl+shift+alt") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
}

void TestForm1::removingTheSelectedItem()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The modifier column shows that Delete removes an item whatever modifiers are held.
    QTest::keyClick(form.ListView1, Qt::Key_Delete, modifiers); // empty list: nothing happens
    // AddFileToList keeps duplicates and does not check the extension: "/a/2.doc" goes in twice
    // and "/a/3" is accepted.
    for (const char *p : {"/a/1.doc", "/a/2.doc", "/a/2.doc", "/a/3"})
        form.AddFileToList(QString::fromLatin1(p));
    QTest::keyClick(form.ListView1, Qt::Key_Delete, modifiers); // nothing selected yet
    QCOMPARE(form.files().count(), 4);

    // Row 1 is the first "/a/2.doc". Only that row goes, which leaves the duplicate at row 2 in
    // place.
    form.ListView1->setCurrentIndex(form.files().index(1, 0));
    QTest::keyClick(form.ListView1, Qt::Key_Delete, modifiers);
    QCOMPARE(Items(form), QStringList({QStringLiteral("/a/1.doc"), QStringLiteral("/a/2.doc"), QStringLiteral("/a/3")}));
    // Another key with the same modifiers removes nothing.
    QTest::keyClick(form.ListView1, Qt::Key_X, modifiers);
    QCOMPARE(form.files().count(), 3);
    QVERIFY(desktop.calls.isEmpty());
}

void TestForm1::doubleClickRemovesTheSelectedItemAndNothingElse()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget *viewport = form.ListView1->viewport();

    // A double-click on the empty list must neither fail nor show anything.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(50, 50)); // empty list
    form.AddFileToList(QStringLiteral("/x/first.doc"));
    form.AddFileToList(QStringLiteral("/x/second.docx"));
    const QRect second = form.ListView1->visualRect(form.files().index(1, 0));
    // The single click selects the second item, so the double-click that follows removes that one.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, second.center());
    QCOMPARE(Items(form), QStringList({QStringLiteral("/x/first.doc")}));

    // Below the last item: the selected item goes, wherever the pointer is.
    form.ListView1->setCurrentIndex(form.files().index(0, 0));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 5));
    QCOMPARE(form.files().count(), 0);
    QVERIFY(desktop.calls.isEmpty());
}

void TestForm1::clearListEmptiesTheList()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    // Clearing an empty list changes nothing and shows no message.
    QTest::mouseClick(form.PushButton5, Qt::LeftButton); // empty list: no change, no message
    form.AddFileToList(QStringLiteral("/a.doc"));
    form.AddFileToList(QStringLiteral("/a.doc"));
    form.Option2->setChecked(true);
    form.Text1->setText(QStringLiteral("/out/"));
    // Clear List touches only the list. The chosen option and the output folder text stay as they
    // were.
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QCOMPARE(form.files().count(), 0);
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Text1->text(), QStringLiteral("/out/"));
    QVERIFY(desktop.calls.isEmpty());
}

void TestForm1::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    for (const char *name : {"PushButton1", "PushButton2", "PushButton3", "PushButton4", "PushButton5", "PushButton6"}) {
        // Every button is tried with both Return and keypad Enter, which gives twelve rows named,
        // for example, "PushButton1, Return".
        QTest::addRow("%s, Return", name) << QString::fromLatin1(name) << int(Qt::Key_Return);
        QTest::addRow("%s, keypad Enter", name) << QString::fromLatin1(name) << int(Qt::Key_Enter);
    }
}

void TestForm1::enterPressesTheFocusedButton()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    ScriptedDesktop desktop;
    desktop.messageAnswers << AnswerNo; // the samples' question: no folder opened
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(QStringLiteral("/nonexistent-lindquell-folder"));
    form.Form_Load();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *button = form.findChild<QPushButton *>(name);
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), button);
    // The spy counts clicked signals, so a second activation from the auto-repeat event below
    // would show up as 2.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(clicked.size(), 1);
    // Held down, the key presses the button once, not once for every repeat.
    QKeyEvent held(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &held);
    QCOMPARE(clicked.size(), 1);
}

void TestForm1::listKeepsItsHintOverItems_data()
{
    QTest::addColumn<int>("row"); // -1: below the items
    QTest::addColumn<bool>("hint"); // false: the item's path
    QTest::newRow("item that fits") << 0 << true;
    QTest::newRow("item cut at the column's edge") << 1 << false;
    QTest::newRow("below the items") << -1 << true;
}

void TestForm1::listKeepsItsHintOverItems()
{
    QFETCH(int, row);
    QFETCH(bool, hint);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // 120 'x' characters make this path wider than the 467-pixel column, so its text is cut, while
    // "/home/u/a.doc" fits.
    const QString longPath = QStringLiteral("/home/u/") + QString(120, u'x') + QStringLiteral("/report.doc");
    form.AddFileToList(QStringLiteral("/home/u/a.doc"));
    form.AddFileToList(longPath);
    QWidget *viewport = form.ListView1->viewport();
    const QPoint at = row < 0 ? QPoint(40, viewport->height() - 5)
                              : form.ListView1->visualRect(form.files().index(row, 0)).center();
    // The ToolTip help event is sent straight to the viewport at the chosen point, with its global
    // position, as if the pointer rested there.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The list's own hint shows over an item that fits and below the items. Only a cut item shows
    // its full path instead.
    QCOMPARE(QToolTip::text(), hint ? form.ListView1->toolTip() : longPath);
    // Hiding the tip keeps one row's tooltip from satisfying the next row's visibility check.
    QToolTip::hideText();
}

void TestForm1::addFiles_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("items");
    // A multi-file answer is the folder, then each name, separated by NUL. Each name is joined to
    // the folder in the given order, and the root "/" does not double the slash. A name may hold a
    // subfolder, as in "two/z.doc". An answer without NUL is one path taken as it stands, and an
    // empty answer adds nothing.
    const QChar nul(u'\0');
    QTest::newRow("cancel") << QString() << QStringList();
    QTest::newRow("one file") << QStringLiteral("/home/u/Docs/a.doc") << QStringList({QStringLiteral("/home/u/Docs/a.doc")});
    QTest::newRow("one file of another type") << QStringLiteral("/home/u/notes.txt") << QStringList({QStringLiteral("/home/u/notes.txt")});
    QTest::newRow("two files, dialog order") << QStringLiteral("/home/u/Docs") + nul + QStringLiteral("b.docx") + nul + QStringLiteral("a.doc")
                                             << QStringList({QStringLiteral("/home/u/Docs/b.docx"), QStringLiteral("/home/u/Docs/a.doc")});
    QTest::newRow("two files in the root") << QStringLiteral("/") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.docx")
                                           << QStringList({QStringLiteral("/a.doc"), QStringLiteral("/b.docx")});
    QTest::newRow("files in two folders") << QStringLiteral("/home/u") + nul + QStringLiteral("two/z.doc") + nul + QStringLiteral("a.doc")
                                          << QStringList({QStringLiteral("/home/u/two/z.doc"), QStringLiteral("/home/u/a.doc")});
    QTest::newRow("files with only the root in common")
        << QStringLiteral("/") + nul + QStringLiteral("one/a.doc") + nul + QStringLiteral("two/z.doc")
        << QStringList({QStringLiteral("/one/a.doc"), QStringLiteral("/two/z.doc")});
}

void TestForm1::addFiles()
{
    QFETCH(QString, result);
    QFETCH(QStringList, items);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    // The existing item stays first, and the dialog's items are appended after it.
    form.AddFileToList(QStringLiteral("/already/there.doc"));
    // ScriptedDesktop answers each open call with the next queued string.
    desktop.openAnswers.enqueue(result);
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    QCOMPARE(Items(form), QStringList({QStringLiteral("/already/there.doc")}) + items);
    QVERIFY(desktop.messages().isEmpty());
}

void TestForm1::addFilesAsksWithTheSameSettingsEveryTime()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    desktop.openAnswers.enqueue(QStringLiteral("/d/a.doc"));
    desktop.openAnswers.enqueue(QStringLiteral("/d/a.doc"));
    form.PushButton1_Click();
    form.PushButton1_Click();
    QCOMPARE(Items(form), QStringList({QStringLiteral("/d/a.doc"), QStringLiteral("/d/a.doc")}));
    // Each click makes one open call with identical settings, and the file name is not carried
    // over from the previous answer.
    QCOMPARE(desktop.calls.size(), 2);
    for (const auto &call : desktop.calls) {
        QCOMPARE(call.kind, QStringLiteral("open"));
        QCOMPARE(call.open.dialogTitle, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(call.open.filter, QStringLiteral("Word Documents (*.doc;*.docx)|*.doc;*.docx"));
        QCOMPARE(call.open.flags, 0x280201);
        QVERIFY(call.open.fileName.isEmpty());
    }
}

void TestForm1::addFilesReportsADialogFailureAndAddsNothing()
{
    FailingOpenDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.PushButton1_Click();
    QCOMPARE(form.files().count(), 0);
    QCOMPARE(desktop.messageTexts(),
             QStringList({QStringLiteral("Dialog failed\r\nin Parvendo11/7/2013.Form1.PushButton1_Click at line 102\r\r"
                                         "Please email screenshot of this message to support@lindquell.org")}));
}

void TestForm1::realOpenDialogShowsTitleFilterAndAcceptsTypedNames()
{
    // Empty files are enough, since only their names are listed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"a.doc", "b.docx", "c.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QtDesktop desktop;
    // The fields are given in the order file name, flags, title and filter, which matches the
    // call.open members checked in the scripted test.
    OpenDialogSettings settings{QString(), 0x280201, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                QStringLiteral("Word Documents (*.doc;*.docx)|*.doc;*.docx")};

    const QString dirPath = dir.path();
    // showOpen blocks in the dialog's modal loop, so this arms a zero-delay timer first. The timer
    // fires inside that loop, finds the active modal file dialog, and records its title, filter
    // text, name box text ("?" if missing) and list selection mode (−1 if missing). Then it types
    // the answer and accepts.
    const auto answerWith = [&](const QString &typed, QStringList *seen) {
        QTimer::singleShot(0, this, [=] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
            *seen << dialog->windowTitle() << (combo ? combo->currentText() : QString())
                  << (name ? name->text() : QStringLiteral("?"))
                  << QString::number(list ? list->selectionMode() : -1);
            dialog->setDirectory(dirPath);
            name->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };

    QStringList seen;
    answerWith(QStringLiteral("does-not-exist-yet.doc"), &seen);
    // A name that does not exist yet is accepted and returned as a full path in the dialog's
    // folder.
    QCOMPARE(desktop.showOpen(settings), dir.filePath(QStringLiteral("does-not-exist-yet.doc")));
    // The type box shows the filter's text before '|'. Extended selection is what lets several
    // files be picked with Ctrl.
    QCOMPARE(seen, QStringList({settings.dialogTitle, QStringLiteral("Word Documents (*.doc;*.docx)"), QString(),
                                QString::number(QAbstractItemView::ExtendedSelection)}));

    seen.clear();
    answerWith(QStringLiteral("\"a.doc\" \"b.docx\""), &seen);
    // Two quoted names come back in the same folder-NUL-name form that the scripted answers in
    // addFiles use.
    QCOMPARE(desktop.showOpen(settings), dir.path() + QChar(u'\0') + QStringLiteral("a.doc") + QChar(u'\0') + QStringLiteral("b.docx"));
    // The name box is read before the timer types anything, so the earlier answer is not left in
    // it.
    QCOMPARE(seen.at(2), QString()); // the name box starts empty every time
}

void TestForm1::addFilesThroughTheRealDialog_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("items"); // below the test's folder
    // Converts the UTF-8 literals for the rows, where the escaped quotes are part of file names.
    const auto l = [](std::initializer_list<const char *> texts) {
        QStringList list;
        for (const char *t : texts)
            list << QString::fromUtf8(t);
        return list;
    };
    // Every row starts in the folder "one".
    QTest::newRow("one typed name") << l({"type a.doc"}) << l({"one/a.doc"});
    QTest::newRow("one typed name that does not exist") << l({"type new.doc"}) << l({"one/new.doc"});
    QTest::newRow("one clicked file") << l({"click a.doc"}) << l({"one/a.doc"});
    QTest::newRow("typed names keep their order") << l({"type \"b.docx\" \"a.doc\""}) << l({"one/b.docx", "one/a.doc"});
    QTest::newRow("clicked files keep their order") << l({"click b.docx,a.doc"}) << l({"one/b.docx", "one/a.doc"});
    QTest::newRow("names from two folders, absolute first")
        << l({"type \"@two/z.doc\" \"a.doc\""}) << l({"two/z.doc", "one/a.doc"});
    QTest::newRow("names from two folders, relative first")
        << l({"type \"sub/s.doc\" \"b.docx\""}) << l({"one/sub/s.doc", "one/b.docx"});
    QTest::newRow("a missing name before an existing one") << l({"type \"new.doc\" \"a.doc\""}) << l({"one/new.doc", "one/a.doc"});
    QTest::newRow("an existing name before a missing one") << l({"type \"a.doc\" \"new.doc\""}) << l({"one/a.doc", "one/new.doc"});
    // A folder clicked among files is dropped, and the files around it keep their order.
    QTest::newRow("a folder clicked into a selection") << l({"click a.doc,sub,b.docx"}) << l({"one/a.doc", "one/b.docx"});
    QTest::newRow("a name holding a quote, clicked") << l({"click q\"uote.doc,a.doc"}) << l({"one/q\"uote.doc", "one/a.doc"});
    QTest::newRow("a name holding a quote, clicked second") << l({"click a.doc,q\"uote.doc"}) << l({"one/a.doc", "one/q\"uote.doc"});
    QTest::newRow("a name holding quotes, clicked") << l({"click say \"hi\".doc,a.doc"}) << l({"one/say \"hi\".doc", "one/a.doc"});
    QTest::newRow("a name holding quotes, clicked second") << l({"click a.doc,say \"hi\".doc"}) << l({"one/a.doc", "one/say \"hi\".doc"});
    QTest::newRow("a name holding a quote, typed") << l({"type \"q\"uote.doc\" \"a.doc\""}) << l({"one/q\"uote.doc", "one/a.doc"});
    QTest::newRow("a name holding a quote, typed, then Open")
        << l({"write \"q\"uote.doc\" \"a.doc\"", "open"}) << l({"one/q\"uote.doc", "one/a.doc"});
    // Typing a pattern filters the view instead of choosing a file. The final "type c.txt" then
    // makes the choice.
    QTest::newRow("a pattern filters the view")
        << l({"type *.txt", "shows one", "filters *.txt", "lists c.txt", "hides a.doc", "type c.txt"}) << l({"one/c.txt"});
    // The type box starts on the document filter. Typing "*" switches it to "*" and lists c.txt as
    // well. Cancelling then leaves the list empty.
    QTest::newRow("a star shows every file") << l({"filters Word Documents (*.doc;*.docx)", "type *", "shows one", "filters *", "lists c.txt,a.doc,b.docx", "cancel"}) << l({});
    QTest::newRow("a typed folder opens") << l({"type sub", "shows one/sub", "type s.doc"}) << l({"one/sub/s.doc"});
    QTest::newRow("a typed absolute folder opens") << l({"type @two", "shows two", "type z.doc"}) << l({"two/z.doc"});
    QTest::newRow("a clicked folder opens") << l({"click sub", "shows one/sub", "click s.doc"}) << l({"one/sub/s.doc"});
    QTest::newRow("cancel") << l({"cancel"}) << l({});
}

void TestForm1::addFilesThroughTheRealDialog()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, items);
    QTemporaryDir dir;
    // The trailing slash lets both "@" steps and item paths be joined to root directly.
    const QString root = dir.path() + u'/';
    MakeTree(dir.path(), {QStringLiteral("one/a.doc"), QStringLiteral("one/b.docx"), QStringLiteral("one/c.txt"),
                          QStringLiteral("one/q\"uote.doc"), QStringLiteral("one/say \"hi\".doc"), QStringLiteral("one/sub/s.doc"), QStringLiteral("two/z.doc")});
    QtDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    // The timer must be armed before the click, because PushButton1_Click stays in the modal
    // dialog until it closes. Capturing by reference holds because the click returns only after
    // the timer has run.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        UseOpenDialog(dialog, root, steps);
        if (dialog->isVisible()) // a step failed, or the dialog did not close when it should
            dialog->reject();
    });
    form.PushButton1_Click();
    QStringList expected;
    for (const QString &item : items)
        expected << root + item;
    QCOMPARE(Items(form), expected);
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
