/*
 * Holds a sidebar's category entries and serves them to views by role, and to a picker as parallel
 * lists of names and counts. New data enters through replaceAll, which resets the model only when
 * the number of entries changes and otherwise sends each differing row through replaceAt.
 */
#include "presentation/widgets/browse/category_list_model.h"

int CategoryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, meaning one of its rows, has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which at() gives null.
    const CategoryEntry *entry = at(index.row());
    if (!entry || index.parent().isValid())
        return {};
    switch (role) {
    case CategoryIdRole:
        return entry->categoryId;
    case NameRole:
    case Qt::DisplayRole:
        return entry->name.isEmpty() ? QStringLiteral("Unknown") : entry->name;
    case CountTextRole:
        return entry->isLoaded ? QStringLiteral("(%1)").arg(entry->itemCount) : QString();
    case IsLoadedRole:
        return entry->isLoaded;
    case ItemCountRole:
        return entry->itemCount;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"},
            {NameRole, "name"},
            {CountTextRole, "countText"},
            {IsLoadedRole, "isLoaded"},
            {ItemCountRole, "itemCount"}};
}

// The pointer goes into m_entries, so do not keep it across a replaceAll.
const CategoryEntry *CategoryListModel::at(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return &m_entries[index];
}

int CategoryListModel::indexOf(const QString &categoryId) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].categoryId == categoryId)
            return int(i);
    }
    return -1;
}

void CategoryListModel::replaceAll(QList<CategoryEntry> entries)
{
    const bool sameCount = entries.size() == m_entries.size();
    if (sameCount) {
        // Same length (a refresh with new counts): change in place so views keep their place.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // Equal rows are skipped and emit nothing. The count is unchanged on this path, so
            // countChanged is not emitted either.
            if (!(entries[i] == m_entries[i]))
                replaceAt(int(i), entries[i]);
        }
        return;
    }
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    emit countChanged();
}

void CategoryListModel::replaceAt(int index, const CategoryEntry &entry)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries[index] = entry;
    // No roles are named, which tells views that all of them may have changed.
    emit dataChanged(this->index(index), this->index(index));
}

QStringList CategoryListModel::names() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const CategoryEntry &entry : m_entries)
        out.append(entry.name.isEmpty() ? QStringLiteral("Unknown") : entry.name);
    return out;
}

// Has the same order and length as names(), so one index fits both. An invalid QVariant keeps
// "never loaded" apart from a loaded count of 0.
QVariantList CategoryListModel::loadedCounts() const
{
    QVariantList out;
    out.reserve(m_entries.size());
    for (const CategoryEntry &entry : m_entries)
        out.append(entry.isLoaded ? QVariant(entry.itemCount) : QVariant());
    return out;
}
