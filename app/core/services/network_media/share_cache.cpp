#include "core/services/network_media/share_cache.h"

#include "core/io/private_temp.h"
#include "core/services/network_media/network_protocol_handler.h"

#include "core/logging/app_logger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <climits>
#include <mutex>

#include <cstdio>
#include <unistd.h>

namespace {

// The files this process holds open (the player's copy among them), by the path each was
// opened under; a replaced or removed one ends in " (deleted)".
QStringList openFiles()
{
    QStringList paths;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString link = it.next();
        char target[PATH_MAX];
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
        if (n > 0)
            paths << QFile::decodeName(QByteArray(target, n));
    }
    return paths;
}

qint64 bytesIn(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

std::mutex &roomMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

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

int makeRoom(const QString &target, qint64 size, int keptCopies, qint64 budgetBytes)
{
    try {
        std::lock_guard lock(roomMutex());
        const QString own = QFileInfo(target.section(u'/', 0, -2)).canonicalFilePath();
        const QString root = QFileInfo(own).path();
        if (own.isEmpty() || root.isEmpty())
            return 0;
        struct Copy {
            QString folder;
            QDateTime used;
            qint64 bytes = 0;
            bool open = false;
        };
        const QStringList open = openFiles();
        QList<Copy> copies;
        for (const QFileInfo &info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString folder = info.canonicalFilePath();
            if (folder.isEmpty() || folder == own)
                continue;
            const QString prefix = folder + u'/';
            const bool inUse = std::any_of(open.cbegin(), open.cend(), [&](const QString &path) { return path.startsWith(prefix); });
            copies.append({folder, info.lastModified(), bytesIn(folder), inUse});
        }
        std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.used > b.used; });
        // The new copy and those open count first; the newest others fill what is left.
        int kept = 1;
        qint64 keptBytes = std::max<qint64>(size, 0);
        for (const Copy &copy : std::as_const(copies)) {
            if (copy.open) {
                ++kept;
                keptBytes += copy.bytes;
            }
        }
        int removed = 0;
        for (const Copy &copy : std::as_const(copies)) {
            if (copy.open)
                continue;
            if (kept < keptCopies && keptBytes + copy.bytes <= budgetBytes) {
                ++kept;
                keptBytes += copy.bytes;
                continue;
            }
            if (QDir(copy.folder).removeRecursively())
                ++removed;
        }
        if (removed > 0)
            AppLogger::info(QStringLiteral("Removed %1 older playback copies").arg(removed), LogCategory::Utility, u"ShareCache");
        return removed;
    } catch (...) {
        return 0;
    }
}

void writeCopy(const QString &target, qint64 size, const std::function<void(QFile &part)> &fill)
{
    const QString folder = target.section(u'/', 0, -2);
    makeRoom(target, size);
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
