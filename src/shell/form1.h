#pragma once

#include <QCursor>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace lindquell {

class Desktop;
class FileListModel;
class FileListView;

// The main window. Its controls keep their designer names; the handlers read like the
// steps they perform and leave the logic to the classes they call.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(Desktop &desktop, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence; runs while the window is still hidden.
    void Form_Load();

    void AddFileToList(const QString &path);
    FileListModel &files() const { return *m_files; }

    // Where the optional files beside the program are looked up; tests point it elsewhere.
    QString programFolder() const { return m_programFolder; }
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }

    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int value);

    // Handlers, public so that tests can name what they drive.
    void PushButton1_Click();
    void PushButton5_Click();
    void ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void ListView1_DblClick();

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

private:
    void createControls();
    void setTabOrder();
    void connectHandlers();

    Desktop &m_desktop;
    FileListModel *m_files = nullptr;
    QString m_programFolder;
    int m_mousePointer = 0;
    QCursor m_customPointer{Qt::ArrowCursor};
};

} // namespace lindquell
