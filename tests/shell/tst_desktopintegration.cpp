/*
 * Checks the start-up side of the program: command-line words parsed into a request, toolkit
 * options set aside, the built programs' help, version and errors with no display, opened paths
 * added to the file list, and the window icon. ParseWindowArguments takes the words and a current
 * folder and returns what is asked for, the absolute paths or an error text. OpenWith feeds those
 * paths to a loaded form, which adds them after start-up through its event loop; Items reads the
 * list back for comparison.
 */
#include "fakeautomation.h"
#include "filelist/filelistmodel.h"
#include "scripteddesktop.h"
#include "shell/appicon.h"
#include "shell/commandline.h"
#include "shell/form1.h"
#include "temptree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lindquell;
using Ask = WindowArguments::Ask;

namespace {

QStringList Items(const Form1 &form)
{
    QStringList items;
    // The list's items are numbered from 1, so the loop runs from 1 through count inclusive.
    for (int i = 1; i <= form.files().count(); ++i)
        items << form.files().item(i);
    return items;
}

} // namespace

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowArguments_data();
    void windowArguments();
    void toolkitOptionsAreLeftToTheToolkit_data();
    void toolkitOptionsAreLeftToTheToolkit();
    void programsAnswerWithoutADisplay_data();
    void programsAnswerWithoutADisplay();
    void openWithAddsFilesAndFoldersAsADropDoes();
    void noPathsLeaveTheListAlone();
    void windowHasTheBuiltInIconWithoutATheme();
};

void TestDesktopIntegration::windowArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("ask");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("error");

    // Turns C strings into a string list to keep the rows short.
    const auto list = [](std::initializer_list<const char *> items) {
        QStringList result;
        for (const char *item : items)
            result << QString::fromUtf8(item);
        return result;
    };
    const int window = int(Ask::Window);
    // Every path row resolves against /home/u/work, the folder that windowArguments passes in.
    QTest::newRow("none: the window as ever") << QStringList() << window << QStringList() << QString();
    QTest::newRow("relative names against the current folder")
        << list({"a.doc", "sub/b.docx", "../c.doc"}) << window
        << list({"/home/u/work/a.doc", "/home/u/work/sub/b.docx", "/home/u/c.doc"}) << QString();
    // Dot segments and doubled separators are removed: /x/./y/../z.doc becomes /x/z.doc.
    QTest::newRow("absolute paths cleaned") << list({"/x/./y/../z.doc", "//x//w.doc"}) << window
                                            << list({"/x/z.doc", "/x/w.doc"}) << QString();
    // A trailing separator is dropped, except on the root, which stays /.
    QTest::newRow("folder with a trailing separator") << list({"docs/", "/"}) << window
                                                      << list({"/home/u/work/docs", "/"}) << QString();
    // A file URL is decoded to a local path, %20 becoming a space.
    QTest::newRow("file URL from a file manager") << list({"file:///tmp/a%20b.doc"}) << window
                                                  << list({"/tmp/a b.doc"}) << QString();
    QTest::newRow("a name with a colon is a name") << list({"notes:v2.doc"}) << window
                                                   << list({"/home/u/work/notes:v2.doc"}) << QString();
    // An empty word is skipped instead of naming the current folder.
    QTest::newRow("empty argument names nothing") << list({"", "a.doc"}) << window
                                                  << list({"/home/u/work/a.doc"}) << QString();
    // After -- every word is a path, --help and a lone dash included; the -- itself names nothing.
    QTest::newRow("after -- dashes are names") << list({"--", "--help", "-x", "-"}) << window
                                               << list({"/home/u/work/--help", "/home/u/work/-x", "/home/u/work/-"})
                                               << QString();
    QTest::newRow("lone dash is a name") << list({"-"}) << window << list({"/home/u/work/-"}) << QString();
    // A help or version option anywhere overrides the files, and paths are not compared then.
    QTest::newRow("--help among files") << list({"a.doc", "--help"}) << int(Ask::Help) << QStringList() << QString();
    QTest::newRow("-h") << list({"-h"}) << int(Ask::Help) << QStringList() << QString();
    QTest::newRow("--version") << list({"--version", "a.doc"}) << int(Ask::Version) << QStringList() << QString();
    QTest::newRow("unknown long option") << list({"a.doc", "--bogus"}) << int(Ask::Error) << QStringList()
                                         << QStringLiteral("unknown option --bogus");
    QTest::newRow("unknown short option") << list({"-x"}) << int(Ask::Error) << QStringList()
                                          << QStringLiteral("unknown option -x");
    // The first option word decides, so a later --help does not undo the error.
    QTest::newRow("first word decides") << list({"--bogus", "--help"}) << int(Ask::Error) << QStringList()
                                        << QStringLiteral("unknown option --bogus");
    QTest::newRow("first word decides, help first")
        << list({"--help", "--bogus"}) << int(Ask::Help) << QStringList() << QString();
    QTest::newRow("-V") << list({"a.doc", "-V"}) << int(Ask::Version) << QStringList() << QString();
    // Within a bundle of letters the first one decides, so -hV asks for help.
    QTest::newRow("-hV: the first letter decides") << list({"-hV"}) << int(Ask::Help) << QStringList() << QString();
    QTest::newRow("-v is no version") << list({"-v"}) << int(Ask::Error) << QStringList()
                                      << QStringLiteral("unknown option -v");
    // A bundle holding an unknown letter is an error that names only that letter.
    QTest::newRow("unknown letter among ours")
        << list({"-hx"}) << int(Ask::Error) << QStringList() << QStringLiteral("unknown option -x");
    // The expected text names the option without its value, e.g. "--help=x" gives "--help takes no
    // value".
    for (const char *given : {"--help=x", "--version=", "-h=1", "-V=yes"})
        QTest::addRow("%s takes no value", given)
            << list({"a.doc", given}) << int(Ask::Error) << QStringList()
            << QString::fromLatin1(given).section(u'=', 0, 0) + QStringLiteral(" takes no value");
    // An unknown option is named without its value too.
    QTest::newRow("unknown option with a value")
        << list({"--bogus=1"}) << int(Ask::Error) << QStringList() << QStringLiteral("unknown option --bogus");
}

