// The engine module's one entry point. Everything that uses the office's runtime
// libraries lives in this module, so that the programs start without them.
#include "convert/engine/enginemodule.h"
#include "convert/engine/libreofficeengine.h"
#include "convert/engine/officecommandline.h"
#include "convert/engine/officelog.h"
#include "convert/engine/officepool.h"
#include "convert/engine/officeprofile.h"
#include "convert/engine/unooffice.h"
#include "core/filename.h"
#include "core/logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

#include <dlfcn.h>
#include <unistd.h>

using namespace lindquell;
using namespace Qt::StringLiterals;

extern char **environ;

extern "C" __attribute__((visibility("default"))) DocumentEngine *
lindquell_create_engine(int abi, const EngineModuleArguments *arguments);

namespace {

// A library beside this module, for LD_PRELOAD, which splits at spaces and colons: a
// folder holding either goes without it.
QString Beside(const QString &name)
{
    Dl_info self = {};
    if (!::dladdr(reinterpret_cast<void *>(&lindquell_create_engine), &self) || !self.dli_fname)
        return {};
    const QString path = QFileInfo(DecodeFileName(self.dli_fname)).absolutePath() + u'/' + name;
    return QFileInfo(path).isFile() && !path.contains(u' ') && !path.contains(u':') ? path : QString();
}

// What an office would get, tried in a folder of its own that looks like a profile.
Isolation ProbeIsolation(const UnoOfficeSetup &setup)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray folder
        = EncodeFileName(QDir::tempPath() + u'/' + QLatin1StringView(OfficeProfileMarker) + OwnerTag() + u'-')
        + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return setup.shim.isEmpty() ? Isolation::None : Isolation::ShimOnly;
    const QString profile = DecodeFileName(folder);
    const OfficeLaunch launch{setup.programDirectory, profile,    "probe",   QString(),
                              setup.isolateNetwork,   setup.shim, ::getuid()};
    Isolation isolation = OfficeProcess::probe(OfficeCommandLine(launch, environ));
    QDir(profile).removeRecursively();
    if (isolation == Isolation::ShimOnly && setup.shim.isEmpty())
        isolation = Isolation::None;
    qCInfo(lcOffice, "the offices can be isolated by %s (tried in %lld ms)", qUtf8Printable(IsolationKey(isolation)),
           timer.elapsed());
    return isolation;
}

} // namespace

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
    // For tests: the offices behave as where the system refuses namespaces.
    setup.isolateNetwork
        = arguments->options.isolateNetwork && qEnvironmentVariable("LINDQUELL_SANDBOX") != u"off-for-tests"_s;
    setup.memoryLimitKb = OfficeMemoryLimitKb(arguments->options.memoryLimitMiB, arguments->options.offices);
    setup.logFolder = OfficeLogFolder();
    setup.workHook = arguments->options.workHook;
    // The speed preload (none where the C library lacks what it needs, or when switched
    // off) and the shim, which is never left out, lie beside this module.
#ifdef LINDQUELL_OFFICE_PRELOAD
    if (qEnvironmentVariable("LINDQUELL_OFFICE_PRELOAD") != u"0"_s)
        setup.preload = Beside(QStringLiteral(LINDQUELL_OFFICE_PRELOAD));
#endif
    setup.shim = Beside(QStringLiteral(LINDQUELL_OFFICE_SHIM));
    return new LibreOfficeEngine(
        arguments->options, [setup](OfficeStarted started) { return StartUnoOffice(setup, std::move(started)); },
        [setup] { return ProbeIsolation(setup); }, OfficeVersionOf(setup.programDirectory));
}
