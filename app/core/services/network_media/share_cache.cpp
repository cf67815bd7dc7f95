/*
 * Manages local playback copies of remote files, one folder per remote file below a cache folder
 * for each kind of share. copyPath comes first: it derives the target and makes its folder, in
 * which writeCopy then opens its partial file. writeCopy has makeRoom delete older copies, checks
 * the free space, lets the caller's callback push the bytes through a bounded writer, and renames
 * the result into place. The lock covers only the clearing in makeRoom, not the writing, so copies
 * can be written at the same time.
 */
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
#include <atomic>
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
        // readlink adds no terminating zero, so the text is built from the returned length. A
        // descriptor closed since it was listed gives -1 and is skipped; sockets and pipes give
        // names that match no cache folder.
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
        if (n > 0)
            paths << QFile::decodeName(QByteArray(target, n));
    }
    return paths;
}

// Counts only files directly in the folder, which is enough because copies are stored flat. Hidden
// ones count too, since a remote name may begin with a dot.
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

// 0 means no override, and copyBudget then falls back to kBudgetBytes.
std::atomic<qint64> s_budgetForTests{0};

// "8 GB", "512 MB", "1.5 KB".
QString shortSize(qint64 bytes)
{
    static const char *const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at index 4, the last unit, so larger values stay in TB. 1536 is divided once, to 1.5,
    // which gives "1.5 KB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'g', 3).arg(QLatin1StringView(units[unit]));
}

} // namespace

