/*
 * Runs the convert command in process against a FakeOfficeEngine and checks what it decides. Each
 * test builds a file tree in a temporary folder and runs ConvertCommand through Command, which
 * lends the fake via BorrowedEngine. It then inspects the exit status, the printed lines, the
 * JSON-lines report, the files on disk, and what the fake opened and saved. Helpers read reports,
 * reduce document lines to sorted "relative status reason" strings, list and checksum files, and
 * make names whose bytes are not UTF-8. Hooks on the fake, keyed by input file name, script
 * failures, slowness and interruptions.
 */
#include "cli/command.h"
#include "cli/progress.h"
#include "convert/outputrules.h"
#include "core/directory.h"
#include "core/filename.h"
#include "fakeofficeengine.h"
#include "temptree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

// Needed so QFETCH can carry a Progress column in progressLine_data.
Q_DECLARE_METATYPE(lindquell::Progress)

namespace {

// Hands the run a test-owned fake, so the test can look at it after the run has ended.
class BorrowedEngine : public DocumentEngine
{
public:
    // Only a reference is kept. When the command destroys the engine it loaded, it destroys this
    // wrapper, while the fake and its records live on in Command for the test's checks.
    explicit BorrowedEngine(FakeOfficeEngine &engine)
        : m_engine(engine)
    {
    }
    // Sessions are counted on the fake itself, so sessions() covers every session the run began.
    std::unique_ptr<EngineSession> begin() override { return m_engine.begin(); }
    bool warmUp() override { return false; }
    void newRun() override {}
    void interrupt() override { m_engine.interrupt(); }
    EngineStatistics statistics() const override { return {}; }
    void setStartFailureHandler(std::function<void(const QString &)>) override {}
    bool userOfficeRunning() const override { return false; }

private:
    FakeOfficeEngine &m_engine;
};

struct Run
{
    // Stays -1 only if run() never returns; ConvertCommand's result always overwrites it.
    int status = -1;
    QString out;
    QString err;
    // SkipEmptyParts drops the piece after the final newline, so lines() holds just the printed
    // lines.
    QStringList lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// One lindquell-convert, in process.
struct Command
{
    // Shared by every run of one Command, so its opened and saved lists accumulate across runs.
    FakeOfficeEngine engine;
    Interruption interruption;
    QByteArray standardInput;
    // When false, loadEngine fails with an error, which shows whether a run needed an office at
    // all.
    bool installed = true;
    // Counts calls to loadEngine; tests expect 0 whenever the run should finish without starting
    // any office.
    int loads = 0;
    // The options given to the last loadEngine call, kept for engineOptionsFollowTheCommandLine.
    EngineOptions options;
    bool errorTerminal = false;
    // Width 0 is a terminal of unknown width, as progressOnlyOnATerminal_data uses it.
    int width = 0;
    std::function<void(const QString &)> printed; // sees each text for standard output

    Run run(const QStringList &arguments)
    {
        Run result;
        CommandContext context;
        // These lambdas capture result and this Command by reference, so they are valid only until
        // run() returns.
        context.print = [&](const QString &text) {
            result.out += text;
            if (printed)
                printed(text);
        };
        context.errorTerminal = errorTerminal;
        context.terminalWidth = [&] { return width; };
        context.printError = [&](const QString &text) { result.err += text; };
        context.readStandardInput = [&] { return standardInput; };
        // Records each load and the options it was given. When not installed, it fills the error
        // and returns nullptr, and the tests expect that message on standard error with status 2.
        context.loadEngine = [&](const EngineOptions &given, QString *error) -> std::unique_ptr<DocumentEngine> {
            ++loads;
            options = given;
            if (!installed) {
                *error = u"LibreOffice is not installed"_s;
                return nullptr;
            }
            return std::make_unique<BorrowedEngine>(engine);
        };
        context.interruption = &interruption;
        // The statuses the tests expect: 0 for success, 1 when any document failed, 2 for bad
        // usage or a missing office, and 130 or 143 after SIGINT or SIGTERM.
        result.status = ConvertCommand(context).run(arguments);
        return result;
    }
};

// Every record of a report: the run, the documents, the summary.
QList<QJsonObject> ReadRecords(const QString &path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    // A missing report gives no records, which the tests treat as an empty report.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray all = file.readAll();
    // A report whose last line lacks its newline counts as no report at all, so a torn final write
    // fails every count check.
    if (!all.isEmpty() && !all.endsWith('\n'))
        return {};
    for (const QByteArray &line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Any line that is not a JSON object also discards the whole report.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        lines << document.object();
    }
    return lines;
}

// The document lines of a report, as every reader takes them: those with "input".
QList<QJsonObject> ReadReport(const QString &path)
{
    QList<QJsonObject> documents;
    for (const QJsonObject &record : ReadRecords(path)) {
        // The run and summary records carry "type" and no "input", so only document lines remain.
        if (record.contains(u"input"_s))
            documents << record;
    }
    return documents;
}

// "relative status reason" of each report line, sorted.
QStringList Summarise(const QList<QJsonObject> &report)
{
    QStringList result;
    for (const QJsonObject &line : report)
        result << (line[u"relative"].toString() + u' ' + line[u"status"].toString() + u' ' + line[u"reason"].toString()).trimmed();
    result.sort();
    return result;
}

QStringList FilesBelow(const QString &folder)
{
    QStringList files;
    // Hidden is set so that names starting with ".", such as temporaries of a run, are listed too.
    // Only files are listed, so empty folders do not appear.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

QByteArray Checksum(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The shared start of most command lines; the tests append --out, paths and other options.
const QStringList ToDocx = {u"--to"_s, u"docx"_s};

// A one-byte file under a name that need not be UTF-8, its folders made.
void MakeFile(const QByteArray &path)
{
    // QDir needs a QString, so the folders are made from the decoded name, while the file itself
    // is created from the raw bytes.
    QVERIFY(QDir().mkpath(QFileInfo(DecodeFileName(path)).path()));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "x", 1), ssize_t(1));
    ::close(fd);
}

// Everything below `folder`, by its bytes.
void RemoveBelow(const QByteArray &folder)
{
    const DirectoryListing listing(folder);
    for (const DirectoryEntry &entry : listing.entries()) {
        const QByteArray path = folder + '/' + entry.name;
        // unlink succeeds for files, links, FIFOs and sockets. When it fails, the entry is taken
        // to be a folder, which is emptied first because rmdir refuses a folder with contents.
        if (::unlink(path.constData()) != 0) {
            RemoveBelow(path);
            ::rmdir(path.constData());
        }
    }
}

// A temporary folder whose names need not be UTF-8, which QTemporaryDir cannot remove.
struct BytesDir : QTemporaryDir
{
    // The derived destructor runs before QTemporaryDir's, so the byte-named contents are gone by
    // the time the base removes the folder itself.
    ~BytesDir() { RemoveBelow(QFile::encodeName(path())); }
};

// A process id that was in use and is free again.
pid_t DeadPid()
{
    // The child exits at once and waitpid reaps it, so no zombie keeps the id. A liveness check on
    // it then finds no process.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

class TestConvertCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badUsage_data();
    void badUsage();
    void helpAndVersionNeedNoOffice();
    void everyOptionOfHelpIsInTheManPageAndTheCompletion();
    void engineOptionsFollowTheCommandLine_data();
    void engineOptionsFollowTheCommandLine();
    void keepTreeMirrorsEachGivenFolder_data();
    void keepTreeMirrorsEachGivenFolder();
    void foldersLeaveOutHiddenAndTildeNamesAndSaySo();
    void outputFolderInsideTheTreeIsNoInput();
    void filesFromStandardInput();
    void filesFromNullSeparated();
    void nothingAnOfficeShouldNotSeeReachesIt_data();
    void nothingAnOfficeShouldNotSeeReachesIt();
    void outputFolderThatCannotBeMade_data();
    void outputFolderThatCannotBeMade();
    void subfolderThatCannotBeMadeFailsItsDocuments();
    void shardsAreDisjointAndCoverEveryDocument();
    void emptyShardWritesAnEmptyReportAndSucceeds();
    void fnv1a64_data();
    void fnv1a64();
    void skipExistingStartsNoOfficeWhenEveryOutputExists();
    void skipExistingConvertsOnlyWhatIsMissing_data();
    void skipExistingConvertsOnlyWhatIsMissing();
    void reportHasOneLinePerDocument();
    void reportThatWouldDestroySomethingIsBadUsage_data();
    void reportThatWouldDestroySomethingIsBadUsage();
    void dryRunPlansAndWritesNothingElse();
    void retryFromTakesOnlyWhatAnotherAttemptCanChange();
    void deadRunsTemporariesGoAtTheStart_data();
    void deadRunsTemporariesGoAtTheStart();
    void progressLine_data();
    void progressLine();
    void progressOnlyOnATerminal_data();
    void progressOnlyOnATerminal();
    void failureIsPrintedWhileSlowDocumentsRun();
    void failuresGetTheirReasonClass_data();
    void failuresGetTheirReasonClass();
    void withoutLibreOffice_data();
    void withoutLibreOffice();
    void interruptFailsEveryDocumentNotConverted_data();
    void interruptFailsEveryDocumentNotConverted();
    void interruptWhilePlanningConvertsNothing();
    void passwordFileOpenToOthersConvertsNothing();
    void scanNeedsNoOutputAndFailsNothing();
    void verifyStrictKeepsLossesOut_data();
    void verifyStrictKeepsLossesOut();
};

// Each row pairs a command line with text that must appear on standard error. The output path
// never exists, so every row has to fail before any folder is made.
void TestConvertCommand::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString out = u"--out=/nonexistent/lindquell-never"_s;
    QTest::newRow("no arguments") << QStringList() << u"missing --to"_s;
    QTest::newRow("unknown option") << QStringList{u"--to"_s, u"doc"_s, out, u"--fast"_s, u"x.doc"_s} << u"unknown option --fast"_s;
    QTest::newRow("short option") << QStringList{u"--to"_s, u"doc"_s, out, u"-k"_s, u"x.doc"_s} << u"unknown option -k"_s;
    QTest::newRow("missing --out") << QStringList{u"--to"_s, u"doc"_s, u"x.doc"_s} << u"missing --out"_s;
    QTest::newRow("bad format") << QStringList{u"--to"_s, u"pdf"_s, out, u"x.doc"_s} << u"--to must be doc or docx"_s;
    QTest::newRow("no path") << QStringList{u"--to"_s, u"doc"_s, out} << u"nothing to convert"_s;
    QTest::newRow("empty path") << QStringList{u"--to"_s, u"doc"_s, out, u"a.doc"_s, QString()} << u"an empty PATH was given"_s;
    QTest::newRow("bad jobs") << QStringList{u"--to"_s, u"doc"_s, out, u"--jobs"_s, u"0"_s, u"x.doc"_s} << u"--jobs needs a number"_s;
    QTest::newRow("bad timeout") << QStringList{u"--to"_s, u"doc"_s, out, u"--timeout"_s, u"soon"_s, u"x.doc"_s} << u"--timeout needs a number"_s;
    QTest::newRow("bad memory limit") << QStringList{u"--to"_s, u"doc"_s, out, u"--memory-limit=lots"_s, u"x.doc"_s}
                                      << u"--memory-limit needs a number of MiB (0 for no limit)"_s;
    // Each spelling breaks K/N a different way: K equal to N, no slash, N of 0, negative K,
    // letters, and three parts.
    for (const char *shard : {"2/2", "1", "0/0", "-1/2", "a/b", "1/2/3"})
        QTest::addRow("shard %s", shard) << QStringList{u"--to"_s, u"doc"_s, out, u"--shard"_s, QString::fromLatin1(shard), u"x.doc"_s}
                                         << u"--shard needs K/N with 0 <= K < N"_s;
    QTest::newRow("list without file") << QStringList{u"--to"_s, u"doc"_s, out, u"--files-from"_s} << u"--files-from needs a file"_s;
    QTest::newRow("report without file") << QStringList{u"--to"_s, u"doc"_s, out, u"x.doc"_s, u"--report="_s} << u"--report needs a file"_s;
    // A flag given a value, in any spelling, is bad usage that names it.
    for (const char *flag : {"--keep-tree=no", "--stats=maybe", "--skip-existing=1", "--help=x", "-q=1", "--dry-run=yes",
                             "--null=1"})
        QTest::addRow("%s", flag) << QStringList{u"--to"_s, u"doc"_s, out, QString::fromLatin1(flag), u"x.doc"_s}
                                  << QString::fromLatin1(flag).section(u'=', 0, 0) + u" takes no value"_s;
    // Short options joined as "-qk" are read letter by letter: q is known and k is reported.
    QTest::newRow("unknown among short options")
        << QStringList{u"-t"_s, u"doc"_s, out, u"-qk"_s, u"x.doc"_s} << u"unknown option -k"_s;
    QTest::newRow("--to without its value")
        << QStringList{out, u"x.doc"_s, u"--to"_s} << u"--to needs a format: doc or docx"_s;
    QTest::newRow("-t with a bad format")
        << QStringList{u"-t"_s, u"pdf"_s, out, u"x.doc"_s} << u"--to must be doc or docx, not \"pdf\""_s;
    QTest::newRow("-j without its value")
        << QStringList{u"-t"_s, u"doc"_s, out, u"x.doc"_s, u"-j"_s} << u"--jobs needs a number"_s;
    // A value joined to -j is parsed like one given apart; 33 is refused with the same message as
    // 0.
    QTest::newRow("-j joined, out of range")
        << QStringList{u"-t"_s, u"doc"_s, out, u"-j33"_s, u"x.doc"_s} << u"--jobs needs a number"_s;
    // Each value given counts, not only the last.
    QTest::newRow("bad jobs, then good") << QStringList{u"-t"_s, u"doc"_s, out,       u"--jobs=0"_s,
                                                        u"-j"_s, u"2"_s,   u"x.doc"_s}
                                         << u"--jobs needs a number"_s;
    // The list is read while the command line is parsed, so an unreadable list is bad usage before
    // anything is planned.
    QTest::newRow("unreadable list") << QStringList{u"--to"_s, u"doc"_s, out, u"--files-from"_s, u"/nonexistent/list"_s}
                                     << u"cannot read the list /nonexistent/list"_s;
    QTest::newRow("bad macro policy") << QStringList{u"--to"_s, u"docx"_s, out, u"--macros=run"_s, u"x.doc"_s}
                                      << u"--macros needs remove, keep or refuse"_s;
    QTest::newRow("scan and verify") << QStringList{u"--scan"_s, u"--verify-strict"_s, u"x.doc"_s}
                                     << u"--scan writes nothing, so there is nothing to verify"_s;
    QTest::newRow("unreadable passwords") << QStringList{u"--to"_s, u"doc"_s, out, u"--passwords"_s, u"/nonexistent/pw"_s, u"x.doc"_s}
                                          << u"cannot read the password file /nonexistent/pw"_s;
    QTest::newRow("unreadable earlier report")
        << QStringList{u"-t"_s, u"doc"_s, out, u"--retry-from"_s, u"/nonexistent/run.jsonl"_s}
        << u"cannot read the report /nonexistent/run.jsonl"_s;
    // 11 is one past the largest count the message allows.
    QTest::newRow("too many retries") << QStringList{u"-t"_s, u"doc"_s, out, u"--retries=11"_s, u"x.doc"_s}
                                      << u"--retries needs a number from 0 to 10"_s;
    QTest::newRow("--null without a list") << QStringList{u"-t"_s, u"doc"_s, out, u"-0"_s, u"x.doc"_s}
                                           << u"--null applies to the lists of --files-from"_s;
    QTest::newRow("scan and dry run") << QStringList{u"--scan"_s, u"--dry-run"_s, u"x.doc"_s}
                                      << u"--scan writes nothing already"_s;
}

void TestConvertCommand::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Command command;
    const Run result = command.run(arguments);
    // Bad usage means status 2, nothing on standard output and no office loaded, whatever the row.
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(command.loads, 0);
}

