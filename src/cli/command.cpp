/*
 * Runs lindquell-convert's conversion command. run parses the arguments, reads the passwords and
 * the sources (paths, lists, retries from an earlier report) and plans the run; runPlanned refuses
 * an empty plan or a conflicting report, then makes a dry run, a scan or a conversion. convert
 * loads an engine only when a document must be converted and opens the report, and convertAll
 * passes every result to finish, first those planning settled, then those of BatchRunner. finish
 * keeps the counters, report lines and m_results that printReady, showProgress and both summaries
 * read, so convertAll must set m_documents and m_results before either of them runs.
 */
#include "cli/command.h"

#include "cli/passwords.h"
#include "cli/progress.h"
#include "convert/outputnaming.h"
#include "convert/outputtemporaries.h"
#include "core/filename.h"
#include "core/logging.h"
#include "core/systemerror.h"
#include "core/version.h"

#include <QFile>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// A planned skip is reported as skipped whatever its result; otherwise result.converted decides
// between converted and failed.
QString StatusKey(PlannedDocument::Status status, const DocumentResult &result)
{
    if (status == PlannedDocument::Status::Skipped)
        return u"skipped"_s;
    return result.converted ? u"converted"_s : u"failed"_s;
}

// Only counts that are not zero appear; hidden 2 and tilde 1 give "2 in hidden folders, 1 named
// "~..."" after the total from leftOut.total().
QString LeftOutLine(const LeftOut &leftOut)
{
    QStringList parts;
    if (leftOut.hidden)
        parts << u"%1 in hidden folders"_s.arg(leftOut.hidden);
    if (leftOut.tilde)
        parts << u"%1 named \"~...\""_s.arg(leftOut.tilde);
    if (leftOut.notRegular)
        parts << u"%1 not regular files"_s.arg(leftOut.notRegular);
    if (leftOut.duplicates)
        parts << u"%1 given twice"_s.arg(leftOut.duplicates);
    if (leftOut.inOutput)
        parts << u"%1 in the output folder"_s.arg(leftOut.inOutput);
    return u"left out   %1 files: %2\n"_s.arg(leftOut.total()).arg(parts.join(u", "_s));
}

// A carriage return followed by the terminal sequence that erases to the end of the line, so the
// next text replaces the progress line.
const QString ClearLine = u"\r\033[K"_s;

} // namespace

ConvertCommand::ConvertCommand(CommandContext &context)
    : m_context(context)
{}

int ConvertCommand::usageError(const QString &message)
{
    m_context.printError(u"lindquell-convert: %1\nTry 'lindquell-convert --help'.\n"_s.arg(message));
    return ExitUsage;
}

// The exit status is ExitSignalBase plus the number of the signal the interruption caught.
int ConvertCommand::interrupted()
{
    return ExitSignalBase + m_context.interruption->signal();
}

int ConvertCommand::run(const QStringList &arguments)
{
    // Taken before parsing, so the summaries' times and the report's start include planning.
    m_clock.start();
    m_start = QDateTime::currentDateTimeUtc();
    m_arguments = arguments;
    const CommandLine line = ParseArguments(arguments);
    switch (line.action) {
    case CommandLine::Action::Help:
        m_context.print(UsageText());
        return ExitDone;
    case CommandLine::Action::Version:
        m_context.print(VersionText(u"lindquell-convert"_s));
        return ExitDone;
    case CommandLine::Action::BadUsage:
        return usageError(line.error);
    case CommandLine::Action::Run:
        break;
    }
    m_options = line.options;
    if (m_options.verbose)
        LogVerbosely();
    // readPasswords and readSources print their own errors, so only the status is returned here.
    if (!readPasswords())
        return ExitUsage;
    std::vector<Source> sources;
    if (!readSources(&sources))
        return ExitUsage;
    Interruption &interruption = *m_context.interruption;
    // The callback lets planning stop as soon as an interruption is requested; plan.stopped then
    // tells so.
    Plan plan = PlanRun(m_options, sources, [&] { return !interruption.requested(); });
    qCInfo(lcCli, "planned %zu documents of %d found (%d left out) in %.0f ms", plan.documents.size(), plan.found,
           plan.leftOut.total(), double(m_clock.nsecsElapsed()) / 1e6);
    if (plan.stopped) {
        m_context.printError(u"lindquell-convert: interrupted before any document was converted\n"_s);
        return interrupted();
    }
    // m_earlier is set only by readSources, and only when --retry-from was given.
    if (m_earlier)
        KeepEarlierOutputs(plan, *m_earlier, m_options.retryFrom);
    return runPlanned(plan);
}

