#pragma once

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/report.h"
#include "cli/retry.h"
#include "cli/runner.h"
#include "convert/documentengine.h"

#include <QDateTime>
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
    bool terminal = false; // standard output is a terminal
    bool errorTerminal = false; // standard error is a terminal: it shows the progress
    std::function<int()> terminalWidth; // that terminal's columns; 0 when it does not say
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
    int runPlanned(Plan &plan);
    bool readSources(std::vector<Source> *sources);
    std::optional<QByteArray> readFile(const QString &path, const QString &what);
    std::optional<QString> reportConflict(const Plan &plan) const;
    bool openReport(bool dryRun, const DocumentEngine *engine = nullptr);
    int dryRun(const Plan &plan);
    EngineOptions engineOptions(int documents) const;
    int convert(Plan &plan);
    void convertAll(std::vector<PlannedDocument> &documents, DocumentEngine *engine);
    void finish(size_t index, const DocumentResult &result);
    void printReady();
    void print(const QString &text);
    void showProgress(bool now);
    void clearProgress();
    void printSummary(const Plan &plan);
    void writeSummary(const Plan &plan, std::optional<int> planned);
    void printStatistics(const DocumentEngine &engine);
    bool readPasswords();
    void planScan(Plan &plan) const;
    DocumentWork documentWork() const;

    CommandContext &m_context;
    QStringList m_arguments;
    ConvertOptions m_options;
    QDateTime m_start;
    QElapsedTimer m_clock;
    std::optional<EarlierRun> m_earlier;
    ReportFile m_report;
    std::vector<PlannedDocument> *m_documents = nullptr;
    std::vector<std::optional<DocumentResult>> m_results;
    QString m_failures; // failure lines not printed yet
    size_t m_printed = 0;
    size_t m_finished = 0;
    int m_converted = 0;
    int m_failed = 0;
    int m_skipped = 0;
    int m_interrupted = 0;
    int m_lost = 0;
    std::shared_ptr<const QStringList> m_passwords;
    // The progress line on standard error.
    bool m_progressShown = false;
    QElapsedTimer m_progressDrawn;
    QElapsedTimer m_converting;
    size_t m_finishedBefore = 0;
};

} // namespace lindquell