void TestConvertCommand::helpAndVersionNeedNoOffice()
{
    Command command;
    // With no office installed, any attempt to load one would show up as status 2 and a raised
    // loads count.
    command.installed = false;
    // --to pdf alone would be bad usage, but --help still answers with status 0.
    const Run help = command.run({u"--to"_s, u"pdf"_s, u"--help"_s});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith(u"Usage: lindquell-convert --to doc|docx --out DIR"_s));
    // The one naming rule, as --help promises it.
    QVERIFY(help.out.contains(u"my.doc.old.doc becomes my.doc.old.docx"_s));
    const Run version = command.run({u"--version"_s});
    QCOMPARE(version.status, 0);
    // LINDQUELL_VERSION is a string literal that joins the line at compile time.
    QCOMPARE(version.out, u"lindquell-convert " LINDQUELL_VERSION "\n"_s);
    QVERIFY(QRegularExpression(u"^lindquell-convert \\d+\\.\\d+"_s).match(version.out).hasMatch());
    // The short forms, and whatever else the line holds, bad usage included.
    const Run shortVersion = command.run({u"-V"_s});
    QCOMPARE(shortVersion.status, 0);
    QCOMPARE(shortVersion.out, version.out);
    // One given a value is bad usage of its own, not an answer.
    QCOMPARE(command.run({u"--help=1"_s, u"--version"_s}).out, version.out);
    // Help wins over a flag given a value and over an unknown option, and nothing goes to standard
    // error.
    for (const QStringList &arguments :
         {QStringList{u"-h"_s}, QStringList{u"--keep-tree=no"_s, u"-qh"_s, u"--bogus"_s}}) {
        const Run shortHelp = command.run(arguments);
        QCOMPARE(shortHelp.status, 0);
        QCOMPARE(shortHelp.out, help.out);
        QVERIFY(shortHelp.err.isEmpty());
    }
    // -v is --verbose, not the version.
    QCOMPARE(command.run({u"-v"_s}).status, 2);
    // loads counts every run of this Command, so 0 here covers all help and version runs above.
    QCOMPARE(command.loads, 0);
}

void TestConvertCommand::everyOptionOfHelpIsInTheManPageAndTheCompletion()
{
    QStringList options;
    // Matches usage lines that start with two spaces and then either "-x, " or four spaces before
    // the long option. For example, "  -t, --to" yields "--to" and "-t".
    const QRegularExpression option(u"^  (?:(-[a-zA-Z0-9]), |    )(--[a-z-]+)"_s, QRegularExpression::MultilineOption);
    int longOptions = 0;
    for (auto it = option.globalMatch(UsageText()); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        options << match.captured(2);
        ++longOptions;
        if (match.hasCaptured(1))
            options << match.captured(1);
    }
    // The number of long options in the usage text; adding or removing an option has to change it.
    QCOMPARE(longOptions, 26);
    for (const char *shortOption : {"-t", "-o", "-j", "-v", "-q", "-V", "-h", "-0"})
        QVERIFY2(options.contains(QLatin1StringView(shortOption)), shortOption);
    for (const char *file : {"packaging/man/lindquell-convert.1", "packaging/completion/lindquell-convert"}) {
        QFile text(QStringLiteral(LINDQUELL_SOURCE_DIR "/") + QLatin1StringView(file));
        QVERIFY2(text.open(QIODevice::ReadOnly), file);
        // In the man page's roff an option is written with escaped hyphens.
        const QString content = QString::fromUtf8(text.readAll()).replace(u"\\-"_s, u"-"_s);
        // The lookbehind stops "-t" matching inside "--to", \b stops "--to" matching inside
        // "--total", and (?!-) stops "--retry" matching inside "--retry-from".
        for (const QString &name : std::as_const(options))
            QVERIFY2(QRegularExpression(u"(?<![\\w-])"_s + QRegularExpression::escape(name) + u"\\b(?!-)"_s)
                         .match(content)
                         .hasMatch(),
                     qPrintable(u"%1 is not in %2"_s.arg(name, QLatin1StringView(file))));
    }
}

void TestConvertCommand::engineOptionsFollowTheCommandLine_data()
{
    // Columns: the command line, the input given, and the offices, call seconds, start seconds,
    // documents per office, outputs and memory limit the engine is expected to receive.
    QTest::addColumn<QStringList>("arguments"); // OUT stands for the output folder
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("offices");
    QTest::addColumn<int>("callSeconds");
    QTest::addColumn<int>("startSeconds");
    QTest::addColumn<int>("recycle");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<int>("memory"); // MiB; -1 for the engine's default
    const QStringList toOut = ToDocx + QStringList{u"--out"_s, u"OUT"_s};
    const QStringList both = {u"a.docx"_s, u"b.docx"_s};
    // Defaults: one office, 120-second calls, 60-second starts, 500 documents per office and no
    // memory limit given.
    QTest::newRow("defaults") << toOut << u"in/a.doc"_s << 1 << 120 << 60 << 500 << QStringList{u"a.docx"_s} << -1;
    // An office start never waits longer than a call may take.
    QTest::newRow("short timeout, memory limit")
        << toOut + QStringList{u"--timeout"_s, u"5"_s, u"--memory-limit"_s, u"300"_s} << u"in/a.doc"_s << 1 << 5 << 5
        << 500 << QStringList{u"a.docx"_s} << 300;
    // Eight jobs over two documents start only two offices.
    QTest::newRow("more jobs than documents, no memory limit")
        << toOut + QStringList{u"--jobs=8"_s, u"--recycle=0"_s, u"--memory-limit=0"_s} << u"in"_s << 2 << 120 << 60 << 0
        << both << 0;
    QTest::newRow("short options") << QStringList{u"-o"_s, u"OUT"_s, u"-t"_s, u"docx"_s, u"-j"_s, u"2"_s} << u"in"_s
                                   << 2 << 120 << 60 << 500 << both << -1;
    // Joined short values are read like separate ones: -tdoc chooses doc, so the outputs keep the
    // .doc extension.
    QTest::newRow("joined short values") << QStringList{u"-tdoc"_s, u"-oOUT"_s, u"-j1"_s, u"--timeout=5"_s} << u"in"_s
                                         << 1 << 5 << 5 << 500 << QStringList{u"a.doc"_s, u"b.doc"_s} << -1;
    // The last of an option given twice counts; options may follow the paths.
    QTest::newRow("given twice, after the path")
        << QStringList{u"-t"_s,   u"doc"_s,  u"-j"_s,     u"1"_s, u"PATH"_s,
                       u"--to"_s, u"docx"_s, u"--jobs"_s, u"2"_s, u"--out=OUT"_s}
        << u"in"_s << 2 << 120 << 60 << 500 << both << -1;
}

