#pragma once

#include <QString>
#include <QUrl>

namespace lindquell {

// Message box styles and answers, with the values the handlers are written against.
enum class MessageStyle { Ok = 0, YesNo = 4, WarningOk = 48 };
enum MessageAnswer { AnswerOk = 1, AnswerYes = 6, AnswerNo = 7 };

// What the add-files handler sets on the open dialog before showing it.
struct OpenDialogSettings
{
    QString fileName;
    int flags = 0;
    QString dialogTitle;
    QString filter; // "description|patterns", patterns separated by ';'
};

// Every modal dialog and every effect outside the program goes through here, so the
// window can be driven by a script in tests.
class Desktop
{
public:
    virtual ~Desktop() = default;

    virtual int messageBox(const QString &text, const QString &title, MessageStyle style) = 0;
    // Returns the typed answer; Cancel gives the empty string.
    virtual QString inputBox(const QString &prompt, const QString &title, const QString &defaultAnswer) = 0;
    // Returns one full path; when several files were picked, their deepest common folder
    // followed by the rest of each path (a name, or a path below that folder), all
    // separated by NUL; the empty string on Cancel.
    virtual QString showOpen(const OpenDialogSettings &settings) = 0;
    // Returns the chosen folder ("/" for the root, otherwise no trailing separator), or
    // the empty string when nothing was chosen.
    virtual QString browseForFolder(const QString &prompt) = 0;
    // Hands the address to the desktop's handler without waiting for it.
    virtual void openUrl(const QUrl &url) = 0;
    // A uniform draw in [0, 1), seeded from the time of day.
    virtual double randomUnit() = 0;
    // Seconds on a clock that only moves forward (not the time of day, which jumps at
    // midnight and with the system clock).
    virtual double clockSeconds() = 0;
};

} // namespace lindquell
