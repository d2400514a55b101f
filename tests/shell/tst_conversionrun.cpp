/*
 * Drives the conversion window through its Save button against fake engines and a scripted
 * desktop, then checks what the user was shown, what the engine logged and which files were
 * written. Window builds a desktop, a fake engine and the form over them, loads the form and
 * clears the start-up traffic, so each test sees only its own run. Shown reduces the desktop's
 * messages to comparable strings. RunOnFakeEngine converts six real files in a temporary folder
 * through ThreadedAutomation with one or several offices, and the last test compares the two
 * results to require that work done ahead changes nothing the user sees.
 */
#include "convert/threadedautomation.h"
#include "fakeautomation.h"
#include "fakedocumentengine.h"
#include "filelist/filelistmodel.h"
#include "filelist/filelistview.h"
#include "scripteddesktop.h"
#include "core/errorreport.h"
#include "core/settings.h"
#include "shell/form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QElapsedTimer>

#include <thread>

using namespace lindquell;
using namespace Qt::StringLiterals;

namespace {

const QString RunLabel = QStringLiteral("in Parvendo11/7/2013.Form1.PushButton2_Click ");
// Text that precedes a statement label in a report; the output-protection test requires FileLabel
// followed by its statement label in every report.
const QString FileLabel = QStringLiteral("in Parvendo11/7/2013.Word.DoItByFile ");

// "label at line N" of every report shown, in order; other messages as they are.
QStringList Shown(const ScriptedDesktop &desktop)
{
    QStringList shown;
    for (const auto &message : desktop.messages()) {
        // Reports carry this title; taking the text from the first CR LF on, then up to the next
        // CR, keeps just the report's second line, where the label follows the marker.
        if (message.title == u"Application Error") {
            const QString second = message.text.section(QStringLiteral("\r\n"), 1).section(u'\r', 0, 0);
            shown << second.mid(second.indexOf(QStringLiteral("Parvendo11/7/2013.")) + 18);
        } else {
            shown << message.text;
        }
    }
    return shown;
}

// Bundles one form with its own desktop and fake engine; desktop and engine are declared before
// form, so they are built before it and destroyed after it.
struct Window
{
    ScriptedDesktop desktop;
    FakeAutomation engine;
    Form1 form{desktop, engine};

    // Loads the form as at start-up, types the output folder and adds the items, then clears the
    // desktop's calls and the engine's log, so a test sees only what its own run produces.
    explicit Window(const QStringList &items = {}, const QString &outputFolder = QStringLiteral("/out/"))
    {
        form.Form_Load();
        form.Text1->setText(outputFolder);
        for (const QString &item : items)
            form.AddFileToList(item);
        desktop.calls.clear();
        engine.log.clear();
    }
    // Starts the run with a real click on Save, going through the button's signal as a user would.
    void startSaving() { QTest::mouseClick(form.PushButton2, Qt::LeftButton); }
};

} // namespace

class TestConversionRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyListSaysNoFilesAddedAndAsksNothing();
    void everyItemInOrderWithProgressBeforeEachFile();
    void eachFileGoesThroughTheFourCallsInOrder();
    void failuresAreReportedPerStatementAndTheRunGoesOn_data();
    void failuresAreReportedPerStatementAndTheRunGoesOn();
    void aRunningOfficeIsAskedAboutOncePerRun();
    void aFailingCheckIsReportedAt104AndTheRunGoesAhead();
    void optionButtonsDecideExtensionAndFormatForTheNextRun();
    void outputFolderGivesTheOutputPath_data();
    void outputFolderGivesTheOutputPath();
    void startUpCheckTellsWhenTheEngineCannotStart();
    void aBackgroundStartThatFailsIsToldWhenItFails();
    void noOutputReplacesAnInputOrAnEarlierOutput_data();
    void noOutputReplacesAnInputOrAnEarlierOutput();
    void windowPaintsButTakesNoInputDuringARun();
    void workDoneAheadChangesNothingTheUserSees_data();
    void workDoneAheadChangesNothingTheUserSees();
};

void TestConversionRun::emptyListSaysNoFilesAddedAndAsksNothing()
{
    Window w;
    w.engine.runningName = QStringLiteral("LibreOffice");
    QSignalSpy progress(&w.form, &Form1::progressValueSet);
    // Even with an office reported running, an empty list shows only "No files added." with style
    // 0, never reaches the engine and sets the progress once, to 0.
    w.startSaving();
    QCOMPARE(Shown(w.desktop), QStringList({QStringLiteral("No files added.")}));
    QCOMPARE(w.desktop.messages().first().title, QStringLiteral("Lindquell"));
    QCOMPARE(w.desktop.messages().first().style, 0);
    QVERIFY(w.engine.log.isEmpty());
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first().first().toDouble(), 0.0);
    QCOMPARE(w.form.mousePointer(), 0);
}

