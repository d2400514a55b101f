#pragma once

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"
#include "cli/runner.h"
#include "convert/documentengine.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lindquell {

// What the command reaches outside itself; main() gives the real ones, tests their own.
struct CommandContext
{
    std::function<void(const QString &)> print; // standard output, a line or more
    std::function<void(const QString &)> printError; // standard error
    std::function<QByteArray()> readStandardInput;
    std::function<std::unique_ptr<DocumentEngine>(const EngineOptions &, QString *error)> loadEngine;
    Interruption *interruption = nullptr;
    bool terminal = false; // standard output is a terminal: show the progress
    // Passwords are in memory from now on: no core file may hold them.
    std::function<void()> keepMemoryPrivate;
};

enum ExitStatus { ExitDone = 0, ExitFailures = 1, ExitUsage = 2, ExitSignalBase = 128 };

// lindquell-convert from its arguments to its exit status.
class ConvertCommand
{
public:
    explicit ConvertCommand(CommandContext &context);

    int run(const QStringList &arguments);

private:
    int usageError(const QString &message);
    int interrupted();
    bool readSources(std::vector<Source> *sources);
    EngineOptions engineOptions(int documents) const;
    int convert(Plan &plan);
    void finish(size_t index, const DocumentResult &result);
    void printReady();
    void showProgress();
    void printSummary(const Plan &plan);
    void printStatistics(const DocumentEngine &engine);
    bool readPasswords();
    void planScan(Plan &plan) const;
    DocumentWork documentWork() const;

    CommandContext &m_context;
    ConvertOptions m_options;
    QElapsedTimer m_clock;
    ReportFile m_report;
    std::vector<PlannedDocument> *m_documents = nullptr;
    std::vector<std::optional<DocumentResult>> m_results;
    size_t m_printed = 0;
    size_t m_finished = 0;
    int m_converted = 0;
    int m_failed = 0;
    int m_skipped = 0;
    int m_interrupted = 0;
    int m_lost = 0;
    std::shared_ptr<const QStringList> m_passwords;
};

} // namespace lindquell
