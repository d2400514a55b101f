#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "fakeoffice.h"
#include "filelist/filelistmodel.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lindquell;
using namespace Qt::StringLiterals;

namespace {

const QString NotInstalled = u"LibreOffice is not installed on this computer. You need to have it installed to use this software."_s;

// "label at line N" of every report shown, in order; other messages as they are.
QStringList Shown(const ScriptedDesktop &desktop)
{
    QStringList shown;
    for (const auto &message : desktop.messages()) {
        if (message.title == u"Application Error") {
            const QString second = message.text.section(u"\r\n"_s, 1).section(u'\r', 0, 0);
            shown << second.mid(second.indexOf(u"Parvendo11/7/2013."_s) + 18);
        } else {
            shown << message.text;
        }
    }
    return shown;
}

std::unique_ptr<DocumentEngine> Engine(const QString &officeDirectory)
{
    qputenv("LINDQUELL_OFFICE_DIR", QFile::encodeName(officeDirectory));
    QString missing;
    auto engine = LoadDocumentEngine({}, &missing);
    return engine ? std::move(engine) : MissingDocumentEngine(missing);
}

// The offices started, as the engine logs them: a fake office in its sandbox sees no file
// of ours to count its starts in.
std::atomic<int> starts{0};
QtMessageHandler earlierHandler = nullptr;

void CountStarts(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "lindquell.office") == 0 && message.contains(u" starting, "_s))
        ++starts;
    earlierHandler(type, context, message);
}

} // namespace

// The window on a computer where LibreOffice is missing or will not start. Its own
// executable: the engine is loaded once a process, from the office found first.
class TestOfficeMissing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingOfficeIsToldBeforeTheWindow();
    void officeThatWillNotStartIsToldWhenItFails();
};

void TestOfficeMissing::missingOfficeIsToldBeforeTheWindow()
{
    QTemporaryDir empty;
    ScriptedDesktop desktop;
    ThreadedAutomation automation(Engine(empty.path()));
    Form1 form(desktop, automation);
    form.Form_Load();
    QVERIFY(!form.isVisible());
    QCOMPARE(Shown(desktop), QStringList{NotInstalled});
    QCOMPARE(desktop.messages().first().title, u"Lindquell"_s);
    // The window works all the same; a run reports each document.
    desktop.calls.clear();
    form.Text1->setText(empty.path() + u'/');
    form.AddFileToList(empty.filePath(u"a.doc"_s));
    QTest::mouseClick(form.PushButton2, Qt::LeftButton);
    QCOMPARE(Shown(desktop), (QStringList{u"Word.DoItByFile at line 100"_s, u"Word.DoItByFile at line 102"_s,
                                          u"Word.DoItByFile at line 118"_s, u"Word.DoItByFile at line 122"_s,
                                          u"Done."_s}));
}

// The start-up check does not wait for the office; a start that fails is told when it
// fails. In a run, the first document waits for one more start; after two failed starts
// in a row every document fails at once, with the four reports of an office that cannot
// be started, until the next run tries again.
void TestOfficeMissing::officeThatWillNotStartIsToldWhenItFails()
{
    QTemporaryDir dir;
    QLoggingCategory::setFilterRules(u"lindquell.office.info=true"_s);
    earlierHandler = qInstallMessageHandler(CountStarts);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(earlierHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    ScriptedDesktop desktop;
    ThreadedAutomation automation(Engine(FakeOffice(dir.filePath(u"office"_s), "exit 1\n")));
    Form1 form(desktop, automation);
    form.Form_Load();
    QVERIFY(desktop.messages().isEmpty());
    QTRY_COMPARE(Shown(desktop), QStringList{NotInstalled});
    QCOMPARE(starts.load(), 1);

    const QStringList fourReports = {u"Word.DoItByFile at line 100"_s, u"Word.DoItByFile at line 102"_s,
                                     u"Word.DoItByFile at line 118"_s, u"Word.DoItByFile at line 122"_s};
    for (int run = 1; run <= 2; ++run) {
        desktop.calls.clear();
        form.files().clear();
        form.Text1->setText(dir.path() + u'/');
        form.AddFileToList(dir.filePath(u"a.doc"_s));
        form.AddFileToList(dir.filePath(u"b.doc"_s));
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        QCOMPARE(Shown(desktop).join(u"\n"_s), (fourReports + fourReports + QStringList{u"Done."_s}).join(u"\n"_s));
        QVERIFY(desktop.messages().first().text.contains(u"it stopped during its start (exit code 1)"_s));
        // The first run tries once more after the failed background start; the next run
        // tries twice.
        QCOMPARE(starts.load(), run == 1 ? 2 : 4);
    }
}

QTEST_MAIN(TestOfficeMissing)
#include "tst_officemissing.moc"