void TestConversionRun::everyItemInOrderWithProgressBeforeEachFile()
{
    // The same path listed twice is converted twice; the run does not merge duplicates.
    Window w({QStringLiteral("/in/a.doc"), QStringLiteral("/in/b.doc"), QStringLiteral("/in/a.doc")});
    QList<double> progressAtSave;
    QList<int> pointerAtSave;
    // Records the progress and pointer the form shows at each save, after that file's progress was
    // set.
    w.engine.onSave = [&] {
        progressAtSave << w.form.progressValue();
        pointerAtSave << w.form.mousePointer();
    };
    QSignalSpy progress(&w.form, &Form1::progressValueSet);
    w.startSaving();

    QCOMPARE(progressAtSave.size(), 3);
    // The progress before file i of n is i*100/n: here 100/3, then 200/3, then 100 for the third
    // file.
    QCOMPARE(progressAtSave.at(0), 100.0 / 3);
    QCOMPARE(progressAtSave.at(1), 200.0 / 3);
    QCOMPARE(progressAtSave.at(2), 100.0);
    QCOMPARE(pointerAtSave, QList<int>({11, 11, 11}));
    // Three per-file values plus the final reset to 0 make four signals.
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.last().first().toDouble(), 0.0);
    QCOMPARE(w.form.ProgressBar1->value(), 0);
    QCOMPARE(w.form.mousePointer(), 0);
    QCOMPARE(Shown(w.desktop), QStringList({QStringLiteral("Done.")}));
    QStringList opened = w.engine.log.filter(QStringLiteral("open "));
    QCOMPARE(opened, QStringList({QStringLiteral("open /in/a.doc"), QStringLiteral("open /in/b.doc"), QStringLiteral("open /in/a.doc")}));
    QCOMPARE(w.form.files().count(), 3); // the run never changes the list
}

void TestConversionRun::eachFileGoesThroughTheFourCallsInOrder()
{
    Window w({QStringLiteral("/in/Letter.DOC")});
    // Option2 picks .docx: /in/Letter.DOC is saved as /out/Letter.docx with format 100, and the
    // document is released before the application.
    w.form.Option2->setChecked(true);
    w.startSaving();
    QCOMPARE(w.engine.log, QStringList({QStringLiteral("attach"), QStringLiteral("new run"), QStringLiteral("create"), QStringLiteral("open /in/Letter.DOC"),
                                        QStringLiteral("save /out/Letter.docx 100"), QStringLiteral("quit"),
                                        QStringLiteral("release document"), QStringLiteral("release application")}));
    // Apart from name and format, SaveAs gets fixed values: no passwords, no locked comments, no
    // embedded fonts, and the file is added to recent files.
    const SaveAsArguments &a = w.engine.saves.first();
    QVERIFY(!a.LockComments && a.Password.isEmpty() && a.AddToRecentFiles && a.WritePassword.isEmpty());
    QVERIFY(!a.ReadOnlyRecommended && !a.EmbedTrueTypeFonts && !a.SaveNativePictureFormat && !a.SaveFormsData && !a.SaveAsAOCELetter);
}

void TestConversionRun::failuresAreReportedPerStatementAndTheRunGoesOn_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("docMode");
    QTest::addColumn<QStringList>("shown");
    // Builds the label that a report of a Word.DoItByFile statement carries.
    const auto at = [](int line) { return QStringLiteral("Word.DoItByFile at line %1").arg(line); };
    const QString done = QStringLiteral("Done.");
    // With no engine every statement of both files is reported, four reports per file, and the run
    // still ends with Done.
    QTest::newRow("engine cannot start") << QStringLiteral("create") << true
                                         << QStringList({at(100), at(102), at(118), at(122), at(100), at(102), at(118), at(122), done});
    // An unreadable file fails its open and then its save; the save is labelled 118 in .doc mode
    // and 120 in .docx mode.
    QTest::newRow("document cannot be opened, doc") << QStringLiteral("open") << true << QStringList({at(102), at(118), done});
    QTest::newRow("document cannot be opened, docx") << QStringLiteral("open") << false << QStringList({at(102), at(120), done});
    QTest::newRow("save fails") << QStringLiteral("save") << false << QStringList({at(120), done});
    // A failing quit is reported once for each of the two files.
    QTest::newRow("quit fails") << QStringLiteral("quit") << true << QStringList({at(122), at(122), done});
}

