#include "shell/addfilesdialog.h"

#include "filelist/opendialogresult.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

namespace lindquell {

QString QtNameFilter(const QString &filter)
{
    // Qt splits patterns at blanks, not at ';'. The description is shown as it stands,
    // the trailing group (hidden) is what filters.
    const QString description = filter.section(u'|', 0, 0);
    QString patterns = filter.section(u'|', 1);
    patterns.replace(u';', u' ');
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

AddFilesDialog::AddFilesDialog(QWidget *parent, const OpenDialogSettings &settings)
    : QFileDialog(parent, settings.dialogTitle)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Any file, typed names that do not exist included.
    setFileMode(QFileDialog::AnyFile);
    m_filters = QStringList{QtNameFilter(settings.filter)};
    setNameFilters(m_filters);

    m_nameBox = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
        m_openButton = buttons->button(QDialogButtonBox::Open);
    for (const char *name : {"listView", "treeView"}) {
        if (auto *view = findChild<QAbstractItemView *>(QLatin1String(name))) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
            m_views << view;
        }
    }
    // Connected after the dialog's own handlers, so the Open button ends up as decided here.
    if (m_nameBox) {
        connect(m_nameBox, &QLineEdit::textEdited, this, [this] {
            m_typed = true;
            updateOpenButton();
        });
        connect(m_nameBox, &QLineEdit::textChanged, this, &AddFilesDialog::updateOpenButton);
    }
    if (!m_views.isEmpty() && m_views.first()->selectionModel()) {
        QItemSelectionModel *selection = m_views.first()->selectionModel();
        connect(selection, &QItemSelectionModel::selectionChanged, this, &AddFilesDialog::updateOpenButton);
        connect(selection, &QItemSelectionModel::currentChanged, this, &AddFilesDialog::updateOpenButton);
    }
    selectFile(settings.fileName);
    m_typed = false;
}

bool AddFilesDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A click or a key in the view makes its selection the choice again; the dialog's own
    // changes to the selection while names are typed do not.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        for (QAbstractItemView *view : std::as_const(m_views)) {
            if (watched == view || watched == view->viewport())
                m_typed = false;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

QStringList AddFilesDialog::chosenPaths() const
{
    const QString text = m_nameBox ? m_nameBox->text() : QString();
    QModelIndexList rows;
    if (!m_views.isEmpty() && m_views.first()->selectionModel())
        rows = m_views.first()->selectionModel()->selectedRows();
    QStringList paths;
    if (!m_typed && !rows.isEmpty()) {
        for (const QModelIndex &row : rows)
            paths << row.data(QFileSystemModel::FilePathRole).toString();
        return paths;
    }
    const QString folder = directory().absolutePath();
    for (const QString &name : TypedNames(text))
        paths << ResolveTypedName(name, folder, QDir::homePath());
    return paths;
}

void AddFilesDialog::accept()
{
    const OpenStep step = StepOnOpen(chosenPaths(), m_typed);
    switch (step.kind) {
    case OpenStep::Stay:
        return;
    case OpenStep::EnterFolder:
        setDirectory(step.folder);
        if (m_nameBox)
            m_nameBox->clear();
        m_typed = false;
        updateOpenButton();
        return;
    case OpenStep::FilterView:
        setDirectory(step.folder);
        showPatterns(step.patterns);
        if (m_nameBox)
            m_nameBox->selectAll();
        updateOpenButton();
        return;
    case OpenStep::Close:
        m_fileName = OpenDialogResult(step.files);
        QDialog::accept();
        return;
    }
}

void AddFilesDialog::showPatterns(const QStringList &patterns)
{
    // The typed patterns become a filter of their own after the designed one, so the
    // user sees what filters and can go back. The dialog shows a filter's description
    // only, so the patterns are their own description.
    const QString typed = patterns.join(u' ');
    const QString filter = typed + QStringLiteral(" (") + typed + QLatin1Char(')');
    setNameFilters(m_filters + QStringList{filter});
    selectNameFilter(filter);
}

void AddFilesDialog::updateOpenButton()
{
    if (m_openButton)
        m_openButton->setEnabled(!chosenPaths().isEmpty());
}

} // namespace lindquell
