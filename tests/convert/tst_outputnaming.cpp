/*
 * Tests how an output path is built from an input document path, a folder text and a choice
 * between .doc and .docx. `outputPath` checks the whole result of `OutputPath`. `steps` checks
 * each stage in turn: `GetFileName`, then `GetFileExtension`, `RemoveFinalExtension`,
 * `AppendExtension`, `JoinOutputFolder` and `CollapseDoubledSeparators`. Most rows are written
 * once with backslashes and drive letters, and `native` turns them into a slash form, so each case
 * runs with both separators.
 */
#include "convert/outputnaming.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lindquell;

class TestOutputNaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outputPath_data();
    void outputPath();
    void steps_data();
    void steps();
    void getFileExtension_data();
    void getFileExtension();
    void collapseDoubledSeparators_data();
    void collapseDoubledSeparators();
};

// Each row is written with "\" and drive letters; the native form swaps "\" for "/" and
// drops the drive letters, so "C:\a" becomes "/a" and "D:\" becomes "/".
static QString native(QString path)
{
    // Only the drive letters "C:" and "D:" are dropped. For example, "D:\out\" becomes "\out\" and
    // then "/out/".
    path.replace(u"C:"_s, QString()).replace(u"D:"_s, QString());
    return path.replace(u'\\', u'/');
}

void TestOutputNaming::outputPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("docMode");
    QTest::addColumn<QString>("expected");

    // Holds one case, so that the loop below can add it in both forms.
    struct Row
    {
        const char *name;
        QString input;
        QString folder;
        bool docMode;
        QString expected;
    };
    // The `docMode` flag chooses the new extension: true gives ".doc" and false gives ".docx".
    // Only the last extension is replaced, as "my.doc.old.doc" shows. An empty folder text still
    // puts a separator before the name.
    const Row rows[] = {
        {"doc mode", u"C:\\a\\b.report.doc"_s, u"D:\\out"_s, true, u"D:\\out\\b.report.doc"_s},
        {"docx mode", u"C:\\a\\b.report.doc"_s, u"D:\\out"_s, false, u"D:\\out\\b.report.docx"_s},
        {"folder ending in separator", u"C:\\a\\b.report.doc"_s, u"D:\\out\\"_s, false,
         u"D:\\out\\b.report.docx"_s},
        {"root folder", u"C:\\a\\b.report.docx"_s, u"D:\\"_s, true, u"D:\\b.report.doc"_s},
        {"upper-case extension", u"C:\\a\\Letter.DOC"_s, u"D:\\out\\"_s, false,
         u"D:\\out\\Letter.docx"_s},
        {"extension repeated inside", u"C:\\a\\my.doc.old.doc"_s, u"D:\\out\\"_s, false,
         u"D:\\out\\my.doc.old.docx"_s},
        {"no dot anywhere", u"C:\\a\\report"_s, u"D:\\out\\"_s, false, u"D:\\out\\report.docx"_s},
        {"dot only in a folder", u"C:\\my.folder\\report"_s, u"D:\\out\\"_s, false,
         u"D:\\out\\report.docx"_s},
        {"dot in a folder and the name", u"C:\\my.folder\\report.doc"_s, u"D:\\out\\"_s, false,
         u"D:\\out\\report.docx"_s},
        {"ends in a dot", u"C:\\a.b\\report."_s, u"D:\\out\\"_s, false, u"D:\\out\\report.docx"_s},
        {"empty folder text", u"C:\\a\\b.doc"_s, QString(), false, u"\\b.docx"_s},
    };
    // Each case becomes two rows, told apart by the suffix ", backslash" or ", slash".
    for (const Row &row : rows) {
        QTest::addRow("%s, backslash", row.name)
            << row.input << row.folder << row.docMode << row.expected;
        QTest::addRow("%s, slash", row.name)
            << native(row.input) << native(row.folder) << row.docMode << native(row.expected);
    }
    // Added only in backslash form. The doubled leading backslash is collapsed like any other
    // pair.
    QTest::newRow("network folder keeps one leading backslash")
        << u"C:\\a\\b.doc"_s << u"\\\\server\\share"_s << false << u"\\server\\share\\b.docx"_s;
}

void TestOutputNaming::outputPath()
{
    QFETCH(QString, input);
    QFETCH(QString, folder);
    QFETCH(bool, docMode);
    QFETCH(QString, expected);
    // The separator is taken from the expected text. Rows passed through `native` contain no
    // backslash, so they use '/'.
    const QChar separator = expected.contains(u'\\') ? u'\\' : u'/';
    QCOMPARE(OutputPath(input, docMode, folder, separator), expected);
}

