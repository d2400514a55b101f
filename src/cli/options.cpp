/*
 * Turns the program's arguments into a CommandLine: an action (run, help, version or bad usage),
 * the ConvertOptions a run uses, and a message when the usage is bad. ParseArguments registers
 * every option with Qt's QCommandLineParser. When Qt rejects the line, FaultOf restates the first
 * problem it finds in the program's own words. Help and version are answered before any fault is
 * reported, unless the fault concerns that very option. TakeValues then checks every value of each
 * valued option, the flags are read, and the rules that join several options are checked in a
 * fixed order, so the first broken rule gives the only message.
 */
#include "cli/options.h"

#include "convert/documentengine.h"

#include <QCommandLineParser>
#include <QHash>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace lindquell {

QString UsageText()
{
    // A raw string, so quotes and backslashes stay as written; the closing delimiter sits on its
    // own line, so the text ends with a line break.
    return uR"(Usage: lindquell-convert --to doc|docx --out DIR [OPTION]... [PATH]...
       lindquell-convert --scan [OPTION]... [PATH]...

Converts Word documents between .doc (Word 97-2003) and .docx (Word 2007) with LibreOffice.

  -t, --to doc|docx        the format to write
  -o, --out DIR            the folder the converted documents go to (made when
                           missing); a document already there with the same name is
                           replaced
      --keep-tree          mirror each given folder's tree under DIR: IN/b/c/x.doc,
                           found in the folder IN, becomes DIR/b/c/x.docx; files given
                           directly go to DIR itself
      --skip-existing      skip a document whose output is already a file (only
                           finished outputs are ever put in place); a run that skips
                           everything starts no office
      --files-from FILE    also convert the paths in FILE, one a line, empty lines
                           ignored (- reads standard input); with --keep-tree a relative
                           line keeps its folders under DIR, an absolute one goes to DIR
                           itself
  -0, --null               the --files-from lists hold names each ended by a NUL byte,
                           as find's print0 action writes them, so that any name passes
      --retry-from REPORT  also convert the documents that failed in the run REPORT
                           describes for a reason another attempt can change (timeout,
                           crashed-office, office-did-not-start, interrupted, lost,
                           no-space), each to the output that run gave it; an output
                           REPORT lists as converted is never replaced
      --dry-run            say what a run would do, document by document, and write it
                           to the report; start no office and write nothing else
      --shard K/N          convert only shard K of N (0 <= K < N): the documents whose
                           output path relative to DIR, as UTF-8, has an FNV-1a 64 hash
                           equal to K modulo N; N such runs convert every document once
      --report FILE        write the run to FILE as JSON Lines: a first record of the
                           run, one line a document as it finishes, a summary last
      --verify             load each output back and compare what LibreOffice counts in
                           it (words, tables, pictures, fields, comments, ...) with the
                           input: the report gains census and lost, the summary says how
                           many documents lost something; what a change of format brings
                           by nature (a field kind renamed, frames as shapes, the project
                           --macros removed) is not a loss
      --verify-strict      --verify, and a document that lost something fails
                           (lost-content) and its output is not put in place
      --scan               write nothing: report each input's census and flags
                           (encrypted, macros, signed, external links, tracked changes,
                           comments, fonts not installed, .docx compatibility mode);
                           --to and --out are optional and only show planned outputs
      --macros remove|keep|refuse
                           a document with a VBA project converted to .docx: written
                           without it (remove, the default), as .docm with it (keep), or
                           not converted (refuse: has-macros, in both directions); .doc
                           keeps the project
      --passwords FILE     passwords to try on a protected document, one a line (only
                           the line end is removed; empty lines are ignored); FILE must
                           not be readable by others (chmod 600); the report gives the
                           number of the line that opened it, never the password
      --remove-protection  write a document opened with a password unprotected (by
                           default it is written with the same password)
  -j, --jobs N             documents converted side by side, one office each
                           (default: the number of cores, at most 4)
      --timeout SECONDS    time allowed for each step of one document (default 120);
                           offices that fail to start are tried again, after pauses of
                           1, 2, 4 ... 60 s, for five times as long before the
                           documents waiting for them fail
      --retries N          try a document whose office crashed or ran out of time N more
                           times, each on a fresh office (default 1)
      --memory-limit MIB   end an office whose memory passes MIB MiB: its document
                           fails (too-large) and the run goes on (default: half the
                           memory, shared among the offices, at least 1024; 0: none)
      --recycle N          replace each office after N documents (default 500; 0: never)
      --stats              print the engine's timings and memory after the run
  -v, --verbose            print what the engine does (office starts and ends, timings)
                           to standard error
  -q, --quiet              print only failures and the summary, and no progress
  -V, --version            print the version and exit
  -h, --help               show this text and exit

PATH is a document, or a folder searched with its subfolders for .doc and .docx files
in any case. Hidden folders (names starting with "."), files whose names start with
"~", and DIR when it lies inside the folder are left out and counted in the summary;
a document named directly is always taken. Special files (FIFOs, devices, sockets) are
never opened.

Converted and skipped documents are printed in input order, a failure as soon as it
happens. When standard error is a terminal it shows the progress: documents done, the
failures, documents a second and the time left.

Each output is named after its input's file name: the name's last extension (what
follows its last ".") is removed and .doc or .docx appended, so a/b.report.doc becomes
DIR/b.report.docx, my.doc.old.doc becomes my.doc.old.docx, Letter.DOC becomes
Letter.docx, and both report and report. become report.docx. Two inputs that would
give the same output are not both written: the later one fails. An output that is an
input of the run is never written.

Exit status:
  0    no document failed (skipped documents count as done); a dry run that could
       plan, whatever it would refuse; a scan, whatever it found
  1    a document failed
  2    bad usage (a report that would overwrite an input, an output or a list among
       it), LibreOffice is not installed, or the output folder cannot be made
  130  interrupted by Ctrl+C (SIGINT); 143 by SIGTERM
)"_s;
}

