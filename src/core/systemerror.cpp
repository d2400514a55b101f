#include "core/systemerror.h"

#include <cstring>

namespace lindquell {

QString SystemErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or in static storage.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace lindquell
