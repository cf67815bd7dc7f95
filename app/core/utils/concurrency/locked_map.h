#pragma once

#include <QHash>
#include <QList>
#include <QMutex>

#include <optional>

// A map whose every operation holds one lock: the process-wide registries that threads other
// than the UI thread read (handler creators, byte readers, open sessions).
template <typename Key, typename Value>
class LockedMap {
public:
    void insert(const Key &key, Value value)
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, std::move(value));
    }
    std::optional<Value> find(const Key &key) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }
    // The value, or a default-made one.
    Value value(const Key &key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_values.value(key);
    }
    bool contains(const Key &key) const
    {
        QMutexLocker lock(&m_mutex);
        return m_values.contains(key);
    }
    QList<Key> keys() const
    {
        QMutexLocker lock(&m_mutex);
        return m_values.keys();
    }
    void remove(const Key &key)
    {
        QMutexLocker lock(&m_mutex);
        m_values.remove(key);
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_values.clear();
    }

private:
    mutable QMutex m_mutex;
    QHash<Key, Value> m_values;
};
