// Runs on the control thread (see officestart.h).
#include "convert/engine/officestart.h"

#include "convert/engine/officebridge.h"
#include "convert/engine/officeinstance.h"
#include "convert/engine/officerequest.h"
#include "core/logging.h"
#include "core/systemerror.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// A fresh profile makes the office ask for a restart once, as its launcher would do.
constexpr int RestartExitCode = 81;

} // namespace

bool StartOffice(const UnoOfficeSetup &setup, OfficeInstance &instance, OfficeBridge &bridge, const Wake &wake,
                 const std::function<bool()> &cancelled, QString *failure, bool fresh)
{
    if (!instance.create(failure, fresh))
        return false;
    // The handshake runs on the remote caller: connecting until the office listens, then
    // the bridge and the two services we use.
    bridge.connect(instance.pipe(), setup.programDirectory);
    const auto timeout = std::min(setup.startTimeout, setup.callTimeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int restarts = 0;
    for (;;) {
        wake.wait(instance.pidfd(), deadline);
        if (cancelled()) {
            *failure = u"the office start was interrupted"_s;
            return false;
        }
        if (const std::optional<QString> handshake = bridge.handshake()) {
            *failure = *handshake;
            return handshake->isEmpty();
        }
        if (instance.ended()) {
            const int status = instance.reap();
            if (instance.exitCode() == RestartExitCode && restarts++ < 2) {
                qCInfo(lcOffice, "pid %d asked for a restart (exit code %d)", instance.pid(), RestartExitCode);
                if (!instance.spawn(failure))
                    return false;
                continue;
            }
            *failure
                = u"the office could not be started: it stopped during its start (%1)"_s.arg(WaitStatusText(status));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            *failure = u"the office did not start within %1"_s.arg(Seconds(timeout));
            return false;
        }
    }
}

} // namespace lindquell
