#pragma once

#include "core/models/local_timestamp.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The subtitle file remembered for one video.
struct SrtAssociation {
    QString videoPath; // the video's address without credentials
    QString srtPath;   // a local path or a network file identifier
    LocalTimestamp createdAt;
    qint64 syncOffsetMs = 0;

    bool operator==(const SrtAssociation &) const = default;

    QJsonObject toJson() const;
    // None for a missing or mistyped member ("syncOffsetMs" may be absent or null: 0).
    static std::optional<SrtAssociation> fromJson(const QJsonObject &json);
};

// "network_<shareId>_<path>": a file on a saved network location.
struct NetworkFileId {
    QString shareId;
    QString path;

    static inline const QString kPrefix = QStringLiteral("network_");
    static bool isNetwork(const QString &text) { return text.startsWith(kPrefix); }
    // None unless the text has at least three "_" pieces and starts with "network_<shareId>_".
    static std::optional<NetworkFileId> parse(const QString &text);
    QString toString() const { return kPrefix + shareId + u'_' + path; }
    // The text after the last "/" of an identifier (or of a path).
    static QString fileName(const QString &text);
};