void TestConversionRun::failuresAreReportedPerStatementAndTheRunGoesOn()
{
    QFETCH(QString, failure);
    QFETCH(bool, docMode);
    QFETCH(QStringList, shown);
    Window w({QStringLiteral("/in/bad.doc"), QStringLiteral("/in/good.doc")});
    (docMode ? w.form.Option1 : w.form.Option2)->setChecked(true);
    // Only bad.doc is made to fail, except for create, which fails for every file; good.doc shows
    // whether the run goes on.
    w.engine.failCreate = failure == u"create";
    w.engine.failQuit = failure == u"quit";
    if (failure == u"open")
        w.engine.unreadable.insert(QStringLiteral("/in/bad.doc"));
    if (failure == u"save")
        w.engine.unwritable.insert(QStringLiteral("/out/bad.docx"));
    w.startSaving();
    QCOMPARE(Shown(w.desktop), shown);
    if (failure != u"create") // the next file still converts
        QVERIFY(w.engine.log.contains(QStringLiteral("save /out/good%1 %2").arg(docMode ? u".doc" : u".docx").arg(docMode ? 0 : 100)));
    // The first line of a report is the engine's own description.
    QVERIFY(w.desktop.messages().first().text.startsWith(
        failure == u"create" ? QStringLiteral("the office could not be started")
        : failure == u"open" ? QStringLiteral("could not open /in/bad.doc: the file is not a document")
        : failure == u"save" ? QStringLiteral("could not save /out/bad.docx")
                             : QStringLiteral("the office process stopped")));
    // Pointer and progress are reset after a run with failures too.
    QCOMPARE(w.form.mousePointer(), 0);
    QCOMPARE(w.form.progressValue(), 0.0);
}

void TestConversionRun::aRunningOfficeIsAskedAboutOncePerRun()
{
    const QString question = QStringLiteral("LibreOffice may be open. It is recommended that you close LibreOffice first. "
                                            "Use System Monitor > soffice.bin if necessary.\r\n\r\n"
                                            "Would you like to proceed anyway?");
    Window w({QStringLiteral("/in/a.doc"), QStringLiteral("/in/b.doc")});
    w.engine.runningName = QStringLiteral("LibreOffice");

    // A queued No answers the running-office question: the run stops after the engine's "attach"
    // and nothing is converted.
    w.desktop.messageAnswers.enqueue(AnswerNo);
    w.startSaving();
    QCOMPARE(Shown(w.desktop), QStringList({question}));
    QCOMPARE(w.desktop.messages().first().style, 4);
    QCOMPARE(w.desktop.messages().first().title, QStringLiteral("Lindquell"));
    QCOMPARE(w.engine.log, QStringList({QStringLiteral("attach")}));
    QCOMPARE(w.form.progressValue(), 0.0);
    QCOMPARE(w.form.mousePointer(), 0);

    w.desktop.calls.clear();
    w.engine.log.clear();
    // Yes lets both files convert; the question comes once per run, not once per file.
    w.desktop.messageAnswers.enqueue(AnswerYes);
    w.startSaving();
    QCOMPARE(Shown(w.desktop), QStringList({question, QStringLiteral("Done.")}));
    QCOMPARE(w.engine.log.filter(QStringLiteral("save ")).size(), 2);

    // Only the exact name counts as running.
    w.desktop.calls.clear();
    w.engine.runningName = QStringLiteral("libreoffice");
    w.startSaving();
    QCOMPARE(Shown(w.desktop), QStringList({QStringLiteral("Done.")}));
}

void TestConversionRun::aFailingCheckIsReportedAt104AndTheRunGoesAhead()
{
    Window w({QStringLiteral("/in/a.doc")});
    w.engine.runningName = QStringLiteral("LibreOffice");
    // Showing the question throws, so the check itself fails; the report is labelled at the click
    // handler, and a.doc is converted anyway.
    w.desktop.onMessage = [](const ScriptedDesktop::Call &call) {
        if (call.style == 4)
            throw RuntimeFailure(QStringLiteral("the question could not be shown"));
    };
    w.startSaving();
    const QStringList shown = Shown(w.desktop);
    // Three messages in all; only the second and the third are checked.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(1), QStringLiteral("Form1.PushButton2_Click at line 104"));
    QCOMPARE(shown.at(2), QStringLiteral("Done."));
    QVERIFY(w.engine.log.contains(QStringLiteral("save /out/a.doc 0")));
}

