#pragma once

#include <QCursor>
#include <QHash>
#include <QWidget>

#include <memory>

class QGroupBox;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace lindquell {

class Desktop;
class WordAutomation;
class FileListModel;
class FileListView;
class SkinEngine;
class Splash;

// The main window. Its controls keep their designer names; the handlers read like the
// steps they perform and leave the logic to the classes they call.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // The engine is used by the start-up check and every run; it outlives the window.
    Form1(Desktop &desktop, WordAutomation &automation, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence; runs while the window is still hidden.
    void Form_Load();
    // The program is ending (a signal): the start-up stops after the step under way.
    void abandonStartUp() { m_startUpAbandoned = true; }

    void AddFileToList(const QString &path);
    FileListModel &files() const { return *m_files; }

    // Where the optional files beside the program are looked up; tests point it elsewhere.
    QString programFolder() const { return m_programFolder; }
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

    // The progress bar's value as last set, with its fraction.
    double progressValue() const { return m_progressValue; }
    void setProgressValue(double percent);
    bool isRunning() const { return m_running; }

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int value);

    // Handlers, public so that tests can name what they drive.
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton5_Click();
    void ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void ListView1_DblClick();
    void PushButton3_Click();
    void Text1_Change();
    void PushButton4_Click();
    void PushButton6_Click();
    void ListView1_OLEDragOver(const QMimeData *data, Qt::DropAction *effect);
    void ListView1_OLEDragDrop(const QStringList &paths);

    // Paths handed over on the command line ("Open with"), added as a drop adds them once
    // the start-up is over.
    void OpenWith(const QStringList &paths);

    FileListView *ListView1 = nullptr;
    QPushButton *PushButton1 = nullptr;
    QPushButton *PushButton2 = nullptr;
    QPushButton *PushButton3 = nullptr;
    QPushButton *PushButton4 = nullptr;
    QPushButton *PushButton5 = nullptr;
    QPushButton *PushButton6 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QLineEdit *Text1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

Q_SIGNALS:
    void progressValueSet(double percent);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void setTabOrder();
    void connectHandlers();

    Desktop &m_desktop;
    WordAutomation &m_automation;
    FileListModel *m_files = nullptr;
    QString m_programFolder;
    int m_mousePointer = 0;
    double m_progressValue = 0;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_startUpAbandoned = false;
    QCursor m_customPointer{Qt::ArrowCursor};
    QHash<QWidget *, QCursor> m_ownPointers; // controls' own pointers, as designed
    std::unique_ptr<SkinEngine> m_skinFramework; // SkinFramework1
    std::unique_ptr<Splash> m_splash;
};

} // namespace lindquell