// Accepts exactly one slash, and two whole numbers with the index below the count: 3/4 is taken,
// while 4/4, 0/0 and 1/2/3 are rejected.
std::optional<Shard> ParseShard(const QString &text)
{
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2)
        return std::nullopt;
    bool indexOk = false;
    bool countOk = false;
    // Both parts are converted before either is checked; a part that is not a whole number leaves
    // its ok flag false.
    const Shard shard{parts[0].toULongLong(&indexOk), parts[1].toULongLong(&countOk)};
    if (!indexOk || !countOk || shard.count == 0 || shard.index >= shard.count)
        return std::nullopt;
    return shard;
}

namespace {

QCommandLineOption Flag(const QStringList &names)
{
    return QCommandLineOption(names);
}

// The non-empty value name is what makes Qt expect a value after the option; the description stays
// empty.
QCommandLineOption Valued(const QStringList &names, const QString &valueName)
{
    return QCommandLineOption(names, QString(), valueName);
}

// Qt's own help and version options are not used: our help text is UsageText(), and
// -v is --verbose.
struct Options
{
    // Each list ends with the long name, which NeedsValue and FaultOf read through constLast() to
    // pick the message and the spelling.
    QCommandLineOption to = Valued({u"t"_s, u"to"_s}, u"doc|docx"_s);
    QCommandLineOption out = Valued({u"o"_s, u"out"_s}, u"DIR"_s);
    QCommandLineOption keepTree = Flag({u"keep-tree"_s});
    QCommandLineOption skipExisting = Flag({u"skip-existing"_s});
    QCommandLineOption filesFrom = Valued({u"files-from"_s}, u"FILE"_s);
    // The name 0 has one character, so Spelled writes it as -0.
    QCommandLineOption null = Flag({u"0"_s, u"null"_s});
    QCommandLineOption retryFrom = Valued({u"retry-from"_s}, u"REPORT"_s);
    QCommandLineOption dryRun = Flag({u"dry-run"_s});
    QCommandLineOption shard = Valued({u"shard"_s}, u"K/N"_s);
    QCommandLineOption report = Valued({u"report"_s}, u"FILE"_s);
    QCommandLineOption jobs = Valued({u"j"_s, u"jobs"_s}, u"N"_s);
    QCommandLineOption timeout = Valued({u"timeout"_s}, u"SECONDS"_s);
    QCommandLineOption retries = Valued({u"retries"_s}, u"N"_s);
    QCommandLineOption memoryLimit = Valued({u"memory-limit"_s}, u"MIB"_s);
    QCommandLineOption recycle = Valued({u"recycle"_s}, u"N"_s);
    QCommandLineOption stats = Flag({u"stats"_s});
    QCommandLineOption verbose = Flag({u"v"_s, u"verbose"_s});
    QCommandLineOption quiet = Flag({u"q"_s, u"quiet"_s});
    QCommandLineOption version = Flag({u"V"_s, u"version"_s});
    QCommandLineOption help = Flag({u"h"_s, u"help"_s});
    QCommandLineOption verify = Flag({u"verify"_s});
    QCommandLineOption verifyStrict = Flag({u"verify-strict"_s});
    QCommandLineOption scan = Flag({u"scan"_s});
    QCommandLineOption macros = Valued({u"macros"_s}, u"remove|keep|refuse"_s);
    QCommandLineOption passwords = Valued({u"passwords"_s}, u"FILE"_s);
    QCommandLineOption removeProtection = Flag({u"remove-protection"_s});