int ConvertCommand::runPlanned(Plan &plan)
{
    // A retry that finds nothing to retry is done; paths that hold nothing are a mistake.
    const bool retryOnly = m_options.paths.isEmpty() && m_options.filesFrom.isEmpty();
    // The message names everything that was searched, e.g. "nothing to convert: no .doc or .docx
    // file in a, the paths of standard input".
    if (plan.found == 0 && !retryOnly) {
        QStringList given = m_options.paths;
        for (const QString &list : std::as_const(m_options.filesFrom))
            given << u"the paths of %1"_s.arg(list == u"-"_s ? u"standard input"_s : list);
        if (!m_options.retryFrom.isEmpty())
            given << u"the failures of %1"_s.arg(m_options.retryFrom);
        QString message = u"nothing to convert: no .doc or .docx file in %1"_s.arg(given.join(u", "_s));
        if (plan.leftOut.total())
            message += u" (%1)"_s.arg(LeftOutLine(plan.leftOut).simplified());
        m_context.printError(u"lindquell-convert: %1\n"_s.arg(message));
        return ExitUsage;
    }
    // Checked before anything is written, since opening the report truncates the file.
    if (const std::optional<QString> conflict = reportConflict(plan))
        return usageError(*conflict);
    // A dry run and a scan leave before the output folder is made and before any temporaries are
    // removed.
    if (m_options.dryRun)
        return dryRun(plan);
    if (m_options.scan) {
        planScan(plan);
        return convert(plan);
    }
    QString error;
    if (!MakeFolder(m_options.outputFolder, &error)) {
        m_context.printError(
            u"lindquell-convert: cannot make the output folder %1: %2\n"_s.arg(m_options.outputFolder, error));
        return ExitUsage;
    }
    // What a killed run left half written goes now, also where nothing new is written.
    QSet<QString> folders;
    // The set holds each folder once, so a folder with many outputs is swept once; folders of
    // skipped and failed documents are swept too.
    for (const PlannedDocument &document : plan.documents)
        folders.insert(FolderOf(document.output));
    for (const QString &folder : std::as_const(folders))
        RemoveStaleTemporaries(folder);
    return convert(plan);
}

bool ConvertCommand::readPasswords()
{
    if (m_options.passwordsFile.isEmpty())
        return true;
    QString error;
    std::optional<QStringList> passwords = ReadPasswords(m_options.passwordsFile, &error);
    if (!passwords) {
        usageError(error);
        return false;
    }
    // The callback is optional and runs only when set, before the passwords are kept in memory.
    if (m_context.keepMemoryPrivate)
        m_context.keepMemoryPrivate();
    // Held as a shared const list so that every DocumentWork made by documentWork points at the
    // same passwords.
    m_passwords = std::make_shared<const QStringList>(std::move(*passwords));
    return true;
}

// A scan writes nothing: two inputs for one output, or an output that is an input, do
// not keep a document from being counted, and without --out no output is shown.
void ConvertCommand::planScan(Plan &plan) const
{
    for (PlannedDocument &document : plan.documents) {
        // Only these two reasons are cleared; any other failure planning found stays failed in a
        // scan.
        if (document.reason == Reason::WouldReplace || document.reason == Reason::InputIsOutput) {
            document.status = PlannedDocument::Status::Convert;
            document.reason.reset();
            document.message.clear();
        }
        if (m_options.outputFolder.isEmpty())
            document.output.clear();
    }
}

DocumentWork ConvertCommand::documentWork() const
{
    DocumentWork work;
    work.scan = m_options.scan;
    // Both a scan and --verify need the census on opening; font details are gathered only in a
    // scan.
    work.open.census = m_options.scan || m_options.verify;
    work.open.fonts = m_options.scan;
    work.open.passwords = m_passwords;
    work.store.macros = m_options.macros;
    work.store.verify = m_options.verify;
    work.store.strict = m_options.verifyStrict;
    work.store.removeProtection = m_options.removeProtection;
    return work;
}

