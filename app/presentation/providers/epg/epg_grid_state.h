#pragma once

#include "data/database/records/row_records.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

// The guide grid's zoom levels, from the closest to the widest window.
enum class EpgZoomLevel { TwoHour, FourHour, SixHour, EightHour };

namespace EpgZoom {
// Length of the time window in seconds.
qint64 windowSeconds(EpgZoomLevel level);
// Width of 30 minutes of the time line before the display scale.
double pixelsPer30Min(EpgZoomLevel level);
// Number of 30-minute cells of the time line (4, 8, 12 or 16).
int slotCount(EpgZoomLevel level);
// "2h", "4h", "6h", "8h".
QString label(EpgZoomLevel level);
// One step towards TwoHour or towards EightHour; none at either end.
std::optional<EpgZoomLevel> zoomedIn(EpgZoomLevel level);
std::optional<EpgZoomLevel> zoomedOut(EpgZoomLevel level);
} // namespace EpgZoom

// Wall times of the guide in the local time zone. Days are calendar days; window lengths are
// elapsed time.
namespace GuideTime {
// The instant at wall time `time` on `day`: a time in a spring-forward gap moves forward to
// the first valid instant (the end of the gap), a repeated time takes its first occurrence.
QDateTime at(const QDate &day, const QTime &time);
// `now` without its minutes, seconds and milliseconds, counted back in elapsed time.
QDateTime wholeHour(const QDateTime &now);
// The wall time (hour and minute) of an instant.
QTime wallTime(const QDateTime &instant);
} // namespace GuideTime

struct EpgFocusState {
    int focusedRowIndex = 0;

    EpgFocusState copyWith(int index) const { return EpgFocusState{index}; }
    friend bool operator==(const EpgFocusState &, const EpgFocusState &) = default;
};

struct EpgFilterState {
    // The provider's category id whose channels are shown; none: every channel of the profile.
    std::optional<QString> categoryId;
    bool showFavoritesOnly = false;

    struct Changes {
        std::optional<QString> categoryId{};
        std::optional<bool> showFavoritesOnly{};
        bool clearCategory = false;
    };
    EpgFilterState copyWith(const Changes &changes) const;
    friend bool operator==(const EpgFilterState &, const EpgFilterState &) = default;
};

// The guide grid's view model: immutable, replaced on every change. The shown channel list
// (filteredChannels) is derived from channels and filter; it is kept beside them so that reads
// on every key do not filter again.
class EpgGridState {
public:
    bool isLoading = true;
    QList<Channel> channels;
    // Programmes of the rows within reach by guide id, in start order: those of the time range
    // loaded around the window (see EpgGridNotifier). Times are as shown (stored time plus the
    // guide time offset).
    QHash<QString, QList<EpgProgram>> epgData;
    // The day the date label shows and day moves start from: the day the window starts on.
    QDate selectedDay;
    QDateTime windowStart;
    QDateTime windowEnd;
    // The wall time day moves keep (the window's hour and minute as last chosen).
    QTime keptTime;
    EpgZoomLevel zoomLevel = EpgZoomLevel::FourHour;
    EpgFocusState focusState;
    EpgFilterState filter;
    QList<LiveCategory> categories;
    QList<EpgProgram> searchResults;
    // The channel of each search result by guide id (none: no channel of the profile has it).
    QHash<QString, Channel> searchChannels;
    bool isSearching = false;

    struct Changes {
        std::optional<bool> isLoading{};
        std::optional<QList<Channel>> channels{};
        std::optional<QHash<QString, QList<EpgProgram>>> epgData{};
        std::optional<QDate> selectedDay{};
        std::optional<QDateTime> windowStart{};
        std::optional<QDateTime> windowEnd{};
        std::optional<QTime> keptTime{};
        std::optional<EpgZoomLevel> zoomLevel{};
        std::optional<EpgFocusState> focusState{};
        std::optional<EpgFilterState> filter{};
        std::optional<QList<LiveCategory>> categories{};
        std::optional<QList<EpgProgram>> searchResults{};
        std::optional<QHash<QString, Channel>> searchChannels{};
        std::optional<bool> isSearching{};
    };
    EpgGridState copyWith(const Changes &changes) const;

    // The state a run starts with: loading, today, the window from the current whole hour.
    static EpgGridState initial(const QDateTime &now);

    // selectedDay at 00:00.
    QDateTime selectedDate() const;
    const QList<Channel> &filteredChannels() const { return m_filtered; }
    // The row at the focused index clamped to the list; none for an empty list.
    std::optional<Channel> focusedChannel() const;
    int clampedFocusedRow() const;
    QList<EpgProgram> getProgramsForChannel(const std::optional<QString> &guideId) const;
    // The programme running at `now` (start < now < end); none without one.
    std::optional<EpgProgram> getLiveProgramForChannel(const std::optional<QString> &guideId,
                                                       const QDateTime &now) const;

private:
    void refreshFiltered();
    QList<Channel> m_filtered;
};
