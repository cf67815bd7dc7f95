/*
 * Maps a profile's credentials onto single text entries of a SecretStore and back. Saves write
 * field by field and gets read the same keys one after another, so a group of entries is not one
 * transaction. Both kinds of profile use the same key for the guide URL. The store passed in must
 * not be null, since the methods use it unchecked.
 */
#include "core/services/credentials/secure_credential_service.h"

namespace {
// These names are part of the stored keys: changing one would leave existing entries unreachable.
const QString kUsername = QStringLiteral("username");
const QString kPassword = QStringLiteral("password");
const QString kServerUrl = QStringLiteral("serverUrl");
const QString kM3uUrl = QStringLiteral("m3uUrl");
const QString kEpgUrl = QStringLiteral("epgUrl");
} // namespace

SecureCredentialService &SecureCredentialService::instance()
{
    static SecureCredentialService service(std::make_shared<KeychainSecretStore>());
    return service;
}

SecureCredentialService::SecureCredentialService(std::shared_ptr<SecretStore> store)
    : m_store(std::move(store))
{
}

QString SecureCredentialService::key(const QString &userId, const QString &field)
{
    // User "42" and field "password" give "cred_42_password".
    return QStringLiteral("cred_") + userId + QLatin1Char('_') + field;
}

QCoro::Task<void> SecureCredentialService::saveXtreamCredentials(QString userId, QString serverUrl,
                                                                 QString username, QString password,
                                                                 QString epgUrl)
{
    // This copy keeps the store alive across the waits even if the service is destroyed. key() is
    // static, so nothing else of the object is needed.
    auto store = m_store;
    // A failing write throws from here and leaves the entries before it already written.
    co_await store->write(key(userId, kUsername), username);
    co_await store->write(key(userId, kPassword), password);
    co_await store->write(key(userId, kServerUrl), serverUrl);
    co_await store->write(key(userId, kEpgUrl), epgUrl);
}

QCoro::Task<void> SecureCredentialService::saveM3uCredentials(QString userId, QString m3uUrl,
                                                              std::optional<QString> epgUrl)
{
    auto store = m_store;
    co_await store->write(key(userId, kM3uUrl), m3uUrl);
    // Without a guide URL nothing is written, and an entry saved earlier stays as it is.
    if (epgUrl)
        co_await store->write(key(userId, kEpgUrl), *epgUrl);
}

QCoro::Task<void> SecureCredentialService::saveEpgUrl(QString userId, QString epgUrl)
{
    auto store = m_store;
    co_await store->write(key(userId, kEpgUrl), epgUrl);
}

QCoro::Task<std::optional<XtreamCredentials>> SecureCredentialService::getXtreamCredentials(QString userId)
{
    auto store = m_store;
    const auto username = co_await store->read(key(userId, kUsername));
    const auto password = co_await store->read(key(userId, kPassword));
    const auto serverUrl = co_await store->read(key(userId, kServerUrl));
    const auto epgUrl = co_await store->read(key(userId, kEpgUrl));
    // Tested after all four reads, so a storage failure on the guide URL throws too. An absent
    // guide URL is passed on as empty.
    if (!username || !password || !serverUrl)
        co_return std::nullopt;
    co_return XtreamCredentials{*username, *password, *serverUrl, epgUrl};
}

QCoro::Task<std::optional<M3uCredentials>> SecureCredentialService::getM3uCredentials(QString userId)
{
    auto store = m_store;
    const auto m3uUrl = co_await store->read(key(userId, kM3uUrl));
    const auto epgUrl = co_await store->read(key(userId, kEpgUrl));
    if (!m3uUrl)
        co_return std::nullopt;
    co_return M3uCredentials{*m3uUrl, epgUrl};
}

QCoro::Task<std::optional<QString>> SecureCredentialService::getEpgUrl(QString userId)
{
    auto store = m_store;
    co_return co_await store->read(key(userId, kEpgUrl));
}

QCoro::Task<void> SecureCredentialService::deleteCredentials(QString userId)
{
    auto store = m_store;
    const QStringList fields{kUsername, kPassword, kServerUrl, kM3uUrl, kEpgUrl};
    // Stops at the first storage failure. As missing entries pass, the whole call can be repeated.
    for (const QString &field : fields)
        co_await store->remove(key(userId, field));
}

QCoro::Task<void> SecureCredentialService::probe(QString userId)
{
    auto store = m_store;
    // The value is dropped; what counts is whether the read throws.
    co_await store->read(key(userId, kUsername));
}
