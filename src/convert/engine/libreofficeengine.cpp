/*
 * Runs the LibreOffice document engine over one shared EngineState. Sessions, warm-up, new runs,
 * interrupts and start-failure reports all go to that state's office pool. Statistics merge the
 * state's own counters, read under its mutex, with the pool's. The isolation probe starts on its
 * own thread at construction, and its answer is taken once, when first asked for. Free helpers
 * read an installation's About-box version from its registry file and find the user's own office
 * processes in /proc.
 */
#include "convert/engine/libreofficeengine.h"

#include "convert/engine/officeprofile.h"
#include "convert/engine/officesession.h"
#include "core/directory.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

LibreOfficeEngine::LibreOfficeEngine(const EngineOptions &options, OfficeFactory factory,
                                     std::function<Isolation()> probe, QString officeVersion)
    : m_officeVersion(std::move(officeVersion))
    , m_state(std::make_shared<EngineState>(options, std::move(factory)))
{
    // With no probe the future stays invalid, so isolation() keeps reporting Unknown.
    if (probe)
        m_probe = std::async(std::launch::async, std::move(probe));
}

LibreOfficeEngine::~LibreOfficeEngine()
{
    m_state->pool.shutdown();
}

std::unique_ptr<EngineSession> LibreOfficeEngine::begin()
{
    return BeginSession(m_state);
}

bool LibreOfficeEngine::warmUp()
{
    // An interrupted engine starts no office.
    return !m_state->interrupted && m_state->pool.startIfEmpty();
}

void LibreOfficeEngine::newRun()
{
    m_state->pool.newRun();
}

void LibreOfficeEngine::setStartFailureHandler(std::function<void(const QString &)> handler)
{
    m_state->pool.setStartFailureHandler(std::move(handler));
}

void LibreOfficeEngine::interrupt()
{
    m_state->interrupted = true;
    m_state->pool.interrupt();
}

EngineStatistics LibreOfficeEngine::statistics() const
{
    EngineStatistics s;
    {
        std::lock_guard lock(m_state->mutex);
        s = m_state->statistics;
    }
    const OfficePool::Statistics pool = m_state->pool.statistics();
    s.officesStarted = pool.started;
    s.officesLost = pool.lost;
    s.officesRecycled = pool.recycled;
    s.waitSeconds = pool.waitSeconds;
    return s;
}

bool LibreOfficeEngine::userOfficeRunning() const
{
    return UserOfficeRunning();
}

Isolation LibreOfficeEngine::isolation() const
{
    // A future's get() may run only once: call_once has the first caller wait for the probe, and
    // later callers read the stored answer.
    std::call_once(m_probed, [this] {
        if (m_probe.valid())
            m_isolation = m_probe.get();
    });
    return m_isolation;
}

QString OfficeVersionOf(const QString &programDirectory)
{
    QFile registry(programDirectory + u"/../share/registry/main.xcd"_s);
    if (!registry.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = registry.readAll();
    // The product's own value, not the schema's empty default.
    const QByteArray key = "<prop oor:name=\"ooSetupVersionAboutBox\">";
    const qsizetype at = text.indexOf(key);
    const qsizetype value = at < 0 ? -1 : text.indexOf("<value>", at + key.size());
    const qsizetype end = value < 0 ? -1 : text.indexOf("</value>", value);
    // Only a <value> that follows the key with nothing but whitespace between belongs to this
    // property. Otherwise the property has no value here, and the search ran into a later one.
    if (end < 0 || text.mid(at + key.size(), value - at - key.size()).trimmed().size() > 0)
        return {};
    // 7 is the length of "<value>".
    return QString::fromUtf8(text.mid(value + 7, end - value - 7)).trimmed();
}

bool UserOfficeRunning()
{
    const uid_t me = ::getuid();
    const DirectoryListing proc(QByteArray("/proc"));
    for (const DirectoryEntry &entry : proc.entries()) {
        bool numeric = false;
        // Only numeric entries of /proc are processes.
        entry.name.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray dir = "/proc/" + entry.name;
        struct stat info;
        // Processes of other users, or ones that ended during the scan, are skipped.
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        QFile cmdline(QString::fromLatin1(dir + "/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = cmdline.readAll();
        // The arguments in cmdline are separated by NUL, and the first one is the program path.
        // Only its last component is compared, so an office installed anywhere matches.
        const QByteArray program = all.left(all.indexOf('\0'));
        // A command line holding OfficeProfileMarker is left out, as the offices started here run
        // with such a marked profile folder.
        if (program.mid(program.lastIndexOf('/') + 1) != "soffice.bin" || all.contains(OfficeProfileMarker))
            continue;
        return true;
    }
    return false;
}

} // namespace lindquell
