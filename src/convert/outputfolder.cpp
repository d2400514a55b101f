/*
 * Works out and stores the output folder box's text. The default is the desktop folder with a
 * separator appended, and a stored setting takes its place. The browse step asks the desktop for a
 * folder and passes the new text to a callback, running each step through a ReportingPolicy under
 * its own step number.
 */
#include "convert/outputfolder.h"

#include "core/desktop.h"
#include "core/errorreport.h"
#include "core/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lindquell {

namespace {
const QString SettingKey = QStringLiteral("Text1");
}

QString GetDesktopFolder(QChar separator)
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        return {};
    // A new account may have no desktop folder yet: every document of a first run would
    // fail to be saved there, so the home folder stands in.
    if (!QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    // For example, "/home/u/Desktop" with "/" gives "/home/u/Desktop/".
    return QDir::toNativeSeparators(desktop) + separator;
}

QString StoredOutputFolder(QChar separator)
{
    // The desktop folder is worked out on every call but used only when the key was never stored.
    return GetSetting(SettingKey, GetDesktopFolder(separator));
}

void StoreOutputFolder(const QString &text)
{
    SaveSetting(SettingKey, text);
}

void BrowseOutputFolder(Desktop &desktop, QChar separator, const std::function<void(const QString &)> &setText)
{
    ReportingPolicy on(desktop, QStringLiteral("in Parvendo11/7/2013.Form1.PushButton3_Click "));
    QString folder;
    on.at(100, [&] { folder = desktop.browseForFolder(QStringLiteral("Please select folder:")); });
    bool cancelled = true;
    on.at(102, [&] { cancelled = folder.isEmpty(); });
    // An empty choice counts as cancel, so setText is never called with an empty folder.
    if (cancelled)
        return;
    bool endsInSeparator = true;
    on.at(104, [&] { endsInSeparator = folder.endsWith(separator); });
    if (!endsInSeparator)
        on.at(106, [&] { setText(folder + separator); });
    else
        on.at(108, [&] { setText(folder); });
}

} // namespace lindquell
