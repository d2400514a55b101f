/*
 * Reads lindquell-convert's arguments into BatchOptions and turns the given paths into the
 * BatchItem list of a run. parseArguments walks the arguments once, taking an option's value after
 * '=' or from the next argument, and checks the required options only at the end. planBatch then
 * expands each folder with documentsIn into its documents in folder-then-name order, derives each
 * output with OutputPath in one absolute output folder, and marks missing files and outputs
 * claimed twice with a problem. usageText is the help text describing these options and the exit
 * statuses.
 */
#include "cli/batch.h"

#include "convert/outputnaming.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lindquell {

QString usageText()
{
    return uR"(Usage: lindquell-convert --to doc|docx --out DIR [--jobs N] [--timeout SECONDS] PATH...

Converts Word documents between .doc (Word 97-2003) and .docx (Word 2007) with LibreOffice.

  --to doc|docx        the format to write
  --out DIR            the folder the converted documents go to (made when missing);
                       a document already there with the same name is replaced
  --jobs N             documents converted side by side, one office each
                       (default: the number of cores, at most 4)
  --timeout SECONDS    time allowed for each step of one document (default 120)
  --recycle N          replace each office after N documents (default 500; 0: never)
  --stats              print the engine's timings and memory after the run
  --help               show this text
  --version            show the version

PATH is a document, or a folder searched with its subfolders for .doc and .docx files.
Each output is named after its input with the new extension: a/b.report.doc becomes
DIR/b.report.docx. Two inputs that would give the same output are not both written.

Exit status: 0 when every document was converted, 1 when any failed, 2 for bad usage.
)"_s;
}

// QThread's count of cores held between 1 and 4: 8 cores give 4 jobs, 2 cores give 2.
static int defaultJobs()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

std::optional<BatchOptions> parseArguments(const QStringList &arguments, QString *error,
                                           bool *help)
{
    BatchOptions options;
    options.jobs = defaultJobs();
    *help = false;
    // Empty until --to is seen, so a missing --to can be told apart from --to docx, which sets
    // false.
    std::optional<bool> docMode;
    bool optionsEnded = false;
    const auto fail = [&](const QString &message) {
        *error = message;
        return std::optional<BatchOptions>();
    };
    for (int i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        // After "--" every argument is a path, even one starting with '-'. Before it a lone "-" is
        // still taken as a path, while "-x" is rejected.
        if (optionsEnded || !argument.startsWith(u"--"_s)) {
            if (argument.startsWith(u'-') && argument.size() > 1 && !optionsEnded)
                return fail(u"unknown option %1"_s.arg(argument));
            options.paths.append(argument);
            continue;
        }
        if (argument == u"--"_s) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        // "--out=DIR" splits into "--out" and "DIR". "--out=" sets hasValue with an empty value,
        // which --out then rejects.
        const qsizetype equals = argument.indexOf(u'=');
        if (equals > 0) {
            value = argument.mid(equals + 1);
            argument = argument.left(equals);
            hasValue = true;
        }
        // Uses the value after '=' when there was one; otherwise it takes the next argument,
        // whatever it starts with, and advances i so the loop does not read it again. It fails
        // only at the end of the list.
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };
        // --help returns at once, so the arguments after it, bad ones included, are never checked.
        if (argument == u"--help"_s) {
            *help = true;
            return options;
        } else if (argument == u"--stats"_s) {
            options.statistics = true;
        } else if (argument == u"--to"_s) {
            if (!takeValue())
                return fail(u"--to needs a format: doc or docx"_s);
            if (value == u"doc"_s)
                docMode = true;
            else if (value == u"docx"_s)
                docMode = false;
            else
                return fail(u"--to must be doc or docx, not \"%1\""_s.arg(value));
        } else if (argument == u"--out"_s) {
            if (!takeValue() || value.isEmpty())
                return fail(u"--out needs a folder"_s);
            options.outputFolder = value;
        } else if (argument == u"--jobs"_s) {
            bool ok = false;
            // With no value ok stays false, so the error is given; toInt also fails on text like
            // "4x".
            options.jobs = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || options.jobs < 1 || options.jobs > 32)
                return fail(u"--jobs needs a number from 1 to 32"_s);
        } else if (argument == u"--timeout"_s) {
            bool ok = false;
            options.timeoutSeconds = takeValue() ? value.toDouble(&ok) : 0;
            // !(x > 0) also rejects NaN, which fails every comparison; the upper bound is one day
            // in seconds.
            if (!ok || !(options.timeoutSeconds > 0) || options.timeoutSeconds > 86400)
                return fail(u"--timeout needs a number of seconds greater than 0"_s);
        } else if (argument == u"--recycle"_s) {
            bool ok = false;
            // A missing value leaves ok false; 0 is accepted and means an office is never
            // replaced.
            options.documentsPerOffice = takeValue() ? value.toInt(&ok) : -1;
            if (!ok || options.documentsPerOffice < 0)
                return fail(u"--recycle needs a number of documents (0 for never)"_s);
        } else {
            return fail(u"unknown option %1"_s.arg(argument));
        }
    }
    // The required options are checked only after the loop, so options may come in any order; only
    // the first missing one is reported.
    if (!docMode)
        return fail(u"missing --to doc|docx"_s);
    options.docMode = *docMode;
    if (options.outputFolder.isEmpty())
        return fail(u"missing --out DIR"_s);
    if (options.paths.isEmpty())
        return fail(u"nothing to convert: give at least one document or folder"_s);
    return options;
}

