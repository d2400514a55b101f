#include "convert/documentengine.h"
#include "convert/threadedautomation.h"
#include "filelist/filelistmodel.h"
#include "scripteddesktop.h"
#include "shell/form1.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

// The window driving the real office: documents in, "Start Saving", documents out.
class TestRunOffice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsThroughTheRealOfficeBothWays();
    void shippedSamplesConvertBothWaysWithoutAReport();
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

QTEST_MAIN(TestRunOffice)
#include "tst_runoffice.moc"
