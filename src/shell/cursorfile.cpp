#include "shell/cursorfile.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace lindquell {

std::optional<QCursor> LoadCursorFile(const QString &path)
{
    // Qt's icon reader decodes the picture but not the hotspot, which a cursor file
    // keeps in its first directory entry (bytes 10 to 13).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(14);
    if (header.size() < 14 || qFromLittleEndian<quint16>(header.constData() + 2) != 2)
        return std::nullopt;
    const int hotX = qFromLittleEndian<quint16>(header.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(header.constData() + 12);
    file.seek(0);

    QImageReader reader(&file, "cur");
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), qMin(hotX, image.width() - 1), qMin(hotY, image.height() - 1));
}

} // namespace lindquell
