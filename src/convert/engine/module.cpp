// The engine module's one entry point. Everything that uses the office's runtime
// libraries lives in this module, so that the programs start without them.
#include "convert/engine/enginemodule.h"
#include "convert/engine/libreofficeengine.h"
#include "convert/engine/officelog.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/unooffice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

#include <dlfcn.h>

using namespace lindquell;

extern "C" __attribute__((visibility("default"))) DocumentEngine *
lindquell_create_engine(int abi, const EngineModuleArguments *arguments)
{
    if (abi != EngineModuleAbi || !arguments)
        return nullptr;
    // The bridge writes to its office with plain send(): when an office dies
    // between two calls, that write must fail with EPIPE, not end the program.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    UnoOfficeSetup setup;
    setup.programDirectory = arguments->programDirectory;
    // What an office makes at its first start is kept for later offices and runs.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        cache += QStringLiteral("/lindquell");
        if (!QDir().mkpath(cache))
            cache.clear();
    }
    setup.profile = std::make_shared<OfficeProfileTemplate>(arguments->programDirectory, cache);
    // A start never takes longer than a call may.
    setup.startTimeout = std::min(arguments->options.startTimeout, arguments->options.callTimeout);
    setup.callTimeout = arguments->options.callTimeout;
    setup.isolateNetwork = arguments->options.isolateNetwork;
    setup.memoryLimitKb = OfficeMemoryLimitKb(arguments->options.memoryLimitMiB, arguments->options.offices);
    setup.logFolder = OfficeLogFolder(cache);
    setup.workHook = arguments->options.workHook;
    // The offices' preload lies beside this module. LD_PRELOAD splits at spaces and
    // colons, so a folder holding either goes without it.
    Dl_info self = {};
    if (::dladdr(reinterpret_cast<void *>(&lindquell_create_engine), &self) && self.dli_fname) {
        const QString preload = QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath()
            + QStringLiteral("/" LINDQUELL_OFFICE_PRELOAD);
        if (QFileInfo(preload).isFile() && !preload.contains(u' ') && !preload.contains(u':'))
            setup.preload = preload;
    }
    return new LibreOfficeEngine(arguments->options,
                                 [setup](OfficeStarted started) { return StartUnoOffice(setup, std::move(started)); });
}
