#pragma once

#include "core/models/local_media.h"

#include <QList>
#include <QString>
#include <QStringList>

// Finds the videos of a folder tree. Blocking (run it off the UI thread).
namespace FolderScanner {

struct Result {
    // False when the folder itself cannot be read (the old list is then kept).
    bool ok = false;
    QString error;
    QList<LocalVideo> videos;
    // Sub-folders that could not be read and were passed over.
    QStringList skipped;
};

// The eleven video extensions, lower case with the dot.
const QStringList &extensions();
// ".mkv" for "clip.MKV"; empty for a name without a dot or whose only dot comes first.
QString extensionOf(const QString &name);

// Walks the tree depth first in the order the file system lists it, without following links;
// keeps the regular files with a video extension (new ids, size and time), never opens
// anything else (FIFOs, devices, sockets) and passes over sub-folders it cannot read.
Result scan(const QString &folder);

} // namespace FolderScanner
