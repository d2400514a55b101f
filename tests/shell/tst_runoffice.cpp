#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "core/directory.h"
#include "filelist/filelistmodel.h"
#include "officeprocesses.h"
#include "scripteddesktop.h"
#include "shell/form1.h"
#include "shell/quitonsignals.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace lindquell;

namespace {

QByteArray Head(const QString &path, int size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

void WriteRtf(const QString &path, const QByteArray &sentence)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 " + sentence + "\\par}");
}

// Whether the document at `path` holds `sentence`, as 8-bit or UTF-16 text.
bool Holds(const QString &path, const QByteArray &sentence)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QByteArray wide;
    for (const char c : sentence)
        wide.append(c).append('\0');
    return bytes.contains(sentence) || bytes.contains(wide);
}

QByteArray Sentence(int i)
{
    return "Document number " + QByteArray::number(i) + " of the pile, with its own words.";
}

// Documents 1..count as RTF files in `folder`, each with its own sentence.
QStringList WritePile(const QString &folder, int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        paths << folder + QStringLiteral("/doc%1.rtf").arg(i);
        WriteRtf(paths.last(), Sentence(i));
    }
    return paths;
}

// Our files in the temporary folder: office profiles and staged documents.
QStringList OursIn(const QString &temp)
{
    return NamesIn(temp, QStringLiteral("lindquell-"));
}

} // namespace

// The window driving the real office: documents in, "Start Saving", documents out.
class TestRunOffice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsThroughTheRealOfficeBothWays();
    void shippedSamplesConvertBothWaysWithoutAReport();
    void aRunUsesEveryOfficeAndGivesWhatOneGives();
    // Last: once the application was told to quit, no event loop runs again.
    void aSignalDuringARunLeavesNothingBehind();
};

void TestRunOffice::convertsThroughTheRealOfficeBothWays()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    WriteRtf(in + QStringLiteral("/letter.rtf"), "Dear reader, the quick brown fox survives.");
    WriteRtf(in + QStringLiteral("/report.rtf"), "Quarterly report with figures.");

    ScriptedDesktop desktop;
    QString missing;
    auto office = LoadDocumentEngine({}, &missing);
    QVERIFY2(office, qPrintable(missing));
    ThreadedAutomation engine(std::move(office));
    Form1 form(desktop, engine);
    form.Form_Load();
    QVERIFY(desktop.messages().isEmpty()); // the office is there
    form.Text1->setText(out + u'/');
    form.AddFileToList(in + QStringLiteral("/letter.rtf"));
    form.AddFileToList(in + QStringLiteral("/missing.doc"));
    form.AddFileToList(in + QStringLiteral("/report.rtf"));
    QTest::mouseClick(form.PushButton2, Qt::LeftButton);

    // The missing document fails alone: open (102) and save (118), then the run goes on.
    const QStringList shown = desktop.messageTexts();
    QVERIFY2(shown.size() == 3, qPrintable(shown.join(QStringLiteral(" | "))));
    QVERIFY2(shown.at(0).contains(QStringLiteral("Word.DoItByFile at line 102")), qPrintable(shown.at(0)));
    QVERIFY(shown.at(0).startsWith(QStringLiteral("could not open ") + in + QStringLiteral("/missing.doc")));
    QVERIFY(shown.at(1).contains(QStringLiteral("Word.DoItByFile at line 118")));
    QCOMPARE(shown.at(2), QStringLiteral("Done."));
    QCOMPARE(Head(out + QStringLiteral("/letter.doc"), 4), QByteArray("\xD0\xCF\x11\xE0", 4));
    QCOMPARE(Head(out + QStringLiteral("/report.doc"), 4), QByteArray("\xD0\xCF\x11\xE0", 4));
    QVERIFY(!QFile::exists(out + QStringLiteral("/missing.doc")));

    // And back: the .doc outputs to .docx, the sentence intact.
    desktop.calls.clear();
    form.files().clear();
    form.Option2->setChecked(true);
    form.Text1->setText(dir.filePath(QStringLiteral("back")));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("back"))));
    form.AddFileToList(out + QStringLiteral("/letter.doc"));
    QTest::mouseClick(form.PushButton2, Qt::LeftButton);
    QCOMPARE(desktop.messageTexts(), QStringList({QStringLiteral("Done.")}));
    const QString docx = dir.filePath(QStringLiteral("back/letter.docx"));
    QCOMPARE(Head(docx, 2), QByteArray("PK"));
    QVERIFY(QFile(docx).size() > 1000);
    QCOMPARE(QDir(dir.filePath(QStringLiteral("back"))).entryList(QDir::Files), QStringList({QStringLiteral("letter.docx")}));
}