void TestConvertCommand::engineOptionsFollowTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, input);
    QFETCH(int, offices);
    QFETCH(int, callSeconds);
    QFETCH(int, startSeconds);
    QFETCH(int, recycle);
    QFETCH(QStringList, outputs);
    QFETCH(int, memory);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s});
    const QString out = tmp.filePath(u"out"_s);
    for (QString &argument : arguments)
        argument = argument == u"PATH"_s ? tmp.filePath(input) : argument.replace(u"OUT"_s, out);
    if (!arguments.contains(tmp.filePath(input)))
        arguments << tmp.filePath(input);
    Command command;
    const Run result = command.run(arguments);
    QCOMPARE(result.status, 0);
    QCOMPARE(FilesBelow(out), outputs);
    QCOMPARE(command.loads, 1);
    QCOMPARE(command.options.offices, offices);
    QCOMPARE(command.options.callTimeout, std::chrono::milliseconds(callSeconds * 1000));
    QCOMPARE(command.options.startTimeout, std::chrono::milliseconds(startSeconds * 1000));
    QCOMPARE(command.options.documentsPerOffice, recycle);
    QCOMPARE(command.options.memoryLimitMiB.value_or(-1), memory);
    // Failed office starts are tried again for five times the time limit.
    QCOMPARE(command.options.startPatience, std::chrono::milliseconds(callSeconds * 5000));
    QVERIFY(command.options.startRetried);
}

void TestConvertCommand::keepTreeMirrorsEachGivenFolder_data()
{
    QTest::addColumn<bool>("keepTree");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("report");
    // notes.txt is not a document, so four documents run. The upper-case y.DOCX still gets a
    // lower-case .docx output.
    QTest::newRow("--keep-tree") << true
                                 << QStringList{u"a/x.docx"_s, u"b/c/y.docx"_s, u"b/x.docx"_s, u"top.docx"_s}
                                 << QStringList{u"a/x.doc converted"_s, u"b/c/y.DOCX converted"_s, u"b/x.doc converted"_s,
                                                u"top.doc converted"_s};
    // Flat, same names in different folders collide: the later one fails, the first
    // output is kept.
    QTest::newRow("flat") << false << QStringList{u"top.docx"_s, u"x.docx"_s, u"y.docx"_s}
                          << QStringList{u"a/x.doc converted"_s, u"b/c/y.DOCX converted"_s, u"b/x.doc failed would-replace"_s,
                                         u"top.doc converted"_s};
}

void TestConvertCommand::keepTreeMirrorsEachGivenFolder()
{
    QFETCH(bool, keepTree);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, report);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a/x.doc"_s, u"in/b/x.doc"_s, u"in/b/c/y.DOCX"_s, u"in/b/notes.txt"_s, u"elsewhere/top.doc"_s});
    const QString out = tmp.filePath(u"out"_s);
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    QStringList arguments = ToDocx + QStringList{u"--out"_s, out, u"--report"_s, reportFile, tmp.filePath(u"in"_s),
                                                 tmp.filePath(u"elsewhere/top.doc"_s)};
    if (keepTree)
        arguments << u"--keep-tree"_s;
    Command command;
    const Run result = command.run(arguments);
    // Flat mode fails b/x.doc, which alone makes the status 1.
    QCOMPARE(result.status, keepTree ? 0 : 1);
    QCOMPARE(FilesBelow(out), outputs);
    QCOMPARE(Summarise(ReadReport(reportFile)), report);
    // The folder's documents level by level, then the file named after it; a failure
    // comes first, as it happens.
    const QStringList lines = result.lines();
    // Four document lines plus the summary.
    QCOMPARE(lines.size(), 5);
    const int first = keepTree ? 0 : 1;
    QVERIFY2(lines[first].startsWith(u"converted  %1/in/a/x.doc -> %2/%3"_s.arg(tmp.path(), out, keepTree ? u"a/x.docx"_s : u"x.docx"_s)),
             qPrintable(lines[first]));
    QVERIFY2(lines[2].startsWith(keepTree ? u"converted  %1/in/b/c/y.DOCX -> %2/b/c/y.docx"_s.arg(tmp.path(), out) : u"converted  "_s),
             qPrintable(lines[2]));
    if (!keepTree)
        QVERIFY2(lines[0].startsWith(u"FAILED     %1/in/b/x.doc: not converted: %1/in/b/x.doc would overwrite %2/x.docx, "
                                     "the output of %1/in/a/x.doc"_s.arg(tmp.path(), out)),
                 qPrintable(lines[0]));
    QVERIFY2(lines[4].startsWith(u"4 documents: %1 converted, %2 failed, 0 skipped, in "_s.arg(keepTree ? 4 : 3).arg(keepTree ? 0 : 1)),
             qPrintable(lines[4]));
}

void TestConvertCommand::foldersLeaveOutHiddenAndTildeNamesAndSaySo()
{
    QTemporaryDir tmp;
    // Only files with document extensions are counted as left out: in/.git's x.doc and y.docx, but
    // not its notes.txt; ~$a.doc and ~tmp.docx; and the FIFO. The hidden file sub/.hidden.doc is
    // still converted.
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/.git/x.doc"_s, u"in/.git/deep/y.docx"_s, u"in/.git/notes.txt"_s,
                          u"in/~$a.doc"_s, u"in/sub/.hidden.doc"_s, u"in/sub/~tmp.docx"_s, u"chosen/.hidden/z.doc"_s,
                          u"chosen/~by-name.doc"_s, u"only/~x.doc"_s, u"only/.h/y.doc"_s});
    // The FIFOs carry document extensions, so only their file type keeps them out.
    for (const QString &fifo : {u"in/sub/pipe.doc"_s, u"only/p.docx"_s})
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(fifo)).constData(), 0600), 0);
    const QString out = tmp.filePath(u"out"_s);
    Command command;
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, out, tmp.filePath(u"in"_s),
                                                        tmp.filePath(u"chosen/.hidden"_s), tmp.filePath(u"chosen/~by-name.doc"_s)});
    QCOMPARE(result.status, 0);
    // A hidden file is a file like any other; a hidden folder or a "~" name given by
    // name is the user's choice.
    QCOMPARE(FilesBelow(out), (QStringList{u".hidden.docx"_s, u"a.docx"_s, u"z.docx"_s, u"~by-name.docx"_s}));
    const QStringList lines = result.lines();
    QCOMPARE(lines.value(lines.size() - 2),
             u"left out   5 files: 2 in hidden folders, 2 named \"~...\", 1 not regular files"_s);
    QVERIFY(lines.last().startsWith(u"4 documents: 4 converted, 0 failed, 0 skipped"_s));

    // Nothing but left-out files: nothing to convert, and it says why.
    Command again;
    // A fresh Command, so loads counts only this run. only/ holds one file of each left-out kind.
    const Run nothing = again.run(ToDocx + QStringList{u"--out"_s, out, tmp.filePath(u"only"_s)});
    QCOMPARE(nothing.status, 2);
    QVERIFY2(nothing.err.contains(u"nothing to convert: no .doc or .docx file in %1 (left out 3 files: 1 in hidden folders, "
                                  "1 named \"~...\", 1 not regular files)"_s.arg(tmp.filePath(u"only"_s))),
             qPrintable(nothing.err));
    QCOMPARE(again.loads, 0);
}

void TestConvertCommand::outputFolderInsideTheTreeIsNoInput()
{
    QTemporaryDir tmp;
    // An earlier run, interrupted, wrote a.docx into the output folder inside the tree.
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/sub/b.doc"_s, u"in/converted/a.docx"_s, u"in/converted/deeper/c.docx"_s});
    Command command;
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + QStringList{u"--keep-tree"_s, u"--skip-existing"_s, u"--out"_s,
                                                        tmp.filePath(u"in/converted"_s), u"--report"_s, reportFile,
                                                        tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 0);
    // a.doc's output already exists, so --skip-existing skips it instead of treating
    // out/converted/a.docx as an input.
    QCOMPARE(Summarise(ReadReport(reportFile)), (QStringList{u"a.doc skipped"_s, u"sub/b.doc converted"_s}));
    QCOMPARE(FilesBelow(tmp.filePath(u"in/converted"_s)), (QStringList{u"a.docx"_s, u"deeper/c.docx"_s, u"sub/b.docx"_s}));
    const QStringList lines = result.lines();
    QCOMPARE(lines.value(lines.size() - 2), u"left out   2 files: 2 in the output folder"_s);
}

void TestConvertCommand::filesFromStandardInput()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"work/b/c/x.doc"_s, u"work/b/y.docx"_s, u"work/folder/deep/z.doc"_s, u"abs/w.doc"_s,
                          u"up.doc"_s, u"work/d/tail.doc"_s});
    const QString previous = QDir::currentPath();
    // Relative lines in the list are resolved against the current folder.
    QVERIFY(QDir::setCurrent(tmp.filePath(u"work"_s)));
    Command command;
    // Verbatim but for the line end: CRLF ends count, empty lines are passed over.
    command.standardInput = "b/c/x.doc\r\n\n./b/y.docx\n" + QFile::encodeName(tmp.filePath(u"abs/w.doc"_s))
        + "\nfolder\n../up.doc\nmissing.doc\nd/tail.doc";
    const QString out = tmp.filePath(u"out"_s);
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + QStringList{u"--keep-tree"_s, u"--files-from"_s, u"-"_s, u"--out"_s, out,
                                                        u"--report"_s, reportFile});
    // Restored right after the run and before any check, because a failing QCOMPARE returns early
    // and would leave the folder changed.
    QDir::setCurrent(previous);
    // missing.doc fails, so the run's status is 1.
    QCOMPARE(result.status, 1);
    QCOMPARE(FilesBelow(out), (QStringList{u"b/c/x.docx"_s, u"b/y.docx"_s, u"d/tail.docx"_s, u"folder/deep/z.docx"_s,
                                          u"up.docx"_s, u"w.docx"_s}));
    // "relative" gives each input back as a line for a rerun from the same folder.
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"b/c/x.doc converted"_s, u"b/y.docx converted"_s, u"d/tail.doc converted"_s,
                          u"folder/deep/z.doc converted"_s, u"missing.doc failed missing"_s, u"up.doc converted"_s,
                          u"w.doc converted"_s}));
}

void TestConvertCommand::filesFromNullSeparated()
{
    // BytesDir, because the 0xe9 name is not UTF-8 and QTemporaryDir could not remove it.
    BytesDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    for (const char *name : {"/work/new\nline.doc", "/work/caf\xe9.doc", "/work/b/x.doc"})
        MakeFile(root + name);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.filePath(u"work"_s)));
    Command command;
    // Any byte but NUL passes, a line end and a byte that is not UTF-8 among them.
    const QByteArray nul(1, '\0');
    // The double NUL makes an empty entry, which is passed over rather than failing the run.
    command.standardInput = "new\nline.doc" + nul + "caf\xe9.doc" + nul + nul + "b/x.doc" + nul;
    const QString out = tmp.filePath(u"out"_s);
    const Run result = command.run(ToDocx + QStringList{u"-0"_s, u"--keep-tree"_s, u"--files-from=-"_s, u"-o"_s, out});
    QDir::setCurrent(previous);
    QVERIFY2(result.status == 0, qPrintable(result.out));
    // Both lists are sorted because the order of saves depends on how the jobs interleave.
    QStringList saved = command.engine.saved();
    saved.sort();
    QStringList expected{out + u"/b/x.docx"_s, DecodeFileName(QFile::encodeName(out) + "/caf\xe9.docx"),
                         out + u"/new\nline.docx"_s};
    expected.sort();
    QCOMPARE(saved, expected);
}

