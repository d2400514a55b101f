#pragma once

#include "convert/outputrules.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace lindquell {

class Desktop;
class WordAutomation;

// What the run reads from and shows on the main window.
class RunView
{
public:
    virtual ~RunView() = default;
    virtual int itemCount() const = 0;
    virtual QString itemText(int index) const = 0; // 1-based
    virtual bool option1() const = 0; // "Save All As Doc"
    virtual QString outputFolder() const = 0;
    virtual void setProgress(double percent) = 0;
    virtual void setMousePointer(int value) = 0;
};

// What one run has written, so that no output overwrites an input of the run or the
// output of another input converted earlier in it (see OutputClaims).
class RunLedger
{
public:
    RunLedger() = default;
    explicit RunLedger(const QStringList &inputs);

    // Throws RuntimeFailure with the reason when `output` must not be written for `input`.
    void check(const QString &input, const QString &output);
    void record(const QString &input, const QString &output);

private:
    OutputClaims m_claims;
};

// "Start Saving": every listed file, in order, through the engine into the output folder.
class ConversionRun
{
public:
    ConversionRun(RunView &view, Desktop &desktop, WordAutomation &automation, QChar separator);

    void PushButton2_Click();
    // Converts one file; on return `path` holds the output path that was used.
    void DoItByFile(QString &path);

private:
    RunView &m_view;
    Desktop &m_desktop;
    WordAutomation &m_automation;
    QChar m_separator;
    RunLedger m_ledger;
};

// The engine checks before start-up ends and before each run.
// The start-up check returns before the office has started; an office that then fails
// to start is told with the same message, when it fails.
void CheckWordInstalled(WordAutomation &automation, Desktop &desktop);
void TellWordNotInstalled(Desktop &desktop);
bool IsWordRunning(WordAutomation &automation);
bool StopForOpenWord(WordAutomation &automation, Desktop &desktop);

} // namespace lindquell
