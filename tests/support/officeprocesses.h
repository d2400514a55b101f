#pragma once

#include <QDir>
#include <QFile>
#include <QList>

namespace lindquell {

// The office processes (soffice.bin) whose parent is `parent`, read from /proc; an office
// that ended (a zombie included) is gone.
inline QList<qint64> OfficesOf(qint64 parent)
{
    QList<qint64> offices;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == "soffice.bin" && fields.size() > 1 && fields[0] != "Z"
            && fields[1].toLongLong() == parent)
            offices.append(entry.toLongLong());
    }
    return offices;
}

} // namespace lindquell