void TestConvertCommand::nothingAnOfficeShouldNotSeeReachesIt_data()
{
    // A plain entry is a file. "kind:path" makes a FIFO or a socket, and "kind:path=target" makes
    // a symbolic or hard link.
    QTest::addColumn<QStringList>("tree");      // files made first; "fifo:", "socket:", "link:", "hardlink:" make others
    QTest::addColumn<QString>("out");            // relative to the test folder
    QTest::addColumn<QStringList>("arguments");  // paths relative to the test folder
    QTest::addColumn<QStringList>("report");     // relative status reason, sorted
    QTest::addColumn<QStringList>("converted");  // what reached the engine's save
    QTest::newRow("FIFO") << QStringList{u"fifo:in/pipe.doc"_s} << u"out"_s << QStringList{u"in/pipe.doc"_s}
                          << QStringList{u"pipe.doc failed not-a-regular-file"_s} << QStringList();
    QTest::newRow("socket") << QStringList{u"socket:in/s.docx"_s} << u"out"_s << QStringList{u"in/s.docx"_s}
                            << QStringList{u"s.docx failed not-a-regular-file"_s} << QStringList();
    // An absolute argument is passed as it is, so the device itself is the input; its relative
    // name is "null".
    QTest::newRow("device") << QStringList() << u"out"_s << QStringList{u"/dev/null"_s}
                            << QStringList{u"null failed not-a-regular-file"_s} << QStringList();
    QTest::newRow("missing") << QStringList{u"in/a.doc"_s} << u"out"_s << QStringList{u"in/a.doc"_s, u"in/gone.doc"_s}
                             << QStringList{u"a.doc converted"_s, u"gone.doc failed missing"_s} << QStringList{u"a.docx"_s};
    // --out A A/x.docx: the input is its own output.
    QTest::newRow("input is its own output") << QStringList{u"A/x.docx"_s} << u"A"_s << QStringList{u"A/x.docx"_s}
                                             << QStringList{u"x.docx failed input-is-output"_s} << QStringList();
    // --out B B with a.doc and a.docx: a.doc's output is the input a.docx.
    QTest::newRow("output is another input") << QStringList{u"B/a.doc"_s, u"B/a.docx"_s} << u"B"_s << QStringList{u"B"_s}
                                             << QStringList{u"a.doc failed input-is-output"_s, u"a.docx failed input-is-output"_s}
                                             << QStringList();
    QTest::newRow("output is a link to an input") << QStringList{u"in/a.doc"_s, u"link:out/a.docx=../in/a.doc"_s} << u"out"_s
                                                  << QStringList{u"in/a.doc"_s} << QStringList{u"a.doc failed input-is-output"_s}
                                                  << QStringList();
    QTest::newRow("output is a hard link to an input") << QStringList{u"in/a.doc"_s, u"hardlink:out/a.docx=in/a.doc"_s} << u"out"_s
                                                       << QStringList{u"in/a.doc"_s} << QStringList{u"a.doc failed input-is-output"_s}
                                                       << QStringList();
    // With out a link to in, in/a.docx's output is the very file being read.
    QTest::newRow("output folder through a link") << QStringList{u"in/a.docx"_s, u"link:out=in"_s} << u"out"_s
                                                  << QStringList{u"in/a.docx"_s} << QStringList{u"a.docx failed input-is-output"_s}
                                                  << QStringList();
    // Two roots holding the same relative path give one output: the first writes it.
    QTest::newRow("two roots, one output") << QStringList{u"r1/s/a.doc"_s, u"r2/s/a.doc"_s} << u"out"_s
                                           << QStringList{u"--keep-tree"_s, u"r1"_s, u"r2"_s}
                                           << QStringList{u"s/a.doc converted"_s, u"s/a.doc failed would-replace"_s}
                                           << QStringList{u"s/a.docx"_s};
    // The same file in two spellings is converted once.
    QTest::newRow("one file given twice") << QStringList{u"in/a.doc"_s, u"link:also=in"_s} << u"out"_s
                                          << QStringList{u"in/a.doc"_s, u"in/../in/a.doc"_s, u"also/a.doc"_s, u"in"_s}
                                          << QStringList{u"a.doc converted"_s} << QStringList{u"a.docx"_s};
}

void TestConvertCommand::nothingAnOfficeShouldNotSeeReachesIt()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, out);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, report);
    QFETCH(QStringList, converted);
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    for (const QString &entry : std::as_const(tree)) {
        // section(':', 0, 0) returns the whole string when there is no ':', so kind equals entry
        // exactly for plain files.
        const QString kind = entry.section(u':', 0, 0);
        const QString rest = entry.section(u':', 1);
        const QString path = root + rest.section(u'=', 0, 0);
        const QByteArray name = QFile::encodeName(path);
        if (kind == entry) {
            MakeTree(tmp.path(), {entry});
            continue;
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == u"fifo"_s) {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == u"socket"_s) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The address is zero-filled, so a name shorter than sun_path stays NUL-terminated
            // after the copy.
            QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            // bind creates the socket file, which stays after the descriptor is closed.
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            ::close(fd);
        } else if (kind == u"link"_s) {
            // The target is kept as written, so "../in/a.doc" is resolved from the link's own
            // folder.
            QVERIFY(QFile::link(rest.section(u'=', 1), path));
        } else {
            // A hard link's target is taken from the test root, unlike the symbolic link's.
            QCOMPARE(::link(QFile::encodeName(root + rest.section(u'=', 1)).constData(), name.constData()), 0);
        }
    }
    QHash<QString, QByteArray> before;
    // Checksums of every file, taken before the run, prove afterwards that no input changed.
    for (const QString &file : FilesBelow(tmp.path()))
        before.insert(file, Checksum(root + file));

    QStringList given;
    for (const QString &argument : std::as_const(arguments))
        given << (argument.startsWith(u'-') || argument.startsWith(u'/') ? argument : root + argument);
    const QString reportFile = root + u"report.jsonl"_s;
    Command command;
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, root + out, u"--report"_s, reportFile} + given);
    // Status 0 exactly when every report line was a conversion. For example, "one file given
    // twice" has one line and one save, so 0.
    QCOMPARE(result.status, converted.size() == report.size() ? 0 : 1);
    QCOMPARE(Summarise(ReadReport(reportFile)), report);
    QStringList saved;
    for (const QString &output : command.engine.saved())
        saved << output.mid(root.size() + out.size() + 1);
    QCOMPARE(saved, converted);
    // No input was touched.
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QVERIFY2(Checksum(root + it.key()) == it.value(), qPrintable(it.key()));
    // Every failed line must explain itself in its message.
    for (const QJsonObject &line : ReadReport(reportFile)) {
        if (line[u"status"] == u"failed"_s)
            QVERIFY(!line[u"message"].toString().isEmpty());
    }
}

void TestConvertCommand::outputFolderThatCannotBeMade_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("reason");
    // Both rows name the file that blocks the folder; the second shows that a file higher up the
    // path is the one named.
    QTest::newRow("a file") << u"file"_s << u"cannot make the output folder %1/file: %1/file is a file, not a folder"_s;
    QTest::newRow("below a file") << u"file/sub"_s << u"cannot make the output folder %1/file/sub: %1/file is a file, not a folder"_s;
}

void TestConvertCommand::outputFolderThatCannotBeMade()
{
    QFETCH(QString, out);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"file"_s, u"in/a.doc"_s});
    Command command;
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, tmp.filePath(out), tmp.filePath(u"in"_s)});
    // An unusable output folder is bad usage, found before any office is loaded.
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(reason.arg(tmp.path())), qPrintable(result.err));
    QCOMPARE(command.loads, 0);
}

void TestConvertCommand::subfolderThatCannotBeMadeFailsItsDocuments()
{
    QTemporaryDir tmp;
    // out/a is made as a file, so a/x.doc's output folder cannot be made while b/y.doc's can.
    MakeTree(tmp.path(), {u"in/a/x.doc"_s, u"in/b/y.doc"_s, u"out/a"_s});
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    Command command;
    const Run result = command.run(ToDocx + QStringList{u"--keep-tree"_s, u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s,
                                                        reportFile, tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 1);
    // Only the document whose folder failed fails, and it is reported as write-failed.
    QCOMPARE(Summarise(ReadReport(reportFile)), (QStringList{u"a/x.doc failed write-failed"_s, u"b/y.doc converted"_s}));
    QVERIFY2(result.out.contains(u"its folder cannot be made: %1/out/a is a file, not a folder"_s.arg(tmp.path())),
             qPrintable(result.out));
}

void TestConvertCommand::shardsAreDisjointAndCoverEveryDocument()
{
    QTemporaryDir tmp;
    QStringList tree;
    // i % 4 spreads the 30 documents over the folders f0 to f3.
    for (int i = 0; i < 30; ++i)
        tree << u"in/f%1/doc-%2.doc"_s.arg(i % 4).arg(i);
    // a.doc and a.docx write one output, so they share a shard, where the later fails.
    tree << u"in/a.doc"_s << u"in/a.docx"_s;
    MakeTree(tmp.path(), tree);
    Command whole;
    const QString wholeReport = tmp.filePath(u"whole.jsonl"_s);
    const QStringList common = ToDocx + QStringList{u"--keep-tree"_s, u"--skip-existing"_s, tmp.filePath(u"in"_s)};
    // 32 documents; the a.doc/a.docx collision fails one of them, so the status is 1.
    QCOMPARE(whole.run(common + QStringList{u"--out"_s, tmp.filePath(u"whole"_s), u"--report"_s, wholeReport}).status, 1);
    const QStringList expected = Summarise(ReadReport(wholeReport));
    QCOMPARE(expected.size(), 32);

    QStringList merged;
    QStringList written;
    // All three shards write into one folder with --skip-existing, each with its own report.
    for (int k = 0; k < 3; ++k) {
        Command shard;
        const QString report = tmp.filePath(u"shard-%1.jsonl"_s.arg(k));
        const Run result = shard.run(common + QStringList{u"--out"_s, tmp.filePath(u"sharded"_s), u"--report"_s, report,
                                                          u"--shard"_s, u"%1/3"_s.arg(k)});
        const QStringList lines = Summarise(ReadReport(report));
        // With these names each shard gets some documents but not all of them.
        QVERIFY2(lines.size() > 0 && lines.size() < 32, qPrintable(result.out));
        QVERIFY(result.lines().last().startsWith(u"%1 documents: "_s.arg(lines.size())));
        merged += lines;
        written += shard.engine.saved();
        for (const QJsonObject &line : ReadReport(report))
            QCOMPARE(ShardOf(line[u"output"].toString().mid(tmp.filePath(u"sharded/"_s).size()), 3), quint64(k));
    }
    merged.sort();
    QCOMPARE(merged, expected);
    // 31 writes: 32 documents less the one that would replace a.docx. The set size below shows no
    // output was written twice.
    QCOMPARE(written.size(), 31);
    QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), 31);
}

void TestConvertCommand::emptyShardWritesAnEmptyReportAndSucceeds()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/only.doc"_s});
    // The shard that holds the only document; (taken + 1) % 5 is always another one. For example,
    // taken 4 gives shard 0.
    const quint64 taken = ShardOf(u"only.docx"_s, 5);
    const QString report = tmp.filePath(u"report.jsonl"_s);
    // An earlier line in the report proves that the report is replaced, not appended to.
    QFile stale(report);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier run's line\n");
    stale.close();
    Command command;
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s, report,
                                                        u"--shard"_s, u"%1/5"_s.arg((taken + 1) % 5), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith(u"0 documents: 0 converted, 0 failed, 0 skipped, in "_s), qPrintable(result.out));
    // The earlier run's line is gone: the run and its summary, and no document.
    const QList<QJsonObject> records = ReadRecords(report);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0][u"type"].toString(), u"run"_s);
    QCOMPARE(records[1][u"type"].toString(), u"summary"_s);
    QCOMPARE(records[1][u"documents"].toInt(-1), 0);
    // With no document in its shard, the run never loads an office.
    QCOMPARE(command.loads, 0);
}

