#pragma once

#include <QString>

namespace lindquell {

// The system's text for an error number, as strerror gives it, but safe to call from
// several threads at once.
QString SystemErrorText(int error);

// What a file that is not a regular one is, for messages: "a FIFO", "a socket", "a device".
QString SpecialFileKind(unsigned int mode);

} // namespace lindquell
