#include "cli/options.h"

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lindquell {

QString UsageText()
{
    return uR"(Usage: lindquell-convert --to doc|docx --out DIR [OPTION]... [PATH]...

Converts Word documents between .doc (Word 97-2003) and .docx (Word 2007) with LibreOffice.

  --to doc|docx        the format to write
  --out DIR            the folder the converted documents go to (made when missing);
                       a document already there with the same name is replaced
  --keep-tree          mirror each given folder's tree under DIR: IN/b/c/x.doc, found
                       in the folder IN, becomes DIR/b/c/x.docx; files given directly
                       go to DIR itself
  --skip-existing      skip a document whose output is already a file (only finished
                       outputs are ever put in place); a run that skips everything
                       starts no office
  --files-from FILE    also convert the paths in FILE, one a line, empty lines ignored
                       (- reads standard input); with --keep-tree a relative line keeps
                       its folders under DIR, an absolute one goes to DIR itself
  --shard K/N          convert only shard K of N (0 <= K < N): the documents whose
                       output path relative to DIR, as UTF-8, has an FNV-1a 64 hash
                       equal to K modulo N; N such runs convert every document once
  --report FILE        write one JSON line a document to FILE as it finishes, with
                       input, output, relative, status, reason, message and seconds
  --jobs N             documents converted side by side, one office each
                       (default: the number of cores, at most 4)
  --timeout SECONDS    time allowed for each step of one document (default 120)
  --recycle N          replace each office after N documents (default 500; 0: never)
  --stats              print the engine's timings and memory after the run
  --version            print the version and exit
  --help               show this text and exit

PATH is a document, or a folder searched with its subfolders for .doc and .docx files
in any case. Hidden folders (names starting with "."), files whose names start with
"~", and DIR when it lies inside the folder are left out and counted in the summary;
a document named directly is always taken. Special files (FIFOs, devices, sockets) are
never opened.

Each output is named after its input's file name: the name's last extension (what
follows its last ".") is removed and .doc or .docx appended, so a/b.report.doc becomes
DIR/b.report.docx, my.doc.old.doc becomes my.doc.old.docx, Letter.DOC becomes
Letter.docx, and both report and report. become report.docx. Two inputs that would
give the same output are not both written: the later one fails. An output that is an
input of the run is never written.

Exit status:
  0    no document failed (skipped documents count as done)
  1    a document failed
  2    bad usage, LibreOffice is not installed, or the output folder cannot be made
  130  interrupted by Ctrl+C (SIGINT); 143 by SIGTERM
)"_s;
}

static int DefaultJobs()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

std::optional<Shard> ParseShard(const QString &text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    bool indexOk = false;
    bool countOk = false;
    const Shard shard{parts[0].toULongLong(&indexOk), parts[1].toULongLong(&countOk)};
    if (!indexOk || !countOk || shard.count == 0 || shard.index >= shard.count)
        return std::nullopt;
    return shard;
}

CommandLine ParseArguments(const QStringList &arguments)
{
    CommandLine line;
    // --help and --version answer whatever else the line holds.
    for (const QString &argument : arguments) {
        if (argument == u"--"_s)
            break;
        if (argument == u"--help"_s || argument == u"--version"_s) {
            line.action = argument == u"--help"_s ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line;
        }
    }
    ConvertOptions &options = line.options;
    options.jobs = DefaultJobs();
    std::optional<bool> docMode;
    bool optionsEnded = false;
    const auto fail = [&](const QString &message) {
        line.action = CommandLine::Action::BadUsage;
        line.error = message;
        return line;
    };
    for (int i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-"_s) {
            // An empty PATH would mean the current folder; it is more likely an unset variable.
            if (argument.isEmpty())
                return fail(u"an empty PATH was given"_s);
            options.paths.append(argument);
            continue;
        }
        if (argument == u"--"_s) {
            optionsEnded = true;
            continue;
        }
        if (!argument.startsWith(u"--"_s))
            return fail(u"unknown option %1"_s.arg(argument));
        QString value;
        bool hasValue = false;
        const qsizetype equals = argument.indexOf(u'=');
        if (equals > 0) {
            value = argument.mid(equals + 1);
            argument = argument.left(equals);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        bool ok = false;
        if (argument == u"--stats"_s) {
            options.statistics = true;
        } else if (argument == u"--keep-tree"_s) {
            options.keepTree = true;
        } else if (argument == u"--skip-existing"_s) {
            options.skipExisting = true;
        } else if (argument == u"--to"_s) {
            if (!takeValue())
                return fail(u"--to needs a format: doc or docx"_s);
            if (value != u"doc"_s && value != u"docx"_s)
                return fail(u"--to must be doc or docx, not \"%1\""_s.arg(value));
            docMode = value == u"doc"_s;
        } else if (argument == u"--out"_s) {
            if (!takeValue() || value.isEmpty())
                return fail(u"--out needs a folder"_s);
            options.outputFolder = value;
        } else if (argument == u"--files-from"_s) {
            if (!takeValue() || value.isEmpty())
                return fail(u"--files-from needs a file (- for standard input)"_s);
            options.filesFrom.append(value);
        } else if (argument == u"--report"_s) {
            if (!takeValue() || value.isEmpty())
                return fail(u"--report needs a file"_s);
            options.reportPath = value;
        } else if (argument == u"--shard"_s) {
            options.shard = takeValue() ? ParseShard(value) : std::nullopt;
            if (!options.shard)
                return fail(u"--shard needs K/N with 0 <= K < N, such as 0/4"_s);
        } else if (argument == u"--jobs"_s) {
            options.jobs = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || options.jobs < 1 || options.jobs > 32)
                return fail(u"--jobs needs a number from 1 to 32"_s);
        } else if (argument == u"--timeout"_s) {
            options.timeoutSeconds = takeValue() ? value.toDouble(&ok) : 0;
            if (!ok || !(options.timeoutSeconds > 0) || options.timeoutSeconds > 86400)
                return fail(u"--timeout needs a number of seconds greater than 0"_s);
        } else if (argument == u"--recycle"_s) {
            options.documentsPerOffice = takeValue() ? value.toInt(&ok) : -1;
            if (!ok || options.documentsPerOffice < 0)
                return fail(u"--recycle needs a number of documents (0 for never)"_s);
        } else {
            return fail(u"unknown option %1"_s.arg(argument));
        }
    }
    if (!docMode)
        return fail(u"missing --to doc|docx"_s);
    options.docMode = *docMode;
    if (options.outputFolder.isEmpty())
        return fail(u"missing --out DIR"_s);
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        return fail(u"nothing to convert: give at least one document or folder"_s);
    line.action = CommandLine::Action::Run;
    return line;
}

} // namespace lindquell
