#pragma once

#include "cli/options.h"
#include "convert/engineerror.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lindquell {

// One document of the run as planning leaves it.
struct PlannedDocument
{
    enum class Status { Convert, Failed, Skipped };

    QString input; // absolute
    QString output; // absolute
    QString relative; // the input's path below its root (what --files-from takes back)
    QString relativeOutput; // the output's path below --out (what --shard hashes)
    qint64 size = 0;
    Status status = Status::Convert;
    std::optional<Reason> reason; // when planning failed it
    QString message; // the text of that failure
};

// Files a folder scan passed over: none of them vanishes without a word.
struct LeftOut
{
    int hidden = 0; // Word documents inside hidden folders
    int tilde = 0; // Word documents named "~..."
    int notRegular = 0; // FIFOs, devices, sockets and broken links with a Word name
    int duplicates = 0; // the same file given again for the same output
    int inOutput = 0; // Word documents in the output folder, inside a given folder
    int total() const { return hidden + tilde + notRegular + duplicates + inOutput; }
};

struct Plan
{
    std::vector<PlannedDocument> documents; // this shard's, in input order
    int found = 0; // documents of every shard
    LeftOut leftOut;
    bool stopped = false; // the scan was told to stop
};

// Where the documents come from: PATH arguments, or lines of --files-from (a relative
// line keeps its folders under --out with --keep-tree).
struct Source
{
    QString path;
    bool listed = false;
};

// Expands the sources into documents with their outputs, and fails at once what no
// office should see: missing inputs, special files, an output that is an input of the
// run, a second input for one output. With a shard, only its documents are kept; with
// --skip-existing, a document whose output is a file is skipped. Stops, with `stopped`
// set, when `keepGoing` returns false.
Plan PlanRun(const ConvertOptions &options, const std::vector<Source> &sources,
             const std::function<bool()> &keepGoing = {});

// Makes `folder` and its parents; on failure says why in `error`, naming the part of
// the path that is in the way.
bool MakeFolder(const QString &folder, QString *error);

} // namespace lindquell
