/*
 * Holds the arithmetic and the copy-on-change state behind the guide grid. Fixed tables give each
 * zoom level its length and scale, and the wall-time helpers turn a local day and time into one
 * definite instant across clock changes. The state is changed by copying it with a set of optional
 * fields, and the shown channel list is rebuilt in that copy when its sources change. The focus
 * and programme lookups then read from that list and from the programmes held by guide id.
 */
#include "presentation/providers/epg/epg_grid_state.h"

#include <QTimeZone>
#include <algorithm>

// ---- zoom levels ------------------------------------------------------------------------------

namespace EpgZoom {

qint64 windowSeconds(EpgZoomLevel level)
{
    switch (level) {
    case EpgZoomLevel::TwoHour:
        return 2 * 3600;
    case EpgZoomLevel::FourHour:
        return 4 * 3600;
    case EpgZoomLevel::SixHour:
        return 6 * 3600;
    case EpgZoomLevel::EightHour:
        return 8 * 3600;
    }
    // Reached only by a value outside the enum; the other tables fall back to their four-hour
    // entry as well.
    return 4 * 3600;
}

double pixelsPer30Min(EpgZoomLevel level)
{
    switch (level) {
    case EpgZoomLevel::TwoHour:
        return 200.0;
    case EpgZoomLevel::FourHour:
        return 150.0;
    case EpgZoomLevel::SixHour:
        return 100.0;
    case EpgZoomLevel::EightHour:
        return 75.0;
    }
    return 150.0;
}

int slotCount(EpgZoomLevel level)
{
    // FourHour gives 14400 / 60 / 30 = 8 cells.
    return int(std::lround(double(windowSeconds(level)) / 60.0 / 30.0));
}

QString label(EpgZoomLevel level)
{
    switch (level) {
    case EpgZoomLevel::TwoHour:
        return QStringLiteral("2h");
    case EpgZoomLevel::FourHour:
        return QStringLiteral("4h");
    case EpgZoomLevel::SixHour:
        return QStringLiteral("6h");
    case EpgZoomLevel::EightHour:
        return QStringLiteral("8h");
    }
    return QStringLiteral("4h");
}

std::optional<EpgZoomLevel> zoomedIn(EpgZoomLevel level)
{
    if (level == EpgZoomLevel::TwoHour)
        return std::nullopt;
    // Steps by the numeric order of the enum, so its entries must stay sorted from closest to
    // widest: FourHour (1) becomes TwoHour (0).
    return EpgZoomLevel(int(level) - 1);
}

std::optional<EpgZoomLevel> zoomedOut(EpgZoomLevel level)
{
    if (level == EpgZoomLevel::EightHour)
        return std::nullopt;
    return EpgZoomLevel(int(level) + 1);
}

} // namespace EpgZoom

// ---- wall times -------------------------------------------------------------------------------

