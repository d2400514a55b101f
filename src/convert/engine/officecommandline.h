// The office's command line and environment, worked out on its control thread before
// each start. Pure: it reads only what it is given.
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
    bool isolateNetwork = true;
};

// What OfficeProcess::spawn needs to start the office: its arguments, and this
// program's environment (`environment`, as `environ`) less what would change the
// office's behaviour, plus ours.
OfficeProcess::Setup OfficeCommandLine(const OfficeLaunch &launch, const char *const *environment);

} // namespace lindquell
