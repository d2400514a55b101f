#include "convert/outputtemporaries.h"

#include "core/directory.h"
#include "core/filename.h"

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

std::atomic<quint64> serial{0};

// Host names are letters, digits, '-' and '.'; anything else would break the name.
QString Host()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return u"localhost"_s;
    return QString::fromLatin1(name).replace(QRegularExpression(u"[^A-Za-z0-9.-]"_s), u"_"_s);
}

// ".lindquell-HOST-PID-N.tmp" of this host, written by a process that is gone.
bool LeftByDeadProcess(const QString &name, const QString &host)
{
    const QString tag = name.mid(Prefix.size(), name.size() - Prefix.size() - Suffix.size()).section(u'-', 0, -2);
    const qsizetype dash = tag.lastIndexOf(u'-');
    if (dash <= 0 || tag.left(dash) != host)
        return false;
    bool ok = false;
    const qint64 pid = tag.mid(dash + 1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString TemporaryOutputName(const QString &folder)
{
    static const QString host = Host();
    return folder + u'/' + Prefix + host + u'-' + QString::number(::getpid()) + u'-' + QString::number(++serial)
        + Suffix;
}

bool IsTemporaryOutputName(const QString &fileName)
{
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
        done.insert(folder);
    }
    static const QString host = Host();
    const QByteArray path = EncodeFileName(folder);
    const DirectoryListing listing(path);
    for (const DirectoryEntry &entry : listing.entries()) {
        const QString name = DecodeFileName(entry.name);
        if (IsTemporaryOutputName(name) && LeftByDeadProcess(name, host))
            ::unlink((path + '/' + entry.name).constData());
    }
}

} // namespace lindquell
