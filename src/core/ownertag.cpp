/*
 * Makes and checks host-pid owner tags: OwnerTag joins the cleaned host name and this process id,
 * and OwnerGone splits a tag at its last dash and probes that pid.
 */
#include "core/ownertag.h"

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

QString HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return u"localhost"_s;
    // Host names are letters, digits, '-' and '.'; anything else would break our names.
    return QString::fromLatin1(name).replace(QRegularExpression(u"[^A-Za-z0-9.-]"_s), u"_"_s);
}

QString OwnerTag()
{
    return HostName() + u'-' + QString::number(::getpid());
}

bool OwnerGone(const QString &tag)
{
    const qsizetype dash = tag.lastIndexOf(u'-');
    if (dash <= 0 || tag.left(dash) != HostName())
        return false;
    bool ok = false;
    const qint64 pid = tag.mid(dash + 1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    // Signal 0 only probes. EPERM means the process lives under another user, so only ESRCH counts
    // as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace lindquell