void TestConversionRun::optionButtonsDecideExtensionAndFormatForTheNextRun()
{
    Window w({QStringLiteral("/in/report.docx")});
    w.startSaving();
    // Each click between runs changes only the next run, so the saves go .doc, then .docx, then
    // .doc again.
    QTest::mouseClick(w.form.Option2, Qt::LeftButton);
    QVERIFY(w.form.Option2->isChecked());
    w.startSaving();
    QTest::mouseClick(w.form.Option1, Qt::LeftButton);
    w.startSaving();
    QCOMPARE(w.engine.log.filter(QStringLiteral("save ")),
             QStringList({QStringLiteral("save /out/report.doc 0"), QStringLiteral("save /out/report.docx 100"),
                          QStringLiteral("save /out/report.doc 0")}));
}

void TestConversionRun::outputFolderGivesTheOutputPath_data()
{
    QTest::addColumn<QString>("folder"); // as typed into the box
    QTest::addColumn<QString>("saved"); // "@home" stands for the home folder
    // With the default option the output takes the input's full name, inner dots included.
    const QString saved = u"/out/my.doc.old.doc"_s;
    QTest::newRow("no separator") << u"/out"_s << saved;
    QTest::newRow("separator") << u"/out/"_s << saved;
    // A doubled separator does not reach the saved path.
    QTest::newRow("doubled separator") << u"//out"_s << saved;
    // An empty folder box saves at the root.
    QTest::newRow("empty: the root") << QString() << u"/my.doc.old.doc"_s;
    // A leading "~" is the home folder, as the add-files dialog takes it.
    QTest::newRow("home") << u"~"_s << u"@home/my.doc.old.doc"_s;
    QTest::newRow("home with separator") << u"~/"_s << u"@home/my.doc.old.doc"_s;
    QTest::newRow("below home") << u"~/out"_s << u"@home/out/my.doc.old.doc"_s;
    // Not another user's home, nor a "~" further on: those are names.
    QTest::newRow("another user's home") << u"~user/out"_s << u"~user/out/my.doc.old.doc"_s;
    QTest::newRow("tilde inside") << u"/out/~/"_s << u"/out/~/my.doc.old.doc"_s;
}

void TestConversionRun::outputFolderGivesTheOutputPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, saved);
    // Puts the real home folder in place of the placeholder, so the rows do not depend on the
    // machine.
    saved.replace(u"@home"_s, QDir::homePath());
    Window w({u"/in/my.doc.old.doc"_s}, folder);
    w.startSaving();
    QCOMPARE(w.engine.saves.first().fileName, saved);
    // The box and the stored setting keep the text as typed.
    QCOMPARE(w.form.Text1->text(), folder);
    // Reads the stored setting back; the default passed in would come back if it had never been
    // stored.
    QCOMPARE(GetSetting(u"Text1"_s, u"<absent>"_s), folder);
}

void TestConversionRun::startUpCheckTellsWhenTheEngineCannotStart()
{
    ScriptedDesktop desktop;
    FakeAutomation engine;
    // With create failing, Form_Load shows the not-installed message and the window stays hidden.
    engine.failCreate = true;
    Form1 form(desktop, engine);
    form.Form_Load();
    QVERIFY(!form.isVisible());
    QCOMPARE(Shown(desktop), QStringList({QStringLiteral("LibreOffice is not installed on this computer. "
                                                         "You need to have it installed to use this software.")}));
    QCOMPARE(desktop.messages().first().title, QStringLiteral("Lindquell"));
    QCOMPARE(desktop.messages().first().style, 0);

    // A working engine is created and quit once at load, and no message is shown.
    ScriptedDesktop quiet;
    FakeAutomation working;
    Form1 second(quiet, working);
    second.Form_Load();
    QVERIFY(quiet.messages().isEmpty());
    QCOMPARE(working.log, QStringList({QStringLiteral("create"), QStringLiteral("quit"), QStringLiteral("release application")}));
}

