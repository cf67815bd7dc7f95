#pragma once

#include <QString>
#include <QStringView>

// Removes credentials from text before it is logged or shown: URL user info, the values of
// username= and password=, the user name and password segments of provider stream URLs
// ("/live/<u>/<p>/...", "/movie/...", "/series/...", "<base>/<u>/<p>/<id>"), and every secret
// registered here, raw and percent-encoded. Thread-safe.
namespace Redaction {

inline constexpr QStringView kMask = u"***";

QString redact(QStringView text);

// The text with URL user information removed and the values of username= and password=
// emptied; nothing else changes (for addresses that are kept or used as keys).
QString withoutCredentials(QStringView text);

// Secrets of the active profile (user name, password, playlist URL). Empty and one-character
// values are ignored: masking them would destroy unrelated text. An address is masked in the
// spellings the network layer gives it too (percent-encoded and decoded).
// The part of an address that may be logged: scheme, host and port ("https://host:8080").
QString siteOf(const QString &url);
void registerSecret(const QString &secret);
void unregisterSecret(const QString &secret);
void clearSecrets();

} // namespace Redaction
