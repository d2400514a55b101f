/*
 * Drives the main window Form1 through its folder commands: adding every file of a chosen
 * extension below a folder, dropping files and folders on the list, and listing the sample
 * documents. ScriptedDesktop stands between the window and the user. Tests queue its input, folder
 * and message answers before a click, then read back the calls, messages and opened URLs it
 * recorded. MakeTree builds a temporary tree for each test, and Items reads the list back with the
 * tree's root cut off. Scans and drops let the event loop run, so some tests queue work to run
 * during them and others poll with QTRY_COMPARE.
 */
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "fakeautomation.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "temptree.h"

using namespace lindquell;

namespace {

// Reads items 1 to count, following the list's own numbering. A path that starts with root loses
// that prefix, any other path comes back whole, and an empty root leaves every path unchanged.
QStringList Items(const Form1 &form, const QString &root = {})
{
    QStringList items;
    for (int i = 1; i <= form.files().count(); ++i) {
        const QString item = form.files().item(i);
        items << (!root.isEmpty() && item.startsWith(root) ? item.mid(root.size()) : item);
    }
    return items;
}

// Three levels, with what the folder commands leave out at every one of them.
void MakeCommandTree(const QString &root)
{
    // Every level holds entries the commands skip: a "~$" name, a hidden folder at the top and
    // another inside B. There are also a non-doc file and a file with no extension that only "*"
    // picks up. "a~b.DOC" checks that only a leading "~$" is skipped.
    MakeTree(root, {QStringLiteral("top.doc"), QStringLiteral("~$top.doc"), QStringLiteral("Top.TXT"), QStringLiteral(".hidden.doc"),
                QStringLiteral("A/a.doc"), QStringLiteral("A/a~b.DOC"), QStringLiteral("A/A1/deep.doc"),
                QStringLiteral("A/A1/deep.docx"), QStringLiteral("B/b.Doc"), QStringLiteral(".git/HEAD.doc"),
                QStringLiteral("B/.cache/c.doc"), QStringLiteral("B/noext")});
}

// The gesture as the window receives it: enter, move, release. The release also ends
// the drag for the application, so no later test sees a stale drop target.
void SendDrop(FileListView *view, const QMimeData &data)
{
    // Copy and Move are both offered so that the view has Copy available to choose.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(QPoint(12, 12), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(QPointF(12, 12), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

// The QMimeData is allocated with new and handed to the caller, which must delete it; the tests
// hold it in a std::unique_ptr.
QMimeData *FileUrls(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

} // namespace

class TestFolderCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addAllFilesInFolder_data();
    void addAllFilesInFolder();
    void addAllFilesAsksForTheExtensionThenTheFolder();
    void cancelOrEmptyAnswerEndsSilently_data();
    void cancelOrEmptyAnswerEndsSilently();
    void scanLetsTheWindowInUnderTheHourglass();
    void closingTheWindowEndsTheScan();
    void dropIsAnsweredAsACopyOfLocalFiles_data();
    void dropIsAnsweredAsACopyOfLocalFiles();
    void droppingTwoFolders();
    void droppingFilesAndFoldersKeepsTheDragOrder();
    void droppingTextAddsNothing();
    void samplesAreListedOnEveryClick();
    void samplesFolderOpensOnlyOnYes_data();
    void samplesFolderOpensOnlyOnYes();
    void shippedSamplesAreWordDocuments();
};

// Expected items follow scan order: the folder's own files first, then those one level down, then
// two down. The extension is matched without regard to case and must not have a leading dot, so
// ".doc" finds nothing. "*" also takes other types and files with no extension, but still skips
// "~$" names and hidden folders, while keeping the hidden file ".hidden.doc".
void TestFolderCommands::addAllFilesInFolder_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("items");
    const QStringList docs = {QStringLiteral(".hidden.doc"), QStringLiteral("top.doc"), QStringLiteral("A/a.doc"),
                              QStringLiteral("A/a~b.DOC"), QStringLiteral("B/b.Doc"), QStringLiteral("A/A1/deep.doc")};
    QTest::newRow("doc") << QStringLiteral("doc") << docs;
    QTest::newRow("DOC") << QStringLiteral("DOC") << docs;
    QTest::newRow("all files") << QStringLiteral("*")
                               << QStringList({QStringLiteral(".hidden.doc"), QStringLiteral("top.doc"), QStringLiteral("Top.TXT"),
                                               QStringLiteral("A/a.doc"), QStringLiteral("A/a~b.DOC"), QStringLiteral("B/b.Doc"),
                                               QStringLiteral("B/noext"), QStringLiteral("A/A1/deep.doc"), QStringLiteral("A/A1/deep.docx")});
    QTest::newRow("leading dot") << QStringLiteral(".doc") << QStringList();
}