void TestConvertCommand::fnv1a64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("hash");
    // The published test vectors of FNV-1a 64.
    QTest::newRow("empty") << QByteArray() << quint64(0xcbf29ce484222325ULL);
    QTest::newRow("a") << QByteArray("a") << quint64(0xaf63dc4c8601ec8cULL);
    QTest::newRow("foobar") << QByteArray("foobar") << quint64(0x85944171f73967e8ULL);
    // Bytes above 0x7f count as unsigned (worked out by hand, and by Python).
    QTest::newRow("high bytes") << QStringLiteral(u"\u00e9").toUtf8() << quint64(0x0ac21707b7181e01ULL);
    QTest::newRow("a name that is not UTF-8") << QByteArray("caf\xe9.docx") << quint64(0xef2dc5c16f6b7370ULL);
}

void TestConvertCommand::fnv1a64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, hash);
    QCOMPARE(Fnv1a64(bytes), hash);
    // A shard is chosen by the name's own bytes.
    QCOMPARE(ShardOf(DecodeFileName(bytes), 1000003), hash % 1000003);
}

void TestConvertCommand::skipExistingStartsNoOfficeWhenEveryOutputExists()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/s/b.doc"_s, u"out/a.docx"_s, u"out/s/b.docx"_s});
    Command command;
    // Were an office needed, loading would fail and the status would be 2; status 0 with loads 0
    // shows none was needed.
    command.installed = false;
    const Run result = command.run(ToDocx + QStringList{u"--skip-existing"_s, u"--keep-tree"_s, u"--out"_s,
                                                        tmp.filePath(u"out"_s), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 0);
    QCOMPARE(command.loads, 0);
    const QStringList lines = result.lines();
    // Two skipped lines and the summary, in tree order: a.doc before s/b.doc.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], u"skipped    %1/in/a.doc -> %1/out/a.docx"_s.arg(tmp.path()));
    QCOMPARE(lines[1], u"skipped    %1/in/s/b.doc -> %1/out/s/b.docx"_s.arg(tmp.path()));
    QVERIFY(lines[2].startsWith(u"2 documents: 0 converted, 0 failed, 2 skipped, in "_s));
}

void TestConvertCommand::skipExistingConvertsOnlyWhatIsMissing_data()
{
    QTest::addColumn<QStringList>("extra");
    // Only the start of each line is compared, since the failure's message and the summary's time
    // vary.
    QTest::addColumn<QStringList>("printed"); // the start of each line; %1 the folder
    const QString summary = u"3 documents: 1 converted, 1 failed, 1 skipped"_s;
    const QString failed = u"FAILED     %1/in/c.doc: "_s;
    QTest::newRow("a line for each document")
        << QStringList()
        << QStringList{u"skipped    %1/in/a.doc -> %1/out/a.docx"_s, u"converted  %1/in/b.doc -> %1/out/b.docx"_s,
                       failed, summary};
    // Quiet keeps what needs a person: the failures and the summary.
    QTest::newRow("--quiet") << QStringList{u"--quiet"_s} << QStringList{failed, summary};
    QTest::newRow("-q") << QStringList{u"-q"_s} << QStringList{failed, summary};
}

void TestConvertCommand::skipExistingConvertsOnlyWhatIsMissing()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, printed);
    QTemporaryDir tmp;
    // An output that is a folder is not a finished output.
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s, u"in/c.doc"_s, u"out/a.docx"_s, u"out/c.docx/"_s});
    Command command;
    // One job: b finishes before c fails, so the lines come in one order.
    const Run result = command.run(ToDocx + extra + QStringList{u"--jobs=1"_s, u"--skip-existing"_s, u"--out"_s,
                                                                tmp.filePath(u"out"_s), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 1);
    QStringList opened = command.engine.opened();
    opened.sort();
    // Sorted, since only which documents reached the engine matters here: b and c, not the skipped
    // a.
    QCOMPARE(opened, (QStringList{tmp.filePath(u"in/b.doc"_s), tmp.filePath(u"in/c.doc"_s)}));
    const QStringList lines = result.lines();
    QCOMPARE(lines.size(), printed.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(QString(printed[i]).replace(u"%1"_s, tmp.path())), qPrintable(lines[i]));
}

void TestConvertCommand::reportHasOneLinePerDocument()
{
    QTemporaryDir tmp;
    // A name that needs escaping in JSON.
    const QString odd = u"in/say \"hi\"\\\t.doc"_s;
    MakeTree(tmp.path(), {u"in/ok.doc"_s, odd, u"in/bad.doc"_s, u"out/done.docx"_s, u"in/done.doc"_s, u"in/lost.doc"_s});
    // Sets ok.doc's access and modification times to 1000000000 seconds after the epoch, which the
    // report must show as 2001-09-09T01:46:40Z.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(tmp.filePath(u"in/ok.doc"_s)).constData(), times, 0), 0);
    Command command;
    command.engine.failOpen(u"bad.doc"_s, [](FakeOfficeEngine &, const QString &path) {
        throw EngineError(Reason::Password, u"could not open %1: the file is password-protected"_s.arg(path));
    });
    // The logs kept of the offices lost under a document are listed on its line.
    const QStringList logs{u"/state/office-1.log"_s, u"/state/office-2.log"_s};
    command.engine.failOpen(u"lost.doc"_s, [&](FakeOfficeEngine &, const QString &path) {
        throw EngineError(Reason::CrashedOffice, u"the office process stopped while opening %1"_s.arg(path), logs);
    });
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    // gone.doc is named but never made, so it fails as missing before any office sees it.
    const QStringList arguments = ToDocx + QStringList{u"--skip-existing"_s, u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s,
                                                       reportFile, tmp.filePath(u"in"_s), tmp.filePath(u"in/gone.doc"_s)};
    // One second back, because the report's timestamps have whole seconds and may round below the
    // moment the run began.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Run result = command.run(arguments);
    QCOMPARE(result.status, 1);
    QFile file(reportFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> raw = file.readAll().split('\n');
    // The run record, six document lines, the summary, and the empty piece after the final
    // newline.
    QCOMPARE(raw.size(), 9);
    QVERIFY(raw.last().isEmpty());
    // Every document line is one object with the same keys, in this order, between the
    // run's record and the summary.
    const QString time = u"\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""_s;
    for (int i = 1; i < 7; ++i)
        QVERIFY2(QRegularExpression(u"^\\{\"input\":\".*\",\"output\":\".*\",\"relative\":\".*\",\"status\":\"[a-z]+\","
                                    "\"reason\":(null|\"[a-z-]+\"),\"message\":(null|\".*\"),\"seconds\":\\d+\\.\\d{3},"
                                    "\"size\":(null|\\d+),\"mtime\":(null|%1),\"attempts\":\\d"
                                    "(,\"office_logs\":\\[\".*\"\\])?\\}$"_s.arg(time))
                     .match(QString::fromUtf8(raw[i]))
                     .hasMatch(),
                 raw[i].constData());
    const QList<QJsonObject> records = ReadRecords(reportFile);
    const QJsonObject run = records.first();
    QCOMPARE(run[u"type"].toString(), u"run"_s);
    QCOMPARE(run[u"version"].toString(), QStringLiteral(LINDQUELL_VERSION));
    // With the fake engine, the office and isolation fields carry no value.
    QVERIFY(run[u"libreoffice"].isNull() && run[u"isolation"].isNull());
    QCOMPARE(run[u"arguments"].toVariant().toStringList(), arguments);
    QCOMPARE(run[u"host"].toString(), QSysInfo::machineHostName());
    QCOMPARE(run[u"dry_run"], QJsonValue(false));
    const QJsonObject summary = records.last();
    QCOMPARE(summary[u"type"].toString(), u"summary"_s);
    // Converted: ok and the odd name. Failed: bad, lost and gone. Skipped: done. Six in all.
    for (const auto &[key, value] : {std::pair{u"documents"_s, 6}, {u"converted"_s, 2}, {u"failed"_s, 3}, {u"skipped"_s, 1}})
        QCOMPARE(summary[key].toInt(-1), value);
    QCOMPARE(summary[u"interrupted"], QJsonValue(false));
    const QDateTime start = QDateTime::fromString(run[u"start"].toString(), Qt::ISODate);
    const QDateTime end = QDateTime::fromString(summary[u"end"].toString(), Qt::ISODate);
    QVERIFY2(before <= start && start <= end && end <= QDateTime::currentDateTimeUtc(), qPrintable(run[u"start"].toString()));

    QHash<QString, QJsonObject> byRelative;
    for (const QJsonObject &line : ReadReport(reportFile))
        byRelative.insert(line[u"relative"].toString(), line);
    QCOMPARE(byRelative.size(), 6);
    const QJsonObject lost = byRelative.value(u"lost.doc"_s);
    QCOMPARE(lost[u"reason"].toString(), u"crashed-office"_s);
    QCOMPARE(lost[u"office_logs"].toVariant().toStringList(), logs);
    const QJsonObject ok = byRelative.value(u"ok.doc"_s);
    QCOMPARE(ok[u"input"].toString(), tmp.filePath(u"in/ok.doc"_s));
    QCOMPARE(ok[u"output"].toString(), tmp.filePath(u"out/ok.docx"_s));
    QCOMPARE(ok[u"status"].toString(), u"converted"_s);
    QVERIFY(ok[u"reason"].isNull() && ok[u"message"].isNull() && !ok.contains(u"office_logs"_s));
    QVERIFY(ok[u"seconds"].isDouble());
    QCOMPARE(ok[u"size"].toInt(), 1);
    QCOMPARE(ok[u"mtime"].toString(), u"2001-09-09T01:46:40Z"_s);
    QCOMPARE(ok[u"attempts"].toInt(), 1);
    const QJsonObject bad = byRelative.value(u"bad.doc"_s);
    QCOMPARE(bad[u"status"].toString(), u"failed"_s);
    QCOMPARE(bad[u"reason"].toString(), u"password"_s);
    QCOMPARE(bad[u"message"].toString(), u"could not open %1: the file is password-protected"_s.arg(tmp.filePath(u"in/bad.doc"_s)));
    QCOMPARE(bad[u"attempts"].toInt(), 1);
    QCOMPARE(byRelative.value(u"done.doc"_s)[u"status"].toString(), u"skipped"_s);
    QVERIFY(byRelative.value(u"done.doc"_s)[u"reason"].isNull());
    // A skipped document was never attempted, so attempts is 0; the same holds for the missing
    // gone.doc below.
    QCOMPARE(byRelative.value(u"done.doc"_s)[u"attempts"].toInt(-1), 0);
    const QJsonObject gone = byRelative.value(u"gone.doc"_s);
    QCOMPARE(gone[u"reason"].toString(), u"missing"_s);
    QVERIFY(gone[u"size"].isNull() && gone[u"mtime"].isNull());
    QCOMPARE(gone[u"attempts"].toInt(-1), 0);
    // mid(3) drops "in/", giving the odd name's relative path.
    QCOMPARE(byRelative.value(odd.mid(3))[u"status"].toString(), u"converted"_s);
}

void TestConvertCommand::failuresGetTheirReasonClass_data()
{
    // atSave chooses whether the failure hook runs at the store or at the open of b.doc.
    QTest::addColumn<bool>("atSave");
    QTest::addColumn<std::function<void()>>("failure");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason"); // empty: converted after all
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("attempts");
    using R = Reason;
    // Wraps a reason in a function that throws it, so rows can share one hook shape.
    const auto reason = [](R why) { return std::function<void()>([why] { throw EngineError(why, u"it went wrong"_s); }); };
    const QString wrong = u"it went wrong"_s;
    // The engine's reason goes to the report as it is; what is not the engine's own
    // failure takes the reason the failed step implies.
    QTest::newRow("refused open") << false << reason(R::NotADocument) << QStringList() << u"not-a-document"_s << wrong << 1;
    QTest::newRow("refused save") << true << reason(R::WriteFailed) << QStringList() << u"write-failed"_s << wrong << 1;
    QTest::newRow("empty") << false << reason(R::Empty) << QStringList() << u"empty"_s << wrong << 1;
    QTest::newRow("no space") << true << reason(R::NoSpace) << QStringList() << u"no-space"_s << wrong << 1;
    QTest::newRow("write-protected") << true << reason(R::WriteProtected) << QStringList() << u"write-protected"_s << wrong << 1;
    QTest::newRow("no start") << false << reason(R::OfficeDidNotStart) << QStringList() << u"office-did-not-start"_s << wrong << 1;
    // A crash or a time limit is tried again on a fresh office, --retries times.
    QTest::newRow("died") << true << reason(R::CrashedOffice) << QStringList() << u"crashed-office"_s << wrong << 2;
    QTest::newRow("timed out") << false << reason(R::Timeout) << QStringList() << u"timeout"_s << wrong << 2;
    QTest::newRow("timed out, --retries 0")
        << false << reason(R::Timeout) << QStringList{u"--retries=0"_s} << u"timeout"_s << wrong << 1;
    // --retries 3 allows three more attempts after the first, four in all.
    QTest::newRow("died, --retries 3")
        << false << reason(R::CrashedOffice) << QStringList{u"--retries"_s, u"3"_s} << u"crashed-office"_s << wrong << 4;
    QTest::newRow("password, --retries 3")
        << false << reason(R::Password) << QStringList{u"--retries=3"_s} << u"password"_s << wrong << 1;
    // Past its memory limit, a document would only pass it again.
    QTest::newRow("too large, --retries 3")
        << false << reason(R::TooLarge) << QStringList{u"--retries=3"_s} << u"too-large"_s << wrong << 1;
    // Converted after all, its line still names the log of the office that crashed.
    QTest::newRow("died once") << true
                               << std::function<void()>([calls = std::make_shared<int>(0)] {
                                      if ((*calls)++ == 0)
                                          throw EngineError(Reason::CrashedOffice, u"it went wrong"_s,
                                                            {u"/state/office-1.log"_s});
                                  })
                               << QStringList() << QString() << QString() << 2;
    // Whatever else a worker meets fails that document alone.
    QTest::newRow("std::exception")
        << false << std::function<void()>([] { throw std::runtime_error("bad_alloc, say"); }) << QStringList()
        << u"not-a-document"_s << u"could not convert %1: unexpected failure: bad_alloc, say"_s << 1;
    // A thrown non-exception at save is reported as write-failed, with no detail to add to the
    // message.
    QTest::newRow("anything") << true << std::function<void()>([] { throw 42; }) << QStringList() << u"write-failed"_s
                              << u"could not convert %1: unexpected failure"_s << 1;
}

void TestConvertCommand::failuresGetTheirReasonClass()
{
    QFETCH(bool, atSave);
    QFETCH(std::function<void()>, failure);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    QFETCH(int, attempts);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s, u"in/c.doc"_s});
    Command command;
    const auto hook = [failure](FakeOfficeEngine &, const QString &) { failure(); };
    // Scripts only b.doc, so a and c show that one document's failure leaves the others
    // converting.
    atSave ? command.engine.failSave(u"b.doc"_s, hook) : command.engine.failOpen(u"b.doc"_s, hook);
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + arguments + QStringList{u"--jobs=2"_s, u"--out"_s, tmp.filePath(u"out"_s),
                                                                    u"--report"_s, reportFile, tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, reason.isEmpty() ? 0 : 1);
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"a.doc converted"_s, reason.isEmpty() ? u"b.doc converted"_s : u"b.doc failed "_s + reason,
                          u"c.doc converted"_s}));
    for (const QJsonObject &line : ReadReport(reportFile)) {
        if (line[u"relative"] != u"b.doc"_s)
            continue;
        QCOMPARE(line[u"attempts"].toInt(), attempts);
        // Only the "died once" row expects the crashed office's log to survive onto a converted
        // line.
        if (QByteArrayView(QTest::currentDataTag()) == "died once")
            QCOMPARE(line[u"office_logs"].toVariant().toStringList(), QStringList{u"/state/office-1.log"_s});
        if (!reason.isEmpty())
            QCOMPARE(line[u"message"].toString(),
                     message.contains(u"%1"_s) ? message.arg(tmp.filePath(u"in/b.doc"_s)) : message);
    }
    // Each attempt took an office of its own.
    QCOMPARE(command.engine.opened().count(tmp.filePath(u"in/b.doc"_s)), attempts);
    // a and c take one session each, and each attempt of b takes its own. For example, "died,
    // --retries 3" gives 4 + 2 = 6.
    QCOMPARE(command.engine.sessions(), attempts + 2);
}

