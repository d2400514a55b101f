#include "shell/commandline.h"

#include <QDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

bool IsOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}

QString AbsolutePath(const QString &argument, const QString &currentFolder)
{
    // Some file managers hand over URLs even to %F.
    const QUrl url(argument);
    if (argument.startsWith(u"file:"_s) && url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(argument));
}

} // namespace

WindowArguments ParseWindowArguments(const QStringList &arguments, const QString &currentFolder)
{
    WindowArguments result;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (!optionsEnded && IsOption(argument)) {
            if (argument == u"--"_s) {
                optionsEnded = true;
            } else if (argument == u"--help"_s || argument == u"-h"_s) {
                result.ask = WindowArguments::Ask::Help;
                return result;
            } else if (argument == u"--version"_s) {
                result.ask = WindowArguments::Ask::Version;
                return result;
            } else {
                result.ask = WindowArguments::Ask::Error;
                result.error = u"unknown option %1"_s.arg(argument);
                return result;
            }
            continue;
        }
        // An empty argument names no file; taken against the current folder it would
        // bring in the whole folder.
        if (!argument.isEmpty())
            result.paths.append(AbsolutePath(argument, currentFolder));
    }
    return result;
}

QStringList WithoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--"_s) {
            kept.append(arguments.mid(i));
            break;
        }
        if (IsOption(argument) && !argument.startsWith(u"--"_s) && argument != u"-h"_s)
            continue;
        kept.append(argument);
    }
    return kept;
}

QString WindowUsageText()
{
    return uR"(Usage: lindquell [FILE|FOLDER]...

Converts Word documents in bulk between .doc (Word 97-2003) and .docx (Word 2007) with
LibreOffice. Each FILE given is added to the list, and each FOLDER adds every file
beneath it, as when they are dropped on the list.

  --help       show this text
  --version    show the version

Qt's own options (-platform, -style, ...) are accepted as well.
For converting without a window, see lindquell-convert --help.
)"_s;
}

} // namespace lindquell