void TestConversionRun::aBackgroundStartThatFailsIsToldWhenItFails()
{
    Window w;
    // Form_Load has set a handler on the engine for a start that fails later.
    QVERIFY(w.engine.startFailureHandler);
    // From an engine thread, as the office's own thread tells it.
    std::thread([&] { w.engine.startFailureHandler(QStringLiteral("the office did not start within 60 s")); }).join();
    // Nothing is shown on the calling thread; the message appears only once the event loop runs,
    // which QTRY_COMPARE allows while it polls.
    QVERIFY(w.desktop.messages().isEmpty());
    QTRY_COMPARE(Shown(w.desktop), QStringList({QStringLiteral("LibreOffice is not installed on this computer. "
                                                               "You need to have it installed to use this software.")}));
    QCOMPARE(w.desktop.messages().first().title, QStringLiteral("Lindquell"));
}

// Outputs are checked against the files the run's paths name: an input of the run, or
// the output another input wrote earlier in the run, is never replaced; one file listed
// twice, in any spelling, is converted twice.
void TestConversionRun::noOutputReplacesAnInputOrAnEarlierOutput_data()
{
    QTest::addColumn<QStringList>("items"); // relative to a folder of real files
    QTest::addColumn<QString>("output");    // the output folder, relative too
    QTest::addColumn<QStringList>("saved"); // outputs written, relative
    QTest::addColumn<QStringList>("reports");
    // Both inputs map to out/a.docx; the second save is refused and reported, so only one file is
    // written.
    QTest::newRow("same name in two folders")
        << QStringList{u"one/a.doc"_s, u"two/a.doc"_s} << u"out"_s << QStringList{u"out/a.docx"_s}
        << QStringList{u"could not save %/out/a.docx: it would replace %/out/a.docx, converted from %/one/a.doc earlier in this run"_s};
    // One file reached by two spellings, or through the link made below, counts as one input and
    // is converted twice to the same output.
    QTest::newRow("one file in two spellings")
        << QStringList{u"one/a.doc"_s, u"one/../one/a.doc"_s} << u"out"_s << QStringList{u"out/a.docx"_s, u"out/a.docx"_s}
        << QStringList();
    QTest::newRow("one file through a link")
        << QStringList{u"one/a.doc"_s, u"link/a.doc"_s} << u"out"_s << QStringList{u"out/a.docx"_s, u"out/a.docx"_s}
        << QStringList();
    // With the inputs' own folder as output, a.doc's output would be the listed a.docx and is
    // refused; a.docx is then saved to its own path.
    QTest::newRow("output is another input")
        << QStringList{u"one/a.doc"_s, u"one/a.docx"_s} << u"one"_s << QStringList{u"one/a.docx"_s}
        << QStringList{u"could not save %/one/a.docx: it is a document of this run (%/one/a.docx), which is never overwritten"_s};
}

