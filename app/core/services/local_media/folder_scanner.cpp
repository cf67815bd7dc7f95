/*
 * Collects the video files below a folder using POSIX directory calls. scan() starts walk() at the
 * top folder, and walk() calls itself for each subfolder, with all levels appending to the same
 * Result. An entry's type is checked with a stat call rather than by opening it, so only
 * directories are opened.
 */
#include "core/services/local_media/folder_scanner.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderScanner {

const QStringList &extensions()
{
    static const QStringList list = {QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".avi"),
                                     QStringLiteral(".mov"), QStringLiteral(".webm"), QStringLiteral(".flv"),
                                     QStringLiteral(".wmv"), QStringLiteral(".m4v"), QStringLiteral(".mpg"),
                                     QStringLiteral(".mpeg"), QStringLiteral(".3gp")};
    return list;
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0), so ".mkv" has no extension while "a.b.MKV"
    // gives ".mkv".
    if (dot <= 0)
        return {};
    return name.mid(dot).toLower();
}

namespace {

QString joined(const QString &folder, const QString &name)
{
    // Avoids a double slash when the folder is the root "/" or was given with a trailing one.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Lists one folder; false when it cannot be opened.
bool walk(const QString &folder, Result &result, bool top)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = opendir(native.constData());
    if (!dir) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // Only the starting folder's failure is the scan's error; a failure deeper down is noted
        // in skipped and the walk goes on.
        if (top)
            result.error = why;
        else
            result.skipped << folder + QStringLiteral(": ") + why;
        return false;
    }
    const int fd = dirfd(dir);
    QStringList subfolders;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        const char *raw = entry->d_name;
        // Following these two entries would make the recursion endless.
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        struct stat st {};
        // The name is resolved against the open directory. A symbolic link is reported as itself,
        // so it is neither directory nor regular file below, and links can't lead into loops. An
        // entry that can't be examined, such as one deleted meanwhile, is passed over.
        if (fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString name = QFile::decodeName(raw);
        if (S_ISDIR(st.st_mode)) {
            // Depth first, in listing order, once this folder's own handle is closed.
            subfolders << joined(folder, name);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !extensions().contains(extensionOf(name)))
            continue;
        LocalVideo video;
        video.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        video.path = joined(folder, name);
        video.name = name;
        video.size = qint64(st.st_size);
        // Seconds and nanoseconds become milliseconds: 2 s and 500000000 ns give 2500.
        video.lastModified =
            QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::LocalTime);
        result.videos.append(std::move(video));
    }
    closedir(dir);
    // The results are ignored on purpose: an unreadable subfolder must not turn the whole scan
    // into a failure.
    for (const QString &sub : std::as_const(subfolders))
        walk(sub, result, false);
    return true;
}

} // namespace

Result scan(const QString &folder)
{
    Result result;
    result.ok = walk(folder, result, true);
    return result;
}

} // namespace FolderScanner
