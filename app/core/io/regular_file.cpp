/*
 * Reads a whole regular file into memory under a size limit, checking type and size on the open
 * descriptor before reading.
 */
#include "core/io/regular_file.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

Read readAll(const QString &path, qint64 maxBytes)
{
    Read result;
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A parent that is not a folder also means nothing is at the path.
        result.missing = errno == ENOENT || errno == ENOTDIR;
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    // Asks the descriptor, not the path, so the checks hold for the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        return result;
    }
    const auto tooLarge = [&] {
        result.error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return result;
    };
    if (st.st_size > maxBytes)
        return tooLarge();
    // The file may grow while it is read: at most one byte past the limit is read.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // The spare byte lets an unchanged file end without growing the buffer: 100 bytes leave
        // one free, and the next read returns 0. A full buffer must grow first, since a read with
        // no room also returns 0 and would pass for the end. With a limit of 1000 and a reported
        // size of 0, the buffer goes from 1 to 1001 bytes; filling it means too large.
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return tooLarge();
            bytes.resize(std::min<qsizetype>(qsizetype(maxBytes) + 1, std::max<qsizetype>(filled * 2, 64 * 1024)));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return tooLarge();
    bytes.truncate(filled);
    result.bytes = std::move(bytes);
    return result;
}

} // namespace RegularFile
