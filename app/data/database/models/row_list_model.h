#pragma once

#include "data/database/records/record_support.h"

#include <QAbstractListModel>
#include <QVariant>

#include <vector>

// Row records as a list model for views and dialogs (search results, pages): one role per
// field, named like the field ("name", "iconUrl", ...). Nullable fields without a value give
// an invalid QVariant; fields that are never shown (a password) are not exposed.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit RowListModel(QObject *parent = nullptr);

    template<typename Row>
    void setRows(const QList<Row> &rows)
    {
        beginResetModel();
        setTable(Row::table());
        m_rows.clear();
        m_rows.reserve(size_t(rows.size()));
        for (const Row &row : rows) {
            QVariantList values;
            values.reserve(qsizetype(m_table->columns.size()));
            Row::visitFields(row, [&](const db::ColumnDef &c, const auto &field) {
                values.append(c.has(db::HiddenInRow) ? QVariant() : toVariant(field));
            });
            m_rows.push_back(std::move(values));
        }
        endResetModel();
        emit countChanged();
    }
    void clear();

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // One row as a map of field name to value.
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    void setTable(const db::TableDef &table);
    template<typename T>
    static QVariant toVariant(const T &v)
    {
        return QVariant::fromValue(v);
    }
    template<typename T>
    static QVariant toVariant(const std::optional<T> &v)
    {
        return v ? QVariant::fromValue(*v) : QVariant();
    }

    const db::TableDef *m_table = nullptr;
    std::vector<QVariantList> m_rows;
};
