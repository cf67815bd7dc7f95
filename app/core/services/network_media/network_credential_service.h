#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class SecretStore;

// The user name, password and domain of one saved location.
struct NetworkCredentials {
    QString shareId;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> domain;

    // A user name that is present and not empty.
    bool hasCredentials() const { return username && !username->isEmpty(); }
    // The password takes no part in equality.
    bool operator==(const NetworkCredentials &other) const
    {
        return shareId == other.shareId && username == other.username && domain == other.domain;
    }
};

// Saved locations' credentials in protected storage (the profiles' store), one entry per
// location: "network_cred_<shareId>" holding {"username", "password", "domain"}. No operation
// fails towards the caller: failures are logged.
class NetworkCredentialService {
public:
    // Over the process-wide store of the profiles' secrets.
    NetworkCredentialService();
    explicit NetworkCredentialService(std::shared_ptr<SecretStore> store);

    static QString key(const QString &shareId);

    QCoro::Task<std::optional<NetworkCredentials>> getCredentials(QString shareId);
    // Stores nothing (and keeps an earlier entry) without a user name.
    QCoro::Task<void> saveCredentials(NetworkCredentials credentials);
    QCoro::Task<void> deleteCredentials(QString shareId);

private:
    std::shared_ptr<SecretStore> m_store;
};
