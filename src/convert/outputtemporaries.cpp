/*
 * Names temporary outputs after this process's owner tag and a per-process serial, and recognises
 * such names. It deletes the ones whose owner is gone from a folder, at most once per folder in
 * each process.
 */
#include "convert/outputtemporaries.h"

#include "core/directory.h"
#include "core/filename.h"
#include "core/ownertag.h"

#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

const QString Prefix = u".lindquell-"_s;
const QString Suffix = u".tmp"_s;

// Atomic, so that threads writing outputs at the same time never get the same N; the first name
// uses 1.
std::atomic<quint64> serial{0};

// ".lindquell-HOST-PID-N.tmp" of this host, written by a process that is gone.
bool LeftByDeadProcess(const QString &name)
{
    // Strips the prefix and suffix and drops the last "-" field, the serial, leaving what OwnerTag
    // wrote for OwnerGone to judge.
    return OwnerGone(name.mid(Prefix.size(), name.size() - Prefix.size() - Suffix.size()).section(u'-', 0, -2));
}

} // namespace

QString TemporaryOutputName(const QString &folder)
{
    return folder + u'/' + Prefix + OwnerTag() + u'-' + QString::number(++serial) + Suffix;
}

bool IsTemporaryOutputName(const QString &fileName)
{
    // The length check rejects a name that is only the prefix followed by the suffix.
    return fileName.startsWith(Prefix) && fileName.endsWith(Suffix) && fileName.size() > Prefix.size() + Suffix.size();
}

void RemoveStaleTemporaries(const QString &folder)
{
    static std::mutex mutex;
    static QSet<QString> done;
    {
        std::lock_guard lock(mutex);
        if (done.contains(folder))
            return;
        // The folder is marked before it is listed, so a concurrent call for the same folder
        // returns without waiting for the removal.
        done.insert(folder);
    }
    const QByteArray path = EncodeFileName(folder);
    const DirectoryListing listing(path);
    for (const DirectoryEntry &entry : listing.entries()) {
        const QString name = DecodeFileName(entry.name);
        // A failed unlink is ignored, and the file stays.
        if (IsTemporaryOutputName(name) && LeftByDeadProcess(name))
            ::unlink((path + '/' + entry.name).constData());
    }
}

} // namespace lindquell
