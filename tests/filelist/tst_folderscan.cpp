/*
 * Checks the folder scan and the drop handling against real trees built in temporary folders.
 * CollectSubFolders takes a list of folders and appends, level by level, the folders found below
 * them, each ending in a separator. ListFiles and MatchesPattern pick the files of one folder by a
 * wildcard pattern, and DroppedPaths turns dropped URLs into local paths. Trees come from
 * MakeTree, where a path ending in a separator makes a folder and any other path makes a file with
 * its parent folders. Names that are not valid UTF-8 are made through POSIX calls on raw bytes.
 */
#include "filelist/droppedpaths.h"
#include "filelist/folderscan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temptree.h"

using namespace lindquell;

namespace {

// Strips the root prefix so the expected lists stay short. The root itself becomes an empty
// string, and a folder outside the root is kept whole, so a stray absolute path shows in the
// failure message.
QStringList Relative(const QString &root, const QStringList &folders)
{
    QStringList result;
    for (const QString &folder : folders)
        result << (folder.startsWith(root) ? folder.mid(root.size()) : folder);
    return result;
}

// A name that is not valid UTF-8, made through the byte interface.
QByteArray Undecodable(const QString &folder, const char *suffix)
{
    // The raw byte is appended after encodeName, so it never passes through a QString. An empty
    // suffix names a folder; a suffix such as .doc names a file.
    return QFile::encodeName(folder) + "/bad\xff" + suffix;
}

} // namespace

// Each slot is one QTest case, and each *_data slot supplies the rows for the slot of the same
// name.
class TestFolderScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void collectsLevelByLevel();
    void skipsHiddenAndUndecodableFoldersWithWhatLiesBeneath();
    void followsLinksButEndsALoop();
    void scansEveryFolderOfTheList();
    void withoutRecurseOnlyTheFirstLevel();
    void unreadableFolderAddsNothingAndTheScanGoesOn();
    void yieldsAndStopsWhenAsked();
    void listFiles_data();
    void listFiles();
    void matchesPattern_data();
    void matchesPattern();
    void droppedPaths_data();
    void droppedPaths();
};

void TestFolderScan::collectsLevelByLevel()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("f.doc"), QStringLiteral("B/B1/b1.doc"), QStringLiteral("A/A2/"),
                      QStringLiteral("A/A1/Deep/x.doc"), QStringLiteral("A/a.doc")});
    // The result is breadth-first. The given folder stays first, then the folders one level down
    // (A/, B/), then two levels down (A/A1/, A/A2/, B/B1/), then A/A1/Deep/. Files such as f.doc
    // never appear.
    QStringList folders = {r};
    QVERIFY(CollectSubFolders(folders, true));
    QCOMPARE(Relative(r, folders), QStringList({QString(), QStringLiteral("A/"), QStringLiteral("B/"), QStringLiteral("A/A1/"),
                                                QStringLiteral("A/A2/"), QStringLiteral("B/B1/"), QStringLiteral("A/A1/Deep/")}));

    // A folder without subfolders comes back alone and unchanged.
    QStringList leaf = {r + QStringLiteral("A/A2/")};
    QVERIFY(CollectSubFolders(leaf, true));
    QCOMPARE(leaf, QStringList({r + QStringLiteral("A/A2/")}));
    // A folder that does not exist is no failure: the call still returns true, and the list keeps
    // just that entry.
    QStringList missing = {r + QStringLiteral("nowhere/")};
    QVERIFY(CollectSubFolders(missing, true));
    QCOMPARE(missing.size(), 1);
}

void TestFolderScan::skipsHiddenAndUndecodableFoldersWithWhatLiesBeneath()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    // Folders whose names start with a dot are left out together with everything below them, so
    // .hidden/Inner and A/.git/objects never appear. A/.h.doc is a file and plays no part. The
    // accented name is valid UTF-8 and is scanned like any other.
    MakeTree(tmp.path(), {QStringLiteral(".hidden/Inner/x.doc"), QStringLiteral("A/.git/objects/"), QStringLiteral("A/.h.doc"),
                      QStringLiteral("\u00c9t\u00e9/Sub/")});
    // The undecodable folder and its child Below must both be skipped; mkdir returns 0 on success.
    QCOMPARE(::mkdir(Undecodable(tmp.path(), "").constData(), 0755), 0);
    QCOMPARE(::mkdir((Undecodable(tmp.path(), "") + "/Below").constData(), 0755), 0);
    QStringList folders = {r};
    QVERIFY(CollectSubFolders(folders, true));
    QCOMPARE(Relative(r, folders), QStringList({QString(), QStringLiteral("A/"), QStringLiteral("\u00c9t\u00e9/"),
                                                QStringLiteral("\u00c9t\u00e9/Sub/")}));
    ::rmdir((Undecodable(tmp.path(), "") + "/Below").constData());
    ::rmdir(Undecodable(tmp.path(), "").constData());
}

