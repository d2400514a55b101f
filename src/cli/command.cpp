#include "cli/command.h"

#include "cli/passwords.h"

#include "core/filename.h"
#include "core/logging.h"
#include "core/systemerror.h"
#include "core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

QString StatusKey(PlannedDocument::Status status, const DocumentResult &result)
{
    if (status == PlannedDocument::Status::Skipped)
        return u"skipped"_s;
    return result.converted ? u"converted"_s : u"failed"_s;
}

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

} // namespace

ConvertCommand::ConvertCommand(CommandContext &context)
    : m_context(context)
{}

int ConvertCommand::usageError(const QString &message)
{
    m_context.printError(u"lindquell-convert: %1\nTry 'lindquell-convert --help'.\n"_s.arg(message));
    return ExitUsage;
}

int ConvertCommand::interrupted()
{
    return ExitSignalBase + m_context.interruption->signal();
}

int ConvertCommand::run(const QStringList &arguments)
{
    m_clock.start();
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
    if (!readPasswords())
        return ExitUsage;
    std::vector<Source> sources;
    if (!readSources(&sources))
        return ExitUsage;
    Interruption &interruption = *m_context.interruption;
    Plan plan = PlanRun(m_options, sources, [&] { return !interruption.requested(); });
    qCInfo(lcCli, "planned %zu documents of %d found (%d left out) in %.0f ms", plan.documents.size(), plan.found,
           plan.leftOut.total(), double(m_clock.nsecsElapsed()) / 1e6);
    if (plan.stopped) {
        m_context.printError(u"lindquell-convert: interrupted before any document was converted\n"_s);
        return interrupted();
    }
    if (plan.found == 0) {
        QStringList given = m_options.paths;
        for (const QString &list : std::as_const(m_options.filesFrom))
            given << u"the paths of %1"_s.arg(list == u"-"_s ? u"standard input"_s : list);
        QString message = u"nothing to convert: no .doc or .docx file in %1"_s.arg(given.join(u", "_s));
        if (plan.leftOut.total())
            message += u" (%1)"_s.arg(LeftOutLine(plan.leftOut).simplified());
        m_context.printError(u"lindquell-convert: %1\n"_s.arg(message));
        return ExitUsage;
    }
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
    if (m_context.keepMemoryPrivate)
        m_context.keepMemoryPrivate();
    m_passwords = std::make_shared<const QStringList>(std::move(*passwords));
    return true;
}

// A scan writes nothing: two inputs for one output, or an output that is an input, do
// not keep a document from being counted, and without --out no output is shown.
void ConvertCommand::planScan(Plan &plan) const
{
    for (PlannedDocument &document : plan.documents) {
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
    work.open.census = m_options.scan || m_options.verify;
    work.open.fonts = m_options.scan;
    work.open.passwords = m_passwords;
    work.store.macros = m_options.macros;
    work.store.verify = m_options.verify;
    work.store.strict = m_options.verifyStrict;
    work.store.removeProtection = m_options.removeProtection;
    return work;
}

bool ConvertCommand::readSources(std::vector<Source> *sources)
{
    for (const QString &path : std::as_const(m_options.paths))
        sources->push_back({path, false});
    for (const QString &list : std::as_const(m_options.filesFrom)) {
        QByteArray bytes;
        if (list == u"-"_s) {
            bytes = m_context.readStandardInput();
        } else {
            QFile file(list);
            if (!file.open(QIODevice::ReadOnly)) {
                m_context.printError(
                    u"lindquell-convert: cannot read the list %1: %2\n"_s.arg(list, file.errorString()));
                return false;
            }
            bytes = file.readAll();
        }
        // A path a line, verbatim but for its line end.
        for (QByteArray path : bytes.split('\n')) {
            if (path.endsWith('\r'))
                path.chop(1);
            if (!path.isEmpty())
                sources->push_back({DecodeFileName(path), true});
        }
    }
    return true;
}

EngineOptions ConvertCommand::engineOptions(int documents) const
{
    EngineOptions engine;
    engine.offices = std::min(m_options.jobs, documents);
    engine.callTimeout = std::chrono::milliseconds(qint64(m_options.timeoutSeconds * 1000));
    engine.startTimeout = std::min(engine.startTimeout, engine.callTimeout);
    engine.documentsPerOffice = m_options.documentsPerOffice;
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
    std::vector<PlannedDocument> &documents = plan.documents;
    std::vector<ConversionJob> jobs;
    std::vector<size_t> jobDocument;
    for (size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].status == PlannedDocument::Status::Convert) {
            jobs.push_back({documents[i].input, documents[i].output, documents[i].size});
            jobDocument.push_back(i);
        }
    }
    // The office is looked for only when a document needs it.
    std::unique_ptr<DocumentEngine> engine;
    if (!jobs.empty()) {
        QString error;
        engine = m_context.loadEngine(engineOptions(int(jobs.size())), &error);
        if (!engine) {
            m_context.printError(u"lindquell-convert: LibreOffice is not installed\n"_s);
            if (!error.isEmpty() && error != u"LibreOffice is not installed"_s)
                m_context.printError(u"lindquell-convert: %1\n"_s.arg(error));
            return ExitUsage;
        }
    }
    QString error;
    if (!m_options.reportPath.isEmpty() && !m_report.open(m_options.reportPath, &error)) {
        m_context.printError(u"lindquell-convert: cannot write the report %1: %2\n"_s.arg(m_options.reportPath, error));
        return ExitUsage;
    }

    m_documents = &documents;
    m_results.assign(documents.size(), std::nullopt);
    // What planning decided has finished already.
    for (size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].status == PlannedDocument::Status::Convert)
            continue;
        DocumentResult result;
        result.reason = documents[i].reason;
        result.message = documents[i].message;
        finish(i, result);
    }
    printReady();
    if (engine) {
        m_context.interruption->attach(engine.get());
        BatchRunner runner(*engine, m_options.docMode ? Format::Doc : Format::Docx, m_options.jobs,
                           *m_context.interruption);
        runner.setWork(documentWork());
        runner.run(
            jobs,
            [&](size_t job, const DocumentResult &result) {
                finish(jobDocument[job], result);
                printReady();
            },
            [&] { showProgress(); });
        m_context.interruption->attach(nullptr);
    }
    printSummary(plan);
    // The census's counts close its report; a plain run's report stays as it was.
    if (m_report.isOpen() && (m_options.verify || m_options.scan)) {
        RunCounts counts{
            int(documents.size()), m_converted, m_failed, m_skipped, m_lost, m_context.interruption->requested()};
        m_report.write(SummaryRecord(counts, m_options));
    }
    if (engine && m_options.statistics)
        printStatistics(*engine);
    engine.reset();

    if (!m_report.error().isEmpty())
        m_context.printError(
            u"lindquell-convert: the report %1 is incomplete: %2\n"_s.arg(m_options.reportPath, m_report.error()));
    if (m_context.interruption->requested()) {
        m_context.printError(u"lindquell-convert: interrupted: %1 documents were not converted; run again "
                             "with --skip-existing to go on\n"_s.arg(m_interrupted));
        return interrupted();
    }
    // A scan fails only on bad usage: a document it cannot open is what it reports.
    if (m_options.scan)
        return ExitDone;
    return m_failed > 0 || !m_report.error().isEmpty() ? ExitFailures : ExitDone;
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
    if (result.reason == Reason::Interrupted)
        ++m_interrupted;
    if (!result.lost.empty())
        ++m_lost;
    ++m_finished;
    if (m_report.isOpen()) {
        PlannedDocument shown = document;
        if (!result.storedAs.isEmpty())
            shown.output = result.storedAs;
        m_report.write(ReportLine(shown, m_options.scan && result.converted ? u"scanned"_s : status,
                                  result.converted || !result.reason ? QString() : ReasonKey(*result.reason),
                                  result.converted ? QString() : result.message, result.seconds,
                                  ResultFields(result, m_options)));
    }
    m_results[index] = result;
}

