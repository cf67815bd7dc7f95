#pragma once

#include "data/database/records/row_records.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// The now/next record of one channel: immutable, replaced and never changed in place.
struct ChannelEpgInfo {
    std::optional<EpgProgram> now;
    std::optional<EpgProgram> next;
    // A single load for this channel is running.
    bool isLoading = false;
    // When the entry was last filled; none while it never was (or its last load failed).
    std::optional<QDateTime> lastUpdated;

    struct Changes {
        std::optional<std::optional<EpgProgram>> now{};
        std::optional<std::optional<EpgProgram>> next{};
        std::optional<bool> isLoading{};
        std::optional<std::optional<QDateTime>> lastUpdated{};
    };
    ChannelEpgInfo copyWith(const Changes &changes) const;

    // The part of the now programme that has run at `clock`, 0.0 to 1.0, by whole seconds.
    double nowProgress(const QDateTime &clock) const;
    // Seconds from `clock` to the end of the now programme, never negative; 0 without one.
    qint64 nowTimeRemainingSecs(const QDateTime &clock) const;

    friend bool operator==(const ChannelEpgInfo &, const ChannelEpgInfo &) = default;
};

// The state of the now/next cache. Every change is a new state with a new map.
struct EpgState {
    QHash<QString, ChannelEpgInfo> channelEpg;
    bool isInitialLoading = false;
    // When the last batch load finished.
    std::optional<QDateTime> lastFullUpdate;

    struct Changes {
        std::optional<QHash<QString, ChannelEpgInfo>> channelEpg{};
        std::optional<bool> isInitialLoading{};
        std::optional<std::optional<QDateTime>> lastFullUpdate{};
    };
    EpgState copyWith(const Changes &changes) const;

    // The entry of a guide id; none for none, an empty id or an id without entry.
    std::optional<ChannelEpgInfo> getForChannel(const std::optional<QString> &guideId) const;

    friend bool operator==(const EpgState &, const EpgState &) = default;
};

namespace EpgText {

// "1h 5m left", "45m left", "< 1m left".
QString formatTimeRemaining(qint64 seconds);
// A programme title as the live screens show it: decoded when the provider sent it base64
// (8 characters or more; real words stay as they are).
QString displayTitle(const QString &title);

} // namespace EpgText