void TestFolderScan::followsLinksButEndsALoop()
{
    QTemporaryDir tmp;
    QTemporaryDir outside;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("A/B/")});
    MakeTree(outside.path(), {QStringLiteral("Far/")});
    QVERIFY(QFile::link(tmp.path(), r + QStringLiteral("A/B/up")));        // back to the top
    QVERIFY(QFile::link(r + QStringLiteral("A"), r + QStringLiteral("A/B/again"))); // to a folder already seen
    QVERIFY(QFile::link(outside.path(), r + QStringLiteral("Out")));
    QVERIFY(QFile::link(r + QStringLiteral("gone"), r + QStringLiteral("Dangling")));
    QStringList folders = {r};
    // Links are followed, but each folder is kept once. The link up leads to the root and the link
    // again leads to A; both are already listed, so neither adds an entry or walks the tree again.
    // Out leads outside and is scanned under its link name, giving Out/ and Out/Far/. Dangling
    // points nowhere and is dropped.
    QVERIFY(CollectSubFolders(folders, true));
    QCOMPARE(Relative(r, folders),
             QStringList({QString(), QStringLiteral("A/"), QStringLiteral("Out/"), QStringLiteral("A/B/"), QStringLiteral("Out/Far/")}));
}

void TestFolderScan::scansEveryFolderOfTheList()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("One/X/Deep/"), QStringLiteral("Two/Y/")});
    // Several starting folders are scanned together, level by level across all of them, so One/X/
    // and Two/Y/ both come before One/X/Deep/.
    QStringList folders = {r + QStringLiteral("One/"), r + QStringLiteral("Two/")};
    QVERIFY(CollectSubFolders(folders, true));
    QCOMPARE(Relative(r, folders), QStringList({QStringLiteral("One/"), QStringLiteral("Two/"), QStringLiteral("One/X/"),
                                                QStringLiteral("Two/Y/"), QStringLiteral("One/X/Deep/")}));
}

void TestFolderScan::withoutRecurseOnlyTheFirstLevel()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("A/A1/"), QStringLiteral("B/")});
    QStringList folders = {r};
    // With recurse false, only direct children are appended, so A/A1/ is never reached.
    QVERIFY(CollectSubFolders(folders, false));
    QCOMPARE(Relative(r, folders), QStringList({QString(), QStringLiteral("A/"), QStringLiteral("B/")}));
}

