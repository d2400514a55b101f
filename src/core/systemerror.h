#pragma once

#include <QString>

#include <chrono>

namespace lindquell {

// What an error number means, for messages: "permission denied", "no space left on
// device", ... (the system's text, starting in lower case). Safe from any thread.
QString ErrorText(int error);

// What a file that is not a regular one is, for messages: "a FIFO", "a socket", "a device".
QString SpecialFileKind(unsigned int mode);

// A time for messages: "120 s", "0.5 s", "2.25 s" (at most two decimals).
QString Seconds(double seconds);
template<typename Rep, typename Period> QString Seconds(std::chrono::duration<Rep, Period> duration)
{
    return Seconds(std::chrono::duration<double>(duration).count());
}

} // namespace lindquell
