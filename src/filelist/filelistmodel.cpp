/*
 * Holds the list's paths and column headers for a flat table model. The public calls count from 1
 * and convert to 0-based rows, while views read through rowCount, columnCount, data and
 * headerData. Every change is wrapped in its matching begin/end call so attached views stay in
 * step.
 */
#include "filelist/filelistmodel.h"

#include <stdexcept>

namespace lindquell {

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void FileListModel::AddFileToList(const QString &path)
{
    addFiles({path});
}

void FileListModel::addFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Appending 3 paths to 5 announces rows 5 to 7. The empty check above avoids a range whose
    // last row precedes its first.
    beginInsertRows({}, m_paths.size(), m_paths.size() + paths.size() - 1);
    m_paths.append(paths);
    endInsertRows();
}

QString FileListModel::item(int index) const
{
    // Index 1 is row 0; both 0 and count()+1 throw std::out_of_range.
    if (index < 1 || index > m_paths.size())
        throw std::out_of_range("Index out of bounds");
    return m_paths.at(index - 1);
}

void FileListModel::remove(int index)
{
    if (index < 1 || index > m_paths.size())
        throw std::out_of_range("Index out of bounds");
    beginRemoveRows({}, index - 1, index - 1);
    m_paths.removeAt(index - 1);
    endRemoveRows();
}

void FileListModel::clear()
{
    if (m_paths.isEmpty())
        return;
    beginResetModel();
    m_paths.clear();
    endResetModel();
}

void FileListModel::addColumnHeader(const QString &text)
{
    beginInsertColumns({}, m_headers.size(), m_headers.size());
    m_headers.append(text);
    endInsertColumns();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_paths.size();
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_headers.size();
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Only column 0 carries text; any further column added by addColumnHeader shows nothing.
    if (!index.isValid() || index.column() != 0 || index.row() >= m_paths.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_paths.at(index.row());
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace lindquell