void TestFolderScan::unreadableFolderAddsNothingAndTheScanGoesOn()
{
    // Root ignores permission bits, so the unreadable folder could still be read and the case
    // could not be made.
    if (::geteuid() == 0)
        QSKIP("permissions do not stop root");
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("A/Hidden/"), QStringLiteral("B/B1/"), QStringLiteral("A/x.doc")});
    // The owner keeps write permission only, without read or search, so A cannot be listed.
    QVERIFY(QFile::setPermissions(r + QStringLiteral("A"), QFile::WriteOwner));
    QStringList folders = {r};
    const bool done = CollectSubFolders(folders, true);
    const QStringList files = ListFiles(r + QStringLiteral("A"), QStringLiteral("*.*"));
    // Permissions are put back before any check, because a failing QVERIFY returns at once and
    // would otherwise leave A unreadable when the temporary folder is removed.
    QFile::setPermissions(r + QStringLiteral("A"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(done);
    // A itself comes from the root's listing, but nothing beneath it is added. The scan still
    // reaches B/B1/ and returns true.
    QCOMPARE(Relative(r, folders), QStringList({QString(), QStringLiteral("A/"), QStringLiteral("B/"), QStringLiteral("B/B1/")}));
    // Listing files in the unreadable folder gives an empty list rather than an error.
    QVERIFY(files.isEmpty());
}

void TestFolderScan::yieldsAndStopsWhenAsked()
{
    QTemporaryDir tmp;
    const QString r = tmp.path() + u'/';
    MakeTree(tmp.path(), {QStringLiteral("A/A1/"), QStringLiteral("B/"), QStringLiteral("f.doc")});
    int yields = 0;
    QStringList folders = {r};
    // The callback runs at each step, and its result says whether to go on; a callback that always
    // returns true lets the scan finish.
    QVERIFY(CollectSubFolders(folders, true, [&] { return ++yields > 0; }));
    // One per listing (4 folders), one per entry with "." and ".." (5 + 3 + 2 + 2), one
    // per folder handed up a level (A1, then A, B and A1 to the caller).
    QCOMPARE(yields, 4 + 12 + 4);

    QStringList stopped = {r};
    int left = 3;
    // left counts down from 3. The first two calls return true (2, then 1), and the third returns
    // false. The scan then stops, returns false and leaves the list as it was, with nothing half
    // collected appended.
    QVERIFY(!CollectSubFolders(stopped, true, [&] { return --left > 0; }));
    QCOMPARE(stopped, QStringList({r}));
}

void TestFolderScan::listFiles_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("names");
    // Matching ignores case, so *.doc and *.DOC give the same six names. The list is sorted
    // without regard to case ('.hidden.doc' < 'a.doc' < 'B.DOC' < 'c.Doc'). Hidden files and names
    // starting with ~$ count like any other.
    const QStringList docs = {QStringLiteral(".hidden.doc"), QStringLiteral("a.doc"), QStringLiteral("B.DOC"),
                              QStringLiteral("c.Doc"), QStringLiteral("link.doc"), QStringLiteral("~$f.doc")};
    QTest::newRow("doc in any case") << QStringLiteral("*.doc") << docs;
    QTest::newRow("DOC in any case") << QStringLiteral("*.DOC") << docs;
    QTest::newRow("docx only") << QStringLiteral("*.docx") << QStringList({QStringLiteral("d.docx")});
    // *.* also takes noext, a name with no dot. The folder folder.doc, the broken link, the named
    // pipe, the link to it and the undecodable file are left out of every row.
    QTest::newRow("all files") << QStringLiteral("*.*")
                               << QStringList({QStringLiteral(".hidden.doc"), QStringLiteral("a.doc"), QStringLiteral("B.DOC"),
                                               QStringLiteral("c.Doc"), QStringLiteral("d.docx"), QStringLiteral("e.txt"),
                                               QStringLiteral("link.doc"), QStringLiteral("noext"), QStringLiteral("~$f.doc")});
    // A doubled dot cannot match a name that has only one dot before doc.
    QTest::newRow("leading dot answer") << QStringLiteral("*..doc") << QStringList();
    QTest::newRow("nothing matches") << QStringLiteral("*.pdf") << QStringList();
}

void TestFolderScan::listFiles()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, names);
    QTemporaryDir tmp;
    const QString d = tmp.path();
    MakeTree(d, {QStringLiteral("a.doc"), QStringLiteral("B.DOC"), QStringLiteral("c.Doc"), QStringLiteral("d.docx"),
             QStringLiteral("e.txt"), QStringLiteral("noext"), QStringLiteral("~$f.doc"), QStringLiteral(".hidden.doc"),
             QStringLiteral("folder.doc/inside.doc")});
    // link.doc points to a regular file and is listed; broken.doc points nowhere.
    QVERIFY(QFile::link(d + QStringLiteral("/a.doc"), d + QStringLiteral("/link.doc")));
    QVERIFY(QFile::link(d + QStringLiteral("/gone.doc"), d + QStringLiteral("/broken.doc")));
    // A named pipe and a link to it; neither one is a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(d + QStringLiteral("/pipe.doc")).constData(), 0644), 0);
    QVERIFY(QFile::link(d + QStringLiteral("/pipe.doc"), d + QStringLiteral("/to pipe.doc")));
    // Makes an empty file whose name is not valid UTF-8; creat gives a descriptor that is closed
    // at once.
    const int fd = ::creat(Undecodable(d, ".doc").constData(), 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    const QStringList listed = ListFiles(d, pattern);
    // A trailing separator on the folder must not change the result.
    const QStringList withSeparator = ListFiles(d + u'/', pattern);
    ::unlink(Undecodable(d, ".doc").constData());
    QCOMPARE(listed, names);
    QCOMPARE(withSeparator, names);
}

