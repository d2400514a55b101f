#include "filelist/filelistmodel.h"
#include "convert/outputnaming.h"
#include "filelist/opendialogresult.h"
#include "shell/qtdesktop.h"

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
    void qtFilterShowsTheDescriptionAndFiltersByEachPattern();
};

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
    for (int i = 1; i <= list.count(); ++i)
        QCOMPARE(list.item(i), paths.at(i - 1));
    QCOMPARE(list.data(list.index(2, 0), Qt::DisplayRole).toString(), paths.at(2));
}

void TestFileList::removeAndClear()
{
    FileListModel list;
    list.addFiles({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.remove(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.remove(4));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.item(0));
    list.remove(2);
    QCOMPARE(list.item(2), QStringLiteral("3"));
    list.clear();
    QCOMPARE(list.count(), 0);
    list.clear();
    QCOMPARE(list.count(), 0);
}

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

void TestFileList::dialogResultForm_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    const QChar nul(u'\0');
    QTest::newRow("none") << QStringLiteral("/d") << QStringList() << QString();
    QTest::newRow("one") << QStringLiteral("/d") << QStringList({QStringLiteral("/d/a.doc")}) << QStringLiteral("/d/a.doc");
    QTest::newRow("two") << QStringLiteral("/d") << QStringList({QStringLiteral("/d/a.doc"), QStringLiteral("/d/b.doc")})
                         << QStringLiteral("/d") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.doc");
    QTest::newRow("two in the root") << QStringLiteral("/") << QStringList({QStringLiteral("/a.doc"), QStringLiteral("/b.doc")})
                                     << QStringLiteral("/") + nul + QStringLiteral("a.doc") + nul + QStringLiteral("b.doc");
}

void TestFileList::dialogResultForm()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QCOMPARE(OpenDialogResult(folder, files), expected);
}

void TestFileList::qtFilterShowsTheDescriptionAndFiltersByEachPattern()
{
    QCOMPARE(QtNameFilter(QStringLiteral("Word Documents (*.doc;*.docx)|*.doc;*.docx")),
             QStringLiteral("Word Documents (*.doc;*.docx) (*.doc *.docx)"));
}

QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"