namespace GuideTime {

namespace {
// Reads the instant back on the local clock, which rejects a candidate computed with an offset
// that was not in force then. Milliseconds are not compared.
bool showsWallTime(const QDateTime &instant, const QDate &day, const QTime &time)
{
    const QDateTime local = instant.toLocalTime();
    return local.date() == day && local.time().hour() == time.hour() && local.time().minute() == time.minute()
        && local.time().second() == time.second();
}
} // namespace

QDateTime at(const QDate &day, const QTime &time)
{
    // Qt gives an invalid date-time for a wall time in a gap and the later occurrence of a
    // repeated one, so the instant is found from the zone's offsets around that day.
    const QDateTime naive(day, time, Qt::UTC);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<int> offsets;
    // Sampling from a day before to a day after catches the offsets on both sides of a clock
    // change near this day. Without a change the five samples agree and one offset is left.
    for (const qint64 shift : {-86400LL, -43200LL, 0LL, 43200LL, 86400LL}) {
        const int offset = zone.isValid() ? zone.offsetFromUtc(naive.addSecs(shift))
                                          : naive.addSecs(shift).toLocalTime().offsetFromUtc();
        if (!offsets.contains(offset))
            offsets.append(offset);
    }
    std::optional<QDateTime> first;
    for (const int offset : std::as_const(offsets)) {
        // Local time is UTC plus the offset, so the offset is subtracted. A repeated 02:30 with
        // offsets of 7200 and 3600 seconds gives 00:30 and 01:30 UTC; both pass the check and the
        // earlier one is kept.
        const QDateTime candidate = naive.addSecs(-offset);
        if (showsWallTime(candidate, day, time) && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return first->toLocalTime();

    // In a gap: the first valid instant is the transition that opens it. It lies between the
    // wall time read with the later offset and with the earlier one.
    const int lowest = *std::min_element(offsets.begin(), offsets.end());
    const int highest = *std::max_element(offsets.begin(), offsets.end());
    // For a skipped 02:30 between offsets of 3600 and 7200 seconds, this range runs from 00:30 to
    // 01:30 UTC, and a change at 01:00 UTC falls inside it.
    const QDateTime from = naive.addSecs(-highest);
    const QDateTime to = naive.addSecs(-lowest);
    if (zone.isValid()) {
        // The search looks for a transition after the given instant, so it starts one second early
        // to include one exactly at the start of the range.
        const QTimeZone::OffsetData transition = zone.nextTransition(from.addSecs(-1));
        if (transition.atUtc.isValid() && transition.atUtc <= to)
            return transition.atUtc.toLocalTime();
    }
    // Without a usable transition the time is read with the lower offset, which moves it forward
    // by the length of the gap: 02:30 becomes 03:30 in a one-hour gap.
    return to.toLocalTime();
}

QDateTime wholeHour(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QTime t = local.time();
    return local.addMSecs(-(qint64(t.minute()) * 60000 + qint64(t.second()) * 1000 + t.msec()));
}

QTime wallTime(const QDateTime &instant)
{
    const QTime t = instant.toLocalTime().time();
    return QTime(t.hour(), t.minute());
}

} // namespace GuideTime

// ---- records ----------------------------------------------------------------------------------

EpgFilterState EpgFilterState::copyWith(const Changes &changes) const
{
    EpgFilterState out = *this;
    // An unset category means no change, so returning to all channels needs its own flag, which
    // wins over a category given in the same call.
    if (changes.clearCategory)
        out.categoryId.reset();
    else if (changes.categoryId)
        out.categoryId = changes.categoryId;
    if (changes.showFavoritesOnly)
        out.showFavoritesOnly = *changes.showFavoritesOnly;
    return out;
}

EpgGridState EpgGridState::copyWith(const Changes &c) const
{
    EpgGridState out = *this;
    if (c.isLoading)
        out.isLoading = *c.isLoading;
    if (c.channels)
        out.channels = *c.channels;
    if (c.epgData)
        out.epgData = *c.epgData;
    if (c.selectedDay)
        out.selectedDay = *c.selectedDay;
    if (c.windowStart)
        out.windowStart = *c.windowStart;
    if (c.windowEnd)
        out.windowEnd = *c.windowEnd;
    if (c.keptTime)
        out.keptTime = *c.keptTime;
    if (c.zoomLevel)
        out.zoomLevel = *c.zoomLevel;
    if (c.focusState)
        out.focusState = *c.focusState;
    if (c.filter)
        out.filter = *c.filter;
    if (c.categories)
        out.categories = *c.categories;
    if (c.searchResults)
        out.searchResults = *c.searchResults;
    if (c.searchChannels)
        out.searchChannels = *c.searchChannels;
    if (c.isSearching)
        out.isSearching = *c.isSearching;
    // The shown list depends on these two fields alone. Other changes, such as a moved focus, keep
    // the list already copied.
    if (c.channels || c.filter)
        out.refreshFiltered();
    return out;
}

EpgGridState EpgGridState::initial(const QDateTime &now)
{
    EpgGridState s;
    const QDateTime local = now.toLocalTime();
    s.selectedDay = local.date();
    s.windowStart = GuideTime::wholeHour(local);
    // The length follows the default zoom, so a start at 10:37 with FourHour shows 10:00 to 14:00.
    s.windowEnd = s.windowStart.addSecs(EpgZoom::windowSeconds(s.zoomLevel));
    s.keptTime = GuideTime::wallTime(s.windowStart);
    return s;
}

QDateTime EpgGridState::selectedDate() const
{
    return selectedDay.startOfDay();
}

void EpgGridState::refreshFiltered()
{
    if (!filter.showFavoritesOnly && !filter.categoryId) {
        // QList shares its data until one side is written to, so this assignment does not copy the
        // channels.
        m_filtered = channels;
        return;
    }
    QList<Channel> shown;
    shown.reserve(channels.size());
    for (const Channel &c : std::as_const(channels)) {
        if (filter.showFavoritesOnly && !c.isFavorite)
            continue;
        if (filter.categoryId && c.categoryId != *filter.categoryId)
            continue;
        shown.append(c);
    }
    m_filtered = std::move(shown);
}

int EpgGridState::clampedFocusedRow() const
{
    if (m_filtered.isEmpty())
        return 0;
    // The stored index may lie past the end of a list that has become shorter: index 9 with 4 rows
    // gives 3. The empty case has to return earlier, because clamp needs an upper bound that is
    // not below the lower one.
    return std::clamp(focusState.focusedRowIndex, 0, int(m_filtered.size()) - 1);
}

std::optional<Channel> EpgGridState::focusedChannel() const
{
    if (m_filtered.isEmpty())
        return std::nullopt;
    return m_filtered.at(clampedFocusedRow());
}

QList<EpgProgram> EpgGridState::getProgramsForChannel(const std::optional<QString> &guideId) const
{
    if (!guideId || guideId->isEmpty())
        return {};
    // An id with no programmes held gives an empty list.
    return epgData.value(*guideId);
}

std::optional<EpgProgram> EpgGridState::getLiveProgramForChannel(const std::optional<QString> &guideId,
                                                                 const QDateTime &now) const
{
    if (!guideId)
        return std::nullopt;
    const qint64 at = now.toMSecsSinceEpoch();
    for (const EpgProgram &p : getProgramsForChannel(guideId)) {
        if (p.startTime.toMSecsSinceEpoch() < at && p.endTime.toMSecsSinceEpoch() > at)
            return p;
    }
    return std::nullopt;
}
