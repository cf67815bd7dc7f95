#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

// A failure of protected storage (no Secret Service, a locked or refused collection, a time-out).
// The message is safe to show: it never holds a key's value.
class CredentialStoreError : public std::runtime_error {
public:
    explicit CredentialStoreError(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Write, read and delete of text secrets by key. Implementations never keep a value in the clear
// anywhere but the platform's protected storage.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Each throws CredentialStoreError on a failure of the storage.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // None when the key has no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // A missing entry is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The Secret Service (freedesktop) through QtKeychain, with its insecure fallback off: when no
// Secret Service answers, every operation fails instead of writing a file. Each operation is
// bounded by a time-out so a storage that never answers (a collection waiting for a prompter
// that does not exist) fails instead of hanging.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr auto kDefaultTimeout = std::chrono::milliseconds(15000);

    explicit KeychainSecretStore(QString serviceName = QStringLiteral("quillmere"),
                                 std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> remove(QString key) override;

    const QString &serviceName() const { return m_service; }

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};
