#pragma once

#include <QString>
#include <QUrl>

class PreferencesStore;

// Where the vendor service lives: the preference "vendor_service_url", overridden by the
// environment variable QUILLMERE_VENDOR_URL when that is set (also when set to empty, which
// turns the service off). Only an https:// origin is accepted, or http:// on a loopback host
// (a local test server); anything else counts as not configured.
namespace VendorService {

inline const QString kBaseUrlKey = QStringLiteral("vendor_service_url");
inline constexpr const char kBaseUrlEnv[] = "QUILLMERE_VENDOR_URL";

// The configured base address, empty when none or unusable.
QUrl baseUrl(const PreferencesStore *preferences);
// The base address checked as above; empty when unusable.
QUrl validatedBase(const QString &text);
// base + "/" + path, keeping a path prefix of the base.
QUrl endpoint(const QUrl &base, const QString &path);

} // namespace VendorService