void TestFolderScan::matchesPattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("extension") << QStringLiteral("report.doc") << QStringLiteral("*.doc") << true;
    QTest::newRow("case") << QStringLiteral("REPORT.Doc") << QStringLiteral("*.dOC") << true;
    QTest::newRow("accented case") << QStringLiteral("\u00c9T\u00c9.doc") << QStringLiteral("\u00e9t\u00e9.*") << true;
    QTest::newRow("longer extension") << QStringLiteral("report.docx") << QStringLiteral("*.doc") << false;
    QTest::newRow("two dots") << QStringLiteral("a.b.doc") << QStringLiteral("*.doc") << true;
    // *.* matches a name without any dot, and abc.* matches abc itself.
    QTest::newRow("star dot star, no dot") << QStringLiteral("README") << QStringLiteral("*.*") << true;
    QTest::newRow("name dot star") << QStringLiteral("abc") << QStringLiteral("abc.*") << true;
    QTest::newRow("doubled dot") << QStringLiteral("a.doc") << QStringLiteral("*..doc") << false;
    QTest::newRow("question mark") << QStringLiteral("a1.doc") << QStringLiteral("a?.doc") << true;
    QTest::newRow("question mark needs a char") << QStringLiteral("a.doc") << QStringLiteral("a?.doc") << false;
    // Square brackets are ordinary characters, not a set of characters.
    QTest::newRow("brackets are plain") << QStringLiteral("[a].doc") << QStringLiteral("[a].*") << true;
    QTest::newRow("brackets are not a set") << QStringLiteral("a.doc") << QStringLiteral("[a].*") << false;
    // The pattern must match the whole name. *.doc may not stop at either inner .doc, because more
    // text follows it.
    QTest::newRow("backtracking") << QStringLiteral("x.doc.doc.txt") << QStringLiteral("*.doc") << false;
}

void TestFolderScan::matchesPattern()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(MatchesPattern(name, pattern), matches);
}

void TestFolderScan::droppedPaths_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("paths");
    // file builds a URL from a local path, while url parses the text as given, so host names and
    // escapes can be written out.
    const auto file = [](const char *p) { return QUrl::fromLocalFile(QString::fromUtf8(p)); };
    const auto url = [](const char *u) { return QUrl(QString::fromUtf8(u)); };
    QTest::newRow("order kept") << QList<QUrl>({file("/b/z.doc"), file("/a/~$y.doc"), file("/a/x y.docx")})
                                << QStringList({QStringLiteral("/b/z.doc"), QStringLiteral("/a/~$y.doc"), QStringLiteral("/a/x y.docx")});
    // A trailing separator is dropped, but the root folder stays /.
    QTest::newRow("folder separator") << QList<QUrl>({url("file:///home/u/Docs/"), file("/")})
                                      << QStringList({QStringLiteral("/home/u/Docs"), QStringLiteral("/")});
    // Only file URLs are kept; the others are skipped, and the rest keep their order.
    QTest::newRow("not local") << QList<QUrl>({url("https://example.org/a.doc"), file("/a.doc"), url("smb://server/share/b.doc")})
                               << QStringList({QStringLiteral("/a.doc")});
    QTest::newRow("none") << QList<QUrl>() << QStringList();
    // A host of localhost, in any case, counts as this machine, and its escapes are decoded.
    QTest::newRow("localhost") << QList<QUrl>({url("file://localhost/home/u/a.doc"), url("file://LocalHost/b%20c.doc")})
                               << QStringList({QStringLiteral("/home/u/a.doc"), QStringLiteral("/b c.doc")});
    // The machine's own name matches in any case.
    QTest::newRow("this machine") << QList<QUrl>({url("file://mybox/d/a.doc"), url("file://MyBox/d/b.doc")})
                                  << QStringList({QStringLiteral("/d/a.doc"), QStringLiteral("/d/b.doc")});
    // Any other host is passed over, even a longer name that merely begins with this machine's
    // name.
    QTest::newRow("another machine passed over") << QList<QUrl>({url("file://server/share/a.doc"), file("/d/b.doc"),
                                                                 url("file://mybox.example.org/c.doc")})
                                                 << QStringList({QStringLiteral("/d/b.doc")});
    // %25, %20 and %23 decode to %, a space and #.
    QTest::newRow("escapes decoded") << QList<QUrl>({url("file:///d/100%25%20%23x.doc")}) << QStringList({QStringLiteral("/d/100% #x.doc")});
}

void TestFolderScan::droppedPaths()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, paths);
    // DroppedPaths is given mybox as the name of this machine; the host rows above test against
    // that name.
    QCOMPARE(DroppedPaths(urls, QStringLiteral("mybox")), paths);
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
