#include "shell/qtdesktop.h"

#include <QAbstractItemView>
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

QString QtNameFilter(const QString &filter)
{
    // Qt splits patterns at blanks, not at ';'. The description is shown as it stands,
    // the trailing group (hidden) is what filters.
    const QString description = filter.section(u'|', 0, 0);
    QString patterns = filter.section(u'|', 1);
    patterns.replace(u';', u' ');
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

QString OpenDialogResult(const QString &folder, const QStringList &files)
{
    if (files.isEmpty())
        return {};
    if (files.size() == 1)
        return files.first();
    QString result = QDir::toNativeSeparators(folder.isEmpty() ? QFileInfo(files.first()).absolutePath() : folder);
    for (const QString &file : files)
        result += QChar(u'\0') + QFileInfo(file).fileName();
    return result;
}

QString QtDesktop::showOpen(const OpenDialogSettings &settings)
{
    QFileDialog dialog(owner(), settings.dialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any file, typed names that do not exist included; several can be picked at once.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtNameFilter(settings.filter));
    if (auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto *tree = dialog.findChild<QAbstractItemView *>(QStringLiteral("treeView")))
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dialog.selectFile(settings.fileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return OpenDialogResult(files.isEmpty() ? QString() : QFileInfo(files.first()).absolutePath(), files);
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
