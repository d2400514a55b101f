#include "convert/engine/officeprofile.h"

#include "core/directory.h"
#include "core/logging.h"
#include "core/ownertag.h"
#include "core/systemerror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// A value of the installed office's own registry, such as the version it announces: a
// profile that records it as the last version used is not treated as a first start. The
// values sit in the "Setup" component's node, "<prop oor:name=NAME><value>V</value>".
QString InstalledValue(const QByteArray &xcd, const QByteArray &name)
{
    const QByteArray prop = "<prop oor:name=\"" + name + "\">";
    for (qsizetype at = xcd.indexOf(prop); at >= 0; at = xcd.indexOf(prop, at + 1)) {
        const qsizetype open = xcd.indexOf("<value>", at + prop.size());
        const qsizetype close = xcd.indexOf("</value>", open);
        const qsizetype next = xcd.indexOf("</prop>", at);
        if (open < 0 || close < 0 || next < open)
            continue;
        return QString::fromUtf8(xcd.mid(open + 7, close - open - 7)).trimmed();
    }
    return {};
}

// The office's build id (program/versionrc, "buildid=40(Build:2)"): a profile whose
// extensions folder records it is not cleaned, which would cost a restart.
QByteArray InstalledBuild(const QString &programDirectory)
{
    QFile versionrc(programDirectory + u"/versionrc"_s);
    if (!versionrc.open(QIODevice::ReadOnly))
        return {};
    while (!versionrc.atEnd()) {
        const QByteArray line = versionrc.readLine().trimmed();
        if (line.startsWith("buildid="))
            return line.mid(8);
    }
    return {};
}

// Offices' profiles are private and thrown away with their office: copied plainly, for
// QFile::copy syncs every file, milliseconds each on a real disk. The kept template is
// synced, as it must survive a crash whole.
enum class Copy { Plain, Durable };

bool CopyFile(const QString &from, const QString &to, Copy copy)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 || out.write(buffer, got) != got)
            return false;
    }
    return out.flush() && (copy == Copy::Plain || ::fsync(out.handle()) == 0);
}

// Copies the tree below `from` to `to`, but for what must not be shared: the registry
// (every profile gets ours), the office's backups of it, and lock files.
bool CopyProfileTree(const QString &from, const QString &to, Copy copy)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(from.size() + 1);
        if (relative == u"registrymodifications.xcu"_s || relative == u"pack"_s || relative.startsWith(u"pack/"_s)
            || it.fileName() == u".lock"_s || it.fileInfo().isSymLink())
            continue;
        const QString target = to + u'/' + relative;
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !CopyFile(path, target, copy))
            return false;
    }
    return true;
}

// The list a kept copy holds of its files, beside its user/ folder: "SHA-256 size path"
// a line, sorted. Written last, so a copy without it was never finished.
const QString Contents = u"/contents"_s;

QByteArray ContentsOf(const QString &user)
{
    QStringList lines;
    QDirIterator it(user, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const QByteArray digest = !it.fileInfo().isSymLink() && file.open(QIODevice::ReadOnly) && hash.addData(&file)
            ? hash.result().toHex()
            : "unreadable";
        lines << QString::fromLatin1(digest) + u' ' + QString::number(it.fileInfo().size()) + u' '
                + path.mid(user.size() + 1);
    }
    lines.sort();
    return lines.join(u'\n').toUtf8();
}

bool SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// A copy that holds what its list says, and nothing else.
bool Whole(const QString &copy)
{
    QFile contents(copy + Contents);
    return contents.open(QIODevice::ReadOnly) && contents.readAll() == ContentsOf(copy + u"/user"_s);
}

// Writes `profile`'s user folder to `staging` whole: every file, its list, and every
// folder reach the disk before it is renamed into place.
bool WriteCopy(const QString &profile, const QString &staging)
{
    if (!CopyProfileTree(profile + u"/user"_s, staging + u"/user"_s, Copy::Durable))
        return false;
    QFile contents(staging + Contents);
    const QByteArray list = ContentsOf(staging + u"/user"_s);
    if (!contents.open(QIODevice::WriteOnly | QIODevice::NewOnly) || contents.write(list) != list.size()
        || !contents.flush() || ::fsync(contents.handle()) != 0)
        return false;
    QDirIterator it(staging, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!SyncFolder(it.next()))
            return false;
    }
    return SyncFolder(staging);
}

// Out of the way first, for its files may be in use by another run's copying.
void MoveAside(const QString &copy)
{
    const QString aside = copy + u".old.part-"_s + OwnerTag();
    QDir(aside).removeRecursively();
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(aside).constData()) == 0)
        QDir(aside).removeRecursively();
}

