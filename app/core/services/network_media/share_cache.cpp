#include "core/services/network_media/share_cache.h"

#include "core/io/private_temp.h"
#include "core/services/network_media/network_protocol_handler.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <climits>

#include <cstdio>

namespace ShareCache {

bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString copyPath(const QString &kind, const QString &shareId, const QString &remotePath, const QString &name)
{
    if (!isSafeName(name))
        throw NetworkError(QStringLiteral("Refused file name: ") + name);
    const QByteArray key = shareId.toUtf8() + '\n' + remotePath.toUtf8();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    const QString root = PrivateTemp::subfolder(kind + QStringLiteral("_cache"));
    if (root.isEmpty())
        throw NetworkError(QStringLiteral("The temporary folder cannot be made"));
    const QString folder = root + u'/' + digest;
    if (!QDir().mkpath(folder))
        throw NetworkError(QStringLiteral("The cache folder cannot be made: ") + folder);
    return folder + u'/' + name;
}

void writeCopy(const QString &target, qint64 size, const std::function<void(QFile &part)> &fill)
{
    const QString folder = target.section(u'/', 0, -2);
    if (size > 0) {
        const QStorageInfo storage(folder);
        if (storage.isValid() && storage.bytesAvailable() < size)
            throw NetworkError(QStringLiteral("Not enough free space for a copy of %1 bytes").arg(size));
    }
    // "<name>.part" beside the copy; when that would be longer than a file name may be, a
    // short one (the folder belongs to this one remote file).
    const QString partial = QFile::encodeName(target.section(u'/', -1)).size() + 5 <= NAME_MAX
                                ? target + QStringLiteral(".part")
                                : folder + QStringLiteral("/copy.part");
    QFile part(partial);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw NetworkError(QStringLiteral("The copy cannot be written: ") + part.errorString());
    try {
        fill(part);
        if (!part.flush())
            throw NetworkError(QStringLiteral("The copy cannot be written: ") + part.errorString());
        part.close();
    } catch (...) {
        part.close();
        QFile::remove(partial);
        throw;
    }
    // rename() replaces the old copy; a player that has it open keeps reading the old bytes.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("The copy cannot be stored: ") + target);
    }
}

} // namespace ShareCache
