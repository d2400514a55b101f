#pragma once

#include <QString>

namespace lindquell {

// The system's text for an error number, as strerror gives it, but safe to call from
// several threads at once.
QString SystemErrorText(int error);

} // namespace lindquell
