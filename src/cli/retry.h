#pragma once

#include "cli/plan.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace lindquell {

// --retry-from: what the report of an earlier run hands back.
struct EarlierRun
{
    // The inputs that failed for a reason another attempt can change, and did not
    // convert in another line of the report (merged reports may hold both).
    std::vector<Source> retries;
    int failures = 0; // every failed input of the report
    struct Written
    {
        QString output;
        QString input;
    };
    std::vector<Written> written; // what the report lists as converted
};

// Reads a report, names by their exact bytes where it holds them; says in *error which
// line is not a JSON object.
std::optional<EarlierRun> ReadEarlierRun(const QByteArray &report, QString *error);

// An output the earlier run wrote is never replaced: a document whose output it is
// counts as done (skipped) when it is that output's own input, and fails
// (would-replace) when it is another.
void KeepEarlierOutputs(Plan &plan, const EarlierRun &earlier, const QString &reportName);

} // namespace lindquell
