#pragma once

#include "data/sync/sync_section.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ContentDownloadStatusNs {
Q_NAMESPACE
// Where one section's download stands. Never persisted; nothing here sets Queued.
enum class ContentDownloadStatus { NotDownloaded, Queued, Downloading, Downloaded, Error };
Q_ENUM_NS(ContentDownloadStatus)
} // namespace ContentDownloadStatusNs
using ContentDownloadStatusNs::ContentDownloadStatus;

// "ContentDownloadStatus.notDownloaded", ...
QString contentDownloadStatusText(ContentDownloadStatus status);

// Status, progress and message of each section's download, and the text of the last failure.
// Replaced whole on every change.
struct ContentDownloadState {
    ContentDownloadStatus liveStatus = ContentDownloadStatus::NotDownloaded;
    ContentDownloadStatus vodStatus = ContentDownloadStatus::NotDownloaded;
    ContentDownloadStatus seriesStatus = ContentDownloadStatus::NotDownloaded;
    double liveProgress = 0.0;
    double vodProgress = 0.0;
    double seriesProgress = 0.0;
    QString liveMessage;
    QString vodMessage;
    QString seriesMessage;
    std::optional<QString> errorMessage;

    struct Changes {
        std::optional<ContentDownloadStatus> liveStatus{};
        std::optional<ContentDownloadStatus> vodStatus{};
        std::optional<ContentDownloadStatus> seriesStatus{};
        std::optional<double> liveProgress{};
        std::optional<double> vodProgress{};
        std::optional<double> seriesProgress{};
        std::optional<QString> liveMessage{};
        std::optional<QString> vodMessage{};
        std::optional<QString> seriesMessage{};
        // Unlike the other fields, an error message not given is cleared.
        std::optional<QString> errorMessage{};
    };
    ContentDownloadState copyWith(const Changes &changes) const;

    // One section's fields; error cleared unless given.
    ContentDownloadState withSection(SyncSection section, std::optional<ContentDownloadStatus> status,
                                     std::optional<double> progress, std::optional<QString> message,
                                     std::optional<QString> errorMessage = std::nullopt) const;
    ContentDownloadStatus status(SyncSection section) const;
    double progress(SyncSection section) const;
    QString message(SyncSection section) const;

    friend bool operator==(const ContentDownloadState &, const ContentDownloadState &) = default;
};
