#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace lindquell {

// The open dialog's result: one path, or folder NUL name NUL name ...
QStringList SplitDialogResult(const QString &fileName);

// Joins the folder part and one name of a multiple selection.
QString JoinDialogPath(const QString &folder, const QString &name, QChar separator);

// The result the handler is given for the chosen files (absolute paths, in order): one
// full path, or their deepest common folder followed by the rest of each path, the parts
// separated by NUL. The root keeps its separator; a rest may hold separators of its own.
QString OpenDialogResult(const QStringList &paths);

// The names typed into the open dialog's name box. Several names are each put in double
// quotes, as the dialog itself writes them; text that does not begin with a quote is one
// name, blanks and all.
QStringList TypedNames(const QString &text);

// A leading "~" or "~/" stands for `home`, as in a shell; "~user" and a "~" further on
// are names.
QString ExpandHome(const QString &path, const QString &home);

// A typed name made absolute against the folder the dialog shows; "~" starts the home
// folder. Absolute names stay as they are.
QString ResolveTypedName(const QString &name, const QString &folder, const QString &home);

// True for a typed name that asks for the files matching it (it holds "*" or "?").
bool IsNamePattern(const QString &name);

// What pressing Open does with the chosen paths.
struct OpenStep
{
    enum Kind { Stay, EnterFolder, FilterView, Close };
    Kind kind = Stay;
    QString folder; // EnterFolder, FilterView: the folder to show
    QStringList patterns; // FilterView
    QStringList files; // Close: what the dialog hands over, in the chosen order
};

// `paths` are absolute, typed (`typed`) or clicked in the dialog's view. A typed pattern
// that names no existing file filters the view; one folder alone is opened; otherwise the
// files close the dialog, and folders among them are passed over.
OpenStep StepOnOpen(const QStringList &paths, bool typed);

} // namespace lindquell
