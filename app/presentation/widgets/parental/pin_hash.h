#pragma once

#include <QString>
#include <QStringView>

// The stored form of a parental PIN: lower-case hex SHA-256 of its UTF-8 bytes. Neither PINs
// nor hashes are ever logged.
namespace PinHash {

QString hashPin(const QString &pin);
// Equal hashes, compared in time that does not depend on where they differ.
bool hashesEqual(QStringView a, QStringView b);
// The PIN's hash equals `storedHash` (false when no hash is stored).
bool matches(const QString &pin, const QString &storedHash);

} // namespace PinHash
