#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace lindquell {

// A copy of the installed office whose soffice.bin is the shell script `script`:
// everything else links to the real one, so the engine loads as usual. Returns its
// program folder, for LINDQUELL_OFFICE_DIR.
inline QString FakeOffice(const QString &root, const QByteArray &script)
{
    const QDir real(QStringLiteral("/usr/lib/libreoffice"));
    QDir().mkpath(root + QStringLiteral("/program"));
    for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QStringLiteral("program"))
            QFile::link(real.filePath(entry), root + u'/' + entry);
    }
    const QDir program(real.filePath(QStringLiteral("program")));
    for (const QString &entry : program.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QStringLiteral("soffice.bin"))
            QFile::link(program.filePath(entry), root + QStringLiteral("/program/") + entry);
    }
    QFile bin(root + QStringLiteral("/program/soffice.bin"));
    if (bin.open(QIODevice::WriteOnly))
        bin.write("#!/bin/sh\n" + script);
    bin.close();
    bin.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return root + QStringLiteral("/program");
}

} // namespace lindquell