void TestConvertCommand::withoutLibreOffice_data()
{
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<int>("status");
    // A document that needs an office which cannot load is status 2; when every document is
    // skipped, no office is needed and the status is 0.
    QTest::newRow("a document to convert") << false << 2;
    QTest::newRow("everything skipped") << true << 0;
}

void TestConvertCommand::withoutLibreOffice()
{
    QFETCH(bool, outputExists);
    QFETCH(int, status);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s});
    if (outputExists)
        MakeTree(tmp.path(), {u"out/a.docx"_s});
    Command command;
    command.installed = false;
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + QStringList{u"--skip-existing"_s, u"--out"_s, tmp.filePath(u"out"_s),
                                                        u"--report"_s, reportFile, tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, status);
    QCOMPARE(command.loads, outputExists ? 0 : 1);
    QCOMPARE(result.err.contains(u"lindquell-convert: LibreOffice is not installed\n"_s), !outputExists);
    // When loading fails, no document line is written; the skipped run writes one.
    QCOMPARE(ReadReport(reportFile).size(), outputExists ? 1 : 0);
}

void TestConvertCommand::interruptFailsEveryDocumentNotConverted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    // The statuses are 128 plus the signal number, as shells report a process ended by a signal.
    QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void TestConvertCommand::interruptFailsEveryDocumentNotConverted()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QTemporaryDir tmp;
    // 4.docx exists already, so 4.doc is skipped during planning and is never interrupted.
    MakeTree(tmp.path(), {u"in/1.doc"_s, u"in/2.doc"_s, u"in/3.doc"_s, u"in/4.doc"_s, u"in/5.doc"_s, u"out/4.docx"_s});
    Command command;
    // The signal comes while the second document is open, which then fails as a lost
    // office would, not as an interrupt: it is reported interrupted all the same.
    command.engine.failOpen(u"2.doc"_s, [&](FakeOfficeEngine &engine, const QString &path) {
        // Requested from inside the worker, as a signal handler would during an open. The hook
        // then blocks until the command passes the interruption to the engine.
        command.interruption.request(signal);
        engine.waitForInterrupt(path);
    });
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    // One job fixes the order: 1 converts, 2 is open when the signal comes, and 3 and 5 are never
    // opened.
    const Run result = command.run(ToDocx + QStringList{u"--jobs=1"_s, u"--skip-existing"_s, u"--out"_s,
                                                        tmp.filePath(u"out"_s), u"--report"_s, reportFile,
                                                        tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, status);
    // The command forwarded the interruption to the engine exactly once.
    QCOMPARE(command.engine.interrupts(), 1);
    QCOMPARE(command.engine.opened().size(), 2);
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"1.doc converted"_s, u"2.doc failed interrupted"_s, u"3.doc failed interrupted"_s,
                          u"4.doc skipped"_s, u"5.doc failed interrupted"_s}));
    QVERIFY(result.lines().last().startsWith(u"5 documents: 1 converted, 3 failed, 1 skipped, in "_s));
    // The three not converted are 2, 3 and 5.
    QVERIFY2(result.err.contains(u"interrupted: 3 documents were not converted"_s), qPrintable(result.err));
    // The report ends as any run's does, saying it was interrupted.
    const QJsonObject summary = ReadRecords(reportFile).constLast();
    QCOMPARE(summary[u"type"].toString(), u"summary"_s);
    QCOMPARE(summary[u"interrupted"].toBool(false), true);
    QCOMPARE(summary[u"failed"].toInt(), 3);
}

void TestConvertCommand::interruptWhilePlanningConvertsNothing()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s});
    Command command;
    // Requested before the run starts, so the command must stop while planning: no office loaded
    // and no output folder made.
    command.interruption.request(SIGINT);
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s, reportFile,
                                                        tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 130);
    QCOMPARE(command.loads, 0);
    QVERIFY(!QFile::exists(tmp.filePath(u"out"_s)));
}

// Like ssh with a private key: a password file others may read is refused before
// anything is planned; the same file made private is used.
void TestConvertCommand::passwordFileOpenToOthersConvertsNothing()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s});
    const QString passwords = tmp.filePath(u"passwords"_s);
    QFile file(passwords);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret\n");
    file.close();
    const QStringList arguments = ToDocx + QStringList{u"--out"_s, tmp.filePath(u"out"_s), u"--passwords"_s, passwords,
                                                       tmp.filePath(u"in"_s)};
    // Both a group-readable and an other-readable file are refused.
    for (const QFile::Permissions open : {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
                                          QFile::ReadOwner | QFile::ReadOther}) {
        QVERIFY(file.setPermissions(open));
        Command command;
        const Run result = command.run(arguments);
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(u"is open to others"_s), qPrintable(result.err));
        // The refusal must never echo the file's contents.
        QVERIFY(!result.err.contains(u"secret"_s));
        QCOMPARE(command.loads, 0);
        QVERIFY(!QFile::exists(tmp.filePath(u"out"_s)));
    }
    // Owner-only permissions are accepted, and the same run then converts.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    Command command;
    QCOMPARE(command.run(arguments).status, 0);
    QCOMPARE(command.engine.saved(), QStringList{tmp.filePath(u"out/a.docx"_s)});
}

// A scan writes nothing and makes no folder; a document it cannot open is reported, and
// the run still succeeds.
void TestConvertCommand::scanNeedsNoOutputAndFailsNothing()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.docx"_s, u"in/c/a.doc"_s});
    Command command;
    command.engine.failOpen(u"b.docx"_s, [](FakeOfficeEngine &, const QString &path) {
        throw EngineError(Reason::Password, u"could not open %1: the file is password-protected"_s.arg(path));
    });
    const QString reportFile = tmp.filePath(u"scan.jsonl"_s);
    // No --to or --out: a scan plans no outputs.
    const Run result = command.run({u"--scan"_s, u"--report"_s, reportFile, tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 0);
    QVERIFY(command.engine.saved().isEmpty());
    // Two inputs for one planned output are both counted.
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"a.doc scanned"_s, u"b.docx failed password"_s, u"c/a.doc scanned"_s}));
    for (const QJsonObject &line : ReadReport(reportFile)) {
        QVERIFY(line[u"output"].isNull());
        QVERIFY(line.contains(u"census"_s));
        // Only b.docx, whose open failed for its password, is flagged encrypted.
        QCOMPARE(line[u"flags"][u"encrypted"].toBool(), line[u"relative"] == u"b.docx"_s);
    }
    // section(" in ", -1) takes the text after the last " in ", the run's time, so the whole
    // summary is compared without fixing the duration.
    QVERIFY2(result.out.endsWith(u"3 documents: 2 scanned, 1 failed, 0 skipped, in "_s + result.out.section(u" in "_s, -1)),
             qPrintable(result.out));
    // Nothing was converted, and the summary says so.
    const QJsonObject summary = ReadRecords(reportFile).constLast();
    QCOMPARE(summary[u"converted"].toInt(-1), 0);
    QCOMPARE(summary[u"scanned"].toInt(), 2);
}

