// The control thread's process, profile and pipe (see officeinstance.h).
#include "convert/engine/officeinstance.h"

#include "convert/engine/officecommandline.h"
#include "convert/engine/officelog.h"
#include "convert/engine/officeprofile.h"
#include "core/logging.h"
#include "core/systemerror.h"

#include <QDir>

#include <atomic>
#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

// The process's environment as it stands at each spawn is handed to the office's command line.
extern char **environ;

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// Shared by every instance in the process, so that together with the pid each pipe name differs,
// for example lindquell-4711-1 and then lindquell-4711-2.
std::atomic<int> officeSerial{0};

// StartFailed and any value outside the enum fall through to the words after the switch.
const char *EndText(OfficeEnd why)
{
    switch (why) {
    case OfficeEnd::NoLongerNeeded:
        return "no longer needed";
    case OfficeEnd::TimeLimit:
        return "killed after a time limit";
    case OfficeEnd::FoundDead:
        return "found dead";
    case OfficeEnd::Interrupted:
        return "interrupted";
    case OfficeEnd::MemoryLimit:
        return "killed at its memory limit";
    case OfficeEnd::StartFailed:
        break;
    }
    return "its start failed";
}

} // namespace

QString WaitStatusText(int status)
{
    // For a signal the low seven bits hold its number: status 139 (11 with the core dump bit 0x80)
    // reads "signal 11".
    return WIFEXITED(status) ? u"exit code %1"_s.arg(WEXITSTATUS(status)) : u"signal %1"_s.arg(status & 0x7f);
}

OfficeInstance::OfficeInstance(const UnoOfficeSetup &setup)
    : m_programDirectory(setup.programDirectory)
    , m_template(setup.profile)
    , m_preload(setup.preload)
    , m_shim(setup.shim)
    , m_isolateNetwork(setup.isolateNetwork)
    , m_logFolder(setup.logFolder)
{}

OfficeInstance::~OfficeInstance()
{
    remove();
}

// removeProfile() first ends an earlier process and deletes its profile. m_fromTemplate is reset
// because a fresh profile leaves it untouched.
bool OfficeInstance::create(QString *failure, bool fresh)
{
    removeProfile();
    QString error;
    m_fromTemplate = false;
    m_profile = fresh ? m_template->makeFreshProfile(&error) : m_template->makeProfile(&error, &m_fromTemplate);
    // An empty profile path is how either maker reports failure.
    if (m_profile.isEmpty()) {
        *failure = u"the office could not be started: "_s + error;
        return false;
    }
    m_pipe = "lindquell-" + std::to_string(::getpid()) + '-' + std::to_string(++officeSerial);
    return spawn(failure);
}

bool OfficeInstance::spawn(QString *failure)
{
    const OfficeLaunch launch{m_programDirectory, m_profile, m_pipe, m_preload, m_isolateNetwork, m_shim, ::getuid()};
    auto spawned = OfficeProcess::spawn(OfficeCommandLine(launch, environ));
    if (!spawned) {
        *failure = u"the office could not be started: %1/soffice.bin: %2"_s.arg(m_programDirectory, ErrorText(errno));
        return false;
    }
    // m_ending and m_keptLog are cleared so that end() and keepLog() act again for this process.
    m_pid = spawned->pid();
    m_spawned = std::chrono::steady_clock::now();
    m_ending.clear();
    m_keptLog.clear();
    qCInfo(lcOffice, "pid %d starting, %s", m_pid,
           m_fromTemplate ? "from the kept profile template" : "with a fresh profile");
    qCInfo(lcOffice, "pid %d runs isolated by %s%s", m_pid, qUtf8Printable(IsolationKey(isolation(*spawned))),
           m_isolateNetwork || isolation(*spawned) == Isolation::Sandbox ? "" : " (namespaces are off)");
    // Only the swap of m_process needs the lock, since residentKb() reads it from other threads.
    std::lock_guard lock(m_mutex);
    m_process = std::move(spawned);
    return true;
}

