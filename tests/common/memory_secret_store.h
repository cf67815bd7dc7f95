#pragma once

// Protected storage kept in memory, for tests whose subject is not the credential path.
#include "core/services/credentials/secret_store.h"

#include <QHash>

namespace testsupport {

class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<void> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!m_values.contains(key))
            co_return std::nullopt;
        co_return m_values.value(key);
    }
    QCoro::Task<void> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

} // namespace testsupport
