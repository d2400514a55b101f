#include "convert/documentengine.h"

#include <QThread>

#include <algorithm>

namespace lindquell {

int DefaultOffices()
{
    // More offices than cores only take turns; beyond four, memory runs out before
    // time is won on most machines.
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

} // namespace lindquell
