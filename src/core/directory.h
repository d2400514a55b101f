#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include <sys/types.h>

struct stat;

namespace lindquell {

struct DirectoryEntry
{
    QByteArray name; // as the file system holds it: bytes, not always UTF-8
    unsigned char type; // what readdir says (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...)
};

// One listing of a folder, read whole when made ("." and ".." left out). The folder is
// opened with O_DIRECTORY, which fails on anything but a folder, and nothing in it is
// opened, so a FIFO or device can never block a listing. The folder stays open while the
// listing lives, for stat()s relative to it.
class DirectoryListing
{
public:
    explicit DirectoryListing(const QString &folder);
    explicit DirectoryListing(const QByteArray &folder);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing &) = delete;
    DirectoryListing &operator=(const DirectoryListing &) = delete;

    // False when the folder could not be read; then there are no entries.
    bool readable() const { return m_fd >= 0; }
    const std::vector<DirectoryEntry> &entries() const { return m_entries; }
    // Everything readdir returned, "." and ".." included.
    int listed() const { return m_listed; }

    // The entry's file, links followed; false when it cannot be read (a broken link).
    bool stat(const DirectoryEntry &entry, struct stat *info) const;
    // The file type bits (S_IFREG, S_IFDIR, ...) of the entry, links followed: from
    // readdir where it tells, otherwise from a stat; 0 when unknown.
    mode_t typeOf(const DirectoryEntry &entry) const;

private:
    int m_fd = -1;
    int m_listed = 0;
    std::vector<DirectoryEntry> m_entries;
};

// The names in `folder` that start with `prefix` (and end with `suffix`), decoded; for the
// program's own temporary files and folders, whose names are ASCII.
QStringList NamesIn(const QString &folder, const QString &prefix, const QString &suffix = {});

} // namespace lindquell