void TestFolderCommands::addAllFilesInFolder()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, items);
    QTemporaryDir tmp;
    MakeCommandTree(tmp.path());
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // Two answers of each kind are queued because the command runs twice below, and each run asks
    // for the extension and then the folder.
    desktop.inputAnswers << answer << answer;
    desktop.folderAnswers << tmp.path() << tmp.path();
    form.PushButton4->click();
    QCOMPARE(Items(form, tmp.path() + u'/'), items);
    // A folder added again is listed again.
    form.PushButton4->click();
    QCOMPARE(Items(form, tmp.path() + u'/'), items + items);
    // A successful scan shows no message box and leaves the mouse pointer at 0.
    QVERIFY(desktop.messages().isEmpty());
    QCOMPARE(form.mousePointer(), 0);
}

void TestFolderCommands::addAllFilesAsksForTheExtensionThenTheFolder()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // Only a folder answer is queued. The test checks the order and text of the two prompts, and
    // the "doc" recorded with the first. A folder that does not exist lists nothing.
    desktop.folderAnswers << QStringLiteral("/nonexistent-lindquell-folder");
    form.PushButton4_Click();
    QCOMPARE(desktop.calls.size(), 2);
    QCOMPARE(desktop.calls.at(0).kind, QStringLiteral("input"));
    QCOMPARE(desktop.calls.at(0).text, QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, "
                                                      "doc for all doc files, etc.)"));
    QCOMPARE(desktop.calls.at(0).title, QStringLiteral("Lindquell"));
    QCOMPARE(desktop.calls.at(0).open.fileName, QStringLiteral("doc"));
    QCOMPARE(desktop.calls.at(1).kind, QStringLiteral("folder"));
    QCOMPARE(desktop.calls.at(1).text, QStringLiteral("Please select folder:"));
    QCOMPARE(form.files().count(), 0);
}

// A null answer stands for Cancel and an empty one for a cleared box; both end the command after
// the first prompt. With no folder answer queued, the command ends after the second prompt.
void TestFolderCommands::cancelOrEmptyAnswerEndsSilently_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("calls");
    QTest::newRow("cancel at the extension") << QStringList({QString()}) << 1;
    QTest::newRow("cleared extension") << QStringList({QStringLiteral("")}) << 1;
    QTest::newRow("cancel at the folder") << QStringList({QStringLiteral("doc")}) << 2;
}

void TestFolderCommands::cancelOrEmptyAnswerEndsSilently()
{
    QFETCH(QStringList, inputs);
    QFETCH(int, calls);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // 99 is only a marker. A cancelled command must leave the pointer as it found it: it must
    // neither set the hourglass nor reset the pointer to 0.
    form.setMousePointer(99);
    desktop.inputAnswers.append(inputs);
    form.PushButton4_Click();
    QCOMPARE(desktop.calls.size(), calls);
    QCOMPARE(form.files().count(), 0);
    QCOMPARE(form.mousePointer(), 99);
}