void TestConversionRun::noOutputReplacesAnInputOrAnEarlierOutput()
{
    QFETCH(QStringList, items);
    QFETCH(QString, output);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, reports);
    QTemporaryDir dir;
    const QString root = dir.path();
    // An entry ending in a separator makes only its folder; each other entry makes an empty file.
    for (const QString &name : {u"one/a.doc"_s, u"one/a.docx"_s, u"two/a.doc"_s, u"out/"_s}) {
        QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + name).absolutePath()));
        if (!name.endsWith(u'/')) {
            QFile file(root + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    // link points to one, so link/a.doc is one/a.doc under another path.
    QVERIFY(QFile::link(root + u"/one"_s, root + u"/link"_s));
    QStringList listed;
    for (const QString &item : items)
        listed << root + u'/' + item;
    Window w(listed, root + u'/' + output + u'/');
    w.form.Option2->setChecked(true);
    w.startSaving();
    QStringList written;
    for (const SaveAsArguments &save : w.engine.saves)
        written << save.fileName.mid(root.size() + 1);
    QCOMPARE(written, saved);
    QStringList shown;
    for (const auto &message : w.desktop.messages()) {
        // Keeps only each report's first line, the engine's own description.
        if (message.title == u"Application Error")
            shown << message.text.section(u"\r\n"_s, 0, 0);
    }
    for (QString &report : reports)
        report.replace(u'%', root);
    QCOMPARE(shown, reports);
    // With Option2 set, every refusal is labelled at the .docx save statement.
    for (const auto &message : w.desktop.messages()) {
        if (message.title == u"Application Error")
            QVERIFY(message.text.contains(FileLabel + u"at line 120"_s));
    }
}

void TestConversionRun::windowPaintsButTakesNoInputDuringARun()
{
    ScriptedDesktop desktop;
    auto *fake = new FakeAutomation;
    // ThreadedAutomation owns the fake through the unique_ptr and runs it on its own thread; the
    // lambda lets it interrupt the fake, which the raw pointer still reaches for the checks.
    ThreadedAutomation engine{std::unique_ptr<WordAutomation>(fake), [fake] { fake->interrupt(); }};
    Form1 form(desktop, engine);
    form.Form_Load();
    form.Text1->setText(QStringLiteral("/out/"));
    for (int i = 0; i < 3; ++i)
        form.AddFileToList(QStringLiteral("/in/%1.doc").arg(i));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The first save waits on the engine's thread until the user has tried everything.
    QSemaphore userDone;
    bool onEngineThread = false;
    // Runs on the engine thread; holding the first save there keeps the run in progress while the
    // user acts.
    fake->onSave = [&] {
        onEngineThread = QThread::currentThread() != form.thread();
        // Waits up to 30 s for actAsUser to finish, so every user action lands mid-run.
        if (fake->saves.size() == 1)
            QVERIFY(userDone.tryAcquire(1, 30000));
    };
    int progressSeenByUser = -1;
    // Reads the bar, then tries to clear the list, delete the first item and close the window
    // while the run is still going.
    const auto actAsUser = [&] {
        progressSeenByUser = form.ProgressBar1->value();
        QTest::mouseClick(form.PushButton5, Qt::LeftButton); // "Clear List"
        form.ListView1->setCurrentIndex(form.files().index(0, 0));
        QTest::keyClick(form.ListView1, Qt::Key_Delete);
        form.close();
        userDone.release();
    };
    // The first positive progress schedules actAsUser through a zero-delay timer, so it runs from
    // the event loop the run keeps processing; setting 0 stops the condition from firing again.
    connect(&form, &Form1::progressValueSet, &form, [&](double percent) {
        if (percent > 0 && progressSeenByUser < 0) {
            progressSeenByUser = 0;
            QTimer::singleShot(0, &form, actAsUser);
        }
    });
    // The checks below expect this call to return only after the whole run.
    form.PushButton2_Click();

    QVERIFY(onEngineThread);
    // The bar showed 33 for the first of three files.
    QCOMPARE(progressSeenByUser, 33);
    // Clear and Delete during the run left all three items, and every file was saved.
    QCOMPARE(form.files().count(), 3);
    QCOMPARE(fake->saves.size(), 3);
    QCOMPARE(Shown(desktop), QStringList({QStringLiteral("Done.")}));
    QVERIFY(!form.isVisible()); // the close asked for during the run took effect after it

    // After the run the same button clears the list again.
    form.show();
    QTest::mouseClick(form.PushButton5, Qt::LeftButton); // input works again
    QCOMPARE(form.files().count(), 0);
}

namespace {

// What one run on the fake engine showed and wrote, and what the engine was asked to do.
struct EngineRun
{
    QStringList shown;
    QList<double> progress;
    QList<QMap<QString, QByteArray>> outputsAtProgress; // the output folders as each file began
    QMap<QString, QByteArray> outputs;
    QList<FakeDocumentEngine::Call> calls;
    // Staged items the engine still held when Done was shown; -1 until then.
    int stagedAtDone = -1;
    // Files left in the staging folder at that same moment.
    QStringList stagingLeft;
};

// Maps "folder/name" to the contents of each regular file directly in the given folders; a missing
// folder or an unopenable file adds nothing.
QMap<QString, QByteArray> FilesIn(const QString &root, const QStringList &folders)
{
    QMap<QString, QByteArray> files;
    for (const QString &folder : folders) {
        const QDir dir(root + u'/' + folder);
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.insert(folder + u'/' + name, file.readAll());
        }
    }
    return files;
}

// Six documents a.doc ... f.doc to .docx through the window, `offices` side by side;
// `change` happens as the first document is saved (an input rewritten) or as the second
// begins (the format or the output folder switched).
EngineRun RunOnFakeEngine(int offices, const QString &change, const QStringList &unreadable,
                          const QStringList &unwritable)
{
    const QStringList names{u"a.doc"_s, u"b.doc"_s, u"c.doc"_s, u"d.doc"_s, u"e.doc"_s, u"f.doc"_s};
    QTemporaryDir dir;
    const QString root = dir.path();
    // Each call gets a fresh temporary tree, so the one-office and three-office runs share no
    // files; out2 is the folder switched to.
    QDir().mkpath(root + u"/in"_s);
    QDir().mkpath(root + u"/out"_s);
    QDir().mkpath(root + u"/out2"_s);
    QDir().mkpath(root + u"/staging"_s);
    // Each input holds its own name, so the outputs of different inputs differ.
    for (const QString &name : names) {
        QFile file(root + u"/in/"_s + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8());
    }
    // ThreadedAutomation below owns the engine from then on; this pointer is used only while that
    // object lives.
    auto *engine = new FakeDocumentEngine(root + u"/staging"_s);
    engine->unreadable = QSet<QString>(unreadable.begin(), unreadable.end());
    engine->unwritable = QSet<QString>(unwritable.begin(), unwritable.end());
    // While the first document is saved, the helpers take c.doc to f.doc (b.doc is the
    // turn's next): all of them are then done ahead.
    engine->hook = [=](const FakeDocumentEngine::Call &call) {
        // Only the store of a.doc pauses, on whichever thread stores it.
        if (call.what != u"store" || !call.input.endsWith(u"/a.doc"))
            return;
        QElapsedTimer waited;
        waited.start();
        // Counts opens on threads other than the one storing a.doc, that is, the helpers' work.
        const auto openedAhead = [&] {
            int opened = 0;
            for (const auto &c : engine->calls())
                opened += c.what == u"open" && c.thread != call.thread ? 1 : 0;
            return opened;
        };
        // Polls every 5 ms, for up to 10 s, until four documents have been opened ahead; with one
        // office, or in the case with no folder, it does not wait.
        while (offices > 1 && change != u"no folder" && openedAhead() < 4 && waited.elapsed() < 10000)
            QThread::msleep(5);
        // d.doc is rewritten after the helpers have had the chance to read it, so any early output
        // of it is stale by its turn.
        if (change == u"input") {
            QFile file(root + u"/in/d.doc"_s);
            if (file.open(QIODevice::WriteOnly))
                file.write("d.doc, changed");
        }
    };

    EngineRun run;
    ScriptedDesktop desktop;
    // Records the staging state when Done is shown, after the last document and before the
    // automation is destroyed.
    desktop.onMessage = [&](const ScriptedDesktop::Call &call) {
        if (call.text == u"Done.") {
            run.stagedAtDone = engine->stagedAlive;
            run.stagingLeft = QDir(root + u"/staging"_s).entryList(QDir::Files);
        }
    };
    {
        // Runs the given number of offices side by side; the end of the block destroys the form
        // and then the automation.
        ThreadedAutomation automation(std::unique_ptr<DocumentEngine>(engine), offices);
        Form1 form(desktop, automation);
        form.Form_Load();
        form.Option2->setChecked(true);
        // /none/ is never created, so each save in that case fails.
        form.Text1->setText(root + (change == u"no folder" ? u"/none/"_s : u"/out/"_s));
        for (const QString &name : names)
            form.AddFileToList(root + u"/in/"_s + name);
        // Each progress value marks a document starting, and the outputs seen then are what the
        // user could see at that point.
        QObject::connect(&form, &Form1::progressValueSet, &form, [&](double percent) {
            run.progress << percent;
            run.outputsAtProgress << FilesIn(root, {u"out"_s, u"out2"_s});
            // The second value is b.doc's start: a.doc is done, and later documents may already
            // have been done ahead under the old settings.
            if (run.progress.size() == 2 && change == u"format")
                form.Option1->setChecked(true);
            if (run.progress.size() == 2 && change == u"folder")
                form.Text1->setText(root + u"/out2/"_s);
        });
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        // Copied inside the block, because the engine belongs to the automation and is destroyed
        // with it.
        run.calls = engine->calls();
    }
    // Assigns the shown texts, then replaces the root with % in each, so runs in different
    // temporary folders compare equal.
    for (QString &text : run.shown = Shown(desktop))
        text.replace(root, u"%"_s);
    const QMap<QString, QByteArray> files = FilesIn(root, {u"out"_s, u"out2"_s});
    for (auto it = files.begin(); it != files.end(); ++it)
        run.outputs.insert(it.key(), QByteArray(it.value()).replace(root.toUtf8(), "%"));
    return run;
}

} // namespace

