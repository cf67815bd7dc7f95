/*
 * Builds the next download state from the current one: withSection sorts one section's values into
 * a Changes, and copyWith lays that over a copy, so the object called on stays as it was. The
 * readers go the other way, from a section to its own fields. Nothing is stored or signalled here,
 * so a caller has to keep the returned state for a change to count.
 */
#include "presentation/providers/sync/content_download_state.h"

QString contentDownloadStatusText(ContentDownloadStatus status)
{
    switch (status) {
    case ContentDownloadStatus::NotDownloaded:
        return QStringLiteral("ContentDownloadStatus.notDownloaded");
    case ContentDownloadStatus::Queued:
        return QStringLiteral("ContentDownloadStatus.queued");
    case ContentDownloadStatus::Downloading:
        return QStringLiteral("ContentDownloadStatus.downloading");
    case ContentDownloadStatus::Downloaded:
        return QStringLiteral("ContentDownloadStatus.downloaded");
    case ContentDownloadStatus::Error:
        return QStringLiteral("ContentDownloadStatus.error");
    }
    // Reached only by a value outside the enum, such as a cast could make. The switch has no
    // default, so a compiler that warns about unhandled enumerators can point out a newly added
    // one.
    return QStringLiteral("ContentDownloadStatus.notDownloaded");
}

// An empty optional keeps the field and a filled one overwrites it, even with 0.0 or an empty
// string: with liveProgress at 0.4, passing 0.0 resets it, while nullopt leaves 0.4.
ContentDownloadState ContentDownloadState::copyWith(const Changes &c) const
{
    ContentDownloadState out = *this;
    if (c.liveStatus)
        out.liveStatus = *c.liveStatus;
    if (c.vodStatus)
        out.vodStatus = *c.vodStatus;
    if (c.seriesStatus)
        out.seriesStatus = *c.seriesStatus;
    if (c.liveProgress)
        out.liveProgress = *c.liveProgress;
    if (c.vodProgress)
        out.vodProgress = *c.vodProgress;
    if (c.seriesProgress)
        out.seriesProgress = *c.seriesProgress;
    if (c.liveMessage)
        out.liveMessage = *c.liveMessage;
    if (c.vodMessage)
        out.vodMessage = *c.vodMessage;
    if (c.seriesMessage)
        out.seriesMessage = *c.seriesMessage;
    // Assigned without a test, so a caller that wants to keep the old error has to pass it again.
    out.errorMessage = c.errorMessage;
    return out;
}

ContentDownloadState ContentDownloadState::withSection(SyncSection section, std::optional<ContentDownloadStatus> status,
                                                       std::optional<double> progress, std::optional<QString> message,
                                                       std::optional<QString> errorMessage) const
{
    // The other two sections' fields stay empty in c, so copyWith leaves them alone. The error
    // text belongs to no section: a Vod progress step without an error also clears one set for
    // Live.
    Changes c;
    c.errorMessage = std::move(errorMessage);
    switch (section) {
    case SyncSection::Live:
        c.liveStatus = status;
        c.liveProgress = progress;
        c.liveMessage = std::move(message);
        break;
    case SyncSection::Vod:
        c.vodStatus = status;
        c.vodProgress = progress;
        c.vodMessage = std::move(message);
        break;
    case SyncSection::Series:
        c.seriesStatus = status;
        c.seriesProgress = progress;
        c.seriesMessage = std::move(message);
        break;
    }
    return copyWith(c);
}

ContentDownloadStatus ContentDownloadState::status(SyncSection section) const
{
    switch (section) {
    case SyncSection::Live:
        return liveStatus;
    case SyncSection::Vod:
        return vodStatus;
    case SyncSection::Series:
        return seriesStatus;
    }
    return liveStatus;
}

double ContentDownloadState::progress(SyncSection section) const
{
    switch (section) {
    case SyncSection::Live:
        return liveProgress;
    case SyncSection::Vod:
        return vodProgress;
    case SyncSection::Series:
        return seriesProgress;
    }
    return liveProgress;
}

QString ContentDownloadState::message(SyncSection section) const
{
    switch (section) {
    case SyncSection::Live:
        return liveMessage;
    case SyncSection::Vod:
        return vodMessage;
    case SyncSection::Series:
        return seriesMessage;
    }
    return liveMessage;
}