void TestFolderCommands::scanLetsTheWindowInUnderTheHourglass()
{
    QTemporaryDir tmp;
    MakeCommandTree(tmp.path());
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.AddFileToList(QStringLiteral("/listed/before.doc"));
    desktop.folderAnswers << tmp.path();
    int pointerMeanwhile = -1;
    // Both wait in the queue until the scan yields; "Clear List" then runs inside it.
    QMetaObject::invokeMethod(&form, [&] { pointerMeanwhile = form.mousePointer(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(form.PushButton5, &QPushButton::click, Qt::QueuedConnection);
    form.PushButton4_Click();
    // 11 is the pointer the window holds while scanning, and it goes back to 0 once the scan ends.
    QCOMPARE(pointerMeanwhile, 11);
    QCOMPARE(form.mousePointer(), 0);
    // Clear List removed the entry listed before, yet all six found files remain, so clearing
    // during the scan does not drop what the scan lists after it.
    QCOMPARE(Items(form, tmp.path() + u'/').first(), QStringLiteral(".hidden.doc"));
    QCOMPARE(form.files().count(), 6);
}

void TestFolderCommands::closingTheWindowEndsTheScan()
{
    QTemporaryDir tmp;
    MakeCommandTree(tmp.path());
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    desktop.folderAnswers << tmp.path();
    // The close is queued so it happens while the scan yields. The scan then stops and lists
    // nothing, even though the folder holds matching files.
    QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
    form.PushButton4_Click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.files().count(), 0);
}

void TestFolderCommands::dropIsAnsweredAsACopyOfLocalFiles_data()
{
    QTest::addColumn<QStringList>("urls"); // "@" stands for the test's folder, "%host" for this machine's name
    QTest::addColumn<Qt::DropActions>("offered");
    QTest::addColumn<Qt::KeyboardModifiers>("keys"); // Shift proposes Move
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("items");
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    const QStringList a = {QStringLiteral("a.doc")};
    const auto urls = [](std::initializer_list<const char *> texts) {
        QStringList list;
        for (const char *t : texts)
            list << QString::fromUtf8(t);
        return list;
    };
    // With Shift held, the source proposes Move, yet the drop is still taken as a copy. When Move
    // is the only action offered, the drop is refused.
    QTest::newRow("local file") << urls({"file://@a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << true << a;
    QTest::newRow("offered as Move") << urls({"file://@a.doc"}) << copyOrMove << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << a;
    QTest::newRow("offered only as Move") << urls({"file://@a.doc"}) << Qt::DropActions(Qt::MoveAction) << Qt::KeyboardModifiers() << false << QStringList();
    // A file URL counts as local when its host is empty, "localhost" in any case, or this
    // machine's name. Other hosts and other schemes are passed over, and the drop is refused
    // unless a local file comes with them.
    QTest::newRow("localhost") << urls({"file://localhost@a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << true << a;
    QTest::newRow("LOCALHOST") << urls({"file://LOCALHOST@a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << true << a;
    QTest::newRow("this machine's name") << urls({"file://%host@a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << true << a;
    QTest::newRow("only another machine's") << urls({"file://server/share/a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << false << QStringList();
    QTest::newRow("another machine's passed over") << urls({"file://server/share/x.doc", "file://@a.doc"}) << copyOrMove
                                                   << Qt::KeyboardModifiers() << true << a;
    QTest::newRow("web address") << urls({"https://example.org/a.doc"}) << copyOrMove << Qt::KeyboardModifiers() << false << QStringList();
    QTest::newRow("text") << QStringList() << copyOrMove << Qt::KeyboardModifiers() << false << QStringList();
}

void TestFolderCommands::dropIsAnsweredAsACopyOfLocalFiles()
{
    QFETCH(QStringList, urls);
    QFETCH(Qt::DropActions, offered);
    QFETCH(Qt::KeyboardModifiers, keys);
    QFETCH(bool, accepted);
    QFETCH(QStringList, items);
    const QString host = QSysInfo::machineHostName();
    // The host-name row needs a name to put in the URL, so it is skipped on a machine that has
    // none.
    if (host.isEmpty() && QString::fromLatin1(QTest::currentDataTag()).contains(u"name"))
        QSKIP("this machine has no name");
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("a.doc")});
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    QMimeData data;
    QList<QUrl> dropped;
    for (QString url : urls)
        dropped << QUrl(url.replace(u'@', r).replace(QStringLiteral("%host"), host));
    // With no URLs, the data carries only text, which the view must refuse.
    if (dropped.isEmpty())
        data.setText(QStringLiteral("selected text"));
    else
        data.setUrls(dropped);
    QWidget *target = form.ListView1->viewport();

    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDragMoveEvent move(QPoint(12, 12), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &move);
    QCOMPARE(move.isAccepted(), accepted);
    // A refused drag ends with a leave event. The short wait lets any queued addition run, so the
    // zero count shows that none was made.
    if (!accepted) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        QTest::qWait(20);
        QCOMPARE(form.files().count(), 0);
        return;
    }
    // Even when Shift proposed Move, the view sets Copy as the action, both here and at the drop.
    QCOMPARE(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(12, 12), offered, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // Files are added after the drop returns, so the list is polled until it matches.
    QTRY_COMPARE(Items(form, r), items);
}

void TestFolderCommands::droppingTwoFolders()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    // Each folder holds a "~$" file or a hidden subfolder that a folder drop must skip.
    // "One/Sub/s.txt" shows that folder drops take files of every extension.
    MakeTree(tmp.path(), {QStringLiteral("One/1.doc"), QStringLiteral("One/Sub/s.txt"), QStringLiteral("One/~$lock.doc"),
                      QStringLiteral("Two/2.doc"), QStringLiteral("Two/.hid/h.doc")});
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    std::unique_ptr<QMimeData> data(FileUrls({r + QStringLiteral("One"), r + QStringLiteral("Two"), r + QStringLiteral("One/Sub")}));
    SendDrop(form.ListView1, *data);
    // The count is polled because dropped folders are searched after the drop event returns.
    QTRY_COMPARE(form.files().count(), 4);
    // The third folder lies inside the first: listed once through each.
    QCOMPARE(Items(form, r), QStringList({QStringLiteral("One/1.doc"), QStringLiteral("One/Sub/s.txt"), QStringLiteral("Two/2.doc"),
                                          QStringLiteral("One/Sub/s.txt")}));
}

void TestFolderCommands::droppingFilesAndFoldersKeepsTheDragOrder()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("z.pdf"), QStringLiteral("~$a.doc"), QStringLiteral("F/f.doc"), QStringLiteral("F/G/g.docx"),
                      QStringLiteral(".Hidden/h.doc")});
    // This makes a named pipe with a document's name. It is left out of the list, while a path
    // that does not exist is listed as given.
    QCOMPARE(::mkfifo(QFile::encodeName(r + QStringLiteral("pipe.doc")).constData(), 0644), 0);
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    // Dropped files are listed as they are, whatever their extension, including "~$" names and a
    // missing path. A dropped folder's contents take its place in the drag order.
    std::unique_ptr<QMimeData> data(FileUrls({r + QStringLiteral("z.pdf"), r + QStringLiteral("F"), r + QStringLiteral("pipe.doc"),
                                              r + QStringLiteral("~$a.doc"), r + QStringLiteral(".Hidden"),
                                              r + QStringLiteral("missing.doc")}));
    SendDrop(form.ListView1, *data);
    QTRY_COMPARE(form.files().count(), 6);
    // A hidden folder stands in the list as itself, like a file: it is not searched.
    QCOMPARE(Items(form, r), QStringList({QStringLiteral("z.pdf"), QStringLiteral("F/f.doc"), QStringLiteral("F/G/g.docx"),
                                          QStringLiteral("~$a.doc"), QStringLiteral(".Hidden"), QStringLiteral("missing.doc")}));
}

void TestFolderCommands::droppingTextAddsNothing()
{
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    QMimeData data;
    // Text that looks like a path, together with a web URL: neither is a local file, so nothing is
    // added.
    data.setText(QStringLiteral("/etc/hostname"));
    data.setUrls({QUrl(QStringLiteral("https://example.org/a.doc"))});
    SendDrop(form.ListView1, data);
    // Nothing is expected to arrive, so a fixed wait replaces polling before the count is checked.
    QTest::qWait(50);
    QCOMPARE(form.files().count(), 0);
}

// The Samples folder's own files are listed in name order, "~$c.doc" included, and its subfolder
// is not entered. Each click lists them again.
void TestFolderCommands::samplesAreListedOnEveryClick()
{
    QTemporaryDir program;
    MakeTree(program.path(), {QStringLiteral("Samples/b.docx"), QStringLiteral("Samples/a.doc"), QStringLiteral("Samples/~$c.doc"),
                          QStringLiteral("Samples/Sub/deeper.doc")});
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    // Each click asks whether to open the folder. No is queued for both clicks, so nothing is
    // opened.
    desktop.messageAnswers << AnswerNo << AnswerNo;
    form.PushButton6->click();
    form.PushButton6->click();
    const QString s = program.path() + QStringLiteral("/Samples/");
    const QStringList once = {s + QStringLiteral("a.doc"), s + QStringLiteral("b.docx"), s + QStringLiteral("~$c.doc")};
    QCOMPARE(Items(form), once + once);
}

void TestFolderCommands::samplesFolderOpensOnlyOnYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("yes") << int(AnswerYes) << true;
    QTest::newRow("no") << int(AnswerNo) << false;
}

void TestFolderCommands::samplesFolderOpensOnlyOnYes()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);
    QTemporaryDir program; // no Samples folder: nothing listed, the question still comes
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    form.setProgramFolder(program.path());
    // Option2 is checked first so the test can see the command switch the choice back to Option1.
    form.Option2->setChecked(true);
    desktop.messageAnswers << answer;
    form.PushButton6_Click();
    QCOMPARE(form.files().count(), 0);
    QCOMPARE(desktop.messages().size(), 1);
    QCOMPARE(desktop.messages().at(0).text, QStringLiteral("Would you like this software to open the folder where these sample "
                                                           "files are stored (so that you can view them before working with them)?"));
    QCOMPARE(desktop.messages().at(0).title, QStringLiteral("Lindquell"));
    QCOMPARE(desktop.messages().at(0).style, int(MessageStyle::YesNo));
    // On Yes, the desktop is asked to open the Samples folder as a local URL with a trailing
    // slash; on No, nothing is opened.
    const QList<QUrl> urls = opened ? QList<QUrl>({QUrl::fromLocalFile(program.path() + QStringLiteral("/Samples/"))}) : QList<QUrl>();
    QCOMPARE(desktop.openedUrls, urls);
    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
}

void TestFolderCommands::shippedSamplesAreWordDocuments()
{
    // The build puts the samples beside the binaries, where the program looks.
    ScriptedDesktop desktop;
    Form1 form(desktop, QuietEngine());
    desktop.messageAnswers << AnswerNo;
    form.PushButton6_Click();
    // Every listed path must open. Each file must begin with the four-byte signature given for its
    // extension and be larger than 4000 bytes.
    QStringList extensions;
    for (const QString &path : Items(form)) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray head = file.read(4);
        const QString extension = QFileInfo(path).suffix();
        extensions << extension;
        QCOMPARE(head, extension == u"doc" ? QByteArray("\xd0\xcf\x11\xe0") : QByteArray("PK\x03\x04"));
        QVERIFY(file.size() > 4000);
    }
    QCOMPARE(extensions.count(QStringLiteral("doc")), 3);
    QCOMPARE(extensions.count(QStringLiteral("docx")), 3);
    // One base name each: converted together into one folder, no output replaces another.
    QSet<QString> names;
    for (const QString &path : Items(form))
        names.insert(QFileInfo(path).completeBaseName().toCaseFolded());
    QCOMPARE(names.size(), 6);
}

// QTEST_MAIN builds a QApplication, which the window and the drag events need.
QTEST_MAIN(TestFolderCommands)
#include "tst_foldercommands.moc"
