#include "convert/engine/officelog.h"

#include "convert/engine/officeprofile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

// An office that writes without end must not fill the disk: its last words matter most.
constexpr qint64 LongestOfficeLog = 1024 * 1024;

// From stat rather than QFileInfo, whose local time calls tzset() while other threads may.
qint64 ModifiedNs(const QFileInfo &file)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(file.filePath()).constData(), &status) != 0)
        return 0;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

void RemoveAllButNewest(const QString &folder, int keep)
{
    QFileInfoList logs = QDir(folder).entryInfoList({u"office-*.log"_s}, QDir::Files | QDir::Hidden);
    std::sort(logs.begin(), logs.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const qint64 left = ModifiedNs(a);
        const qint64 right = ModifiedNs(b);
        return left != right ? left > right : a.fileName() > b.fileName();
    });
    for (qsizetype i = keep; i < logs.size(); ++i)
        QFile::remove(logs[i].filePath());
}

} // namespace

QString OfficeLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is to be ignored.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/lindquell"_s;
}

QString KeepOfficeLog(const QString &folder, const QByteArray &header, const QString &officeLog, int pid, int keep)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString stem = u"%1/office-%2-%3-%4"_s.arg(
        folder, QDateTime::currentDateTimeUtc().toString(u"yyyyMMddTHHmmssZ"_s), HostName(), QString::number(pid));
    QFile kept(stem + u".log"_s);
    // They may name the user's documents: for the user alone.
    const auto open
        = [&] { return kept.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner); };
    for (int i = 2; !open(); ++i) {
        if (kept.error() != QFileDevice::OpenError || i > 9)
            return {};
        kept.setFileName(u"%1-%2.log"_s.arg(stem).arg(i));
    }
    kept.write(header);
    QFile office(officeLog);
    if (office.open(QIODevice::ReadOnly)) {
        office.seek(std::max<qint64>(0, office.size() - LongestOfficeLog));
        kept.write(office.readAll());
    }
    if (!kept.flush())
        return {};
    kept.close();
    RemoveAllButNewest(folder, keep);
    return kept.fileName();
}

} // namespace lindquell