// Renames `staging` into `place`, over a copy there that is not whole; true when a whole
// copy is in place, ours or one another run put there first.
bool Install(const QString &staging, const QString &place)
{
    const auto rename
        = [&] { return ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(place).constData()) == 0; };
    bool whole = rename() || Whole(place);
    if (!whole) {
        qCInfo(lcOffice, "the kept profile template %s is not whole: it is replaced", qUtf8Printable(place));
        MoveAside(place);
        whole = rename() || Whole(place);
    }
    SyncFolder(QFileInfo(place).path());
    return whole;
}

QByteArray Item(const char *path, const char *name, const char *value)
{
    return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" + value
        + "</value></prop></item>\n";
}

} // namespace

OfficeProfileTemplate::OfficeProfileTemplate(const QString &programDirectory, const QString &cacheFolder)
    : m_programDirectory(programDirectory)
    , m_cacheFolder(cacheFolder)
{}

// Read when the first office starts, not when the engine is made: a window must not wait.
void OfficeProfileTemplate::prepare() const
{
    std::call_once(m_prepared, [this] { const_cast<OfficeProfileTemplate *>(this)->read(); });
}

void OfficeProfileTemplate::read()
{
    removeAbandoned();
    const QString &programDirectory = m_programDirectory;
    const QString &cacheFolder = m_cacheFolder;
    QFile main(programDirectory + u"/../share/registry/main.xcd"_s);
    const QByteArray xcd = main.open(QIODevice::ReadOnly) ? main.readAll() : QByteArray();
    m_version = InstalledValue(xcd, "ooSetupVersion");
    const QString build = InstalledValue(xcd, "ooSetupVersionAboutBox");
    m_build = InstalledBuild(programDirectory);
    if (!cacheFolder.isEmpty() && !build.isEmpty()) {
        const QByteArray where
            = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(programDirectory)), QCryptographicHash::Md5)
                  .toHex()
                  .left(8);
        m_cache = cacheFolder + u"/office-profile-"_s + build + u'-' + QString::fromLatin1(where);
        if (Whole(m_cache))
            m_learned = m_cache;
        else if (QFileInfo::exists(m_cache))
            qCInfo(lcOffice, "the kept profile template %s is not whole: it is not used", qUtf8Printable(m_cache));
        // Copies a killed run was making.
        for (const QString &part : NamesIn(cacheFolder, u"office-profile-"_s)) {
            if (part.contains(u".part-"_s) && OwnerGone(part.section(u".part-"_s, -1)))
                QDir(cacheFolder + u'/' + part).removeRecursively();
        }
    }
    QByteArray items;
    if (!m_version.isEmpty())
        items += Item("/org.openoffice.Setup/Product", "ooSetupLastVersion", m_version.toUtf8().constData());
    items += Item("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true");
    items += Item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    items += Item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
    // Documents never run code.
    items += Item("/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3");
    items += Item("/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true");
    // Nothing a document names is fetched or read: links of untrusted documents (all of
    // ours) are blocked, and links are never updated.
    items += Item("/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true");
    items += Item("/org.openoffice.Office.Writer/Content/Update", "Link", "0");
    items += Item("/org.openoffice.Office.Writer/Content/Update", "Field", "false");
    items += Item("/org.openoffice.Office.Calc/Content/Update", "Link", "0");
    // The user's folders get nothing of the office's own: no lock files, no backups.
    items += Item("/org.openoffice.Office.Common/Misc", "UseDocumentSystemFileLocking", "false");
    items += Item("/org.openoffice.Office.Common/Misc", "UseDocumentOOoLockFile", "false");
    items += Item("/org.openoffice.Office.Common/Save/Document", "CreateBackup", "false");
    items += Item("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false");
    items += Item("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false");
    items += Item("/org.openoffice.Office.Common/Misc", "UseSystemFileDialog", "false");
    m_registry = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
)") + items
        + "</oor:items>\n";
}

QByteArray OfficeProfileTemplate::registry() const
{
    prepare();
    return m_registry;
}

QString OfficeProfileTemplate::version() const
{
    prepare();
    return m_version;
}

QString OfficeProfileTemplate::learned() const
{
    prepare();
    std::lock_guard lock(m_mutex);
    return m_learned;
}

bool OfficeProfileTemplate::learnFrom(const QString &profile)
{
    prepare();
    {
        std::lock_guard lock(m_mutex);
        if (!m_learned.isEmpty() || m_learning)
            return false;
        m_learning = true;
    }
    QString kept;
    if (!m_cache.isEmpty()) {
        // Made beside its place and renamed into it, so that a run reading it sees it
        // whole; another run may have been first.
        const QString staging = m_cache + u".part-"_s + OwnerTag();
        QDir(staging).removeRecursively();
        if (WriteCopy(profile, staging) && Install(staging, m_cache))
            kept = m_cache;
        QDir(staging).removeRecursively();
    }
    std::lock_guard lock(m_mutex);
    m_learned = kept;
    // Without a place to keep it, there is nothing to learn from this run either.
    m_learning = kept.isEmpty();
    return !kept.isEmpty();
}

