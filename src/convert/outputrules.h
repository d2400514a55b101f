#pragma once

#include "convert/engineerror.h"

#include <QHash>
#include <QString>

#include <optional>

struct stat;

// The rules every front end applies before anything is written: an output never replaces
// an input of the run, two inputs never give one output, and a protected file or a
// missing folder is refused. The window checks them as its run goes, lindquell-convert
// when it plans, and the engine once more for each output it installs.
namespace lindquell {

// Which file a path names, so that two spellings of one file (through a link, "..", or a
// linked folder) compare equal: the device and inode where the file exists; otherwise
// those of its nearest existing folder, with the rest of the path, cleaned.
struct FileKey
{
    quint64 device = 0;
    quint64 inode = 0;
    QString rest;

    bool operator==(const FileKey &other) const = default;
};
size_t qHash(const FileKey &key, size_t seed = 0);

FileKey KeyOfPath(const QString &path);

// A file as it stands: which file (device, inode) and in which state (size, times). A file
// written, replaced or touched since gets another stamp.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp &other) const = default;
};
FileStamp StampOf(const struct stat &info);
// The stamp of the file `path` names (links followed); nothing when there is none.
std::optional<FileStamp> StampOfPath(const QString &path);

// The inputs and outputs of one run.
class OutputClaims
{
public:
    // A path's key, as KeyOfPath gives it; folders of outputs not made yet are looked up
    // once.
    FileKey keyOf(const QString &path);

    void addInput(const FileKey &input, const QString &given);
    void addInput(const QString &input) { addInput(keyOf(input), input); }

    struct Conflict
    {
        Reason reason; // InputIsOutput or WouldReplace
        QString other; // the input the output is, or the input that claimed it, as given
        bool itself = false; // the output is this very input
    };
    // Why `input` may not write `output`, if it may not. The same file converted twice to
    // one output (listed twice, or through a link) is no conflict.
    std::optional<Conflict> check(const FileKey &input, const FileKey &output) const;
    std::optional<Conflict> check(const QString &input, const QString &output)
    {
        return check(keyOf(input), keyOf(output));
    }
    void claim(const FileKey &input, const FileKey &output, const QString &given);
    void claim(const QString &input, const QString &output) { claim(keyOf(input), keyOf(output), input); }

private:
    QHash<FileKey, QString> m_inputs; // key -> as given
    struct Claim
    {
        FileKey input;
        QString given;
    };
    QHash<FileKey, Claim> m_outputs;
    QHash<QString, FileKey> m_folders;
};

// Where the engine may write `output` for an input whose stat is `input`: its folder
// exists, it is not the input itself, not a folder or special file, not write-protected.
// Throws EngineError.
void CheckOutputPlace(const QString &output, const struct stat &input);

// --shard: an output's shard is the FNV-1a 64 hash of its path below the output folder,
// as bytes, modulo the number of shards.
quint64 Fnv1a64(const QByteArray &bytes);
quint64 ShardOf(const QString &relativeOutput, quint64 count);

} // namespace lindquell
