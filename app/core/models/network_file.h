#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One entry of a remote folder listing. `path` is in the form the handler that listed it takes
// back in listFiles (folders) and getStreamUrl (files).
struct NetworkFile {
    QString name;
    QString path;
    bool isDirectory = false;
    qint64 size = 0;                   // 0 when the server gives none
    std::optional<QDateTime> modified; // local time

    bool operator==(const NetworkFile &other) const = default;

    // The name ends with a video extension (case-insensitive); folders count too.
    bool isVideo() const;
    // "" for 0 or less, else one decimal and B/KB/MB/GB/TB ("1.5 KB").
    QString formattedSize() const;

    // The order of every listing: folders first, then the lower-cased names compared code
    // unit by code unit ("10a" before "9a", "_x" before "a").
    static void sortListing(QList<NetworkFile> &files);
};