std::optional<QByteArray> ConvertCommand::readFile(const QString &path, const QString &what)
{
    QFile file;
    // The name is encoded for the file system before the raw open; errno is saved at once because
    // later calls may change it.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    // If open worked but QFile could not take the descriptor, it is closed here; once QFile holds
    // it, AutoCloseHandle closes it. The message uses errno's text only when open itself failed.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        m_context.printError(u"lindquell-convert: cannot read %1 %2: %3\n"_s.arg(
            what, path, fd < 0 ? ErrorText(error) : file.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // A read error after a good open is also reported, so a partial read is not taken for the
    // whole file.
    if (file.error() != QFileDevice::NoError) {
        m_context.printError(u"lindquell-convert: cannot read %1 %2: %3\n"_s.arg(what, path, file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

bool ConvertCommand::readSources(std::vector<Source> *sources)
{
    // Sources come in this order: paths, then each list, then the retries from the report; the
    // flag marks sources read from a list.
    for (const QString &path : std::as_const(m_options.paths))
        sources->push_back({path, false, {}});
    for (const QString &list : std::as_const(m_options.filesFrom)) {
        const std::optional<QByteArray> bytes
            = list == u"-"_s ? std::optional<QByteArray>(m_context.readStandardInput()) : readFile(list, u"the list"_s);
        if (!bytes)
            return false;
        // A path a line, verbatim but for its line end; with --null, any bytes up to a NUL.
        for (QByteArray path : bytes->split(m_options.nullSeparated ? '\0' : '\n')) {
            if (!m_options.nullSeparated && path.endsWith('\r'))
                path.chop(1);
            if (!path.isEmpty())
                sources->push_back({DecodeFileName(path), true, {}});
        }
    }
    if (m_options.retryFrom.isEmpty())
        return true;
    const std::optional<QByteArray> report = readFile(m_options.retryFrom, u"the report"_s);
    if (!report)
        return false;
    QString error;
    // m_earlier stays set for run, which passes it to KeepEarlierOutputs after planning.
    m_earlier = ReadEarlierRun(*report, &error);
    if (!m_earlier) {
        m_context.printError(u"lindquell-convert: cannot read the report %1: %2\n"_s.arg(m_options.retryFrom, error));
        return false;
    }
    sources->insert(sources->end(), m_earlier->retries.begin(), m_earlier->retries.end());
    return true;
}

// Opening the report truncates it: it must not be anything the run reads or writes.
std::optional<QString> ConvertCommand::reportConflict(const Plan &plan) const
{
    const QString &path = m_options.reportPath;
    if (path.isEmpty())
        return std::nullopt;
    // Compared by KeyOfFile rather than by the path text, so another spelling of the same file is
    // caught as well.
    const FileKey key = KeyOfFile(path);
    if (plan.inputKeys.contains(key))
        return u"--report %1 is an input of the run, which is never overwritten"_s.arg(path);
    if (plan.outputKeys.contains(key))
        return u"--report %1 is an output of the run"_s.arg(path);
    // Tested by file name alone, in whatever folder the report is.
    if (IsTemporaryOutputName(GetFileName(path, u'/')))
        return u"--report %1 has the name of an output being written"_s.arg(path);
    for (const QString &list : m_options.filesFrom) {
        // "-" stands for standard input and names no file to compare.
        if (list != u"-"_s && KeyOfFile(list) == key)
            return u"--report %1 is a list of --files-from"_s.arg(path);
    }
    if (!m_options.retryFrom.isEmpty() && KeyOfFile(m_options.retryFrom) == key)
        return u"--report %1 is the report of --retry-from"_s.arg(path);
    return std::nullopt;
}

bool ConvertCommand::openReport(bool dryRun, const DocumentEngine *engine)
{
    if (m_options.reportPath.isEmpty())
        return true;
    QString error;
    if (!m_report.open(m_options.reportPath, &error)) {
        m_context.printError(u"lindquell-convert: cannot write the report %1: %2\n"_s.arg(m_options.reportPath, error));
        return false;
    }
    QStringList arguments;
    for (const QString &argument : std::as_const(m_arguments))
        arguments << DisplayFileName(argument);
    // Left empty when there is no engine, as in a dry run, or when its isolation is Unknown.
    const QString isolation
        = engine && engine->isolation() != Isolation::Unknown ? IsolationKey(engine->isolation()) : QString();
    // The run line comes first in the report, with the version, the arguments as displayed, the
    // host, the start time, the dry-run flag and the office version.
    m_report.write(RunLine({ProgramVersion(), arguments, QSysInfo::machineHostName(), m_start, dryRun,
                            engine ? engine->officeVersion() : QString(), isolation}));
    return true;
}

int ConvertCommand::dryRun(const Plan &plan)
{
    QString error;
    if (!MakeFolder(m_options.outputFolder, &error, true)) {
        m_context.printError(
            u"lindquell-convert: cannot make the output folder %1: %2\n"_s.arg(m_options.outputFolder, error));
        return ExitUsage;
    }
    if (!openReport(true))
        return ExitUsage;
    QString text;
    int planned = 0;
    // Every document gets a report line; a failure is printed even with --quiet, a plan or skip
    // only without it.
    for (const PlannedDocument &document : plan.documents) {
        DocumentOutcome outcome;
        switch (document.status) {
        case PlannedDocument::Status::Convert:
            ++planned;
            outcome.status = u"planned"_s;
            if (!m_options.quiet)
                text += u"would convert %1 -> %2\n"_s.arg(document.input, document.output);
            break;
        case PlannedDocument::Status::Skipped:
            ++m_skipped;
            outcome.status = u"skipped"_s;
            if (!m_options.quiet)
                text += u"would skip %1 -> %2\n"_s.arg(document.input, document.output);
            break;
        case PlannedDocument::Status::Failed:
            ++m_failed;
            outcome = {u"failed"_s, document.reason, document.message, 0, 0, {}, {}};
            text += u"would fail %1: %2\n"_s.arg(document.input, document.message);
            break;
        }
        m_report.write(DocumentLine(document, outcome));
    }
    if (plan.leftOut.total())
        text += LeftOutLine(plan.leftOut);
    // For 10 documents with 7 planned, 2 failing and 1 skipped: "10 documents: 7 to convert, 2
    // would fail, 1 to skip (dry run: nothing was written)".
    text += u"%1 documents: %2 to convert, %3 would fail, %4 to skip (dry run: nothing was written)\n"_s
                .arg(plan.documents.size())
                .arg(planned)
                .arg(m_failed)
                .arg(m_skipped);
    m_context.print(text);
    writeSummary(plan, planned);
    if (m_report.error().isEmpty())
        return ExitDone;
    m_context.printError(
        u"lindquell-convert: the report %1 is incomplete: %2\n"_s.arg(m_options.reportPath, m_report.error()));
    // A report left incomplete makes even a dry run end with ExitFailures.
    return ExitFailures;
}

EngineOptions ConvertCommand::engineOptions(int documents) const
{
    EngineOptions engine;
    // Never more offices than documents to convert: --jobs 4 with 2 documents starts 2.
    engine.offices = std::min(m_options.jobs, documents);
    // Seconds to milliseconds: the default 120 gives 120000 ms, and the start timeout is held to
    // no more than that.
    engine.callTimeout = std::chrono::milliseconds(qint64(m_options.timeoutSeconds * 1000));
    engine.startTimeout = std::min(engine.startTimeout, engine.callTimeout);
    engine.documentsPerOffice = m_options.documentsPerOffice;
    engine.memoryLimitMiB = m_options.memoryLimitMiB;
    // A long migration outlives a passing fault (an office killed for memory, a full
    // /tmp): failed office starts are tried again for a while, and the user told why.
    engine.startPatience = engine.callTimeout * 5;
    // printError is captured by value, so the callback does not depend on this object.
    engine.startRetried
        = [print = m_context.printError](const QString &why) { print(u"lindquell-convert: %1\n"_s.arg(why)); };
    // For measurements: a spare office started ahead from the first document, or never.
    const QString spare = qEnvironmentVariable("LINDQUELL_SPARE_OFFICE");
    if (spare == u"always"_s)
        engine.spare = EngineOptions::Spare::Always;
    else if (spare == u"never"_s)
        engine.spare = EngineOptions::Spare::Never;
    return engine;
}

int ConvertCommand::convert(Plan &plan)
{
    // Only documents planned for conversion count; skipped and failed ones need no office.
    const auto jobs = std::count_if(plan.documents.begin(), plan.documents.end(), [](const PlannedDocument &d) {
        return d.status == PlannedDocument::Status::Convert;
    });
    // The office is looked for only when a document needs it.
    std::unique_ptr<DocumentEngine> engine;
    if (jobs > 0) {
        QString error;
        engine = m_context.loadEngine(engineOptions(int(jobs)), &error);
        if (!engine) {
            m_context.printError(u"lindquell-convert: LibreOffice is not installed\n"_s);
            // The engine's own error is printed too unless it only repeats the first line.
            if (!error.isEmpty() && error != u"LibreOffice is not installed"_s)
                m_context.printError(u"lindquell-convert: %1\n"_s.arg(error));
            return ExitUsage;
        }
        if (const QString warning = IsolationWarning(engine->isolation()); !warning.isEmpty())
            m_context.printError(u"lindquell-convert: %1\n"_s.arg(warning));
    }
    if (!openReport(false, engine.get()))
        return ExitUsage;

    // convertAll runs even without an engine, so documents settled in planning are still finished,
    // reported and printed.
    convertAll(plan.documents, engine.get());
    printSummary(plan);
    writeSummary(plan, std::nullopt);
    if (engine && m_options.statistics)
        printStatistics(*engine);
    // The engine is released right after its statistics are printed, before the final messages and
    // the exit status.
    engine.reset();

    if (!m_report.error().isEmpty())
        m_context.printError(
            u"lindquell-convert: the report %1 is incomplete: %2\n"_s.arg(m_options.reportPath, m_report.error()));
    // An interruption decides the exit status before failures do.
    if (m_context.interruption->requested()) {
        m_context.printError(u"lindquell-convert: interrupted: %1 documents were not converted; run again "
                             "with --skip-existing to go on\n"_s.arg(m_interrupted));
        return interrupted();
    }
    // A scan fails only on bad usage: a document it cannot open is what it reports.
    if (m_options.scan)
        return ExitDone;
    // An incomplete report makes the run fail even when every document converted.
    return m_failed > 0 || !m_report.error().isEmpty() ? ExitFailures : ExitDone;
}

// Every document to its end: what planning decided at once, the rest on the engine.
void ConvertCommand::convertAll(std::vector<PlannedDocument> &documents, DocumentEngine *engine)
{
    // Kept as a pointer for finish and printReady; it stays valid because the plan outlives the
    // run.
    m_documents = &documents;
    // One empty slot per document; finish fills it and printReady prints only filled slots.
    m_results.assign(documents.size(), std::nullopt);
    std::vector<ConversionJob> jobs;
    std::vector<size_t> jobDocument;
    // jobDocument maps each job back to its document: documents [skipped, convert, convert] give
    // jobs 0 and 1 and jobDocument {1, 2}.
    for (size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].status == PlannedDocument::Status::Convert) {
            jobs.push_back({documents[i].input, documents[i].output, documents[i].size});
            jobDocument.push_back(i);
            continue;
        }
        DocumentResult result;
        result.reason = documents[i].reason;
        result.message = documents[i].message;
        finish(i, result);
    }
    // Printed before the engine starts, so documents settled in planning show at once.
    printReady();
    if (!engine)
        return;
    // How many documents were finished without the engine; Progress receives it alongside the
    // conversion clock started next.
    m_finishedBefore = m_finished;
    m_converting.start();
    // Attached for the run so an interruption reaches the engine, and detached afterwards because
    // the engine is released soon after.
    m_context.interruption->attach(engine);
    BatchRunner runner(*engine, m_options.docMode ? Format::Doc : Format::Docx, m_options.jobs, m_options.retries,
                       *m_context.interruption);
    runner.setWork(documentWork());
    runner.run(
        jobs,
        [&](size_t job, const DocumentResult &result) {
            finish(jobDocument[job], result);
            printReady();
        },
        [&] { showProgress(true); });
    m_context.interruption->attach(nullptr);
}

void ConvertCommand::finish(size_t index, const DocumentResult &result)
{
    const PlannedDocument &document = (*m_documents)[index];
    const QString status = StatusKey(document.status, result);
    if (status == u"skipped"_s)
        ++m_skipped;
    else if (result.converted)
        ++m_converted;
    else
        ++m_failed;
    // An interrupted document is not converted, so it is counted among the failed as well.
    if (result.reason == Reason::Interrupted)
        ++m_interrupted;
    if (!result.lost.empty())
        ++m_lost;
    ++m_finished;
    const bool failed = status == u"failed"_s;
    if (failed)
        m_failures += u"FAILED     %1: %2 (%3)\n"_s.arg(document.input, result.message, Seconds(result.seconds));
    if (m_report.isOpen()) {
        // A copy, so the stored name replaces the output only in the report line.
        PlannedDocument shown = document;
        if (!result.storedAs.isEmpty())
            shown.output = result.storedAs;
        m_report.write(DocumentLine(shown,
                                    {m_options.scan && result.converted ? u"scanned"_s : status,
                                     failed ? result.reason : std::nullopt, result.message, result.seconds,
                                     result.attempts, result.officeLogs, ResultFields(result, m_options)}));
    }
    m_results[index] = result;
}

// Converted and skipped documents are printed in input order, each as soon as it and
// every one before it are done; a failure at once, since a person must act on it.
void ConvertCommand::printReady()
{
    QString text;
    // Stops at the first empty slot: with documents 0, 1 and 3 done, 0 and 1 are printed and 3
    // waits for 2. Quiet and failed slots print nothing but still move m_printed on.
    for (; m_printed < m_results.size() && m_results[m_printed]; ++m_printed) {
        const PlannedDocument &document = (*m_documents)[m_printed];
        const DocumentResult &result = *m_results[m_printed];
        const bool skipped = document.status == PlannedDocument::Status::Skipped;
        if (m_options.quiet || (!skipped && !result.converted))
            continue;
        if (skipped) {
            text += u"skipped    %1 -> %2\n"_s.arg(document.input, document.output);
        } else if (m_options.scan) {
            text += u"scanned    %1 (%2)\n"_s.arg(document.input, Seconds(result.seconds));
        } else {
            const QString lost = result.lost.empty() ? QString() : u", lost %1"_s.arg(LossText(result.lost));
            text += u"converted  %1 -> %2 (%3%4)\n"_s.arg(document.input,
                                                          result.storedAs.isEmpty() ? document.output : result.storedAs,
                                                          Seconds(result.seconds), lost);
        }
    }
    // Failures gathered by finish are printed with this call even when earlier documents are still
    // running, and then cleared.
    text += m_failures;
    m_failures.clear();
    if (!text.isEmpty())
        print(text);
    // When print just cleared the line, it is redrawn at once; otherwise the 200 ms limit applies.
    showProgress(!m_progressShown);
}

// A line for standard output; on a terminal, the progress line makes way for it.
void ConvertCommand::print(const QString &text)
{
    // The progress line is on standard error, so it is cleared only when standard output is a
    // terminal too.
    if (m_context.terminal)
        clearProgress();
    m_context.print(text);
}

void ConvertCommand::clearProgress()
{
    if (m_progressShown)
        m_context.printError(ClearLine);
    m_progressShown = false;
}

// On a terminal, standard error shows where the run stands, redrawn in place at most a
// few times a second; with --verbose the log has the line, with --quiet nobody wants it.
void ConvertCommand::showProgress(bool now)
{
    if (!m_context.errorTerminal || m_options.quiet || m_options.verbose || m_results.empty())
        return;
    // The first draw always happens, since m_progressDrawn is not valid until it has been started.
    if (!now && m_progressDrawn.isValid() && m_progressDrawn.elapsed() < 200)
        return;
    m_progressDrawn.start();
    const Progress progress{qsizetype(m_finished), qsizetype(m_results.size()), m_failed, qsizetype(m_finishedBefore),
                            m_converting.isValid() ? double(m_converting.nsecsElapsed()) / 1e9 : 0};
    // Without a width callback the width is 0.
    const int width = m_context.terminalWidth ? m_context.terminalWidth() : 0;
    m_context.printError(ClearLine + ProgressLine(progress, width));
    m_progressShown = true;
}

void ConvertCommand::printSummary(const Plan &plan)
{
    // Cleared first so the summary starts on a fresh line.
    clearProgress();
    QString text;
    if (plan.leftOut.total())
        text += LeftOutLine(plan.leftOut);
    text += u"%1 documents: %2 %3, %4 failed, %5 skipped%6, in %7\n"_s.arg(plan.documents.size())
                .arg(m_converted)
                .arg(m_options.scan ? u"scanned"_s : u"converted"_s)
                .arg(m_failed)
                .arg(m_skipped)
                .arg(m_options.verify ? u", %1 lost content"_s.arg(m_lost) : QString())
                .arg(Seconds(double(m_clock.nsecsElapsed()) / 1e9));
    m_context.print(text);
}

void ConvertCommand::writeSummary(const Plan &plan, std::optional<int> planned)
{
    if (!m_report.isOpen())
        return;
    SummaryRecord summary;
    summary.end = QDateTime::currentDateTimeUtc();
    summary.documents = qsizetype(plan.documents.size());
    // finish counts scanned documents as converted, so in a scan that count goes to scanned and
    // converted stays 0.
    summary.converted = m_options.scan ? 0 : m_converted;
    summary.failed = m_failed;
    summary.skipped = m_skipped;
    // planned is given only by a dry run; after a conversion it is left empty.
    summary.planned = planned;
    summary.interrupted = m_context.interruption->requested();
    summary.leftOut = plan.leftOut.total();
    summary.seconds = double(m_clock.nsecsElapsed()) / 1e9;
    if (m_options.scan)
        summary.scanned = m_converted;
    if (m_options.verify)
        summary.lost = m_lost;
    m_report.write(SummaryLine(summary));
}

void ConvertCommand::printStatistics(const DocumentEngine &engine)
{
    const EngineStatistics s = engine.statistics();
    // Turns totals in seconds into milliseconds per document: 50 documents with 10 s in calls give
    // 10 × 20 = 200 ms; with no documents every figure is 0.
    const double perDocument = s.documents ? 1000.0 / s.documents : 0;
    // The memory samples are in KiB and are shown in MiB by integer division, so 1500 KiB shows as
    // 1.
    const long first = s.residentKb.empty() ? 0 : s.residentKb.front();
    const long last = s.residentKb.empty() ? 0 : s.residentKb.back();
    const long peak = s.residentKb.empty() ? 0 : *std::max_element(s.residentKb.begin(), s.residentKb.end());
    QString text = u"engine: %1 documents opened; per document %2 ms in calls, %3 ms of them "
                   "in the office, %4 ms added by the engine; %5 s waiting for offices\n"_s.arg(s.documents)
                       .arg(s.callSeconds * perDocument, 0, 'f', 2)
                       .arg(s.officeSeconds * perDocument, 0, 'f', 2)
                       .arg((s.callSeconds - s.officeSeconds) * perDocument, 0, 'f', 2)
                       .arg(s.waitSeconds, 0, 'f', 2);
    text += u"offices: %1 started, %2 lost, %3 recycled; resident memory after the first document "
            "%4 MiB, peak %5 MiB, last %6 MiB\n"_s.arg(s.officesStarted)
                .arg(s.officesLost)
                .arg(s.officesRecycled)
                .arg(first / 1024)
                .arg(peak / 1024)
                .arg(last / 1024);
    text += u"isolation: %1\n"_s.arg(IsolationKey(engine.isolation()));
    // For measurements: the office's memory after every document.
    if (qEnvironmentVariableIsSet("LINDQUELL_MEMORY_TRACE")) {
        for (size_t i = 0; i < s.residentKb.size(); ++i)
            text += u"memory %1 %2\n"_s.arg(i + 1).arg(s.residentKb[i]);
    }
    m_context.print(text);
}

} // namespace lindquell
