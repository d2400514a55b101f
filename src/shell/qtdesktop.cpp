#include "shell/qtdesktop.h"

#include "shell/addfilesdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTime>

namespace lindquell {

QtDesktop::QtDesktop()
    : m_random(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay()))
{
    m_clock.start();
}

QWidget *QtDesktop::owner() const
{
    // A hidden owner would centre dialogs on nothing; start-up dialogs stand alone.
    return (m_owner && m_owner->isVisible()) ? m_owner.data() : nullptr;
}

int QtDesktop::messageBox(const QString &text, const QString &title, MessageStyle style)
{
    QMessageBox box(owner());
    box.setWindowTitle(title);
    box.setText(text);
    switch (style) {
    case MessageStyle::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageStyle::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageStyle::WarningOk:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int answer = box.exec();
    if (answer == QMessageBox::Yes)
        return AnswerYes;
    if (answer == QMessageBox::No)
        return AnswerNo;
    return AnswerOk;
}

QString QtDesktop::inputBox(const QString &prompt, const QString &title, const QString &defaultAnswer)
{
    bool ok = false;
    // Prompts break lines with bare carriage returns, which a Qt label does not show.
    QString shown = prompt;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QString answer = QInputDialog::getText(owner(), title, shown, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

QString QtDesktop::showOpen(const OpenDialogSettings &settings)
{
    AddFilesDialog dialog(owner(), settings);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.fileName();
}

QString QtDesktop::browseForFolder(const QString &prompt)
{
    QFileDialog dialog(owner(), QStringLiteral("Select Folder"));
    // Qt's own dialog: a portal or desktop dialog could not show the prompt.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    // The prompt takes the place of "Look in:", on the line above the folder tree.
    dialog.setLabelText(QFileDialog::LookIn, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // cleanPath keeps "/" for the root and drops the separator after any other folder.
    return QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}

void QtDesktop::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

double QtDesktop::randomUnit()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
}

double QtDesktop::clockSeconds()
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

} // namespace lindquell
