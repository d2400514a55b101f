// Pure: called on the control thread before each start (see officecommandline.h).
#include "convert/engine/officecommandline.h"

#include <QFile>
#include <QUrl>

#include <cstring>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

std::string Encoded(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

OfficeProcess::Setup OfficeCommandLine(const OfficeLaunch &launch, const char *const *environment)
{
    OfficeProcess::Setup setup;
    setup.argv = {
        Encoded(launch.programDirectory + u"/soffice.bin"_s),
        "-env:UserInstallation=" + QUrl::fromLocalFile(launch.profile).toString(QUrl::FullyEncoded).toStdString(),
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "--accept=pipe,name=" + launch.pipe + ";urp;StarOffice.ComponentContext",
    };
    std::string theirPreload;
    bool theirTunables = false;
    for (const char *const *e = environment; e && *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("SAL_ENABLE_FILE_LOCKING=") || entry.starts_with("SAL_USE_VCLPLUGIN=")
            || entry.starts_with("TMPDIR="))
            continue;
        theirTunables = theirTunables || entry.starts_with("GLIBC_TUNABLES=");
        if (!launch.preload.isEmpty() && entry.starts_with("LD_PRELOAD=")) {
            theirPreload = entry.substr(std::strlen("LD_PRELOAD="));
            continue;
        }
        setup.env.push_back(entry);
    }
    setup.env.push_back("SAL_USE_VCLPLUGIN=svp");
    if (!launch.preload.isEmpty()) {
        // Ours first; whatever the user preloads still comes.
        std::string preload = "LD_PRELOAD=" + Encoded(launch.preload);
        if (!theirPreload.empty())
            preload += ":" + theirPreload;
        setup.env.push_back(preload);
    }
    // Every .docx part gets a fresh 1 MiB buffer: kept on the heap instead of a new
    // mapping each time, it saves half the office's page faults (a tenth of its time).
    if (!theirTunables)
        setup.env.push_back("GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864");
    // The office's temporary files go with its profile, also when it is killed.
    setup.env.push_back("TMPDIR=" + Encoded(launch.profile + u"/tmp"_s));
    setup.errorLog = Encoded(launch.profile + u"/office.log"_s);
    setup.isolateNetwork = launch.isolateNetwork;
    return setup;
}

} // namespace lindquell
