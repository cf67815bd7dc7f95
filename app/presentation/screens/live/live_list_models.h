/*
 * Declares the list model that holds the channels and feeds them to QML. Rows change only through
 * the public mutators, which tell attached views about it. countChanged follows when the whole
 * list is replaced or a non-empty batch is added, but not when one row is overwritten.
 */
#pragma once

#include "data/database/records/row_records.h"
#include "presentation/widgets/browse/category_list_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The channels of the shown category, page after page in query order.
class LiveChannelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the live browser")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        NameRole,
        IconUrlRole,
        IsHdRole,
        IsFavoriteRole,
        GuideIdRole,
        StreamIdRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Channel> &rows() const { return m_rows; }
    const Channel *at(int index) const;
    int indexOfId(const QString &id) const;

    void replaceAll(QList<Channel> rows);
    void append(const QList<Channel> &rows);
    void replaceAt(int index, const Channel &row);
    // Clearing is a full reset, so countChanged is emitted even when the list was already empty.
    void clear() { replaceAll({}); }

signals:
    void countChanged();

private:
    QList<Channel> m_rows;
};
