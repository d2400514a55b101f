// The office the pool leases, made of one class per thread:
//   UnoOffice (unooffice.cpp)        the caller's thread: each call a typed request, waited for
//   OfficeControl (officecontrol)    the control thread: start, deadlines, the process's end
//   OfficeInstance (officeinstance)  the control thread's process, profile and pipe
//   OfficeBridge (officebridge)      the remote caller's thread: handshake, callback, bridge's end
//   MainThreadHold (officemainthread) the office's main thread, held while it does our work
//   unodocument                      the document work that runs there
#pragma once

#include "convert/engine/office.h"
#include "convert/engine/officeprofile.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace lindquell {

struct UnoOfficeSetup
{
    QString programDirectory;
    std::shared_ptr<OfficeProfileTemplate> profile;
    std::chrono::milliseconds startTimeout{60000};
    std::chrono::milliseconds callTimeout{120000};
    bool isolateNetwork = true;
    // A library every office preloads (see officepreload.c); none when empty.
    QString preload;
    // An office whose resident memory passes this is ended; 0 for no limit.
    qint64 memoryLimitKb = 0;
    // Where the logs of offices that crashed, hung or did not start are kept.
    QString logFolder;
    // The library that guards every office and its children where namespaces are refused
    // (see officeshim.c); none when empty.
    QString shim;
    // For tests: runs before each open, store and close, while the office waits for it.
    std::function<void(const char *stage)> workHook;
};

// A LibreOffice office process driven over its UNO bridge. Its own thread owns the
// process (held by a pidfd), its private profile, the bridge and every deadline: it
// starts the office, kills it when a call runs past its time or the program stops, reaps
// it and removes what it left. Documents are opened, stored and closed on the office's
// main thread, as the office's own converter does it: several real documents crash the
// office when the same calls run on its bridge threads.
std::shared_ptr<Office> StartUnoOffice(const UnoOfficeSetup &setup, OfficeStarted started);

} // namespace lindquell
