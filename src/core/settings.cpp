/*
 * Reads and writes per-user INI string settings under the Lindquell group, opening a fresh
 * QSettings for each call.
 */
#include "core/settings.h"

#include <QSettings>

namespace lindquell {

namespace {
QSettings Store()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"));
}
const QString Group = QStringLiteral("Lindquell/");
} // namespace

QString GetSetting(const QString &key, const QString &defaultValue)
{
    return Store().value(Group + key, defaultValue).toString();
}

void SaveSetting(const QString &key, const QString &value)
{
    QSettings store = Store();
    store.setValue(Group + key, value);
    // Writes the file now, so a later Store() sees the value.
    store.sync();
}

} // namespace lindquell
