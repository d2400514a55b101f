/*
 * Turns system error numbers, file mode bits and durations into short lower-case message phrases,
 * with fixed wording for the common permission and disk errors.
 */
#include "core/systemerror.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lindquell {

QString ErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"permission denied"_s;
    case ENOSPC:
        return u"no space left on device"_s;
    case EDQUOT:
        return u"disk quota exceeded"_s;
    case EROFS:
        return u"the disk is read-only"_s;
    default:
        break;
    }
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or in static storage.
    QString text = QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
    // Lower-cases only the first letter, so "No such file or directory" becomes "no such file or
    // directory".
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString SpecialFileKind(unsigned int mode)
{
    if (S_ISFIFO(mode))
        return u"a FIFO"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"a device"_s;
    return u"not a regular file"_s;
}

QString Seconds(double seconds)
{
    // Formats two decimals, then strips trailing zeros and a bare dot: 2.50 gives "2.5 s" and
    // 120.00 gives "120 s".
    return QString::number(seconds, 'f', 2).remove(QRegularExpression(u"\\.?0+$"_s)) + u" s"_s;
}

} // namespace lindquell