// With three offices the run converts later documents ahead of their turns; what the user
// sees and gets is what one office gives: the reports at their statements, the progress,
// each output appearing only at its turn, an input changed since, or a format or output
// folder switched since, converted afresh.
void TestConversionRun::workDoneAheadChangesNothingTheUserSees_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<QStringList>("unwritable");
    QTest::addColumn<int>("reports");
    // reports counts the error messages shown before Done.
    QTest::newRow("all convert") << QString() << QStringList() << QStringList() << 0;
    // An unreadable c.doc gives two reports, as the .docx open failure does in the per-statement
    // rows.
    QTest::newRow("a document cannot be opened") << QString() << QStringList{u"c.doc"_s} << QStringList() << 2;
    QTest::newRow("a document cannot be saved") << QString() << QStringList() << QStringList{u"d.doc"_s} << 1;
    QTest::newRow("an input changed after it was done ahead") << u"input"_s << QStringList() << QStringList() << 0;
    QTest::newRow("the format switched") << u"format"_s << QStringList() << QStringList() << 0;
    QTest::newRow("the output folder changed") << u"folder"_s << QStringList() << QStringList() << 0;
    // The missing output folder makes each of the six saves fail once.
    QTest::newRow("no output folder") << u"no folder"_s << QStringList() << QStringList() << 6;
}

