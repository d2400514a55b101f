#pragma once

#include "cli/options.h"
#include "convert/engineerror.h"
#include "convert/outputrules.h"

#include <QSet>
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

    QString input; // absolute; a name that is not UTF-8 keeps its bytes (DecodeFileName)
    QString output; // absolute
    QString relative; // the input's path below its root (what --files-from takes back)
    QString relativeOutput; // the output's path below --out (what --shard hashes)
    bool known = false; // size and modified were read
    qint64 size = 0;
    qint64 modified = 0; // seconds since the epoch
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
    // Every input, and the output of every document found (of every shard): what the
    // run must not overwrite with anything else, such as its report.
    QSet<FileKey> inputKeys;
    QSet<FileKey> outputKeys;
};

// Where the documents come from: PATH arguments, or lines of --files-from (a relative
// line keeps its folders under --out with --keep-tree), or inputs of an earlier report,
// which keep the folders given in `relative`.
struct Source
{
    QString path;
    bool listed = false;
    QString relative;
};

// Expands the sources into documents with their outputs, and fails at once what no
// office should see: missing inputs, special files, an output that is an input of the
// run, a second input for one output. With a shard, only its documents are kept; with
// --skip-existing, a document whose output is a file is skipped. Stops, with `stopped`
// set, when `keepGoing` returns false.
Plan PlanRun(const ConvertOptions &options, const std::vector<Source> &sources,
             const std::function<bool()> &keepGoing = {});

// Makes `folder` and its parents; on failure says why in `error`, naming the part of
// the path that is in the way. With `checkOnly`, makes nothing and fails only for what
// is in the way now.
bool MakeFolder(const QString &folder, QString *error, bool checkOnly = false);

// The file a path names, as OutputClaims::keyOf gives it, any name's bytes kept.
FileKey KeyOfFile(const QString &path);

// `path` made absolute from the current folder and cleaned, as text: QFileInfo would
// lose the bytes of a relative name that is not UTF-8.
QString AbsolutePath(const QString &path);
// The folder an absolute `path` is in: everything before its last '/'.
QString FolderOf(const QString &path);

} // namespace lindquell
