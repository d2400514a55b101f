#pragma once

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
    bool keepTree = false;
    bool skipExisting = false;
    QStringList filesFrom; // "-" is standard input
    std::optional<Shard> shard;
    QString reportPath;
    QStringList paths;
};

struct CommandLine
{
    enum class Action { Run, Help, Version, BadUsage };
    Action action = Action::BadUsage;
    ConvertOptions options;
    QString error; // for BadUsage
};

CommandLine ParseArguments(const QStringList &arguments);
QString UsageText();

// "K/N" with 0 <= K < N.
std::optional<Shard> ParseShard(const QString &text);

} // namespace lindquell
