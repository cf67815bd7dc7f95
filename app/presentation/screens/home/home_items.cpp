/*
 * Decides what the home hub shows: which cards exist, their texts, their download and sync state,
 * and the grid's measures. buildHomeItems() makes the fixed content of the cards from the account
 * and the counts. homeCardState() then adds flags for one card from the download state and the
 * sync stage, and line(), badge() and progressText() reduce those flags to what is displayed. The
 * functions keep no state of their own and take the current time as an argument, so equal input
 * gives equal cards.
 */
#include "presentation/screens/home/home_items.h"

#include <QLocale>

#include <algorithm>

namespace {

// A fixed locale: month names and AM/PM stay English whatever the system language is.
const QLocale &usLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kViolet(0x8B, 0x5C, 0xF6);
const QColor kBlue(0x3B, 0x82, 0xF6);
const QColor kCyan(0x06, 0xB6, 0xD4);
const QColor kGreen(0x22, 0xC5, 0x5E);

HomeItem myMedia()
{
    return {HomeTexts::kMyMedia, QStringLiteral("Play local/remote files"), QStringLiteral("folder_open"),
            QStringLiteral("/local-media"), kBlue, HomeContentType::None, std::nullopt, std::nullopt};
}

HomeItem settings()
{
    return {HomeTexts::kSettings, QStringLiteral("App preferences"), QStringLiteral("settings"),
            QStringLiteral("/settings"), kGreen, HomeContentType::None, std::nullopt, std::nullopt};
}

HomeItem catalogueCard(const QString &title, qint64 count, const QString &unit, const std::optional<QDateTime> &stamp,
                       const QDateTime &now, const QString &icon, const QString &route, const QColor &color,
                       HomeContentType type)
{
    const QString countText = QString::number(count) + u' ' + unit;
    const QString syncText = HomeTexts::formatSyncDate(stamp, now);
    return {title, countText + QStringLiteral(" \u2022 ") + syncText, icon, route, color, type, countText, syncText};
}

} // namespace

QString HomeTexts::formatSyncDate(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time || !time->isValid())
        return QStringLiteral("Never synced");
    QDateTime t = time->toLocalTime();
    // Without this a stamp ahead of the clock would give a negative span. It reads as "Today at"
    // the current time instead.
    if (t > now)
        t = now;
    // The division drops the remainder: 23 hours give 0 and read "Today", 47 hours give 1 and read
    // "Yesterday", and from 48 hours on the date is shown.
    const qint64 days = t.msecsTo(now) / kDayMs;
    const QString clock = usLocale().toString(t.time(), QStringLiteral("h:mm AP"));
    if (days == 0)
        return QStringLiteral("Today at ") + clock;
    if (days == 1)
        return QStringLiteral("Yesterday at ") + clock;
    return usLocale().toString(t.date(), QStringLiteral("MMM d, yyyy"));
}

QString HomeTexts::expiryLabel(const std::optional<QDateTime> &expDate)
{
    if (!expDate || !expDate->isValid())
        return QStringLiteral("(Expires: Never)");
    return QStringLiteral("(Expires: ") + usLocale().toString(expDate->toLocalTime().date(), QStringLiteral("MMM d, yyyy"))
        + u')';
}

QList<HomeItem> buildHomeItems(const std::optional<User> &user, qint64 liveCount, qint64 vodCount, qint64 seriesCount,
                               const QDateTime &now)
{
    // Without an account there is no catalogue, so the counts and `now` are not used.
    if (!user)
        return {myMedia(), settings()};
    return {
        catalogueCard(HomeTexts::kLiveTv, liveCount, QStringLiteral("Channels"), user->lastLiveSyncAt, now,
                      QStringLiteral("live_tv"), QStringLiteral("/live"), kAmber, HomeContentType::Live),
        catalogueCard(HomeTexts::kMovies, vodCount, QStringLiteral("Movies"), user->lastVodSyncAt, now,
                      QStringLiteral("movie"), QStringLiteral("/vod"), kViolet, HomeContentType::Vod),
        catalogueCard(HomeTexts::kTvSeries, seriesCount, QStringLiteral("Series"), user->lastSeriesSyncAt, now,
                      QStringLiteral("tv"), QStringLiteral("/series"), kBlue, HomeContentType::Series),
        {HomeTexts::kRadio, QStringLiteral("Coming Soon!"), QStringLiteral("radio"), QString(), kCyan,
         HomeContentType::None, std::nullopt, std::nullopt},
        myMedia(),
        settings(),
    };
}

HomeCardState::Line HomeCardState::line() const
{
    // The order is the priority: running work hides a queued or failed flag, and a failure hides
    // the plain download hint.
    if (downloading || syncing)
        return Line::Progress;
    if (queued)
        return Line::Queued;
    if (failed)
        return Line::Failed;
    if (needsDownload)
        return Line::NeedsDownload;
    return Line::Normal;
}