void TestDesktopIntegration::windowArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, ask);
    QFETCH(QStringList, paths);
    QFETCH(QString, error);
    const WindowArguments parsed = ParseWindowArguments(arguments, QStringLiteral("/home/u/work"));
    QCOMPARE(int(parsed.ask), ask);
    // Paths are compared only for window requests; the error is compared in every row and stays
    // empty unless the request is an error.
    if (parsed.ask == Ask::Window)
        QCOMPARE(parsed.paths, paths);
    QCOMPARE(parsed.error, error);
}

void TestDesktopIntegration::toolkitOptionsAreLeftToTheToolkit_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<int>("ask");

    // -platform takes the next word as its value, so --version is still found after both are
    // removed.
    QTest::newRow("platform then version")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}
        << int(Ask::Version);
    QTest::newRow("style then files")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("a.doc")} << int(Ask::Window);
    // -reverse is left to the toolkit, while -h stays for the parser.
    QTest::newRow("-h is ours") << QStringList{QStringLiteral("-reverse"), QStringLiteral("-h")} << int(Ask::Help);
    QTest::newRow("-V is ours") << QStringList{QStringLiteral("-reverse"), QStringLiteral("-V")} << int(Ask::Version);
    QTest::newRow("-Vh is ours") << QStringList{QStringLiteral("-Vh")} << int(Ask::Version);
    // A value on -V is refused by the parser even though --help follows.
    QTest::newRow("a value to ours is ours to refuse")
        << QStringList{QStringLiteral("-V=1"), QStringLiteral("--help")} << int(Ask::Error);
    // After -- nothing is removed, so -platform becomes a path and the window is asked for.
    QTest::newRow("after -- nothing is an option")
        << QStringList{QStringLiteral("--"), QStringLiteral("-platform"), QStringLiteral("--version")}
        << int(Ask::Window);
}

void TestDesktopIntegration::toolkitOptionsAreLeftToTheToolkit()
{
    QFETCH(QStringList, given);
    QFETCH(int, ask);
    // Toolkit options are removed first; an empty current folder is enough because only the
    // request kind is compared.
    QCOMPARE(int(ParseWindowArguments(WithoutToolkitOptions(given), QString()).ask), ask);
}

void TestDesktopIntegration::programsAnswerWithoutADisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorOutput");

    // The build passes in the binaries' paths and the expected version.
    const QString window = QStringLiteral(LINDQUELL_BINARY);
    const QString convert = QStringLiteral(LINDQUELL_CONVERT_BINARY);
    const QString version = QStringLiteral(LINDQUELL_EXPECTED_VERSION);
    QTest::newRow("lindquell --version") << window << QStringList{QStringLiteral("--version")} << 0
                                         << QStringLiteral("lindquell %1\n").arg(version) << QString();
    QTest::newRow("lindquell --help") << window << QStringList{QStringLiteral("--help")} << 0
                                      << QStringLiteral("Usage: lindquell [FILE|FOLDER]...\n") << QString();
    QTest::newRow("lindquell with Qt's option first")
        << window << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")} << 0
        << QStringLiteral("lindquell %1\n").arg(version) << QString();
    // Errors exit with 2 and print "program: message" on standard error, with nothing on standard
    // output.
    QTest::newRow("lindquell --bogus") << window << QStringList{QStringLiteral("--bogus")} << 2 << QString()
                                       << QStringLiteral("lindquell: unknown option --bogus\n");
    QTest::newRow("lindquell -V") << window << QStringList{QStringLiteral("-V")} << 0
                                  << QStringLiteral("lindquell %1\n").arg(version) << QString();
    QTest::newRow("lindquell --help=x") << window << QStringList{QStringLiteral("--help=x")} << 2 << QString()
                                        << QStringLiteral("lindquell: --help takes no value\n");
    QTest::newRow("lindquell-convert --version") << convert << QStringList{QStringLiteral("--version")} << 0
                                                 << QStringLiteral("lindquell-convert %1\n").arg(version) << QString();
    QTest::newRow("lindquell-convert -V") << convert << QStringList{QStringLiteral("-V")} << 0
                                          << QStringLiteral("lindquell-convert %1\n").arg(version) << QString();
    QTest::newRow("lindquell-convert --stats=maybe")
        << convert << QStringList{QStringLiteral("--stats=maybe")} << 2 << QString()
        << QStringLiteral("lindquell-convert: --stats takes no value\n");
}

