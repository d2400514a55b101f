#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace lindquell {

// The open dialog's result: one path, or folder NUL name NUL name ...
QStringList SplitDialogResult(const QString &fileName);

// Joins the folder part and one name of a multiple selection.
QString JoinDialogPath(const QString &folder, const QString &name, QChar separator);

} // namespace lindquell
