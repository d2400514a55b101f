/*
 * Checks the file list model and the helpers that turn an open-file dialog's answer into paths.
 * FileListModel numbers items from 1 and keeps every added path as given, duplicates and empty
 * ones included. It throws std::out_of_range for any position outside 1 to count. The dialog
 * helpers work in both directions: OpenDialogResult packs chosen paths as a folder followed by
 * NUL-separated names, and SplitDialogResult, JoinDialogPath and RepairRootSeparator unpack them,
 * with one test checking that the round trip gives back every path. Typed-name parsing, name
 * resolution and the translation of a filter into Qt's form are checked from tables.
 */
#include "filelist/filelistmodel.h"
#include "convert/outputnaming.h"
#include "filelist/opendialogresult.h"
#include "shell/addfilesdialog.h"

#include <QSignalSpy>
#include <QTest>

using namespace lindquell;

class TestFileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendKeepsEveryPathUnchangedAndInOrder();
    void removeAndClear();
    void splitDialogResult_data();
    void splitDialogResult();
    void repairRootSeparator_data();
    void repairRootSeparator();
    void dialogResultForm_data();
    void dialogResultForm();
    void typedNames_data();
    void typedNames();
    void resolveTypedName_data();
    void resolveTypedName();
    void qtFilterShowsTheDescriptionAndFiltersByEachPattern();
};

// Adds six paths one at a time, among them a duplicate, an empty string and a name starting with
// "~$". Each call must emit one rowsInserted signal and keep its path verbatim.
void TestFileList::appendKeepsEveryPathUnchangedAndInOrder()
{
    FileListModel list;
    list.addColumnHeader(QStringLiteral(" Word File(s)"));
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    const QStringList paths = {QStringLiteral("/a/b.doc"), QStringLiteral("/a/b.doc"), QStringLiteral("~$tmp.DOCX"),
                               QStringLiteral("no extension"), QString(), QStringLiteral("/\u00e9t\u00e9/r\u00e9sum\u00e9.doc")};
    for (const QString &p : paths)
        list.AddFileToList(p);
    QCOMPARE(list.count(), paths.size());
    QCOMPARE(inserted.size(), paths.size());
    // Items count from 1 while model rows count from 0, so row 2 of the model shows item 3, which
    // is paths.at(2).
    for (int i = 1; i <= list.count(); ++i)
        QCOMPARE(list.item(i), paths.at(i - 1));
    QCOMPARE(list.data(list.index(2, 0), Qt::DisplayRole).toString(), paths.at(2));
}

void TestFileList::removeAndClear()
{
    FileListModel list;
    list.addFiles({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // Both 0 and count plus one lie outside the range 1 to 3, so both must throw.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.remove(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.remove(4));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.item(0));
    // Removing item 2 moves "3" up into its place.
    list.remove(2);
    QCOMPARE(list.item(2), QStringLiteral("3"));
    list.clear();
    QCOMPARE(list.count(), 0);
    // Clearing a list that is already empty is allowed and leaves zero items.
    list.clear();
    QCOMPARE(list.count(), 0);
}

// The dialog's answer is either one full path, or a folder followed by NUL-separated names. Blanks
// inside a name stay part of it.
void TestFileList::splitDialogResult_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("parts");
    const QChar nul(u'\0');
    QTest::newRow("one path") << QStringLiteral("C:\\Docs\\a.doc") << QStringList({QStringLiteral("C:\\Docs\\a.doc")});
    QTest::newRow("folder and names") << QStringLiteral("C:\\Docs") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.docx")
                                      << QStringList({QStringLiteral("C:\\Docs"), QStringLiteral("a.doc"), QStringLiteral("b.docx")});
    QTest::newRow("name with blanks") << QStringLiteral("/d") + nul + QStringLiteral("my file.doc") << QStringList({QStringLiteral("/d"), QStringLiteral("my file.doc")});
}

void TestFileList::splitDialogResult()
{
    QFETCH(QString, result);
    QFETCH(QStringList, parts);
    QCOMPARE(SplitDialogResult(result), parts);
}

// Joining a folder and a name, then repairing the separator, must give exactly one separator. This
// holds whether or not the folder already ends in one, as a drive root or "/" does.
void TestFileList::repairRootSeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive root") << QStringLiteral("C:\\") << QStringLiteral("a.doc") << QChar(u'\\') << QStringLiteral("C:\\a.doc");
    QTest::newRow("drive folder") << QStringLiteral("C:\\Docs") << QStringLiteral("a.doc") << QChar(u'\\') << QStringLiteral("C:\\Docs\\a.doc");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("a.doc") << QChar(u'/') << QStringLiteral("/a.doc");
    QTest::newRow("folder") << QStringLiteral("/home/u") << QStringLiteral("a.doc") << QChar(u'/') << QStringLiteral("/home/u/a.doc");
}

void TestFileList::repairRootSeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(RepairRootSeparator(JoinDialogPath(folder, name, separator), separator), expected);
}

