#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace RegularFile {

struct Read {
    std::optional<QByteArray> bytes;
    bool missing = false; // nothing at the path
    QString error;        // why there are no bytes
};

// The bytes of a regular file (links followed) of at most `maxBytes`. Anything else at the
// path (a FIFO, a device, a folder, a socket) is refused without waiting on it, and a file
// larger than the limit without reading it. Blocking; for worker threads.
Read readAll(const QString &path, qint64 maxBytes);

} // namespace RegularFile