void OfficeProfileTemplate::discard(const QString &learned)
{
    prepare();
    {
        // Another office may have replaced it already: the new copy stays.
        std::lock_guard lock(m_mutex);
        if (learned.isEmpty() || m_learned != learned)
            return;
        m_learned.clear();
        m_learning = false;
    }
    MoveAside(learned);
}

void OfficeProfileTemplate::forget(const QString &learned) const
{
    std::lock_guard lock(m_mutex);
    if (m_learned != learned)
        return;
    m_learned.clear();
    m_learning = false;
}

QString OfficeProfileTemplate::makeProfile(QString *error, bool *fromTemplate) const
{
    return make(error, fromTemplate, false);
}

QString OfficeProfileTemplate::makeFreshProfile(QString *error) const
{
    return make(error, nullptr, true);
}

QString OfficeProfileTemplate::make(QString *error, bool *fromTemplate, bool fresh) const
{
    prepare();
    QByteArray path
        = QFile::encodeName(QDir::tempPath() + u'/' + QLatin1StringView(OfficeProfileMarker) + OwnerTag() + u'-')
        + "XXXXXX";
    if (!::mkdtemp(path.data())) {
        *error = u"no private folder could be made in %1: %2"_s.arg(QDir::tempPath(), ErrorText(errno));
        return {};
    }
    const QString profile = QFile::decodeName(path);
    const QDir dir(profile);
    const QString learned = fresh ? QString() : this->learned();
    bool copied = false;
    if (!learned.isEmpty()) {
        // The copy itself is checked against the list: the kept one may have been
        // damaged since this engine looked at it.
        QFile contents(learned + Contents);
        copied = contents.open(QIODevice::ReadOnly)
            && CopyProfileTree(learned + u"/user"_s, profile + u"/user"_s, Copy::Plain)
            && contents.readAll() == ContentsOf(profile + u"/user"_s);
        // Start from nothing rather than from part of a copy.
        if (!copied) {
            qCInfo(lcOffice, "the kept profile template %s is not whole: it is not used", qUtf8Printable(learned));
            QDir(profile + u"/user"_s).removeRecursively();
            forget(learned);
        }
    }
    QFile registry(dir.filePath(u"user/registrymodifications.xcu"_s));
    QFile build(dir.filePath(u"user/extensions/buildid"_s));
    const bool seedBuild = !copied && !m_build.isEmpty();
    if (!dir.mkpath(u"user/extensions"_s) || !dir.mkpath(u"tmp"_s) || !dir.mkpath(u"work"_s)
        || !registry.open(QIODevice::WriteOnly) || registry.write(m_registry) != m_registry.size() || !registry.flush()
        || (seedBuild
            && (!build.open(QIODevice::WriteOnly) || build.write(m_build) != m_build.size() || !build.flush()))) {
        *error = u"its profile could not be written in %1"_s.arg(profile);
        QDir(profile).removeRecursively();
        return {};
    }
    if (fromTemplate)
        *fromTemplate = copied;
    return profile;
}

QByteArray SingleInstancePipe(const QString &profile)
{
    const QString url = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(url.utf16()), url.size() * 2), QCryptographicHash::Md5);
    QByteArray name = "/tmp/OSL_PIPE_" + QByteArray::number(::getuid()) + "_SingleOfficeIPC_";
    for (const char byte : digest)
        name += QByteArray::number(uchar(byte), 16);
    return name;
}

void OfficeProfileTemplate::removeAbandoned()
{
    const QDir temp(QDir::tempPath());
    const QString marker = QLatin1StringView(OfficeProfileMarker);
    for (const QString &name : NamesIn(temp.path(), marker)) {
        // lindquell-office-HOST-PID-XXXXXX
        const QString tag = name.mid(marker.size()).section(u'-', 0, -2);
        if (OwnerGone(tag)) {
            ::unlink(SingleInstancePipe(temp.filePath(name)).constData());
            QDir(temp.filePath(name)).removeRecursively();
        }
    }
    // The pipes of their offices are named after the program's pid (lindquell-PID-N);
    // they live in /tmp whatever TMPDIR says, and /tmp is this host's own.
    const QString prefix = u"OSL_PIPE_%1_lindquell-"_s.arg(::getuid());
    for (const QString &name : NamesIn(u"/tmp"_s, prefix)) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong(&ok);
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(u"/tmp/"_s + name);
    }
}

} // namespace lindquell
