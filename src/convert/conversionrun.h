#pragma once

#include <QChar>
#include <QString>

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
    virtual bool option1() const = 0;              // "Save All As Doc"
    virtual QString outputFolder() const = 0;
    virtual void setProgress(double percent) = 0;
    virtual void setMousePointer(int value) = 0;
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
};

// The engine checks before start-up ends and before each run.
void CheckWordInstalled(WordAutomation &automation, Desktop &desktop);
bool IsWordRunning(WordAutomation &automation);
bool StopForOpenWord(WordAutomation &automation, Desktop &desktop);

} // namespace lindquell
