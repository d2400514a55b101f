#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace lindquell {

// The file list: the ordered input paths of the next run, indexed from 1 like the
// window's list. No uniqueness, no checks: every filling command applies its own.
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit FileListModel(QObject *parent = nullptr);

    void AddFileToList(const QString &path);
    void addFiles(const QStringList &paths); // appends in order, one change for the view

    int count() const { return m_paths.size(); }
    QString item(int index) const; // 1-based
    void remove(int index); // 1-based
    void clear();

    // The list has no column until the start-up creates its one header.
    void addColumnHeader(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_paths;
    QStringList m_headers;
};

} // namespace lindquell