void TestDesktopIntegration::programsAnswerWithoutADisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errorOutput);

    // No display at all, and the X11 platform asked for: a program that made its
    // application first would abort.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that hangs fails here after 30 s.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // An empty expectation requires an empty stream; otherwise only the start is compared, so help
    // may go on after its usage line.
    if (output.isEmpty())
        QCOMPARE(out, QString());
    else
        QVERIFY2(out.startsWith(output), qPrintable(out));
    if (errorOutput.isEmpty())
        QCOMPARE(err, QString());
    else
        QVERIFY2(err.startsWith(errorOutput), qPrintable(err));
}

void TestDesktopIntegration::openWithAddsFilesAndFoldersAsADropDoes()
{
    QTemporaryDir root;
    // Beside plain documents, the tree holds a name starting with ~$ and a hidden folder inside
    // folder, plus a dotted folder at the top.
    MakeTree(root.path(), {QStringLiteral("a.doc"), QStringLiteral("b.docx"), QStringLiteral("folder/c.doc"),
                           QStringLiteral("folder/~$c.doc"), QStringLiteral("folder/sub/d.docx"),
                           QStringLiteral("folder/.hidden/e.doc"), QStringLiteral(".dotted/f.doc")});
    ScriptedDesktop desktop;
    desktop.nextRandom = 0.5;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    // gone.doc does not exist, and .dotted is named directly.
    const WindowArguments arguments = ParseWindowArguments(
        {QStringLiteral("b.docx"), QStringLiteral("folder/"), QStringLiteral("a.doc"), QStringLiteral(".dotted"),
         QStringLiteral("gone.doc")},
        root.path());
    form.OpenWith(arguments.paths);
    // After start-up: nothing is added while the window is still being set up.
    QCOMPARE(form.files().count(), 0);
    const QString r = root.path();
    // The order follows the arguments: folder/ expands to c.doc and sub/d.docx, without ~$c.doc or
    // anything under .hidden, while the directly named .dotted and the missing gone.doc are kept
    // as given.
    QTRY_COMPARE(Items(form), QStringList({r + QStringLiteral("/b.docx"), r + QStringLiteral("/folder/c.doc"),
                                           r + QStringLiteral("/folder/sub/d.docx"), r + QStringLiteral("/a.doc"),
                                           r + QStringLiteral("/.dotted"), r + QStringLiteral("/gone.doc")}));
    // Adding showed no message or dialog.
    QVERIFY(desktop.calls.isEmpty());
}

void TestDesktopIntegration::noPathsLeaveTheListAlone()
{
    ScriptedDesktop desktop;
    desktop.nextRandom = 0.5;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    form.AddFileToList(QStringLiteral("/kept.doc"));
    form.OpenWith(ParseWindowArguments({}, QStringLiteral("/home/u")).paths);
    // Gives any queued adding 50 ms to run before the list is checked.
    QTest::qWait(50);
    QCOMPARE(Items(form), QStringList{QStringLiteral("/kept.doc")});
}

void TestDesktopIntegration::windowHasTheBuiltInIconWithoutATheme()
{
    ScriptedDesktop desktop;
    desktop.nextRandom = 0.5;
    Form1 form(desktop, QuietEngine());
    form.Form_Load();
    const QIcon icon = form.windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    // Both the smallest and the largest built-in sizes must be present; on failure the message
    // gives how many sizes there were.
    QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)), qPrintable(QString::number(sizes.size())));
    // Asked for 48, a size between the two, the icon must still come out 48 by 48.
    const QImage drawn = icon.pixmap(QSize(48, 48)).toImage();
    QCOMPARE(drawn.size(), QSize(48, 48));
    QVERIFY(drawn.pixelColor(24, 24).alpha() > 0); // the drawing, not an empty picture
    // The application id is checked here as well.
    QCOMPARE(ApplicationId(), QStringLiteral("org.lindquell.Lindquell"));
}

QTEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
