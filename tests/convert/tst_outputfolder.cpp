/*
 * Tests the output-folder box `Text1` of `Form1` in several cases: how it is filled on first
 * start, how each edit is stored under the `Text1` setting and shown again by the next form, how
 * the folder button sets it, and how a failing folder picker is reported. A `ScriptedDesktop`
 * takes the place of the real desktop. It answers folder requests from its `folderAnswers` queue
 * and records each request in `calls`, so every test can check what the form asked for. `init`
 * empties the settings store before every test row, so each case starts with no stored text. The
 * last test drives the real `QtDesktop` folder dialog through a zero-delay timer.
 */
#include "convert/outputfolder.h"
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "core/errorreport.h"
#include "shell/form1.h"
#include "shell/qtdesktop.h"
#include "core/settings.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lindquell;

namespace {

// Passed as the default to `GetSetting`, so a key that was never stored can be told apart from a
// stored empty string.
const QString Absent = QStringLiteral("<absent>");

QString StoredText()
{
    // Reads the same key that `browse` and `aFailingPickerIsReportedAndChangesNothing` seed with
    // `SaveSetting`.
    return GetSetting(QStringLiteral("Text1"), Absent);
}

// Lets the base class record the request, then throws, so the form's error path runs and the
// recorded call can still be checked.
class FailingFolderDesktop : public ScriptedDesktop
{
public:
    QString browseForFolder(const QString &prompt) override
    {
        ScriptedDesktop::browseForFolder(prompt);
        throw RuntimeFailure(QStringLiteral("Folder dialog failed"));
    }
};

} // namespace

class TestOutputFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void firstStartShowsTheDesktopAndStoresIt_data();
    void firstStartShowsTheDesktopAndStoresIt();
    void everyKeystrokeIsStoredAndTheLastIsShownNextTime();
    void anEmptiedBoxStaysEmpty();
    void browse_data();
    void browse();
    void aFailingPickerIsReportedAndChangesNothing();
    void realFolderDialogShowsThePrompt_data();
    void realFolderDialogShowsThePrompt();
};

void TestOutputFolder::init()
{
    // Runs before every row of every test, so a value stored by one case never reaches the next.
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"));
    store.clear();
    // Writes the cleared state out before any form reads the setting.
    store.sync();
}

void TestOutputFolder::firstStartShowsTheDesktopAndStoresIt_data()
{
    QTest::addColumn<bool>("desktopExists");
    QTest::newRow("with a desktop folder") << true;
    // A new account may have none: the home folder, rather than a folder that would
    // fail every document of the first run.
    QTest::newRow("without a desktop folder") << false;
}

void TestOutputFolder::firstStartShowsTheDesktopAndStoresIt()
{
    QFETCH(bool, desktopExists);
    const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QVERIFY(!desktopFolder.isEmpty());
    // Sets up the row's condition. Either the desktop folder is created, or it is removed so the
    // home-folder fallback is used.
    QVERIFY(desktopExists ? QDir().mkpath(desktopFolder) : QDir(desktopFolder).removeRecursively());
    QCOMPARE(StoredText(), Absent);

    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    // A separator is appended to the default folder. For example, "/home/u/Desktop" gives
    // "/home/u/Desktop/".
    const QString expected = (desktopExists ? desktopFolder : QDir::homePath()) + QLatin1Char('/');
    QCOMPARE(form.Text1->text(), expected);
    QCOMPARE(StoredText(), expected);
    // The default comes without any call to the desktop object, so no dialog or message is shown
    // at start.
    QVERIFY(desktop.calls.isEmpty());
}

void TestOutputFolder::everyKeystrokeIsStoredAndTheLastIsShownNextTime()
{
    QStringList stored;
    {
        ScriptedDesktop desktop;
        Form1 form(desktop, QuietEngine());
        form.Form_Load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Cleared before connecting, so the clearing's own change is not counted among the
        // keystrokes.
        form.Text1->clear();
        // Records the stored value each time the signal reaches this slot. Six typed characters
        // give six entries, each one a prefix of "/srv/o".
        connect(form.Text1, &QLineEdit::textChanged, this, [&] { stored << StoredText(); });
        QTest::keyClicks(form.Text1, QStringLiteral("/srv/o"));
    }
    QCOMPARE(stored, QStringList({QStringLiteral("/"), QStringLiteral("/s"), QStringLiteral("/sr"), QStringLiteral("/srv"),
                                  QStringLiteral("/srv/"), QStringLiteral("/srv/o")}));

    ScriptedDesktop desktop;
    Form1 next(desktop, QuietEngine());
    next.Form_Load();
    QCOMPARE(next.Text1->text(), QStringLiteral("/srv/o")); // no separator added to typed text
}

