#pragma once

#include <QString>

namespace lindquell {

// The per-user settings store: $XDG_CONFIG_HOME/Quorvane.ini, group "Lindquell".
// Every read passes a default for an absent key; every write is stored at once.
QString GetSetting(const QString &key, const QString &defaultValue);
void SaveSetting(const QString &key, const QString &value);

} // namespace lindquell
