/*
 * Reads a folder's entries once when constructed, through a duplicate of a descriptor that stays
 * open. Later stat and type lookups then resolve each name relative to that same folder rather
 * than to a path that could have changed. NamesIn takes one such listing and keeps the decoded
 * names matching a prefix and suffix.
 */
#include "core/directory.h"

#include <QFile>
#include <QStringList>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lindquell {

DirectoryListing::DirectoryListing(const QString &folder)
    : DirectoryListing(QFile::encodeName(folder))
{}

DirectoryListing::DirectoryListing(const QByteArray &folder)
{
    m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        return;
    // readdir works on its own descriptor, which closedir closes: ours stays for stat().
    const int fd = ::dup(m_fd);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // readdir is safe for a stream no other thread reads.
    while (const dirent *d = ::readdir(dir)) { // NOLINT(concurrency-mt-unsafe)
        ++m_listed;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        m_entries.push_back({QByteArray(d->d_name), d->d_type});
    }
    ::closedir(dir);
}

DirectoryListing::~DirectoryListing()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DirectoryListing::stat(const DirectoryEntry &entry, struct stat *info) const
{
    // Flags 0 follows symbolic links, so a link whose target is gone fails here and reports false.
    return m_fd >= 0 && ::fstatat(m_fd, entry.name.constData(), info, 0) == 0;
}

mode_t DirectoryListing::typeOf(const DirectoryEntry &entry) const
{
    // For a link readdir names only the link, and DT_UNKNOWN tells nothing, so both need a stat;
    // otherwise DTTOIF maps, for example, DT_DIR to S_IFDIR.
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN)
        return DTTOIF(entry.type);
    struct stat info;
    return stat(entry, &info) ? info.st_mode & S_IFMT : 0;
}

QStringList NamesIn(const QString &folder, const QString &prefix, const QString &suffix)
{
    QStringList names;
    const DirectoryListing listing(folder);
    for (const DirectoryEntry &entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        // The length test stops prefix and suffix from overlapping: with prefix "ab" and suffix
        // "ba", the name "aba" passes both other tests but its size is 3, below 4.
        if (name.startsWith(prefix) && name.endsWith(suffix) && name.size() >= prefix.size() + suffix.size())
            names.append(name);
    }
    return names;
}

} // namespace lindquell