void TestOutputFolder::anEmptiedBoxStaysEmpty()
{
    {
        ScriptedDesktop desktop;
        Form1 form(desktop, QuietEngine());
        form.Form_Load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.Text1->text().isEmpty());
        form.Text1->setFocus();
        // Ctrl+A selects all the text and Delete removes it, leaving the box empty.
        QTest::keyClick(form.Text1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.Text1, Qt::Key_Delete);
        // An empty string is stored, not removed, so `StoredText` does not return `Absent`.
        QCOMPARE(StoredText(), QString());
    }
    ScriptedDesktop desktop;
    Form1 next(desktop, QuietEngine());
    next.Form_Load();
    // A stored empty value is shown as it is, not replaced by the desktop default.
    QCOMPARE(next.Text1->text(), QString());
    QCOMPARE(StoredText(), QString());
}

void TestOutputFolder::browse_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // An empty answer stands for a cancelled picker and leaves "/before/" in place.
    QTest::newRow("cancel") << QString() << QStringLiteral("/before/");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("folder") << QStringLiteral("/home/u/Out put") << QStringLiteral("/home/u/Out put/");
    // A separator is appended only when the chosen folder does not already end in one.
    QTest::newRow("folder ending in a separator") << QStringLiteral("/home/u/out/") << QStringLiteral("/home/u/out/");
}

void TestOutputFolder::browse()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/before/"));
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Text1->text(), QStringLiteral("/before/"));
    int changes = 0;
    connect(form.Text1, &QLineEdit::textChanged, this, [&] { ++changes; });

    desktop.folderAnswers.enqueue(chosen);
    QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    QCOMPARE(form.Text1->text(), expected);
    QCOMPARE(StoredText(), expected);
    // When the text is unchanged (cancel), `textChanged` does not fire at all. Otherwise it fires
    // exactly once.
    QCOMPARE(changes, expected == QStringLiteral("/before/") ? 0 : 1);
    QCOMPARE(desktop.calls.size(), 1);
    QCOMPARE(desktop.calls.first().kind, QStringLiteral("folder"));
    QCOMPARE(desktop.calls.first().text, QStringLiteral("Please select folder:"));
}

void TestOutputFolder::aFailingPickerIsReportedAndChangesNothing()
{
    SaveSetting(QStringLiteral("Text1"), QStringLiteral("/kept/"));
    FailingFolderDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    // Called directly, without showing the form, so the thrown failure reaches the form's own
    // error report.
    form.PushButton3_Click();
    QCOMPARE(form.Text1->text(), QStringLiteral("/kept/"));
    QCOMPARE(StoredText(), QStringLiteral("/kept/"));
    // The failure's message opens the single message shown, followed by fixed location and contact
    // text.
    QCOMPARE(desktop.messageTexts(),
             QStringList({QStringLiteral("Folder dialog failed\r\nin Parvendo11/7/2013.Form1.PushButton3_Click at line 100\r\r"
                                         "Please email screenshot of this message to support@lindquell.org")}));
}

void TestOutputFolder::realFolderDialogShowsThePrompt_data()
{
    QTest::addColumn<QString>("answer"); // "accept", "cancel" or "escape"
    QTest::addColumn<QString>("folder"); // relative to a temporary folder; "/" is the root
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << QStringLiteral("accept") << QStringLiteral("Out put") << QStringLiteral("Out put");
    QTest::newRow("root") << QStringLiteral("accept") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("cancel") << QStringLiteral("cancel") << QStringLiteral("Out put") << QString();
    QTest::newRow("escape") << QStringLiteral("escape") << QStringLiteral("Out put") << QString();
}

void TestOutputFolder::realFolderDialogShowsThePrompt()
{
    QFETCH(QString, answer);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Out put")));
    // "/" stays the filesystem root. Any other name is resolved inside the temporary folder.
    const QString target = folder == u"/" ? folder : dir.filePath(folder);
    // An empty expected value means the dialog returned no folder.
    const QString wanted = expected.isEmpty() || expected == u"/" ? expected : dir.filePath(expected);

    QStringList seen;
    // Fires from inside the event loop that the blocking `browseForFolder` call below runs. If no
    // modal `QFileDialog` is active, the slot returns and `seen` stays empty.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Collects each visible label, so the prompt can be found wherever the dialog places it.
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                seen << label->text();
        // Added last, so the final check reads the dialog's file mode from the end of `seen`.
        seen << QString::number(dialog->fileMode());
        dialog->setDirectory(target);
        if (answer == u"accept")
            QMetaObject::invokeMethod(dialog, "accept");
        else if (answer == u"cancel")
            QMetaObject::invokeMethod(dialog, "reject");
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QtDesktop desktop;
    QCOMPARE(desktop.browseForFolder(QStringLiteral("Please select folder:")), wanted);
    QVERIFY2(seen.contains(QStringLiteral("Please select folder:")), qPrintable(seen.join(u'|')));
    QCOMPARE(seen.last(), QString::number(QFileDialog::Directory));
}

QTEST_MAIN(TestOutputFolder)
#include "tst_outputfolder.moc"
