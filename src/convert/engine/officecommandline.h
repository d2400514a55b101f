// The office's command line, environment and view of the system, worked out on its
// control thread before each start. Pure: it reads only what it is given.
#pragma once

#include "convert/engine/officeprocess.h"

#include <QString>

#include <string>

namespace lindquell {

struct OfficeLaunch
{
    QString programDirectory; // holds soffice.bin
    QString profile; // the office's private profile folder
    std::string pipe; // the pipe it accepts our bridge on
    QString preload; // ours, preloaded before the user's; none when empty
    bool namespaces = true; // see OfficeProcess::Setup
    QString shim; // preloaded into the office and its children; none when empty
    unsigned uid = 0; // the office's user, whose pipes it makes
};

// What OfficeProcess::spawn needs to start the office: its arguments, and this
// program's environment (`environment`, as `environ`) less what would change the
// office's behaviour or lead it to the user's files, plus ours; and its sandbox.
OfficeProcess::Setup OfficeCommandLine(const OfficeLaunch &launch, const char *const *environment);

} // namespace lindquell
