#pragma once

#include "domain/entities/user.h"
#include "presentation/providers/sync/content_download_state.h"
#include "presentation/providers/sync/sync_state.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

// The catalogue section behind a home card, or none.
enum class HomeContentType { Live, Vod, Series, None };

// One card of the home hub.
struct HomeItem {
    QString title;
    QString subtitle;
    QString icon; // a symbol name of HomeIcon.qml
    QString route; // pushed by a tap; empty for a card that opens nothing
    QColor color;
    HomeContentType contentType = HomeContentType::None;
    std::optional<QString> countText;
    std::optional<QString> syncText;
};

namespace HomeTexts {

inline const QString kLiveTv = QStringLiteral("Live TV");
inline const QString kMovies = QStringLiteral("Movies");
inline const QString kTvSeries = QStringLiteral("TV Series");
inline const QString kRadio = QStringLiteral("Radio");
inline const QString kMyMedia = QStringLiteral("My Media");
inline const QString kSettings = QStringLiteral("Settings");

// "Today at 3:07 PM", "Yesterday at 11:00 PM", "Jan 5, 2026" or "Never synced". Days are whole
// 24-hour periods back from `now`; a time after `now` counts as `now`.
QString formatSyncDate(const std::optional<QDateTime> &time, const QDateTime &now);
// "(Expires: Mar 14, 2026)" or "(Expires: Never)".
QString expiryLabel(const std::optional<QDateTime> &expDate);

} // namespace HomeTexts

// The cards in order: six with an account, "My Media" and "Settings" without one.
QList<HomeItem> buildHomeItems(const std::optional<User> &user, qint64 liveCount, qint64 vodCount,
                               qint64 seriesCount, const QDateTime &now);

// What a card shows besides its item, derived from the section state and the sync stage.
struct HomeCardState {
    ContentDownloadStatus status = ContentDownloadStatus::Downloaded;
    double progress = 1.0;
    QString message;
    bool needsDownload = false;
    bool queued = false;
    bool downloading = false;
    bool failed = false;
    bool syncing = false;

    // The line under the title, the first that applies.
    enum class Line { Progress, Queued, Failed, NeedsDownload, Normal };
    Line line() const;
    // The text of a progress line: "Syncing...", the message, or the percentage.
    QString progressText() const;
    // The badge in the top-right corner (the spinner is separate).
    enum class Badge { None, Download, Retry, Queued };
    Badge badge() const;
    bool spinner() const { return downloading || syncing; }
};

// `isXtreamAccount`: the active account is a provider-API account (false without one).
HomeCardState homeCardState(const HomeItem &item, bool isXtreamAccount, const ContentDownloadState &downloads,
                            SyncStage stage);

// Window-size rules of the hub, in logical pixels.
namespace HomeLayout {

inline constexpr qreal kPadding = 16;
inline constexpr qreal kGridSpacing = 12;

inline bool isCompact(qreal width, qreal height) { return std::min(width, height) < 500; }
inline bool isPortrait(qreal width, qreal height) { return width < height; }
inline bool isExpanded(qreal width) { return width >= 1200; }
// 2 in a compact portrait window, else 3.
int columnCount(qreal width, qreal height);
// A row of cards about 35 % of the window height in an expanded window, else 1.7.
qreal cardAspectRatio(qreal width, qreal height);
// The scroll offset that reveals a card (top `cardTop` relative to the viewport, height
// `cardHeight`) in a viewport of `viewportHeight` scrolled to `offset` out of `maxOffset`; none
// when the card is visible already. The card's bottom goes to the viewport's bottom; the offset
// never decreases.
std::optional<qreal> revealOffset(qreal cardTop, qreal cardHeight, qreal viewportHeight, qreal offset,
                                  qreal maxOffset);

} // namespace HomeLayout
