// The start of an office, on its control thread: the process in its private profile, the
// handshake on the bridge's remote caller, the restarts the office asks for, and the
// start's deadline. It uses the control thread's instance, bridge and wake, and owns
// nothing.
#pragma once

#include "convert/engine/unooffice.h"

#include <QString>

#include <functional>

namespace lindquell {

class OfficeBridge;
class OfficeInstance;
class Wake;

// True once the office answers over the bridge; otherwise false with the failure in
// *failure, also when `cancelled` tells so. A `fresh` office starts without the kept
// profile template.
bool StartOffice(const UnoOfficeSetup &setup, OfficeInstance &instance, OfficeBridge &bridge, const Wake &wake,
                 const std::function<bool()> &cancelled, QString *failure, bool fresh = false);

} // namespace lindquell
