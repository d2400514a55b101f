#pragma once

#include <QString>
#include <QStringList>

namespace lindquell {

// The window's command line: lindquell [-h|--help|-V|--version] [--] [FILE|FOLDER]...
// File managers pass the chosen files and folders ("Open with", the desktop entry's %F).
struct WindowArguments
{
    enum class Ask { Window, Help, Version, Error };
    Ask ask = Ask::Window;
    QString error;
    QStringList paths; // absolute and clean, in the order given
};

// Reads the arguments (without the program name); relative paths are taken against
// currentFolder. The first of --help, --version or a bad option decides.
WindowArguments ParseWindowArguments(const QStringList &arguments, const QString &currentFolder);

// Before the application exists its own options (one dash: -platform, -style, ...) are
// still among the arguments; they are left to it, and looked at again once it took its own.
QStringList WithoutToolkitOptions(const QStringList &arguments);

QString WindowUsageText();

} // namespace lindquell
