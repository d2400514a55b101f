/*
 * Each dialog call is appended to calls, then answered from its own queue, falling back to a fixed
 * default once that queue is empty.
 */
#include "scripteddesktop.h"

namespace lindquell {

int ScriptedDesktop::messageBox(const QString &text, const QString &title, MessageStyle style)
{
    Call call{QStringLiteral("message"), text, title, static_cast<int>(style), {}};
    calls.append(call);
    // The hook runs after the call is logged, so it already sees this message in calls.
    if (onMessage)
        onMessage(call);
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    // With an empty queue a Yes/No question gets Yes and every other style gets OK.
    return style == MessageStyle::YesNo ? AnswerYes : AnswerOk;
}

QString ScriptedDesktop::inputBox(const QString &prompt, const QString &title, const QString &defaultAnswer)
{
    calls.append({QStringLiteral("input"), prompt, title, -1, {}});
    // Call has no field for the default answer, so it is kept in open.fileName.
    calls.last().open.fileName = defaultAnswer;
    return inputAnswers.isEmpty() ? defaultAnswer : inputAnswers.dequeue();
}

QString ScriptedDesktop::showOpen(const OpenDialogSettings &settings)
{
    calls.append({QStringLiteral("open"), settings.dialogTitle, settings.dialogTitle, -1, settings});
    return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
}

QString ScriptedDesktop::browseForFolder(const QString &prompt)
{
    calls.append({QStringLiteral("folder"), prompt, {}, -1, {}});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

void ScriptedDesktop::openUrl(const QUrl &url)
{
    calls.append({QStringLiteral("url"), url.toString(), {}, -1, {}});
    openedUrls.append(url);
}

double ScriptedDesktop::randomUnit()
{
    return nextRandom;
}

double ScriptedDesktop::clockSeconds()
{
    ++clockReads;
    // Returns the reading before advancing: with clock 0 and clockStep 0.5, successive reads give
    // 0, 0.5, 1.
    const double now = clock;
    clock += clockStep;
    return now;
}

QList<ScriptedDesktop::Call> ScriptedDesktop::messages() const
{
    QList<Call> result;
    for (const Call &call : calls)
        if (call.kind == u"message")
            result.append(call);
    return result;
}

QStringList ScriptedDesktop::messageTexts() const
{
    QStringList result;
    for (const Call &call : messages())
        result.append(call.text);
    return result;
}

} // namespace lindquell
