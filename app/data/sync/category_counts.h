/*
 * Tallies amounts per id in a list, with a hash beside it that maps each id to its list index, so
 * a repeated id is found without a scan. Entries are appended and changed in place but not removed
 * or reordered, which keeps the stored indexes valid.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Item counts per category id, keys in order of first appearance.
class CategoryCounts {
public:
    void add(const QString &categoryId, qint64 n = 1)
    {
        const auto it = m_index.constFind(categoryId);
        if (it != m_index.constEnd()) {
            m_entries[*it].second += n;
            return;
        }
        // The size before the append is the new entry's index, so this line has to come first.
        m_index.insert(categoryId, m_entries.size());
        m_entries.append({categoryId, n});
    }

    void merge(const CategoryCounts &other)
    {
        for (const auto &[id, n] : other.m_entries)
            add(id, n);
    }

    qint64 value(const QString &categoryId) const
    {
        const auto it = m_index.constFind(categoryId);
        return it == m_index.constEnd() ? 0 : m_entries[*it].second;
    }

    const QList<QPair<QString, qint64>> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QList<QPair<QString, qint64>> m_entries;
    QHash<QString, qsizetype> m_index;
};
