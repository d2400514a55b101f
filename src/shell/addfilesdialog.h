#pragma once

#include "core/desktop.h"

#include <QFileDialog>

class QAbstractItemView;
class QLineEdit;
class QPushButton;

namespace lindquell {

// The "Add Doc/Docx File(s)" dialog: Qt's own file dialog in "any file" mode, with
// several files at once. Qt's dialog trusts only the first name in that mode, so Open is
// decided here, from what the user last did: the names typed into the name box, or the
// entries clicked in the view.
class AddFilesDialog : public QFileDialog
{
public:
    AddFilesDialog(QWidget *parent, const OpenDialogSettings &settings);

    // After Open: one full path, or the common folder and the rest of each path
    // separated by NUL. Empty until then.
    QString fileName() const { return m_fileName; }

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList chosenPaths() const;
    void showPatterns(const QStringList &patterns);
    void updateOpenButton();

    QLineEdit *m_nameBox = nullptr;
    QList<QAbstractItemView *> m_views;
    QPushButton *m_openButton = nullptr;
    QStringList m_filters;
    bool m_typed = false; // the name box, not the view, holds the user's last choice
    QString m_fileName;
};

// The dialog filter "description|patterns" in the form a Qt file dialog shows and uses.
QString QtNameFilter(const QString &filter);

} // namespace lindquell