// What the engine found lost goes to the report; a strict run fails those documents,
// and the summary counts them either way.
void TestConvertCommand::verifyStrictKeepsLossesOut_data()
{
    QTest::addColumn<bool>("strict");
    QTest::newRow("--verify") << false;
    QTest::newRow("--verify-strict") << true;
}

void TestConvertCommand::verifyStrictKeepsLossesOut()
{
    QFETCH(bool, strict);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/toc.doc"_s});
    Command command;
    // The two counts appear in the report as the array [1, 0] under "indexes".
    command.engine.loseOnSave(u"toc.doc"_s, {{u"indexes"_s, 1, 0}});
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    const Run result = command.run(ToDocx + QStringList{u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s, reportFile,
                                                        strict ? u"--verify-strict"_s : u"--verify"_s,
                                                        tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, strict ? 1 : 0);
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"a.doc converted"_s, strict ? u"toc.doc failed lost-content"_s : u"toc.doc converted"_s}));
    // A strict run never installs an output that lost content.
    QCOMPARE(QFile::exists(tmp.filePath(u"out/toc.docx"_s)), !strict);
    for (const QJsonObject &line : ReadReport(reportFile)) {
        const bool toc = line[u"relative"] == u"toc.doc"_s;
        const QJsonObject lost = toc ? QJsonObject{{u"indexes"_s, QJsonArray{1, 0}}} : QJsonObject();
        QCOMPARE(line[u"lost"].toObject(), lost);
        // Verifying takes a census of both the input and the output for every document.
        QVERIFY(line[u"census"][u"input"].isObject() && line[u"census"][u"output"].isObject());
    }
    const QJsonObject summary = ReadRecords(reportFile).constLast();
    QCOMPARE(summary[u"type"].toString(), u"summary"_s);
    // The summary counts the loss whether or not the run was strict.
    QCOMPARE(summary[u"lost"].toInt(), 1);
    QVERIFY2(result.out.contains(u", 1 lost content, in "_s), qPrintable(result.out));
}

void TestConvertCommand::reportThatWouldDestroySomethingIsBadUsage_data()
{
    QTest::addColumn<QString>("report");
    // Each row names the report path and the text the error must give after it.
    QTest::addColumn<QStringList>("arguments"); // more than the folder "in"
    QTest::addColumn<QString>("says");
    QTest::newRow("an input") << u"in/a.doc"_s << QStringList() << u"is an input of the run"_s;
    // alias.jsonl is a symbolic link to in/a.doc, made below.
    QTest::newRow("an input through a link") << u"alias.jsonl"_s << QStringList() << u"is an input of the run"_s;
    QTest::newRow("an input, in a dry run") << u"in/a.doc"_s << QStringList{u"--dry-run"_s} << u"is an input of the run"_s;
    QTest::newRow("an output there") << u"out/a.docx"_s << QStringList() << u"is an output of the run"_s;
    QTest::newRow("an output to come") << u"out/b.docx"_s << QStringList() << u"is an output of the run"_s;
    // 1 - ShardOf picks the other of the two shards, so the output belongs to a shard this run
    // will not write, and is still refused.
    QTest::newRow("an output of another shard") << u"out/b.docx"_s << QStringList{u"--shard"_s, u"%1/2"_s.arg(1 - ShardOf(u"b.docx"_s, 2))}
                                                << u"is an output of the run"_s;
    // The temporary name of an output being written must not be taken for a report either.
    QTest::newRow("an output being written") << u"out/.lindquell-host-1-1.tmp"_s << QStringList()
                                             << u"has the name of an output being written"_s;
    QTest::newRow("the list") << u"list.txt"_s << QStringList{u"--files-from"_s, u"list.txt"_s} << u"is a list of --files-from"_s;
    QTest::newRow("the earlier report") << u"earlier.jsonl"_s << QStringList{u"--retry-from"_s, u"earlier.jsonl"_s}
                                        << u"is the report of --retry-from"_s;
}

void TestConvertCommand::reportThatWouldDestroySomethingIsBadUsage()
{
    QFETCH(QString, report);
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s, u"out/a.docx"_s});
    QVERIFY(QFile::link(tmp.filePath(u"in/a.doc"_s), tmp.filePath(u"alias.jsonl"_s)));
    for (const auto &[name, content] : {std::pair{u"list.txt"_s, QByteArray("in/b.doc\n")},
                                        {u"earlier.jsonl"_s, QByteArray("{\"type\":\"run\"}\n")}}) {
        QFile file(tmp.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QHash<QString, QByteArray> before;
    for (const QString &file : FilesBelow(tmp.path()))
        before.insert(file, Checksum(tmp.filePath(file)));
    // Only the list and report names become absolute; values such as the shard pass unchanged.
    for (QString &argument : arguments)
        argument = argument.endsWith(u".txt"_s) || argument.endsWith(u".jsonl"_s) ? tmp.filePath(argument) : argument;
    Command command;
    const Run result = command.run(ToDocx + arguments + QStringList{u"--out"_s, tmp.filePath(u"out"_s), u"--report"_s,
                                                                    tmp.filePath(report), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains(u"--report %1 "_s.arg(tmp.filePath(report)) + says), qPrintable(result.err));
    QCOMPARE(command.loads, 0);
    // Afterwards the same files exist with the same checksums: the refused report destroyed
    // nothing.
    QStringList files = before.keys();
    files.sort();
    QCOMPARE(FilesBelow(tmp.path()), files);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QVERIFY2(Checksum(tmp.filePath(it.key())) == it.value(), qPrintable(it.key()));
}

void TestConvertCommand::dryRunPlansAndWritesNothingElse()
{
    BytesDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s, u"in/sub/a.doc"_s, u"out/b.docx"_s});
    const QByteArray cafe = QFile::encodeName(tmp.path()) + "/in/caf\xe9.doc";
    MakeFile(cafe);
    // A dead run's leftover stays too: a dry run writes nothing but its report.
    const QString leftover = u"out/.lindquell-%1-%2-1.tmp"_s.arg(QSysInfo::machineHostName()).arg(DeadPid());
    MakeTree(tmp.path(), {leftover});
    const QString reportFile = tmp.filePath(u"report.jsonl"_s);
    // Listed before the run, so every file but the new report can be shown unchanged afterwards.
    const QStringList before = FilesBelow(tmp.path());
    Command command;
    // A dry run never needs an office; loading one would fail here.
    command.installed = false;
    const Run result = command.run(ToDocx + QStringList{u"--dry-run"_s, u"--skip-existing"_s, u"-o"_s, tmp.filePath(u"out"_s),
                                                        u"--report"_s, reportFile, tmp.filePath(u"in"_s),
                                                        tmp.filePath(u"in/gone.doc"_s)});
    QCOMPARE(result.status, 0);
    QCOMPARE(command.loads, 0);
    const QString in = tmp.filePath(u"in"_s);
    const QString out = tmp.filePath(u"out"_s);
    // Flat mode makes sub/a.doc collide with a.doc's output, and gone.doc fails as missing. Two
    // would convert, two would fail and one would be skipped.
    QCOMPARE(result.lines(),
             (QStringList{u"would convert %1/a.doc -> %2/a.docx"_s.arg(in, out),
                          u"would skip %1/b.doc -> %2/b.docx"_s.arg(in, out),
                          u"would convert %1 -> %2"_s.arg(DecodeFileName(cafe), DecodeFileName(QFile::encodeName(out) + "/caf\xe9.docx")),
                          u"would fail %1/sub/a.doc: not converted: %1/sub/a.doc would overwrite %2/a.docx, the output of %1/a.doc"_s.arg(in, out),
                          u"would fail %1/gone.doc: could not open %1/gone.doc: the file does not exist"_s.arg(in),
                          u"5 documents: 2 to convert, 2 would fail, 1 to skip (dry run: nothing was written)"_s}));
    QCOMPARE(Summarise(ReadReport(reportFile)),
             (QStringList{u"a.doc planned"_s, u"b.doc skipped"_s, u"caf\uFFFD.doc planned"_s, u"gone.doc failed missing"_s,
                          u"sub/a.doc failed would-replace"_s}));
    const QList<QJsonObject> records = ReadRecords(reportFile);
    QCOMPARE(records.first()[u"dry_run"], QJsonValue(true));
    QCOMPARE(records.last()[u"planned"].toInt(), 2);
    QCOMPARE(records.last()[u"failed"].toInt(), 2);
    for (const QJsonObject &line : ReadReport(reportFile)) {
        QCOMPARE(line[u"attempts"].toInt(-1), 0);
        // A name that is not UTF-8: shown with U+FFFD, and its bytes given whole.
        QCOMPARE(line.contains(u"input_bytes"_s), line[u"relative"] == u"caf\uFFFD.doc"_s);
        if (line.contains(u"input_bytes"_s)) {
            QCOMPARE(line[u"input"].toString(), in + u"/caf\uFFFD.doc"_s);
            // The raw bytes travel as base64, so a rerun can reach the exact file despite the
            // U+FFFD shown in "input".
            QCOMPARE(QByteArray::fromBase64(line[u"input_bytes"].toString().toLatin1()), cafe);
            QCOMPARE(QByteArray::fromBase64(line[u"output_bytes"].toString().toLatin1()),
                     QFile::encodeName(out) + "/caf\xe9.docx");
        }
    }
    QStringList after = FilesBelow(tmp.path());
    after.removeOne(u"report.jsonl"_s);
    QCOMPARE(after, before);

    // Nor is the output folder made.
    Command again;
    again.installed = false;
    // A dry run does not make the output folder either.
    QCOMPARE(again.run(ToDocx + QStringList{u"--dry-run"_s, u"-o"_s, tmp.filePath(u"new"_s), in}).status, 0);
    QVERIFY(!QFileInfo::exists(tmp.filePath(u"new"_s)));
}