QString HomeCardState::progressText() const
{
    // Syncing wins over any message. The percentage is cut, not rounded: 0.456 gives "45%", and
    // values outside 0 to 1 are held to "0%" or "100%".
    if (syncing)
        return QStringLiteral("Syncing...");
    if (!message.isEmpty())
        return message;
    return QString::number(qint64(std::clamp(progress, 0.0, 1.0) * 100.0)) + u'%';
}

HomeCardState::Badge HomeCardState::badge() const
{
    // Later badges sit on top of earlier ones; the last that applies is the one seen.
    Badge badge = Badge::None;
    // Retry needs both flags, so a failed state on a card that needs no download shows no badge. A
    // running download shows none either; spinner() covers it.
    if (needsDownload && !downloading && !queued)
        badge = failed ? Badge::Retry : Badge::Download;
    if (queued)
        badge = Badge::Queued;
    return badge;
}

HomeCardState homeCardState(const HomeItem &item, bool isXtreamAccount, const ContentDownloadState &downloads,
                            SyncStage stage)
{
    HomeCardState state;
    const bool hasSection = item.contentType != HomeContentType::None;
    // Live is just a starting value. For a card without a section it means nothing, and hasSection
    // keeps it from being looked up below.
    SyncSection section = SyncSection::Live;
    if (item.contentType == HomeContentType::Vod)
        section = SyncSection::Vod;
    else if (item.contentType == HomeContentType::Series)
        section = SyncSection::Series;

    // Other account types count as downloaded, which turns off the queued, downloading, failed and
    // needsDownload flags derived from the status below. Progress and message are still read for
    // their sections.
    state.status = (!isXtreamAccount || !hasSection) ? ContentDownloadStatus::Downloaded : downloads.status(section);
    state.progress = hasSection ? downloads.progress(section) : 1.0;
    state.message = hasSection ? downloads.message(section) : QString();
    state.needsDownload = hasSection && isXtreamAccount && state.status != ContentDownloadStatus::Downloaded;
    state.queued = state.status == ContentDownloadStatus::Queued;
    state.downloading = state.status == ContentDownloadStatus::Downloading;
    state.failed = state.status == ContentDownloadStatus::Error;
    // Matched by title rather than by content type, so these texts must stay the same constants
    // that buildHomeItems() uses. The account type plays no part: any account's card can show a
    // sync. The programme guide stage counts as work on Live TV.
    if (item.title == HomeTexts::kLiveTv)
        state.syncing = stage == SyncStage::LoadingLive || stage == SyncStage::LoadingEpg;
    else if (item.title == HomeTexts::kMovies)
        state.syncing = stage == SyncStage::LoadingVod;
    else if (item.title == HomeTexts::kTvSeries)
        state.syncing = stage == SyncStage::LoadingSeries;
    return state;
}

int HomeLayout::columnCount(qreal width, qreal height)
{
    // 400 x 800 gives 2 columns; the same window turned to 800 x 400 gives 3.
    return isCompact(width, height) && isPortrait(width, height) ? 2 : 3;
}

qreal HomeLayout::cardAspectRatio(qreal width, qreal height)
{
    const int columns = columnCount(width, height);
    const qreal rowHeight = 0.35 * height;
    // The height test keeps the division below from dividing by zero before the window has a size.
    if (isExpanded(width) && rowHeight > 0) {
        // Takes the outer padding and the gaps between columns off the width. At 1920 x 1080 with
        // 3 columns a card is (1920 - 32 - 24) / 3, about 621 wide, over a row of 378, so the
        // ratio is about 1.64.
        const qreal cardWidth = (width - 2 * kPadding - (columns - 1) * kGridSpacing) / columns;
        return std::clamp(cardWidth / rowHeight, 1.2, 3.5);
    }
    return 1.7;
}

std::optional<qreal> HomeLayout::revealOffset(qreal cardTop, qreal cardHeight, qreal viewportHeight, qreal offset,
                                              qreal maxOffset)
{
    // One pixel of slack at both edges, so rounding does not cause a tiny scroll.
    if (cardTop >= -1 && cardTop + cardHeight <= viewportHeight + 1)
        return std::nullopt;
    // Moves by the part of the card below the viewport. With offset 100, card top 500, height 200
    // and viewport 600, the bottom is 100 too low and the result is 200, if maxOffset allows it.
    const qreal wanted = std::clamp(offset + (cardTop + cardHeight - viewportHeight), 0.0, std::max(0.0, maxOffset));
    // A card above the viewport asks for a smaller offset, which is replaced by the current one
    // and so ends as no scroll.
    const qreal target = std::max(wanted, offset);
    // The added 1 is there because qFuzzyCompare() is not usable when one of the values is zero.
    if (qFuzzyCompare(target + 1, offset + 1))
        return std::nullopt;
    return target;
}
