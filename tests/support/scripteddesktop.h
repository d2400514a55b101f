#pragma once

#include "core/desktop.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <functional>

namespace lindquell {

// A Desktop that answers from a script and records what was asked, in order.
class ScriptedDesktop : public Desktop
{
public:
    struct Call
    {
        QString kind; // "message", "input", "open", "folder", "url"
        QString text;
        QString title;
        int style = -1;
        OpenDialogSettings open;
    };

    int messageBox(const QString &text, const QString &title, MessageStyle style) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultAnswer) override;
    QString showOpen(const OpenDialogSettings &settings) override;
    QString browseForFolder(const QString &prompt) override;
    void openUrl(const QUrl &url) override;
    double randomUnit() override;
    // Reads `clock`, then moves it on by `clockStep`; tests move it themselves as well.
    double clockSeconds() override;

    QList<Call> calls;
    QQueue<int> messageAnswers;    // default: OK, or Yes for a Yes/No question
    QQueue<QString> inputAnswers;  // default: the default answer
    QQueue<QString> openAnswers;   // default: Cancel
    QQueue<QString> folderAnswers; // default: Cancel
    QList<QUrl> openedUrls;
    double nextRandom = 0.5;
    double clock = 0.0;
    double clockStep = 0.0;
    int clockReads = 0;
    // Runs inside a message box, as a user would act while it is open.
    std::function<void(const Call &)> onMessage;

    QList<Call> messages() const;
    QStringList messageTexts() const;
};

} // namespace lindquell