void TestConversionRun::workDoneAheadChangesNothingTheUserSees()
{
    QFETCH(QString, change);
    QFETCH(QStringList, unreadable);
    QFETCH(QStringList, unwritable);
    QFETCH(int, reports);
    // The single-office run is the reference that the three-office run must match in everything
    // the user sees.
    const EngineRun one = RunOnFakeEngine(1, change, unreadable, unwritable);
    const EngineRun ahead = RunOnFakeEngine(3, change, unreadable, unwritable);

    QCOMPARE(one.shown.size(), reports + 1);
    QCOMPARE(ahead.shown, one.shown);
    QCOMPARE(ahead.progress, one.progress);
    // The outputs seen at each progress step must match, so no output done ahead appears before
    // its turn.
    QCOMPARE(ahead.outputsAtProgress, one.outputsAtProgress);
    QCOMPARE(ahead.outputs, one.outputs);
    if (change == u"input")
        QCOMPARE(ahead.outputs.value(u"out/d.docx"_s), QByteArray("d.doc, changed as docx"));

    // Outputs are written on the run's engine thread alone; others only stage.
    std::thread::id turn;
    QSet<QString> installed, stagedByHelpers;
    for (const auto &call : one.calls)
        QVERIFY(call.what != u"stage");
    for (const auto &call : ahead.calls) {
        // The first thread to store or install is taken as the turn; every later store or install
        // must be on it.
        if (call.what == u"store" || call.what == u"install") {
            if (turn == std::thread::id())
                turn = call.thread;
            QVERIFY(call.thread == turn);
        }
        if (call.what == u"install")
            installed << QFileInfo(call.input).fileName();
    }
    // Stages on other threads are the helpers' work, named by input file.
    for (const auto &call : ahead.calls) {
        if (call.what == u"stage" && call.thread != turn)
            stagedByHelpers << QFileInfo(call.input).fileName();
    }
    // c.doc to f.doc were done ahead while a.doc was saved, and b.doc too when the
    // helpers began before the turn of a.doc.
    QSet<QString> expectedHelped{u"c.doc"_s, u"d.doc"_s, u"e.doc"_s, u"f.doc"_s};
    expectedHelped -= QSet<QString>(unreadable.begin(), unreadable.end());
    // Work whose output would be refused is not done ahead.
    if (change == u"no folder")
        expectedHelped.clear();
    // The helpers staged every expected document and, beyond those, at most b.doc; with nothing
    // expected they staged nothing.
    QVERIFY(stagedByHelpers.contains(expectedHelped));
    QVERIFY((expectedHelped.isEmpty() ? expectedHelped : expectedHelped + QSet<QString>{u"b.doc"_s})
                .contains(stagedByHelpers));
    // Taken where the turn asked for the same work; redone where it failed ahead or
    // where the input, format or folder differ at the turn.
    QSet<QString> expectedInstalled = stagedByHelpers - QSet<QString>(unwritable.begin(), unwritable.end());
    // d.doc changed after its helper read it, so its staged result is redone rather than
    // installed.
    if (change == u"input")
        expectedInstalled.remove(u"d.doc"_s);
    // A format or folder switched at b.doc's start leaves every staged result unlike the turn's
    // request, so none is installed.
    if (change == u"format" || change == u"folder")
        expectedInstalled.clear();
    QCOMPARE(installed, expectedInstalled);
    // Nothing is left staged once the run is over.
    QCOMPARE(ahead.stagedAtDone, 0);
    QCOMPARE(ahead.stagingLeft, QStringList());
}

QTEST_MAIN(TestConversionRun)
#include "tst_conversionrun.moc"
