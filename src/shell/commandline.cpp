#include "shell/commandline.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

bool IsOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}

// An option as it is written: -x, --bogus.
QString Spelled(const QString &name)
{
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// What one option argument asks. The window's options take no value, so an argument
// never depends on its neighbours and Qt can read each on its own, which keeps the
// order in which they were given: the first to ask or to fail decides.
WindowArguments::Ask ReadOption(QCommandLineParser &parser, const QString &argument, QString *error)
{
    if (!parser.parse({u"lindquell"_s, argument})) {
        const QStringList unknown = parser.unknownOptionNames();
        *error = unknown.isEmpty() ? u"%1 takes no value"_s.arg(argument.section(u'=', 0, 0))
                                   : u"unknown option %1"_s.arg(Spelled(unknown.first()));
        return WindowArguments::Ask::Error;
    }
    const QString first = parser.optionNames().value(0);
    if (first == u"h"_s || first == u"help"_s)
        return WindowArguments::Ask::Help;
    return WindowArguments::Ask::Version;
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
    QCommandLineParser parser;
    parser.addOptions(
        {QCommandLineOption(QStringList{u"h"_s, u"help"_s}), QCommandLineOption(QStringList{u"V"_s, u"version"_s})});
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (!optionsEnded && IsOption(argument)) {
            if (argument == u"--"_s) {
                optionsEnded = true;
                continue;
            }
            result.ask = ReadOption(parser, argument, &result.error);
            result.paths.clear();
            return result;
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
        // Ours are -h and -V, also as -hV; no option of the toolkit is spelled so.
        const QString letters = argument.section(u'=', 0, 0).mid(1);
        const bool ours = std::all_of(letters.cbegin(), letters.cend(), [](QChar c) { return c == u'h' || c == u'V'; });
        if (IsOption(argument) && !argument.startsWith(u"--"_s) && !ours)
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

  -h, --help       show this text
  -V, --version    show the version

Qt's own options (-platform, -style, ...) are accepted as well.
For converting without a window, see lindquell-convert --help.
)"_s;
}

} // namespace lindquell