namespace ShareCache {

// Accepts a name only as a single path component: separators or ".." would lead out of the copy's
// folder, and a zero character would cut the name short in system calls.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// A backslash is legal in a remote Unix name but refused by isSafeName, so "a\b.mkv" becomes
// "a_b.mkv". Names made equal this way do not collide, as each remote path has its own folder.
QString localName(const QString &name)
{
    QString local = name;
    return local.replace(u'\\', u'_');
}

QString copyPath(const QString &kind, const QString &shareId, const QString &remotePath, const QString &name)
{
    if (!isSafeName(localName(name)))
        throw NetworkError(QStringLiteral("This file cannot be copied for playback: its name \"%1\" cannot be a local file name.").arg(name));
    // The line break keeps the two parts apart: without it, share "ab" with path "/c" and share
    // "a" with path "b/c" would both hash "ab/c". The same file gets the same folder each time, so
    // a new copy replaces the old one.
    const QByteArray key = shareId.toUtf8() + '\n' + remotePath.toUtf8();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    const QString root = PrivateTemp::subfolder(kind + QStringLiteral("_cache"));
    if (root.isEmpty())
        throw NetworkError(QStringLiteral("The temporary folder cannot be made"));
    const QString folder = root + u'/' + digest;
    if (!QDir().mkpath(folder))
        throw NetworkError(QStringLiteral("The cache folder cannot be made: ") + folder);
    return folder + u'/' + localName(name);
}

// Returns how many copies it removed. Clearing is a best effort: an exception gives 0 and does not
// stop the new copy.
int makeRoom(const QString &target, qint64 size, int keptCopies, qint64 budgetBytes)
{
    try {
        std::lock_guard lock(roomMutex());
        // Canonical because the links in /proc show resolved paths; with a symbolic link in the
        // temporary path, the prefix test below would never match. Empty when the folder does not
        // exist.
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
            // The closing slash keeps folder "ab" from matching a file in "abc". A replaced copy
            // that is still being played matches too, as " (deleted)" comes only at the end.
            const QString prefix = folder + u'/';
            const bool inUse = std::any_of(open.cbegin(), open.cend(), [&](const QString &path) { return path.startsWith(prefix); });
            copies.append({folder, info.lastModified(), bytesIn(folder), inUse});
        }
        // Newest first. A folder's time changes when a file is created or renamed in it, not when
        // the copy is read.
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
            // With at most 3 copies and 8 GB, a new copy of 4 GB and an open one of 1 GB make 2
            // copies and 5 GB. The next newest, of 4 GB, would reach 9 GB and goes; an older one
            // of 2 GB still fits at 7 GB and stays.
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

qint64 copyBudget()
{
    const qint64 forTests = s_budgetForTests.load();
    return forTests > 0 ? forTests : kBudgetBytes;
}

// No value stores 0, which brings the normal budget back.
void setCopyBudgetForTests(std::optional<qint64> bytes) { s_budgetForTests.store(bytes.value_or(0)); }

QString tooLargeText(qint64 budget)
{
    return QStringLiteral("The file is larger than the %1 a playback copy may take, and the server tells no size for it: "
                          "it was not copied.")
        .arg(shortSize(budget));
}

QString notEnoughSpaceText(qint64 available)
{
    return QStringLiteral("There is not enough free space for a copy of the file (%1 free).").arg(shortSize(available));
}

// `fill` gets the writer and should stop when it returns false. The target itself is touched only
// by the final rename, so a failure before it leaves an earlier copy in place.
void writeCopy(const QString &target, qint64 size, const std::function<void(const CopyWriter &write)> &fill)
{
    const QString folder = target.section(u'/', 0, -2);
    // Before the space is measured, so that what the removed copies took counts as free.
    makeRoom(target, size);
    const QStorageInfo storage(folder);
    // -1 stands for unknown and switches off both space checks below.
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (size > 0 && available >= 0 && available < size)
        throw NetworkError(notEnoughSpaceText(available));
    // Without a declared size the bytes could go on for ever: the budget, and some space left.
    const qint64 budget = copyBudget();
    // Also decides which error the writer throws. With a reserve of 1 GB, say, 5 GB free and a
    // budget of 8 GB, space binds and the cap is 4 GB; with less free than the reserve it is 0,
    // and the first byte is refused.
    const bool spaceBinds = available >= 0 && available - kReserveBytes < budget;
    const qint64 cap = spaceBinds ? std::max<qint64>(0, available - kReserveBytes) : budget;
    // "<name>.part" beside the copy; when that would be longer than a file name may be, a
    // short one (the folder belongs to this one remote file).
    const QString partial = QFile::encodeName(target.section(u'/', -1)).size() + 5 <= NAME_MAX
                                ? target + QStringLiteral(".part")
                                : folder + QStringLiteral("/copy.part");
    // Truncate drops whatever an interrupted copy left under the same partial name.
    QFile part(partial);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw NetworkError(QStringLiteral("The copy cannot be written: ") + part.errorString());
    qint64 written = 0;
    bool beyondSize = false;
    const CopyWriter write = [&](const char *data, qint64 n) {
        qint64 take = n;
        if (size > 0) {
            // Cuts the data at the declared size. For 100000 bytes in chunks of 65536, the first
            // is taken whole; of the second only 34464 are, beyondSize is set and the writer
            // returns false.
            take = std::min(n, size - written);
            beyondSize = beyondSize || take < n;
        } else if (written + n > cap) {
            // Checked before writing, so the partial file never grows past the cap.
            throw NetworkError(spaceBinds ? notEnoughSpaceText(available) : tooLargeText(budget));
        }
        if (take > 0 && part.write(data, take) != take)
            throw NetworkError(QStringLiteral("The copy cannot be written: ") + part.errorString());
        written += take;
        return size <= 0 || written < size;
    };
    try {
        fill(write);
        if (beyondSize)
            AppLogger::info(QStringLiteral("The server sent more than the %1 bytes it declared: the copy holds those").arg(size),
                            LogCategory::Utility, u"ShareCache");
        // QFile buffers its writes, so a full disk may show only here; it has to be noticed before
        // the rename replaces the old copy.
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
        // Only the partial file is removed; an earlier copy at the target remains. Both lie in one
        // folder, so the rename never has to cross file systems.
        QFile::remove(partial);
        throw NetworkError(QStringLiteral("The copy cannot be stored: ") + target);
    }
}

} // namespace ShareCache
