#pragma once

#include "data/database/records/row_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One entry of the live browser's category list: a pseudo-category ("favourites", "all") or a
// provider category, with the members the screen uses.
struct LiveCategoryEntry {
    QString categoryId;
    QString name;
    qint64 itemCount = 0;
    bool isLoaded = false;
    bool isSpecial = false;

    LiveCategoryEntry copyWith(qint64 count, bool loaded) const
    {
        LiveCategoryEntry out = *this;
        out.itemCount = count;
        out.isLoaded = isSpecial ? true : loaded;
        return out;
    }
    friend bool operator==(const LiveCategoryEntry &, const LiveCategoryEntry &) = default;
};

// The sidebar's entries. Replaced as a whole when the categories load; single entries change
// in place.
class LiveCategoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the live browser")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, CountTextRole, IsLoadedRole, ItemCountRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const QList<LiveCategoryEntry> &entries() const { return m_entries; }
    const LiveCategoryEntry *at(int index) const;
    int indexOf(const QString &categoryId) const;

    void replaceAll(QList<LiveCategoryEntry> entries);
    void replaceAt(int index, const LiveCategoryEntry &entry);

signals:
    void countChanged();

private:
    QList<LiveCategoryEntry> m_entries;
};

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
    void clear() { replaceAll({}); }

signals:
    void countChanged();

private:
    QList<Channel> m_rows;
};