// The lines go out in input order, each as soon as it and every one before it are done.
void ConvertCommand::printReady()
{
    QString text;
    for (; m_printed < m_results.size() && m_results[m_printed]; ++m_printed) {
        const PlannedDocument &document = (*m_documents)[m_printed];
        const DocumentResult &result = *m_results[m_printed];
        // --quiet keeps the failures: they are what a person must act on.
        if (m_options.quiet && (document.status == PlannedDocument::Status::Skipped || result.converted))
            continue;
        const QString lost = result.lost.empty() ? QString() : u", lost %1"_s.arg(LossText(result.lost));
        if (document.status == PlannedDocument::Status::Skipped)
            text += u"skipped    %1 -> %2\n"_s.arg(document.input, document.output);
        else if (result.converted && m_options.scan)
            text += u"scanned    %1 (%2)\n"_s.arg(document.input, Seconds(result.seconds));
        else if (result.converted)
            text += u"converted  %1 -> %2 (%3%4)\n"_s.arg(document.input,
                                                          result.storedAs.isEmpty() ? document.output : result.storedAs,
                                                          Seconds(result.seconds), lost);
        else
            text += u"FAILED     %1: %2 (%3)\n"_s.arg(document.input, result.message, Seconds(result.seconds));
    }
    if (text.isEmpty())
        return;
    m_context.print(m_context.terminal ? u"\r\033[K"_s + text : text);
}

void ConvertCommand::showProgress()
{
    if (!m_context.terminal || m_options.quiet)
        return;
    m_context.print(u"\r\033[K[%1/%2] %3 s"_s.arg(m_finished).arg(m_results.size()).arg(m_clock.elapsed() / 1000));
}

void ConvertCommand::printSummary(const Plan &plan)
{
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
    m_context.print(m_context.terminal ? u"\r\033[K"_s + text : text);
}

void ConvertCommand::printStatistics(const DocumentEngine &engine)
{
    const EngineStatistics s = engine.statistics();
    const double perDocument = s.documents ? 1000.0 / s.documents : 0;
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
    // For measurements: the office's memory after every document.
    if (qEnvironmentVariableIsSet("LINDQUELL_MEMORY_TRACE")) {
        for (size_t i = 0; i < s.residentKb.size(); ++i)
            text += u"memory %1 %2\n"_s.arg(i + 1).arg(s.residentKb[i]);
    }
    m_context.print(text);
}

} // namespace lindquell
