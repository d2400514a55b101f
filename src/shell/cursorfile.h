#pragma once

#include <QCursor>
#include <QString>

#include <optional>

namespace lindquell {

// Reads a Windows cursor file (.cur) with its hotspot; nothing when it is unreadable.
std::optional<QCursor> LoadCursorFile(const QString &path);

} // namespace lindquell
