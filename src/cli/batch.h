#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lindquell {

struct BatchOptions
{
    bool docMode = false;
    QString outputFolder;
    int jobs = 1;
    double timeoutSeconds = 120;
    int documentsPerOffice = 500;
    bool statistics = false;
    QStringList paths;
};

// Reads the command line; on bad usage returns nothing and sets error, on --help sets
// help.
std::optional<BatchOptions> parseArguments(const QStringList &arguments, QString *error,
                                           bool *help);
QString usageText();

// One input of the run: a document found, or a named path that cannot be one.
struct BatchItem
{
    QString input;
    QString output;
    QString problem; // set when the item fails before any conversion
};

// Expands files and folders (recursively, .doc and .docx in any case) into the items of
// the run, with their output paths; a later item that would write the output of an
// earlier one is marked as failed, naming both.
std::vector<BatchItem> planBatch(const BatchOptions &options);

} // namespace lindquell