int OfficeInstance::pidfd() const
{
    // Once reaped there is nothing to watch, so -1.
    return m_process && !m_process->reaped() ? m_process->pidfd() : -1;
}

bool OfficeInstance::ended() const
{
    return m_process && m_process->ended();
}

int OfficeInstance::reap()
{
    std::lock_guard lock(m_mutex);
    // Assumes a process exists; m_process is not checked.
    return m_process->reap();
}

int OfficeInstance::exitCode() const
{
    return m_process ? m_process->exitCode() : -1;
}

void OfficeInstance::end(OfficeEnd why, int documents)
{
    // One ending per process: m_ending is set below and cleared only by spawn() or
    // removeProfile().
    if (!m_process || !m_ending.isEmpty())
        return;
    // Read before kill(): an ending is logged only when the process had not been reaped yet.
    const bool killed = !m_process->reaped();
    m_process->kill();
    const int status = reap();
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_spawned).count();
    // 0 documents add nothing and 3 give "3 documents in ", as in "killed after a time limit:
    // signal 9, after 3 documents in 12.4 s".
    const QString work = documents == 0 ? QString()
        : documents == 1                ? u"1 document in "_s
                                        : u"%1 documents in "_s.arg(documents);
    m_ending = u"%1: %2, after %3%4 s"_s.arg(QLatin1StringView(EndText(why)), WaitStatusText(status), work,
                                             QString::number(lived, 'f', 1));
    if (killed)
        qCInfo(lcOffice, "pid %d ended (%s)", m_pid, qUtf8Printable(m_ending));
}

QString OfficeInstance::keepLog()
{
    // Returns the earlier result unless there is a profile, an ending and no kept log yet. It must
    // run before remove(), which deletes office.log with the profile.
    if (m_profile.isEmpty() || m_ending.isEmpty() || !m_keptLog.isEmpty())
        return m_keptLog;
    const QByteArray header
        = u"lindquell: office pid %1 (%2/soffice.bin), started %3, ended (%4)\n"
          "lindquell: what the office wrote to its standard error follows\n"_s
              .arg(QString::number(m_pid), m_programDirectory,
                   m_fromTemplate ? u"from the kept profile template"_s : u"with a fresh profile"_s, m_ending)
              .toUtf8();
    m_keptLog = KeepOfficeLog(m_logFolder, header, m_profile + u"/office.log"_s, m_pid);
    if (!m_keptLog.isEmpty())
        qCInfo(lcOffice, "pid %d: its log is kept in %s", m_pid, qUtf8Printable(m_keptLog));
    return m_keptLog;
}

void OfficeInstance::remove()
{
    // The destructor calls remove() too, so a second call does nothing.
    if (m_removed)
        return;
    m_removed = true;
    removeProfile();
}

void OfficeInstance::removeProfile()
{
    {
        std::lock_guard lock(m_mutex);
        // The process is dropped under the lock first, so residentKb() sees none while the files
        // go.
        m_process.reset();
    }
    m_ending.clear();
    m_keptLog.clear();
    if (!m_pipe.empty())
        ::unlink(("/tmp/OSL_PIPE_" + std::to_string(::getuid()) + '_' + m_pipe).c_str());
    if (!m_profile.isEmpty()) {
        ::unlink(SingleInstancePipe(m_profile).constData());
        QDir(m_profile).removeRecursively();
    }
    // Cleared so that a later call unlinks and deletes nothing twice.
    m_pipe.clear();
    m_profile.clear();
}

Isolation OfficeInstance::isolation(const OfficeProcess &process) const
{
    // The shim is what the process has without namespaces, when it could be preloaded.
    const Isolation got = process.isolation();
    // ShimOnly without a shim configured means no isolation at all.
    return got == Isolation::ShimOnly && m_shim.isEmpty() ? Isolation::None : got;
}

Isolation OfficeInstance::isolation() const
{
    return m_process ? isolation(*m_process) : Isolation::Unknown;
}

long OfficeInstance::residentKb() const
{
    std::lock_guard lock(m_mutex);
    return m_process ? m_process->residentKb() : 0;
}

} // namespace lindquell
