/*
 * Identifies files by device and inode so that different spellings of one path compare equal, and
 * stamps a file's current state. It records a run's inputs and claimed outputs to find collisions,
 * checks that an output's place can be written, and assigns outputs to shards by an FNV-1a hash.
 * OutputClaims keeps inputs and claims in hashes keyed by FileKey and caches each folder's key, so
 * the paths checked and claimed in one run share their folder lookups.
 */
#include "convert/outputrules.h"

#include "core/filename.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

bool Stat(const QString &path, struct stat *info)
{
    // ::stat follows symbolic links, so a link and its target get the same device and inode.
    return ::stat(EncodeFileName(path).constData(), info) == 0;
}

} // namespace

size_t qHash(const FileKey &key, size_t seed)
{
    return qHashMulti(seed, key.device, key.inode, key.rest);
}

FileKey KeyOfPath(const QString &path)
{
    // Walks up until some prefix exists, moving each missing tail into rest: "/home/u/new/x.doc",
    // with only "/home/u" existing, gives that folder's device and inode with rest "/new/x.doc".
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    for (;;) {
        struct stat info;
        if (Stat(at, &info))
            return {quint64(info.st_dev), quint64(info.st_ino), rest};
        const qsizetype slash = at.lastIndexOf(u'/');
        // Nothing on the path could be stat'ed, not even "/", so the key falls back to zeros and
        // the whole cleaned path.
        if (slash < 0 || at == u"/"_s)
            return {0, 0, QDir::cleanPath(at + rest)};
        rest = at.mid(slash) + rest;
        // For "/a", the parent is "/" rather than the empty text left of the slash.
        at = slash == 0 ? u"/"_s : at.left(slash);
    }
}

FileStamp StampOf(const struct stat &info)
{
    // For example, 2 s and 5 ns give 2000000005.
    const auto ns = [](const struct timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

std::optional<FileStamp> StampOfPath(const QString &path)
{
    struct stat info;
    if (!Stat(path, &info))
        return std::nullopt;
    return StampOf(info);
}

FileKey OutputClaims::keyOf(const QString &path)
{
    struct stat info;
    // An existing file's key has an empty rest, the same as KeyOfPath gives for that path.
    if (Stat(path, &info))
        return {quint64(info.st_dev), quint64(info.st_ino), QString()};
    // Outputs not made yet share their folders: each folder is looked up once.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const qsizetype slash = absolute.lastIndexOf(u'/');
    // A file directly under "/" has slash 0 and so looks up "/" itself.
    const QString folder = slash > 0 ? absolute.left(slash) : u"/"_s;
    auto known = m_folders.constFind(folder);
    if (known == m_folders.constEnd())
        known = m_folders.insert(folder, KeyOfPath(folder));
    FileKey key = *known;
    // The appended part starts with "/", so rest grows by "/name" just as KeyOfPath builds it.
    key.rest += absolute.mid(slash);
    return key;
}

void OutputClaims::addInput(const FileKey &input, const QString &given)
{
    // A second addInput with the same key replaces the spelling kept for it.
    m_inputs.insert(input, given);
}

std::optional<OutputClaims::Conflict> OutputClaims::check(const FileKey &input, const FileKey &output) const
{
    // Checked first: writing onto any input of the run is refused, even when it is this input, and
    // itself tells the two cases apart.
    if (const auto it = m_inputs.constFind(output); it != m_inputs.constEnd())
        return Conflict{Reason::InputIsOutput, *it, output == input};
    // A claim by the same input key is no conflict, so one file listed twice or reached through a
    // link may write its output again.
    if (const auto it = m_outputs.constFind(output); it != m_outputs.constEnd() && it->input != input)
        return Conflict{Reason::WouldReplace, it->given, false};
    return std::nullopt;
}

void OutputClaims::claim(const FileKey &input, const FileKey &output, const QString &given)
{
    // A later claim of the same output replaces the earlier one.
    m_outputs.insert(output, Claim{input, given});
}

void CheckOutputPlace(const QString &output, const struct stat &input)
{
    const QString folder = QFileInfo(output).absolutePath();
    struct stat info;
    if (!Stat(folder, &info)) {
        // errno is saved at once, before building the message can change it.
        const int error = errno;
        if (error == ENOENT)
            throw EngineError(
                Reason::WriteFailed,
                u"could not save %1: the folder %2 does not exist"_s.arg(output, QDir::toNativeSeparators(folder)));
        if (error == ENOTDIR)
            throw EngineError(Reason::WriteFailed, u"could not save %1: %2 is not a folder"_s.arg(output, folder));
        throw EngineError(Reason::WriteFailed, u"could not save %1: %2"_s.arg(output, ErrorText(error)));
    }
    if (!S_ISDIR(info.st_mode))
        throw EngineError(Reason::WriteFailed, u"could not save %1: %2 is not a folder"_s.arg(output, folder));
    // A missing output is the normal case, and nothing more is checked.
    if (!Stat(output, &info))
        return;
    // Comparing device and inode catches a link or any other spelling of the input as well.
    if (info.st_dev == input.st_dev && info.st_ino == input.st_ino)
        throw EngineError(
            Reason::InputIsOutput,
            u"could not save %1: it is the document being converted, which is never overwritten"_s.arg(output));
    if (S_ISDIR(info.st_mode))
        throw EngineError(Reason::NotARegularFile, u"could not save %1: a folder has that name"_s.arg(output));
    if (!S_ISREG(info.st_mode))
        throw EngineError(Reason::NotARegularFile,
                          u"could not save %1: it is %2"_s.arg(output, SpecialFileKind(info.st_mode)));
    // Word refuses a file its owner protected, and so do we.
    if ((info.st_mode & 0222) == 0)
        throw EngineError(Reason::WriteProtected, u"could not save %1: the file is write-protected"_s.arg(output));
}

quint64 Fnv1a64(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

quint64 ShardOf(const QString &relativeOutput, quint64 count)
{
    // count must not be zero, since modulo by zero is undefined; hashing the encoded bytes puts
    // one relative path in the same shard on every run.
    return Fnv1a64(EncodeFileName(relativeOutput)) % count;
}

} // namespace lindquell