void TestConvertCommand::retryFromTakesOnlyWhatAnotherAttemptCanChange()
{
    BytesDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/a.docx"_s, u"in/slow.doc"_s, u"in/locked.doc"_s, u"in/crash.doc"_s,
                          u"elsewhere/late.doc"_s, u"elsewhere/dup/a.doc"_s});
    const QByteArray cafe = QFile::encodeName(tmp.path()) + "/elsewhere/sub/caf\xe9.doc";
    MakeFile(cafe);
    const QString out = tmp.filePath(u"out"_s);
    const QString first = tmp.filePath(u"first.jsonl"_s);
    const auto fail = [](Reason reason) {
        return [reason](FakeOfficeEngine &, const QString &) { throw EngineError(reason, u"it went wrong"_s); };
    };
    Command earlier;
    earlier.engine.failOpen(u"slow.doc"_s, fail(Reason::Timeout));
    earlier.engine.failOpen(u"locked.doc"_s, fail(Reason::Password));
    earlier.engine.failSave(u"crash.doc"_s, fail(Reason::CrashedOffice));
    const QStringList common = ToDocx + QStringList{u"--keep-tree"_s, u"-o"_s, out, u"--report"_s};
    // No retries, so slow fails on its timeout, locked on its password and crash at its store.
    // a.doc and a.docx collide on out/a.docx, and one of them writes it.
    QCOMPARE(earlier.run(common + QStringList{first, u"--retries=0"_s, tmp.filePath(u"in"_s)}).status, 1);
    // Kept to prove the retry does not rewrite a.docx.
    const QByteArray written = Checksum(out + u"/a.docx"_s);
    // What a merge of a cluster's reports adds: a document no task reported, one that
    // failed on one node and converted on another, and one whose output another wrote.
    QFile report(first);
    QVERIFY(report.open(QIODevice::Append));
    const QString late = tmp.filePath(u"elsewhere/late.doc"_s);
    // Four lines appended: the non-UTF-8 file failed with reason "lost"; late.doc failed once and
    // converted once; dup/a.doc failed on a timeout but shares the relative path a.doc.
    for (const QJsonObject &record :
         {QJsonObject{{u"input"_s, DisplayFileName(DecodeFileName(cafe))}, {u"input_bytes"_s, QString::fromLatin1(cafe.toBase64())},
                      {u"relative"_s, u"sub/caf\uFFFD.doc"_s}, {u"status"_s, u"failed"_s}, {u"reason"_s, u"lost"_s}},
          QJsonObject{{u"input"_s, late}, {u"relative"_s, u"late.doc"_s}, {u"status"_s, u"failed"_s}, {u"reason"_s, u"no-space"_s}},
          QJsonObject{{u"input"_s, late}, {u"output"_s, out + u"/late.docx"_s}, {u"relative"_s, u"late.doc"_s},
                      {u"status"_s, u"converted"_s}},
          QJsonObject{{u"input"_s, tmp.filePath(u"elsewhere/dup/a.doc"_s)}, {u"relative"_s, u"a.doc"_s},
                      {u"status"_s, u"failed"_s}, {u"reason"_s, u"timeout"_s}}})
        report.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    report.close();

    Command retry;
    const QString second = tmp.filePath(u"second.jsonl"_s);
    // No paths are given: the inputs come from the earlier report alone.
    const Run result = retry.run(common + QStringList{second, u"--retry-from"_s, first});
    QCOMPARE(result.status, 1);
    // Not the password, nor the sibling that would have replaced a.docx, nor what converted.
    QStringList opened = retry.engine.opened();
    opened.sort();
    // Opened: the café file, crash and slow. Not locked, whose password another attempt cannot
    // change; not late, which converted; and not dup/a.doc, whose output a.docx already holds
    // in/a.doc's work.
    QStringList expected{DecodeFileName(cafe), tmp.filePath(u"in/crash.doc"_s), tmp.filePath(u"in/slow.doc"_s)};
    expected.sort();
    QCOMPARE(opened, expected);
    QCOMPARE(Checksum(out + u"/a.docx"_s), written);
    QVERIFY(retry.engine.saved().contains(DecodeFileName(QFile::encodeName(out) + "/sub/caf\xe9.docx")));
    QCOMPARE(Summarise(ReadReport(second)), (QStringList{u"a.doc failed would-replace"_s, u"crash.doc converted"_s,
                                                         u"slow.doc converted"_s, u"sub/caf\uFFFD.doc converted"_s}));
    // The would-replace message names the input that wrote the output and the earlier report's
    // run.
    QVERIFY2(result.out.contains(u"which %1 wrote in the run of %2"_s.arg(tmp.filePath(u"in/a.doc"_s), first)),
             qPrintable(result.out));
}

void TestConvertCommand::deadRunsTemporariesGoAtTheStart_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("a run") << false;
    QTest::newRow("a dry run") << true;
}

void TestConvertCommand::deadRunsTemporariesGoAtTheStart()
{
    QFETCH(bool, dryRun);
    QTemporaryDir tmp;
    // Every output is there already: nothing new is written into out/s.
    MakeTree(tmp.path(), {u"in/s/a.doc"_s, u"out/s/a.docx"_s});
    const QString host = QSysInfo::machineHostName();
    // Three temporaries: this host with a reaped pid, this host with the test's own live pid, and
    // another host whose processes cannot be checked from here.
    const QString dead = u"out/s/.lindquell-%1-%2-1.tmp"_s.arg(host).arg(DeadPid());
    const QString live = u"out/s/.lindquell-%1-%2-1.tmp"_s.arg(host).arg(::getpid());
    const QString foreign = u"out/s/.lindquell-elsewhere.example-%1-1.tmp"_s.arg(DeadPid());
    MakeTree(tmp.path(), {dead, live, foreign});
    Command command;
    command.installed = false;
    const QStringList dry = dryRun ? QStringList{u"--dry-run"_s} : QStringList();
    const Run result = command.run(ToDocx + dry + QStringList{u"--keep-tree"_s, u"--skip-existing"_s, u"-o"_s,
                                                              tmp.filePath(u"out"_s), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 0);
    QCOMPARE(command.loads, 0);
    // Only the dead local one goes, and only in a real run; a dry run leaves it.
    QCOMPARE(QFileInfo::exists(tmp.filePath(dead)), dryRun);
    QVERIFY(QFileInfo::exists(tmp.filePath(live)) && QFileInfo::exists(tmp.filePath(foreign)));
}

void TestConvertCommand::progressLine_data()
{
    QTest::addColumn<Progress>("progress");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    // With no elapsed time there is no rate, so both the rate and the ETA show dashes.
    QTest::newRow("nothing done yet") << Progress{0, 10, 0, 0, 0} << 0 << u"[0/10] 0 failed, -- documents/s, ETA -:--"_s;
    // 5 done in 10 seconds gives 0.5 per second, and the 5 left take 10 seconds.
    QTest::newRow("half way") << Progress{5, 10, 1, 0, 10} << 0 << u"[5/10] 1 failed, 0.5 documents/s, ETA 0:10"_s;
    // What planning decided took no time and is not counted in the rate.
    QTest::newRow("planning's share") << Progress{6, 10, 2, 4, 1} << 0 << u"[6/10] 2 failed, 2.0 documents/s, ETA 0:02"_s;
    // 1 / 1.01 is shown as 1.0, and 59 left at that rate come to just under 60 seconds, shown as
    // 1:00.
    QTest::newRow("a part of a second") << Progress{1, 60, 0, 0, 1.01} << 0 << u"[1/60] 0 failed, 1.0 documents/s, ETA 1:00"_s;
    // 7501 seconds left at one per second shows as 2:05:01.
    QTest::newRow("hours") << Progress{1, 7502, 0, 0, 1} << 0 << u"[1/7502] 0 failed, 1.0 documents/s, ETA 2:05:01"_s;
    // Cut short of the last column, where a terminal would wrap.
    QTest::newRow("narrow terminal") << Progress{5, 10, 1, 0, 10} << 12 << u"[5/10] 1 fa"_s;
    QTest::newRow("wide enough") << Progress{5, 10, 1, 0, 10} << 45 << u"[5/10] 1 failed, 0.5 documents/s, ETA 0:10"_s;
}

void TestConvertCommand::progressLine()
{
    QFETCH(Progress, progress);
    QFETCH(int, width);
    QFETCH(QString, line);
    QCOMPARE(ProgressLine(progress, width), line);
}

void TestConvertCommand::progressOnlyOnATerminal_data()
{
    QTest::addColumn<bool>("errorTerminal");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a terminal of unknown width") << true << 0 << QStringList();
    QTest::newRow("a narrow terminal") << true << 24 << QStringList();
    QTest::newRow("not a terminal") << false << 80 << QStringList();
    QTest::newRow("--quiet") << true << 80 << QStringList{u"--quiet"_s};
}

void TestConvertCommand::progressOnlyOnATerminal()
{
    QFETCH(bool, errorTerminal);
    QFETCH(int, width);
    QFETCH(QStringList, arguments);
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s, u"in/c.doc"_s});
    Command command;
    command.errorTerminal = errorTerminal;
    command.width = width;
    // a and c sleep, so the progress line is redrawn while they run; b fails at once.
    const auto slow = [](FakeOfficeEngine &, const QString &) { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    command.engine.failOpen(u"a.doc"_s, slow);
    command.engine.failOpen(u"b.doc"_s, [](FakeOfficeEngine &, const QString &) { throw EngineError(Reason::Password, u"no"_s); });
    command.engine.failOpen(u"c.doc"_s, slow);
    const Run result = command.run(ToDocx + arguments + QStringList{u"--jobs=1"_s, u"-o"_s, tmp.filePath(u"out"_s),
                                                                    tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 1);
    // Not on a terminal, or when quiet, nothing at all goes to standard error.
    if (!errorTerminal || !arguments.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        return;
    }
    // Drawn in place, and gone before the summary.
    QVERIFY(result.err.endsWith(u"\r\033[K"_s));
    const QStringList drawn = result.err.split(u"\r\033[K"_s, Qt::SkipEmptyParts);
    QVERIFY(!drawn.isEmpty());
    const QRegularExpression whole(u"^\\[\\d/3\\] \\d failed, (--|\\d+\\.\\d) documents/s, ETA (-:--|\\d+:\\d\\d)$"_s);
    for (const QString &line : drawn) {
        // At an unknown width the whole line must match; at a known width each line stays shorter
        // than the terminal.
        QVERIFY2(line.startsWith(u"["_s) && (width == 0 ? whole.match(line).hasMatch() : line.size() < width),
                 qPrintable(line));
    }
    // The failure is counted once it happened.
    QVERIFY2(width > 0 || std::any_of(drawn.begin(), drawn.end(), [](const QString &line) { return line.contains(u"] 1 failed, "_s); }),
             qPrintable(result.err));
}

void TestConvertCommand::failureIsPrintedWhileSlowDocumentsRun()
{
    QTemporaryDir tmp;
    MakeTree(tmp.path(), {u"in/a.doc"_s, u"in/b.doc"_s});
    Command command;
    // Atomic because printing happens on the run's threads while a.doc's hook reads it.
    std::atomic<bool> told{false};
    command.printed = [&](const QString &text) { told = told || text.contains(u"FAILED"_s); };
    command.engine.failOpen(u"b.doc"_s, [](FakeOfficeEngine &, const QString &) { throw EngineError(Reason::Password, u"no"_s); });
    bool toldInTime = false;
    // With two jobs, a and b run at once. a's hook waits up to 1000 × 10 ms for b's FAILED line,
    // which proves failures are printed as they happen and not at the end.
    command.engine.failOpen(u"a.doc"_s, [&](FakeOfficeEngine &, const QString &) {
        for (int i = 0; i < 1000 && !told; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        toldInTime = told;
    });
    const Run result = command.run(ToDocx + QStringList{u"--jobs=2"_s, u"-o"_s, tmp.filePath(u"out"_s), tmp.filePath(u"in"_s)});
    QCOMPARE(result.status, 1);
    QVERIFY(toldInTime);
    const QStringList lines = result.lines();
    // b's failure comes first and a's conversion after it.
    QVERIFY2(lines.value(0).startsWith(u"FAILED     %1/in/b.doc: no"_s.arg(tmp.path())), qPrintable(result.out));
    QVERIFY2(lines.value(1).startsWith(u"converted  %1/in/a.doc"_s.arg(tmp.path())), qPrintable(result.out));
}

// The tests need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestConvertCommand)
#include "tst_convertcommand.moc"