    // The options that take a value. FaultOf walks only these to find one given without its value,
    // and TakeValues reports through NeedsValue, so a new valued option belongs here and in that
    // table.
    QList<QCommandLineOption> valued() const
    {
        return {to,      out,     filesFrom,   retryFrom, shard,  report,   jobs,
                timeout, retries, memoryLimit, recycle,   macros, passwords};
    }
    // Every option the parser knows; one left out of this list would be reported as an unknown
    // option.
    QList<QCommandLineOption> all() const
    {
        return valued() + QList<QCommandLineOption>{keepTree,        skipExisting, null, dryRun, stats,        verbose,
                                                    quiet,           version,      help, verify, verifyStrict, scan,
                                                    removeProtection};
    }
};

// What an option without a good value is told, by its long name.
QString NeedsValue(const QCommandLineOption &option)
{
    // Keyed by long name; each of the 13 options in valued() has an entry, and any other option
    // gets an empty string from value().
    static const QHash<QString, QString> texts = {
        {u"to"_s, u"--to needs a format: doc or docx"_s},
        {u"out"_s, u"--out needs a folder"_s},
        {u"files-from"_s, u"--files-from needs a file (- for standard input)"_s},
        {u"retry-from"_s, u"--retry-from needs the report of an earlier run"_s},
        {u"retries"_s, u"--retries needs a number from 0 to 10"_s},
        {u"memory-limit"_s, u"--memory-limit needs a number of MiB (0 for no limit)"_s},
        {u"shard"_s, u"--shard needs K/N with 0 <= K < N, such as 0/4"_s},
        {u"report"_s, u"--report needs a file"_s},
        {u"jobs"_s, u"--jobs needs a number from 1 to 32"_s},
        {u"timeout"_s, u"--timeout needs a number of seconds greater than 0"_s},
        {u"recycle"_s, u"--recycle needs a number of documents (0 for never)"_s},
        {u"macros"_s, u"--macros needs remove, keep or refuse"_s},
        {u"passwords"_s, u"--passwords needs a file"_s},
    };
    return texts.value(option.names().constLast());
}

// An option as it is written: -j, --jobs.
QString Spelled(const QString &name)
{
    // A one-character name takes one dash, any longer one two: j gives -j, jobs gives --jobs.
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// A parse problem, with the option it concerns and the message to print; the option stays empty
// when Qt's message names none.
struct Fault
{
    QString option; // as spelled on the line
    QString message;
};

// Qt's parser goes on past a bad argument; this says what it found, in our words.
Fault FaultOf(const QCommandLineParser &parser, const Options &options)
{
    // An unknown option outranks any other fault, and only the first is reported.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return {Spelled(unknown.first()), u"unknown option %1"_s.arg(Spelled(unknown.first()))};
    // An option that ends the line without its value is counted as given, with one
    // value fewer.
    const QStringList given = parser.optionNames();
    // optionNames lists an option once for each time it was given, under whichever name was used.
    // For example, with --jobs 4 --jobs, jobs is counted twice but has one value, so 2 > 1 and the
    // fault is --jobs's own message.
    for (const QCommandLineOption &option : options.valued()) {
        const QStringList names = option.names();
        const auto times
            = std::count_if(given.cbegin(), given.cend(), [&](const QString &n) { return names.contains(n); });
        if (times > parser.values(option).size())
            return {Spelled(names.constLast()), NeedsValue(option)};
    }
    // What is left is a flag given a value, which Qt names only in its message
    // ("Unexpected value after '--stats'.").
    const QString text = parser.errorText();
    // The name is taken from between the first and the last quote of Qt's text. With no quotes, or
    // nothing between them, Qt's message is passed on unchanged with no option.
    const qsizetype open = text.indexOf(u'\'');
    const qsizetype close = text.lastIndexOf(u'\'');
    if (open < 0 || close <= open + 1)
        return {QString(), text};
    // Qt's quoted name carries its dashes, so it compares directly with Spelled() in Answer.
    const QString spelled = text.mid(open + 1, close - open - 1);
    return {spelled, u"%1 takes no value"_s.arg(spelled)};
}

// --help or --version, the first given but for one that is what the line got wrong.
std::optional<CommandLine::Action> Answer(const QCommandLineParser &parser, const Options &options,
                                          const std::optional<Fault> &fault)
{
    // optionNames keeps command-line order, so the first of help and version given wins. One whose
    // own spelling is the fault (for example a help flag given a value) is passed over, and the
    // line is rejected instead.
    for (const QString &name : parser.optionNames()) {
        const bool help = options.help.names().contains(name);
        if (!help && !options.version.names().contains(name))
            continue;
        const QStringList names = (help ? options.help : options.version).names();
        if (fault
            && std::any_of(names.cbegin(), names.cend(), [&](const QString &n) { return Spelled(n) == fault->option; }))
            continue;
        return help ? CommandLine::Action::Help : CommandLine::Action::Version;
    }
    return std::nullopt;
}

// Every value given to an option must be good; the last one counts.
std::optional<QString> TakeValues(const QCommandLineParser &parser, const Options &o, ConvertOptions &options)
{
    // Ties an option to a function that stores one value in ConvertOptions and says whether that
    // value is good.
    struct Rule
    {
        const QCommandLineOption &option;
        std::function<bool(const QString &)> take;
    };
    // Builds a rule that stores the value and accepts any non-empty string; target is held by
    // reference, and each target is a member of options, which outlives the rules.
    const auto text = [](QString &target) {
        return [&target](const QString &v) {
            target = v;
            return !v.isEmpty();
        };
    };
    // Shared by the numeric rules; each one writes it in the same call before reading it.
    bool ok = false;
    const Rule rules[] = {
        {o.out, text(options.outputFolder)},
        {o.filesFrom,
         [&](const QString &v) {
             // Every --files-from value is kept, not only the last; an empty one still fails.
             options.filesFrom.append(v);
             return !v.isEmpty();
         }},
        {o.report, text(options.reportPath)},
        {o.retryFrom, text(options.retryFrom)},
        {o.shard,
         [&](const QString &v) {
             // Each value replaces the previous shard; a bad one leaves it empty, and the rule
             // fails.
             options.shard = ParseShard(v);
             return options.shard.has_value();
         }},
        {o.jobs,
         [&](const QString &v) {
             options.jobs = v.toInt(&ok);
             return ok && options.jobs >= 1 && options.jobs <= 32;
         }},
        {o.timeout,
         [&](const QString &v) {
             // Fractional seconds are allowed, up to one day (86400).
             options.timeoutSeconds = v.toDouble(&ok);
             return ok && options.timeoutSeconds > 0 && options.timeoutSeconds <= 86400;
         }},
        {o.retries,
         [&](const QString &v) {
             options.retries = v.toInt(&ok);
             return ok && options.retries >= 0 && options.retries <= 10;
         }},
        {o.memoryLimit,
         [&](const QString &v) {
             options.memoryLimitMiB = v.toInt(&ok);
             // Zero is accepted here; the help text gives it as no limit.
             return ok && *options.memoryLimitMiB >= 0;
         }},
        {o.recycle,
         [&](const QString &v) {
             // Zero is accepted; the help text gives it as never replacing an office.
             options.documentsPerOffice = v.toInt(&ok);
             return ok && options.documentsPerOffice >= 0;
         }},
        {o.macros,
         [&](const QString &v) {
             const QStringList policies{u"remove"_s, u"keep"_s, u"refuse"_s};
             // The list index is cast to MacroPolicy, so this order must match that enum's. An
             // unknown word gives -1, clamped to 0, but the rule then fails, so that value never
             // reaches a run.
             options.macros = MacroPolicy(std::max<qsizetype>(policies.indexOf(v), 0));
             return policies.contains(v);
         }},
        {o.passwords, text(options.passwordsFile)},
    };
    // Rules run in array order, and each option's values in command-line order. The first bad
    // value ends the check, so --jobs 0 --timeout 0 reports only --jobs; otherwise each good value
    // overwrites the one before, and the last one stays.
    for (const Rule &rule : rules) {
        for (const QString &value : parser.values(rule.option)) {
            if (!rule.take(value))
                return NeedsValue(rule.option);
        }
    }
    return std::nullopt;
}

} // namespace

CommandLine ParseArguments(const QStringList &arguments)
{
    CommandLine line;
    // Marks the line as bad usage with the message and returns a copy of it, holding whatever
    // options were filled by then.
    const auto fail = [&](const QString &message) {
        line.action = CommandLine::Action::BadUsage;
        line.error = message;
        return line;
    };
    const Options o;
    QCommandLineParser parser;
    parser.addOptions(o.all());
    std::optional<Fault> fault;
    // Qt takes the first entry as the program name, so one is put before the arguments.
    if (!parser.parse(QStringList{u"lindquell-convert"_s} + arguments))
        fault = FaultOf(parser, o);
    // Help and version win over any other fault, so lindquell-convert --bogus --help still shows
    // the help.
    if (const std::optional<CommandLine::Action> answer = Answer(parser, o, fault)) {
        line.action = *answer;
        return line;
    }
    if (fault)
        return fail(fault->message);

    ConvertOptions &options = line.options;
    // Set before TakeValues, so an explicit --jobs overwrites it.
    options.jobs = DefaultOffices();
    std::optional<bool> docMode;
    // --to is checked apart from the table rules: every value must be doc or docx, and the last
    // one decides. docMode stays empty only when --to was never given.
    for (const QString &value : parser.values(o.to)) {
        if (value != u"doc"_s && value != u"docx"_s)
            return fail(u"--to must be doc or docx, not \"%1\""_s.arg(value));
        docMode = value == u"doc"_s;
    }
    if (const std::optional<QString> error = TakeValues(parser, o, options))
        return fail(*error);
    options.keepTree = parser.isSet(o.keepTree);
    options.skipExisting = parser.isSet(o.skipExisting);
    options.dryRun = parser.isSet(o.dryRun);
    options.nullSeparated = parser.isSet(o.null);
    options.statistics = parser.isSet(o.stats);
    options.verbose = parser.isSet(o.verbose);
    options.quiet = parser.isSet(o.quiet);
    options.verifyStrict = parser.isSet(o.verifyStrict);
    // --verify-strict implies --verify, so the scan check below rejects it with --scan as well.
    options.verify = parser.isSet(o.verify) || options.verifyStrict;
    options.scan = parser.isSet(o.scan);
    options.removeProtection = parser.isSet(o.removeProtection);
    options.paths = parser.positionalArguments();
    // An empty PATH would mean the current folder; it is more likely an unset variable.
    if (options.paths.contains(QString()))
        return fail(u"an empty PATH was given"_s);
    // These checks run in a fixed order, and only the first one broken is reported.
    if (options.scan && options.verify)
        return fail(u"--scan writes nothing, so there is nothing to verify"_s);
    if (options.scan && options.dryRun)
        return fail(u"--scan writes nothing already; use it without --dry-run"_s);
    // A scan writes nothing: the format and the folder only show the planned outputs.
    if (!docMode && !options.scan)
        return fail(u"missing --to doc|docx"_s);
    // A scan without --to gets false here, the value that --to docx sets.
    options.docMode = docMode.value_or(false);
    if (options.outputFolder.isEmpty() && !options.scan)
        return fail(u"missing --out DIR"_s);
    // Any one of positional paths, --files-from or --retry-from is enough to go on.
    if (options.paths.isEmpty() && options.filesFrom.isEmpty() && options.retryFrom.isEmpty())
        return fail(u"nothing to convert: give at least one document or folder"_s);
    if (options.nullSeparated && options.filesFrom.isEmpty())
        return fail(u"--null applies to the lists of --files-from, and none was given"_s);
    // Run is set only once every check above has passed.
    line.action = CommandLine::Action::Run;
    return line;
}

} // namespace lindquell