// Several files are packed under their deepest common folder, each named relative to it. A single
// file gives the bare path, and no files give an empty string.
void TestFileList::dialogResultForm_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    const QChar nul(u'\0');
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("one") << QStringList({QStringLiteral("/d/a.doc")}) << QStringLiteral("/d/a.doc");
    QTest::newRow("one folder") << QStringList({QStringLiteral("/d/a.doc"), QStringLiteral("/d/b.doc")})
                                << QStringLiteral("/d") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.doc");
    QTest::newRow("the root") << QStringList({QStringLiteral("/a.doc"), QStringLiteral("/b.doc")})
                              << QStringLiteral("/") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.doc");
    QTest::newRow("a subfolder") << QStringList({QStringLiteral("/d/sub/s.doc"), QStringLiteral("/d/a.doc")})
                                 << QStringLiteral("/d") + nul + QStringLiteral("sub/s.doc") + nul + QStringLiteral("a.doc");
    // The common folder is cut at whole path components, so "/d/ab" and "/d/abc" share only "/d",
    // not the text "/d/ab".
    QTest::newRow("whole folder names") << QStringList({QStringLiteral("/d/ab/x.doc"), QStringLiteral("/d/abc/y.doc")})
                                        << QStringLiteral("/d") + nul + QStringLiteral("ab/x.doc") + nul + QStringLiteral("abc/y.doc");
    // When only "/" is shared, the folder is the root, and the way back then needs the separator
    // repair.
    QTest::newRow("only the root in common") << QStringList({QStringLiteral("/one/a.doc"), QStringLiteral("/two/z.doc")})
                                             << QStringLiteral("/") + nul + QStringLiteral("one/a.doc") + nul + QStringLiteral("two/z.doc");
    QTest::newRow("the same file twice") << QStringList({QStringLiteral("/d/a.doc"), QStringLiteral("/d/a.doc")})
                                         << QStringLiteral("/d") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("a.doc");
}

void TestFileList::dialogResultForm()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    const QString result = OpenDialogResult(files);
    QCOMPARE(result, expected);
    // Fewer than two files have no folder part, so the round trip below does not apply to them.
    if (files.size() < 2)
        return;
    // The handler's steps give back every path as it was chosen.
    const QStringList parts = SplitDialogResult(result);
    QStringList rebuilt;
    // parts.at(0) is the folder. Each later part is joined to it with "/" and then repaired.
    for (qsizetype k = 1; k < parts.size(); ++k)
        rebuilt << RepairRootSeparator(JoinDialogPath(parts.at(0), parts.at(k), u'/'), u'/');
    QCOMPARE(rebuilt, files);
}

// TypedNames splits the dialog's file-name box. Text without a leading quote is one name, even
// when it holds blanks or a quote. Quoted names are split whether or not a blank separates them,
// and a missing final quote still ends the last name.
void TestFileList::typedNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one name with blanks") << QStringLiteral("my file.doc") << QStringList({QStringLiteral("my file.doc")});
    QTest::newRow("one name holding a quote") << QStringLiteral("q\"uote.doc") << QStringList({QStringLiteral("q\"uote.doc")});
    QTest::newRow("quoted names") << QStringLiteral("\"b.docx\" \"a b.doc\"") << QStringList({QStringLiteral("b.docx"), QStringLiteral("a b.doc")});
    QTest::newRow("no blank between") << QStringLiteral("\"a.doc\"\"b.doc\"") << QStringList({QStringLiteral("a.doc"), QStringLiteral("b.doc")});
    // As the expected names show, quotes inside a quoted name stay part of that name.
    QTest::newRow("quotes inside names") << QStringLiteral("\"say \"hi\".doc\" \"q\"uote.doc\"")
                                         << QStringList({QStringLiteral("say \"hi\".doc"), QStringLiteral("q\"uote.doc")});
    QTest::newRow("paths") << QStringLiteral("\"/abs/two/z.doc\" \"sub/s.doc\"")
                           << QStringList({QStringLiteral("/abs/two/z.doc"), QStringLiteral("sub/s.doc")});
    QTest::newRow("closing quote left off") << QStringLiteral("\"a.doc\" \"b.doc") << QStringList({QStringLiteral("a.doc"), QStringLiteral("b.doc")});
}

void TestFileList::typedNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(TypedNames(text), names);
}

// ResolveTypedName takes the typed name, the dialog's folder and a home folder. Relative names are
// joined to the folder with ".." resolved. Absolute names come back unchanged, even with "./" in
// them. A leading "~/" stands for the home folder, while "~$" at the start is an ordinary name.
void TestFileList::resolveTypedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("name") << QStringLiteral("a.doc") << QStringLiteral("/one") << QStringLiteral("/one/a.doc");
    QTest::newRow("in the root") << QStringLiteral("a.doc") << QStringLiteral("/") << QStringLiteral("/a.doc");
    QTest::newRow("relative path") << QStringLiteral("sub/s.doc") << QStringLiteral("/one") << QStringLiteral("/one/sub/s.doc");
    QTest::newRow("parent") << QStringLiteral("../two/z.doc") << QStringLiteral("/one") << QStringLiteral("/two/z.doc");
    QTest::newRow("absolute stays") << QStringLiteral("/two/./z.doc") << QStringLiteral("/one") << QStringLiteral("/two/./z.doc");
    QTest::newRow("home") << QStringLiteral("~/d/a.doc") << QStringLiteral("/one") << QStringLiteral("/home/u/d/a.doc");
    QTest::newRow("tilde in a name") << QStringLiteral("~$a.doc") << QStringLiteral("/one") << QStringLiteral("/one/~$a.doc");
}

void TestFileList::resolveTypedName()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    // The home folder is passed in, so the "home" row does not depend on the machine that runs the
    // test.
    QCOMPARE(ResolveTypedName(name, folder, QStringLiteral("/home/u")), path);
}

// The filter arrives as a description and a pattern list split by "|". Qt's form keeps the
// description and appends the patterns in parentheses, with ";" turned into blanks.
void TestFileList::qtFilterShowsTheDescriptionAndFiltersByEachPattern()
{
    QCOMPARE(QtNameFilter(QStringLiteral("Word Documents (*.doc;*.docx)|*.doc;*.docx")),
             QStringLiteral("Word Documents (*.doc;*.docx) (*.doc *.docx)"));
}

// QTEST_GUILESS_MAIN gives a core application without widgets.
QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"
