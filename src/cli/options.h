#pragma once

#include "convert/documentengine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lindquell {

// --shard K/N: this run takes the documents whose shard is `index` of `count`.
struct Shard
{
    quint64 index = 0;
    quint64 count = 1;
};

struct ConvertOptions
{
    bool docMode = false;
    QString outputFolder;
    int jobs = 1;
    double timeoutSeconds = 120;
    int documentsPerOffice = 500;
    bool statistics = false;
    bool verbose = false; // what the engine does, to standard error
    bool quiet = false; // no line for a document converted or skipped
    bool keepTree = false;
    bool skipExisting = false;
    bool dryRun = false; // plan and say what would be done; no office, nothing written but the report
    QStringList filesFrom; // "-" is standard input
    bool nullSeparated = false; // the lists hold names ended by NUL, not lines
    QString retryFrom; // an earlier report whose transient failures are converted again
    int retries = 1; // more attempts for a document whose office crashed or ran out of time
    std::optional<int> memoryLimitMiB; // for each office; unset: the engine's default
    std::optional<Shard> shard;
    QString reportPath;
    QStringList paths;
    // The census: of input and output (--verify; --verify-strict fails a document that
    // lost something), or of the inputs alone, with nothing written (--scan).
    bool verify = false;
    bool verifyStrict = false;
    bool scan = false;
    MacroPolicy macros = MacroPolicy::Remove;
    QString passwordsFile;
    bool removeProtection = false;
};

struct CommandLine
{
    enum class Action { Run, Help, Version, BadUsage };
    Action action = Action::BadUsage;
    ConvertOptions options;
    QString error; // for BadUsage
};

// GNU style: --opt=value and --opt value, -o value and -ovalue, -qv for -q -v; "--"
// ends the options, a lone "-" is a PATH. --help and --version answer whatever else
// the line holds, unless they themselves are given a value.
CommandLine ParseArguments(const QStringList &arguments);
QString UsageText();

// "K/N" with 0 <= K < N.
std::optional<Shard> ParseShard(const QString &text);

} // namespace lindquell
