/*
 * Serves rows to Qt views by column position: setRows() flattens each record into a value list,
 * and data(), roleNames() and get() rely on its order matching the table's columns.
 */
#include "data/database/models/row_list_model.h"

RowListModel::RowListModel(QObject *parent) : QAbstractListModel(parent) {}

void RowListModel::setTable(const db::TableDef &table)
{
    m_table = &table;
}

// The table stays set, so the role names survive an emptied model.
void RowListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    // Inverse of the numbering in roleNames(): Qt::UserRole + 3 reads column 2. Built-in roles
    // such as DisplayRole come out negative and give an invalid value.
    const int column = role - Qt::UserRole - 1;
    const QVariantList &values = m_rows[size_t(index.row())];
    if (column < 0 || column >= values.size())
        return {};
    return values.at(column);
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> roles;
    if (!m_table)
        return roles;
    for (size_t i = 0; i < m_table->columns.size(); ++i) {
        // A hidden column gets no role but keeps its number, so the later columns still match
        // their slots in the row.
        if (!m_table->columns[i].has(db::HiddenInRow))
            roles.insert(Qt::UserRole + 1 + int(i), QByteArray(m_table->columns[i].field));
    }
    return roles;
}

QVariantMap RowListModel::get(int row) const
{
    QVariantMap out;
    if (!m_table || row < 0 || size_t(row) >= m_rows.size())
        return out;
    const QVariantList &values = m_rows[size_t(row)];
    for (size_t i = 0; i < m_table->columns.size(); ++i) {
        if (!m_table->columns[i].has(db::HiddenInRow))
            out.insert(QString::fromLatin1(m_table->columns[i].field), values.at(qsizetype(i)));
    }
    return out;
}