// The steps one by one, as the conversion of one file runs them.
void TestOutputNaming::steps_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<QString>("collapsed");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QChar>("separator");

    QTest::newRow("drive root repaired")
        << u"C:\\a\\b.doc"_s << u"doc"_s << u"C:\\a\\b"_s << u"D:\\b.docx"_s << u"D:\\b.docx"_s
        << u"D:\\"_s << QChar(u'\\');
    QTest::newRow("native root repaired")
        << u"/a/b.doc"_s << u"doc"_s << u"/a/b"_s << u"/b.docx"_s << u"/b.docx"_s << u"/"_s
        << QChar(u'/');
    QTest::newRow("three separators become two")
        << u"/a/b.doc"_s << u"doc"_s << u"/a/b"_s << u"/out///b.docx"_s << u"/out//b.docx"_s
        << u"/out//"_s << QChar(u'/');
    QTest::newRow("extension compared case-sensitively")
        << u"/a/x.doc.DOC"_s << u"DOC"_s << u"/a/x.doc"_s << u"/o/x.doc.docx"_s
        << u"/o/x.doc.docx"_s << u"/o"_s << QChar(u'/');
    QTest::newRow("only the final extension goes")
        << u"/a/doc.doc"_s << u"doc"_s << u"/a/doc"_s << u"/o/doc.docx"_s
        << u"/o/doc.docx"_s << u"/o"_s << QChar(u'/');
}

void TestOutputNaming::steps()
{
    QFETCH(QString, input);
    QFETCH(QString, extension);
    QFETCH(QString, stripped);
    QFETCH(QString, joined);
    QFETCH(QString, collapsed);
    QFETCH(QString, folder);
    QFETCH(QChar, separator);

    // The extension is taken from the file name alone. On the whole path, a dot in a folder name
    // would count, as `getFileExtension_data` shows.
    QCOMPARE(GetFileExtension(GetFileName(input, separator)), extension);
    QCOMPARE(RemoveFinalExtension(input, extension), stripped);
    // `false` selects ".docx", matching the rows of `outputPath` whose `docMode` is false.
    const QString appended = AppendExtension(stripped, false);
    QCOMPARE(appended, stripped + u".docx"_s);
    // Joining onto a root such as "D:\" or "/" gives a single separator. In "/out//" plus
    // "b.docx", the doubled separator is kept here and left to the collapse step.
    QCOMPARE(JoinOutputFolder(folder, appended, separator), joined);
    // Each pair of separators becomes one, scanning left to right. So three give two:
    // "/out///b.docx" becomes "/out//b.docx".
    QCOMPARE(CollapseDoubledSeparators(joined, separator), collapsed);
}

void TestOutputNaming::getFileExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    // Works on the whole string up to its last dot, whatever separators it contains.
    QTest::newRow("last dot wins") << u"C:\\a\\b.report.doc"_s << u"doc"_s;
    // With no dot, the whole string comes back, not an empty one.
    QTest::newRow("no dot gives all") << u"C:\\a\\report"_s << u"C:\\a\\report"_s;
    QTest::newRow("ending dot gives nothing") << u"C:\\a.b\\report."_s << QString();
    QTest::newRow("dot in folder counts") << u"/my.folder/report"_s << u"folder/report"_s;
}

void TestOutputNaming::getFileExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    const QString before = path;
    QCOMPARE(GetFileExtension(path), extension);
    // The argument must come back unchanged.
    QCOMPARE(path, before);
    QCOMPARE(GetFileName(u"C:\\a\\b.doc"_s, u'\\'), u"b.doc"_s);
    // A path with no separator is its own file name.
    QCOMPARE(GetFileName(u"b.doc"_s, u'/'), u"b.doc"_s);
}

void TestOutputNaming::collapseDoubledSeparators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two") << u"a\\\\b"_s << u"a\\b"_s;
    // Collapsing makes a single pass over pairs: three separators leave two, and four leave two as
    // well.
    QTest::newRow("three") << u"a\\\\\\b"_s << u"a\\\\b"_s;
    QTest::newRow("four") << u"a\\\\\\\\b"_s << u"a\\\\b"_s;
    QTest::newRow("one") << u"a\\b"_s << u"a\\b"_s;
}

void TestOutputNaming::collapseDoubledSeparators()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(CollapseDoubledSeparators(path, u'\\'), expected);
    // The same rows are checked again with '/' in place of every backslash.
    QCOMPARE(CollapseDoubledSeparators(QString(path).replace(u'\\', u'/'), u'/'),
             QString(expected).replace(u'\\', u'/'));
}

QTEST_GUILESS_MAIN(TestOutputNaming)
#include "tst_outputnaming.moc"
