#include "presentation/widgets/parental/pin_hash.h"

#include <QCryptographicHash>

namespace PinHash {

QString hashPin(const QString &pin)
{
    return QString::fromLatin1(QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool hashesEqual(QStringView a, QStringView b)
{
    // Every character is looked at whatever the first difference; only the length (public:
    // every stored hash has 64 characters) ends it early.
    if (a.size() != b.size())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= char16_t(a[i].unicode() ^ b[i].unicode());
    return diff == 0;
}

bool matches(const QString &pin, const QString &storedHash)
{
    if (storedHash.isEmpty())
        return false;
    return hashesEqual(hashPin(pin), storedHash);
}

} // namespace PinHash