// What a new user tries first: load the samples, save them all in either format.
void TestRunOffice::shippedSamplesConvertBothWaysWithoutAReport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedDesktop desktop;
    QString missing;
    auto office = LoadDocumentEngine({}, &missing);
    QVERIFY2(office, qPrintable(missing));
    ThreadedAutomation engine(std::move(office));
    Form1 form(desktop, engine);
    form.Form_Load();
    desktop.messageAnswers << AnswerNo; // do not open the samples' folder
    QTest::mouseClick(form.PushButton6, Qt::LeftButton);
    QCOMPARE(form.files().count(), 6);
    for (const QString &format : {QStringLiteral("doc"), QStringLiteral("docx")}) {
        desktop.calls.clear();
        const QString out = dir.filePath(format);
        QVERIFY(QDir().mkpath(out));
        form.Text1->setText(out + u'/');
        if (format == u"docx")
            QTest::mouseClick(form.Option2, Qt::LeftButton);
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        QCOMPARE(desktop.messageTexts(), QStringList({QStringLiteral("Done.")}));
        const QStringList written = QDir(out).entryList({QStringLiteral("*.") + format}, QDir::Files);
        QCOMPARE(written.size(), 6);
        for (const QString &name : written)
            QVERIFY2(QFile(out + u'/' + name).size() > 4000, qPrintable(name));
    }
}

// Two offices: the second converts documents ahead of their turns. The same messages and
// the same outputs as one office, each output from its own input, no document converted
// twice.
void TestRunOffice::aRunUsesEveryOfficeAndGivesWhatOneGives()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QStringList inputs = WritePile(in, 6);
    QStringList messages[3];
    for (const int offices : {1, 2}) {
        const QString out = dir.filePath(QStringLiteral("out%1").arg(offices));
        QVERIFY(QDir().mkpath(out));
        ScriptedDesktop desktop;
        EngineOptions options;
        options.offices = offices;
        QString missing;
        auto office = LoadDocumentEngine(options, &missing);
        QVERIFY2(office, qPrintable(missing));
        const DocumentEngine *raw = office.get();
        ThreadedAutomation engine(std::move(office), offices);
        Form1 form(desktop, engine);
        form.Form_Load();
        form.Text1->setText(out);
        for (const QString &input : inputs)
            form.AddFileToList(input);
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        messages[offices] = desktop.messageTexts();
        const EngineStatistics statistics = raw->statistics();
        QCOMPARE(statistics.officesStarted, offices);
        QCOMPARE(statistics.officesLost, 0);
        QCOMPARE(statistics.documents, 6);
        for (int i = 1; i <= 6; ++i) {
            const QString output = out + QStringLiteral("/doc%1.doc").arg(i);
            QCOMPARE(Head(output, 4), QByteArray("\xD0\xCF\x11\xE0", 4));
            QVERIFY2(Holds(output, Sentence(i)), qPrintable(output));
        }
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 6);
    }
    QCOMPARE(messages[1].last(), QStringLiteral("Done."));
    QCOMPARE(messages[1].filter(QStringLiteral("DoItByFile")), QStringList());
    QCOMPARE(messages[2], messages[1]);
}

// SIGTERM while later documents wait converted ahead: the program ends as it does
// without them. No office is left, nothing staged, and no output of a document whose
// turn had not come.
void TestRunOffice::aSignalDuringARunLeavesNothingBehind()
{
    QTemporaryDir dir;
    QTemporaryDir temp;
    QVERIFY(dir.isValid() && temp.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QStringList inputs = WritePile(in, 8);
    QStringList outputsAtSignal;
    bool stagedAtSignal = false;
    {
        QuitOnSignals quitOnSignals;
        ScriptedDesktop desktop;
        EngineOptions options;
        options.offices = 2;
        QString missing;
        auto office = LoadDocumentEngine(options, &missing);
        QVERIFY2(office, qPrintable(missing));
        ThreadedAutomation engine(std::move(office), 2);
        Form1 form(desktop, engine);
        // As the program wires them.
        connect(&quitOnSignals, &QuitOnSignals::caught, &form, [&engine] { engine.interrupt(); });
        form.Form_Load();
        form.Text1->setText(out);
        for (const QString &input : inputs)
            form.AddFileToList(input);
        int started = 0;
        connect(&form, &Form1::progressValueSet, &form, [&](double percent) {
            if (percent <= 0 || ++started != 3)
                return;
            // As the third document's turn begins, with a later one staged.
            for (int i = 0; i < 6000 && !stagedAtSignal; ++i) {
                for (const QString &name : NamesIn(temp.path(), QStringLiteral("lindquell-staging-")))
                    stagedAtSignal = stagedAtSignal || !QDir(temp.filePath(name)).isEmpty(QDir::Files);
                QThread::msleep(10);
            }
            outputsAtSignal = QDir(out).entryList(QDir::Files);
            ::kill(::getpid(), SIGTERM);
            // The window takes the signal before the turn goes on.
            QTest::qWait(300);
        });
        QTest::mouseClick(form.PushButton2, Qt::LeftButton);
        QCOMPARE(desktop.messageTexts().last(), QStringLiteral("Done."));
    }
    qputenv("TMPDIR", oldTemp);
    QVERIFY(stagedAtSignal);
    QCOMPARE(outputsAtSignal, QStringList({QStringLiteral("doc1.doc"), QStringLiteral("doc2.doc")}));
    QCOMPARE(QDir(out).entryList(QDir::Files), outputsAtSignal);
    QCOMPARE(OfficesOf(::getpid()), QList<qint64>());
    QCOMPARE(OursIn(temp.path()), QStringList());
}

QTEST_MAIN(TestRunOffice)
#include "tst_runoffice.moc"
