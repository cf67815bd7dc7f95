/*
 * Finds the vendor service address and builds request addresses from it. baseUrl picks the text,
 * validatedBase turns it into a URL, and endpoint adds a path. An empty QUrl stands for "not
 * configured" throughout, so callers test for that before calling endpoint.
 */
#include "core/services/activation/vendor_service.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"

#include <QHostAddress>

namespace VendorService {

QUrl validatedBase(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text without a scheme, such as "example.com", parses as a relative path with no host and is
    // dropped here without a warning.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || (!address.isNull() && address.isLoopback())) {
            return url;
        }
    }
    AppLogger::warning(QStringLiteral("[VendorService] Ignoring vendor service address without https: ") + trimmed,
                       LogCategory::Network, u"VendorService");
    return {};
}

QUrl baseUrl(const PreferencesStore *preferences)
{
    // Once the variable is set, a rejected value does not fall back to the preference.
    if (qEnvironmentVariableIsSet(kBaseUrlEnv))
        return validatedBase(qEnvironmentVariable(kBaseUrlEnv));
    if (!preferences)
        return {};
    try {
        return validatedBase(preferences->getString(kBaseUrlKey).value_or(QString()));
    } catch (const PreferencesStore::KindError &) {
        AppLogger::warning(QStringLiteral("[VendorService] vendor_service_url is not a text"),
                           LogCategory::Network, u"VendorService");
        return {};
    }
}

QUrl endpoint(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + QLatin1Char('/') + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace VendorService
