/*
 * Drives one conversion run from the main window. PushButton2_Click checks that the list has items
 * and that no office is already open. It builds a RunLedger and the expected saves from the listed
 * inputs and hands those to the automation's NewRun. It then calls DoItByFile for each item in
 * list order, and calls EndRun at the end. Each step runs through a ReportingPolicy's at() with a
 * step number, so a failing step is reported and the handler goes on. DoItByFile opens the input,
 * derives the output path, and saves through the ledger, which refuses an output that would
 * replace a run input or an earlier output of the same run.
 */
#include "convert/conversionrun.h"

#include "convert/outputnaming.h"
#include "convert/wordautomation.h"
#include "core/desktop.h"
#include "core/errorreport.h"
#include "core/logging.h"

#include "core/pointer.h"
#include <QElapsedTimer>

namespace lindquell {

namespace {

// Caption of every message box shown from this file.
const QString AppTitle = QStringLiteral("Lindquell");

// A statement that needs an object an earlier, failed statement should have made fails
// in its turn, with its own report.
template<typename T> T &Need(const std::unique_ptr<T> &object, const QString &description)
{
    // Turns a null object into a RuntimeFailure with the caller's description, so the dependent
    // step fails as its own at() step instead of dereferencing null.
    if (!object)
        throw RuntimeFailure(description);
    return *object;
}

// Only the target name and FileFormat are set here; DoItByFile passes 0 for .doc output and 100
// for .docx.
SaveAsArguments SaveArguments(const QString &fileName, qint16 fileFormat)
{
    SaveAsArguments arguments;
    arguments.fileName = fileName;
    arguments.FileFormat = fileFormat;
    return arguments; // the other nine keep their fixed values
}

// What each document's turn will ask for if the format and the output folder stay as
// they are now.
QList<ExpectedSave> ExpectedSaves(const QStringList &inputs, bool docMode, const QString &folder, QChar separator)
{
    QList<ExpectedSave> expected;
    expected.reserve(inputs.size());
    // Each entry pairs the input with the path OutputPath gives for it and the format code its
    // save will pass: 0 in doc mode, 100 otherwise.
    for (const QString &input : inputs)
        expected.append({input, OutputPath(input, docMode, folder, separator), qint16(docMode ? 0 : 100)});
    return expected;
}

} // namespace

// Every listed input is registered before anything is saved, so a save onto a file that comes
// later in the list is refused as well.
RunLedger::RunLedger(const QStringList &inputs)
{
    for (const QString &input : inputs)
        m_claims.addInput(input);
}

void RunLedger::check(const QString &input, const QString &output)
{
    // Only looks; nothing is claimed until record() runs after a successful SaveAs, so a failed
    // save leaves the output free.
    const auto conflict = m_claims.check(input, output);
    // An output that is its own input is the engine's to refuse.
    if (!conflict || conflict->itself)
        return;
    // Two conflicts are told apart: the output is itself one of the run's inputs, or another input
    // already claimed the same derived output path earlier in this run.
    if (conflict->reason == Reason::InputIsOutput)
        throw RuntimeFailure(
            QStringLiteral("could not save %1: it is a document of this run (%2), which is never overwritten")
                .arg(output, conflict->other));
    throw RuntimeFailure(QStringLiteral("could not save %1: it would replace %1, converted from %2 earlier in this run")
                             .arg(output, conflict->other));
}

// Called only once SaveAs has returned, so the claims reflect files actually written.
void RunLedger::record(const QString &input, const QString &output)
{
    m_claims.claim(input, output);
}

ConversionRun::ConversionRun(RunView &view, Desktop &desktop, WordAutomation &automation, QChar separator)
    : m_view(view)
    , m_desktop(desktop)
    , m_automation(automation)
    , m_separator(separator)
{}

void ConversionRun::PushButton2_Click()
{
    // Each at() call gets a step number, reported under this prefix.
    ReportingPolicy on(m_desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton2_Click "));
    QElapsedTimer clock;
    clock.start();
    on.at(100, [&] { m_view.setMousePointer(PointerHourglass); });
    bool empty = true; // a failed test goes into the branch it guards
    on.at(102, [&] { empty = m_view.itemCount() == 0; });
    if (empty) {
        on.at(124, [&] { m_desktop.messageBox(QStringLiteral("No files added."), AppTitle, MessageStyle::Ok); });
    } else {
        bool stop = false; // a failed check lets the run go ahead
        on.at(104, [&] { stop = StopForOpenWord(m_automation, m_desktop); });
        if (!stop) {
            int n = 0;
            QList<ExpectedSave> expected;
            // Items are read with 1-based indices; n stays fixed for the loop, while the progress
            // step below rereads itemCount each time.
            on.at(106, [&] {
                n = m_view.itemCount();
                QStringList inputs;
                for (int i = 1; i <= n; ++i)
                    inputs << m_view.itemText(i);
                // A fresh ledger for each run, so claims from an earlier run never block this one.
                m_ledger = RunLedger(inputs);
                expected = ExpectedSaves(inputs, m_view.option1(), m_view.outputFolder(), m_separator);
                qCInfo(lcWindow, "run of %d documents to %s begins", n, m_view.option1() ? ".doc" : ".docx");
            });
            // Offices that would not start are tried again, once per run; the documents
            // may be converted ahead of their turns, which still decide what is saved.
            m_automation.NewRun(expected);
            QString text;
            // If step 106 failed, n is still 0 and the loop converts nothing.
            for (int i = 1; i <= n; ++i) {
                on.at(108, [&] {
                    const int c = m_view.itemCount();
                    // Progress is item i of the current count as a percentage; e.g. item 3 of 4
                    // gives 75.
                    m_view.setProgress(static_cast<double>(i) / c * 100);
                });
                on.at(110, [&] { m_view.setMousePointer(PointerHourglass); });
                on.at(112, [&] { text = m_view.itemText(i); });
                on.at(114, [&] { m_view.setMousePointer(PointerHourglass); });
                on.at(116, [&] {
                    // DoItByFile rewrites its argument into the output path, so a copy keeps text
                    // as the listed input.
                    QString path = text;
                    DoItByFile(path);
                });
                on.at(118, [&] { m_view.setMousePointer(PointerHourglass); });
            }
            // A failing EndRun is ignored so the timing log and the Done message still follow.
            IgnoreFailures([&] { m_automation.EndRun(); });
            qCInfo(lcWindow, "run of %d documents ended in %.1f s", n, double(clock.elapsed()) / 1000);
            on.at(122, [&] { m_desktop.messageBox(QStringLiteral("Done."), AppTitle, MessageStyle::Ok); });
        }
    }
    // Reached on every path, including an empty list and a declined start, so the pointer and
    // progress are always reset.
    on.at(126, [&] { m_view.setProgress(0); });
    on.at(128, [&] { m_view.setMousePointer(PointerDefault); });
}

void ConversionRun::DoItByFile(QString &path)
{
    ReportingPolicy on(m_desktop, QStringLiteral("in Parvendo11/7/2013.Word.DoItByFile "));
    QElapsedTimer clock;
    clock.start();
    // Kept because path is rewritten step by step into the output path.
    const QString input = path;
    const QString noOffice = QStringLiteral("there is no office to work with: it could not be started");
    std::unique_ptr<WordApplication> application;
    std::unique_ptr<WordDocument> document;

    // A failed CreateObject leaves application null; Need then makes the open fail on its own with
    // the noOffice text.
    on.at(100, [&] { application = m_automation.CreateObject(); });
    on.at(102, [&] { document = Need(application, noOffice).Documents().Open(path); });
    QString extension;
    // The extension is taken from the file name alone, so dots in folder names are not considered.
    on.at(104, [&] { extension = GetFileName(path, m_separator); });
    on.at(106, [&] { extension = GetFileExtension(extension); });
    // The strip, append and join steps turn the input path into the output path; a doubled
    // separator left by the join is collapsed afterwards.
    on.at(108, [&] { path = RemoveFinalExtension(path, extension); });
    bool docMode = true;
    on.at(110, [&] { docMode = m_view.option1(); });
    if (docMode)
        on.at(112, [&] { path = AppendExtension(path, true); });
    else
        on.at(114, [&] { path = AppendExtension(path, false); });
    on.at(114, [&] { path = JoinOutputFolder(m_view.outputFolder(), path, m_separator); });
    on.at(114, [&] { path = CollapseDoubledSeparators(path, m_separator); });
    // option1 is read again for the save itself, as its own step.
    docMode = true;
    on.at(116, [&] { docMode = m_view.option1(); });
    // Built with the finished output path, before the save may need it.
    const QString notOpen = QStringLiteral("could not save %1: %2 was not opened").arg(path, input);
    // No output replaces a document of the run, or another's output of this run.
    const auto save = [&](qint16 format) {
        // Order matters: the open document is required, the ledger checked, SaveAs called, and
        // only then is the output recorded; a throw at any point leaves no claim.
        WordDocument &open = Need(document, notOpen);
        m_ledger.check(input, path);
        open.SaveAs(SaveArguments(path, format));
        m_ledger.record(input, path);
    };
    // saved is at()'s result for the save step, logged as converted or not converted.
    const bool saved = docMode ? on.at(118, [&] { save(0); }) : on.at(120, [&] { save(100); });
    qCInfo(lcWindow, "%s -> %s: %s in %lld ms", qUtf8Printable(input), qUtf8Printable(path),
           saved ? "converted" : "not converted", clock.elapsed());
    // Quit runs as its own step even when the save failed.
    on.at(122, [&] { Need(application, noOffice).Quit(); });
    // The document is released before the application that opened it.
    document.reset();
    application.reset();
}

void CheckWordInstalled(WordAutomation &automation, Desktop &desktop)
{
    std::unique_ptr<WordApplication> application;
    // Both steps ignore failures: a failed CreateObject leaves application null, which is reported
    // as not installed; otherwise the test office is quit at once.
    IgnoreFailures([&] { application = automation.CreateObject(); });
    IgnoreFailures([&] {
        if (!application)
            TellWordNotInstalled(desktop);
        else
            application->Quit();
    });
    application.reset();
}

void TellWordNotInstalled(Desktop &desktop)
{
    desktop.messageBox(QStringLiteral("LibreOffice is not installed on this computer. "
                                      "You need to have it installed to use this software."),
                       AppTitle, MessageStyle::Ok);
}

bool IsWordRunning(WordAutomation &automation)
{
    // Any exception from GetObjectName counts as not running, so the question before a run is
    // skipped.
    try {
        return automation.GetObjectName() == QStringView(RunningOfficeName);
    } catch (...) {
        return false;
    }
}

bool StopForOpenWord(WordAutomation &automation, Desktop &desktop)
{
    if (!IsWordRunning(automation))
        return false;
    const int answer = desktop.messageBox(
        QStringLiteral("LibreOffice may be open. It is recommended that you close LibreOffice first. "
                       "Use System Monitor > soffice.bin if necessary.\r\n\r\n"
                       "Would you like to proceed anyway?"),
        AppTitle, MessageStyle::YesNo);
    // Only an explicit Yes lets the run proceed; No or any other answer stops it.
    return answer != AnswerYes;
}

} // namespace lindquell
