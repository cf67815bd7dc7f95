#pragma once

#include "core/models/local_timestamp.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One video found by a folder scan. Its id is made by the scan (a new scan, a new id).
struct LocalVideo {
    QString id;
    QString path;
    QString name;
    qint64 size = 0;
    QDateTime lastModified;
    std::optional<qint64> durationMs;
    std::optional<QString> thumbnailPath;

    bool operator==(const LocalVideo &) const = default;
};

// One local folder the user added, with the videos of its last scan (not stored).
struct LocalFolder {
    QString id;
    QString path;
    QString name; // the last component of the path
    QList<LocalVideo> videos;
    int videoCount = 0;
    std::optional<QString> displayName;
    bool isPinned = false;
    std::optional<LocalTimestamp> lastScanned;

    bool operator==(const LocalFolder &) const = default;

    // displayName when set and not empty, else name.
    QString effectiveName() const { return displayName && !displayName->isEmpty() ? *displayName : name; }
    // The last component of a chosen path ("/media/films/" gives "films").
    static QString nameOf(const QString &path);
};
