/*
 * Turns a list of timed cues into consecutive, non-overlapping segments, so that a lookup by time
 * needs no scan over the cues. fromCues() does all the work once and stores the result behind a
 * shared pointer to const. Lookups then go from a time to a segment (segmentAt), from there to cue
 * positions (cuesOf), and from those to the cues themselves.
 */
#include "core/models/srt_subtitle_model.h"

#include <algorithm>
#include <set>
#include <utility>

using std::chrono::microseconds;

QString SrtCue::toString() const
{
    return QStringLiteral("SrtCue(%1: %2ms - %3ms)")
        .arg(index)
        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(start).count())
        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(end).count());
}

// starts runs parallel to segments, one entry each. A segment owns the count entries of listed
// that begin at its first, so entries must be appended in segment order.
struct SrtSubtitleData::Impl {
    QList<SrtCue> cues;
    std::vector<Segment> segments;
    std::vector<qint64> starts; // of the segments, for the search
    std::vector<int> listed;    // cue positions of every segment, segment after segment
};

namespace {

// Default-constructed objects share this one instance, so the accessors work on them without a
// null check and no allocation is made per object.
const std::shared_ptr<const SrtSubtitleData::Impl> &emptyImpl()
{
    static const auto empty = std::make_shared<const SrtSubtitleData::Impl>();
    return empty;
}

} // namespace

SrtSubtitleData::SrtSubtitleData() : d(emptyImpl()) {}

SrtSubtitleData SrtSubtitleData::fromCues(QList<SrtCue> cues)
{
    auto impl = std::make_shared<Impl>();
    const auto byStart = [](const SrtCue &a, const SrtCue &b) { return a.start < b.start; };
    if (!std::is_sorted(cues.cbegin(), cues.cend(), byStart)) // files are nearly always in order
        std::stable_sort(cues.begin(), cues.end(), byStart);
    impl->cues = std::move(cues);

    // Sweep over every start and end: between two neighbouring instants the set of cues on screen
    // stays the same. Cues are in start order, so their positions order the active set.
    struct Event {
        qint64 at;
        bool opens;
        int cue;
    };
    std::vector<Event> events;
    events.reserve(size_t(impl->cues.size()) * 2);
    for (int i = 0; i < impl->cues.size(); ++i) {
        const SrtCue &c = impl->cues.at(i);
        if (c.end <= c.start)
            continue; // never shown
        events.push_back({c.start.count(), true, i});
        events.push_back({c.end.count(), false, i});
    }
    const auto byTime = [](const Event &a, const Event &b) { return a.at < b.at; };
    // The sort need not be stable: all events of one instant are applied before the set is read,
    // and a cue's own start and end never share an instant because empty cues were skipped above.
    if (!std::is_sorted(events.begin(), events.end(), byTime))
        std::sort(events.begin(), events.end(), byTime);

    std::set<int> active;
    std::vector<int> listing;
    for (size_t e = 0; e < events.size();) {
        const qint64 at = events[e].at;
        for (; e < events.size() && events[e].at == at; ++e) {
            if (events[e].opens)
                active.insert(events[e].cue);
            else
                active.erase(events[e].cue);
        }
        // An empty set is a gap and gets no segment. After the last event nothing is left on
        // screen and there is no next instant to end at.
        if (active.empty() || e == events.size())
            continue;
        const qint64 until = events[e].at;
        listing.clear();
        for (auto it = active.begin(); it != active.end() && int(listing.size()) < kMaxCuesPerSegment; ++it)
            listing.push_back(*it);
        // The listing can repeat when only a cue beyond the limit came or went. The previous
        // segment is then lengthened instead of being followed by an identical one.
        if (!impl->segments.empty()) {
            Segment &last = impl->segments.back();
            const auto lastBegin = impl->listed.begin() + last.first;
            if (last.end.count() == at && last.count == int(listing.size())
                && std::equal(listing.begin(), listing.end(), lastBegin)) {
                last.end = microseconds(until);
                continue;
            }
        }
        // Cues 0 at 0-4 s and 1 at 2-6 s give the segments 0-2 {0}, 2-4 {0, 1} and 4-6 {1}; listed
        // becomes 0, 0, 1, 1 and the first values are 0, 1 and 3.
        impl->segments.push_back({microseconds(at), microseconds(until), int(impl->listed.size()), int(listing.size())});
        impl->starts.push_back(at);
        impl->listed.insert(impl->listed.end(), listing.begin(), listing.end());
    }
    SrtSubtitleData data;
    data.d = std::move(impl);
    return data;
}

const QList<SrtCue> &SrtSubtitleData::cues() const
{
    return d->cues;
}

const std::vector<SrtSubtitleData::Segment> &SrtSubtitleData::segments() const
{
    return d->segments;
}

int SrtSubtitleData::segmentAt(microseconds t) const
{
    const auto &starts = d->starts;
    // Finds the first segment starting after t; the one before it is the only candidate. With
    // starts 0, 2 and 4, t = 3 stops at index 2 and gives segment 1.
    const auto after = std::upper_bound(starts.begin(), starts.end(), t.count());
    if (after == starts.begin())
        return -1;
    const int segment = int(after - starts.begin()) - 1;
    // t may lie in a gap after the candidate's end.
    return t < d->segments[size_t(segment)].end ? segment : -1;
}

std::span<const int> SrtSubtitleData::cuesOf(int segment) const
{
    if (segment < 0 || size_t(segment) >= d->segments.size())
        return {};
    const Segment &s = d->segments[size_t(segment)];
    // The span points into the shared data, so it is valid only while an object sharing that data
    // exists.
    return std::span<const int>(d->listed.data() + s.first, size_t(s.count));
}

std::optional<SrtCue> SrtSubtitleData::segmentCue(int segment) const
{
    const std::span<const int> listed = cuesOf(segment);
    if (listed.empty())
        return std::nullopt;
    const Segment &s = d->segments[size_t(segment)];
    SrtCue cue = d->cues.at(listed.front());
    cue.start = s.start;
    cue.end = s.end;
    for (size_t i = 1; i < listed.size(); ++i)
        cue.text += QLatin1Char('\n') + d->cues.at(listed[i]).text;
    return cue;
}

std::optional<SrtCue> SrtSubtitleData::getCueAt(microseconds t) const
{
    const std::span<const int> listed = cuesOf(segmentAt(t));
    if (listed.empty())
        return std::nullopt;
    return d->cues.at(listed.front());
}

QList<SrtCue> SrtSubtitleData::getCuesAt(microseconds t) const
{
    QList<SrtCue> found;
    // Reads the segment's listing, so the result holds at most kMaxCuesPerSegment cues.
    for (int i : cuesOf(segmentAt(t)))
        found.append(d->cues.at(i));
    return found;
}
