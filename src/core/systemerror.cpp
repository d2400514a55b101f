#include "core/systemerror.h"

#include <cstring>
#include <sys/stat.h>

namespace lindquell {

QString SystemErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or in static storage.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

QString SpecialFileKind(unsigned int mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

} // namespace lindquell