// Case-insensitive suffix test: "A.DOCX" matches, while "a.docm" and "a.doc.bak" do not.
static bool isWordDocument(const QString &name)
{
    return name.endsWith(u".doc"_s, Qt::CaseInsensitive)
        || name.endsWith(u".docx"_s, Qt::CaseInsensitive);
}

// Every .doc and .docx below folder, sorted; linked folders are followed once.
static QStringList documentsIn(const QString &folder)
{
    // found collects documents; entered holds the canonical paths already walked, so a folder
    // reached twice is listed once, and a path whose canonical form is empty is skipped.
    QStringList found;
    QSet<QString> entered;
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (canonical.isEmpty() || entered.contains(canonical))
            continue;
        entered.insert(canonical);
        const QDir dir(current);
        const QFileInfoList entries = dir.entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDir::Name);
        QStringList subfolders;
        for (const QFileInfo &entry : entries) {
            if (entry.isDir())
                subfolders.append(entry.filePath());
            else if (entry.isFile() && isWordDocument(entry.fileName()))
                found.append(entry.filePath());
        }
        // Prepending the subfolders makes the walk depth-first in name order: for a folder with
        // subfolders b and c, everything under b is listed before anything in c.
        pending = subfolders + pending;
    }
    return found;
}

std::vector<BatchItem> planBatch(const BatchOptions &options)
{
    std::vector<BatchItem> items;
    // Made absolute once, so every output path is built against the same folder however --out was
    // written.
    const QString outputFolder = QFileInfo(options.outputFolder).absoluteFilePath();
    for (const QString &path : options.paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QString &document : documentsIn(path))
                items.push_back({QDir::cleanPath(document), QString(), QString()});
        } else {
            BatchItem item{QDir::cleanPath(info.absoluteFilePath()), QString(), QString()};
            // A path that is neither a folder nor an existing file is still kept as an item, with
            // its problem, so it appears among the run's results.
            if (!info.exists())
                item.problem = u"could not open %1: the file does not exist"_s.arg(path);
            items.push_back(item);
        }
    }
    // writers maps each output path to the first input that claimed it; items keep planning order,
    // so the earlier input keeps the output and a later one gets a problem naming both.
    QHash<QString, QString> writers;
    for (BatchItem &item : items) {
        // Documents found in folders keep the form of the path given, so every input is made
        // absolute here, before its output is derived.
        item.input = QFileInfo(item.input).absoluteFilePath();
        item.output = OutputPath(item.input, options.docMode, outputFolder, u'/');
        // An item that already has a problem claims no output, so a missing file never blocks a
        // later document.
        if (!item.problem.isEmpty())
            continue;
        const auto earlier = writers.constFind(item.output);
        if (earlier != writers.constEnd()) {
            item.problem = u"not converted: %1 would overwrite %2, the output of %3"_s.arg(
                item.input, item.output, *earlier);
            continue;
        }
        writers.insert(item.output, item.input);
    }
    return items;
}

} // namespace lindquell
