#pragma once

#include "core/services/credentials/credential_records.h"
#include "core/services/credentials/secret_store.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// The secrets of each profile in protected storage: one entry per profile and field, keyed
// "cred_<userId>_<field>". Nothing here catches: a failure of the storage (CredentialStoreError)
// reaches the caller.
class SecureCredentialService {
public:
    // The process-wide service over the Secret Service.
    static SecureCredentialService &instance();

    explicit SecureCredentialService(std::shared_ptr<SecretStore> store);

    static QString key(const QString &userId, const QString &field);

    // Writes user name, password, server URL and guide URL, in this order.
    QCoro::Task<void> saveXtreamCredentials(QString userId, QString serverUrl, QString username,
                                            QString password, QString epgUrl);
    // Writes the playlist URL, then the guide URL when one is given.
    QCoro::Task<void> saveM3uCredentials(QString userId, QString m3uUrl,
                                         std::optional<QString> epgUrl = std::nullopt);
    // A guide URL alone (a playlist profile made from a local file).
    QCoro::Task<void> saveEpgUrl(QString userId, QString epgUrl);

    // None when the user name, password or server URL is missing.
    QCoro::Task<std::optional<XtreamCredentials>> getXtreamCredentials(QString userId);
    // None when the playlist URL is missing.
    QCoro::Task<std::optional<M3uCredentials>> getM3uCredentials(QString userId);
    QCoro::Task<std::optional<QString>> getEpgUrl(QString userId);

    // Reads one of the profile's entries and throws CredentialStoreError when the storage does
    // not answer (within the store's time-out); a missing entry is an answer.
    QCoro::Task<void> probe(QString userId);

    // Deletes the user-name, password, server-URL, playlist-URL and guide-URL entries, in this
    // order, whatever kind of profile it was; a missing entry is no error.
    QCoro::Task<void> deleteCredentials(QString userId);

    SecretStore &store() const { return *m_store; }

private:
    std::shared_ptr<SecretStore> m_store;
};
