#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One entry of a catalogue browser's category list (channels, movies, series): a
// pseudo-category ("favourites", "all") or a provider category, with its count.
struct CategoryEntry {
    QString categoryId;
    QString name;
    qint64 itemCount = 0;
    bool isLoaded = false;
    bool isSpecial = false;

    CategoryEntry copyWith(qint64 count, bool loaded) const
    {
        CategoryEntry out = *this;
        out.itemCount = count;
        out.isLoaded = isSpecial ? true : loaded;
        return out;
    }
    friend bool operator==(const CategoryEntry &, const CategoryEntry &) = default;
};

// A browser sidebar's entries. Replaced as a whole when the categories load; single entries
// change in place.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a catalogue browser")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, NameRole, CountTextRole, IsLoadedRole, ItemCountRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    const QList<CategoryEntry> &entries() const { return m_entries; }
    const CategoryEntry *at(int index) const;
    int indexOf(const QString &categoryId) const;
    // The narrow layout's picker: names ("Unknown" for none) and counts (null while a category
    // was never loaded).
    QStringList names() const;
    QVariantList loadedCounts() const;

    void replaceAll(QList<CategoryEntry> entries);
    void replaceAt(int index, const CategoryEntry &entry);

signals:
    void countChanged();

private:
    QList<CategoryEntry> m_entries;
};
