#include "filelist/folderscan.h"

#include "core/directory.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindquell {

namespace {

using FolderId = std::pair<quint64, quint64>; // device, inode
using FolderIds = QSet<FolderId>;

struct Entry
{
    QString name;
    FolderId id; // folders only
};

bool Yield(const ScanYield &yield)
{
    return !yield || yield();
}

// Names are bytes on Linux; one that is not valid UTF-8 cannot be shown or handed on
// faithfully, so it is passed over.
bool DecodeName(const QByteArray &bytes, QString &name)
{
    const char *raw = bytes.constData();
    const qsizetype length = bytes.size();
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(raw[i]) < 0x80;
    if (ascii) {
        name = QString::fromLatin1(raw, length);
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder.decode(QByteArrayView(raw, length));
    return !decoder.hasError();
}

bool SortsBefore(const Entry &a, const Entry &b)
{
    const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.name < b.name;
}

enum class Wanted { Folders, Files };

struct Listing
{
    QList<Entry> entries; // only the wanted ones
    int listed = 0; // every entry the folder holds, "." and ".." included
};

// One complete listing of `folder`, closed before it returns, in name order (the order
// a Windows user of the tool knew; ext4 hands names out in hash order). Only what is
// wanted gets decoded and, where the entry type does not tell, a stat: visible
// folders, or files matching `pattern`.
Listing ListFolder(const QString &folder, Wanted wanted, const QString &pattern = {})
{
    Listing listing;
    const DirectoryListing directory(folder);
    listing.listed = directory.listed();
    for (const DirectoryEntry &d : directory.entries()) {
        const unsigned char type = d.type;
        Entry entry;
        struct stat st;
        if (wanted == Wanted::Folders) {
            if (d.name.startsWith('.') || (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN))
                continue;
            if (!DecodeName(d.name, entry.name) || !directory.stat(d, &st) || !S_ISDIR(st.st_mode))
                continue;
            entry.id = {quint64(st.st_dev), quint64(st.st_ino)};
        } else {
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            if (!DecodeName(d.name, entry.name) || !MatchesPattern(entry.name, pattern))
                continue;
            if (type != DT_REG && !S_ISREG(directory.typeOf(d)))
                continue;
        }
        listing.entries.append(std::move(entry));
    }
    std::sort(listing.entries.begin(), listing.entries.end(), SortsBefore);
    return listing;
}

std::optional<FolderId> IdOf(const QString &folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return std::nullopt;
    return FolderId{quint64(st.st_dev), quint64(st.st_ino)};
}

// One call per level: list every folder of this level, then let the next level collect
// beneath what was found, and only then hand the whole lot to the caller.
bool CollectLevel(QStringList &folders, bool recurse, const ScanYield &yield, FolderIds &entered)
{
    QStringList found;
    for (const QString &folder : std::as_const(folders)) {
        const Listing listing = ListFolder(folder, Wanted::Folders);
        if (!Yield(yield))
            return false;
        // One yield per entry listed; only the folders among them need more.
        for (int i = listing.entries.size(); i < listing.listed; ++i) {
            if (!Yield(yield))
                return false;
        }
        for (const Entry &entry : listing.entries) {
            if (!Yield(yield))
                return false;
            if (entered.contains(entry.id))
                continue;
            entered.insert(entry.id);
            found.append(folder + entry.name + u'/');
        }
    }
    if (!found.isEmpty() && recurse && !CollectLevel(found, true, yield, entered))
        return false;
    for (const QString &folder : std::as_const(found)) {
        if (!Yield(yield))
            return false;
        folders.append(folder);
    }
    return true;
}

bool MatchesWildcards(QStringView name, QStringView pattern)
{
    // Greedy match with one backtrack point: the last '*' seen.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesPattern(const QString &name, const QString &pattern)
{
    if (MatchesWildcards(name, pattern))
        return true;
    // As the Windows listing does: "*.*" means every file, "name.*" finds "name" too.
    return pattern.endsWith(QStringLiteral(".*")) && MatchesWildcards(name, QStringView(pattern).chopped(2));
}

bool CollectSubFolders(QStringList &folders, bool recurse, const ScanYield &yield)
{
    FolderIds entered;
    for (const QString &folder : std::as_const(folders)) {
        if (const auto id = IdOf(folder))
            entered.insert(*id);
    }
    return CollectLevel(folders, recurse, yield, entered);
}

QStringList ListFiles(QString folder, const QString &pattern)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QStringList names;
    const Listing listing = ListFolder(folder, Wanted::Files, pattern);
    names.reserve(listing.entries.size());
    for (const Entry &entry : listing.entries)
        names.append(entry.name);
    return names;
}

} // namespace lindquell
