/*
 * Keeps the login of each network location as one small JSON text in the secret store and reads it
 * back. saveCredentials writes the three fields through jsonValue, and getCredentials takes them
 * apart with readField, so an absent field and an empty one stay different. All three operations
 * build the entry name with key. Exceptions from the store or from parsing end in the log, so a
 * caller gets no credentials both for a missing entry and for a broken one.
 */
#include "core/services/network_media/network_credential_service.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr auto kTag = u"NetworkCredentialService";

QByteArray jsonValue(const std::optional<QString> &text)
{
    if (!text)
        return QByteArrayLiteral("null");
    // The text goes into a one-element array and the brackets are cut off, which leaves quoting
    // and escaping to Qt: a"b becomes ["a\"b"] and then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{*text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QString> readField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key and a JSON null both mean absent, which mirrors the null that jsonValue
    // writes; "" comes back as an empty string.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::runtime_error("a credential field is not a string");
    return value.toString();
}

} // namespace

// The store belongs to the process-wide service, so the shared_ptr gets a deleter that does
// nothing; otherwise the last copy would delete an object it does not own.
NetworkCredentialService::NetworkCredentialService()
    : NetworkCredentialService(std::shared_ptr<SecretStore>(&SecureCredentialService::instance().store(),
                                                            [](SecretStore *) {}))
{
}

NetworkCredentialService::NetworkCredentialService(std::shared_ptr<SecretStore> store)
    : m_store(std::move(store))
{
}

QString NetworkCredentialService::key(const QString &shareId)
{
    return QStringLiteral("network_cred_") + shareId;
}

QCoro::Task<std::optional<NetworkCredentials>> NetworkCredentialService::getCredentials(QString shareId)
{
    try {
        // Tasks are made before co_await: GCC 12 may destroy temporaries of a co_await
        // expression twice.
        QCoro::Task<std::optional<QString>> reading = m_store->read(key(shareId));
        const std::optional<QString> stored = co_await reading;
        if (!stored)
            co_return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        // An array or a damaged text is treated like a failed read: logged below and answered with
        // no credentials.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw std::runtime_error("the stored value is not a JSON object");
        const QJsonObject object = document.object();
        NetworkCredentials credentials;
        credentials.shareId = shareId;
        credentials.username = readField(object, QStringLiteral("username"));
        credentials.password = readField(object, QStringLiteral("password"));
        credentials.domain = readField(object, QStringLiteral("domain"));
        co_return credentials;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to read network credentials: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    co_return std::nullopt;
}

QCoro::Task<void> NetworkCredentialService::saveCredentials(NetworkCredentials credentials)
{
    if (!credentials.hasCredentials())
        co_return;
    // Joined by hand, which keeps the keys in this order; a QJsonObject would sort them by name.
    const QByteArray text = "{\"username\":" + jsonValue(credentials.username) + ",\"password\":" +
                            jsonValue(credentials.password) + ",\"domain\":" + jsonValue(credentials.domain) + '}';
    try {
        QCoro::Task<void> writing = m_store->write(key(credentials.shareId), QString::fromUtf8(text));
        co_await writing;
        AppLogger::debug(QStringLiteral("[NETWORK_CRED] Saved credentials for share ") + credentials.shareId,
                         LogCategory::Database, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to save network credentials: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
}

QCoro::Task<void> NetworkCredentialService::deleteCredentials(QString shareId)
{
    try {
        QCoro::Task<void> removing = m_store->remove(key(shareId));
        co_await removing;
        AppLogger::debug(QStringLiteral("[NETWORK_CRED] Deleted credentials for share ") + shareId,
                         LogCategory::Database, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to delete network credentials: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
}
