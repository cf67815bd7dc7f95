#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// One timed cue of a SubRip file.
struct SrtCue {
    qint64 index = 0;
    std::chrono::microseconds start{0};
    std::chrono::microseconds end{0};
    QString text;

    std::chrono::microseconds duration() const { return end - start; }
    // Start inclusive, end exclusive.
    bool isActiveAt(std::chrono::microseconds t) const { return start <= t && t < end; }
    // "SrtCue(<index>: <start>ms - <end>ms)"
    QString toString() const;
    bool operator==(const SrtCue &) const = default;
};

// The cues of one file, sorted by start, and the time segments in which the set of cues on
// screen does not change. A lookup is one binary search over the segments and allocates
// nothing. Immutable and cheap to copy (shared).
class SrtSubtitleData {
public:
    // At most this many cues are listed in one segment (the first ones by start).
    static constexpr int kMaxCuesPerSegment = 16;

    struct Segment {
        std::chrono::microseconds start{0};
        std::chrono::microseconds end{0};
        int first = 0; // into the cue-number list
        int count = 0;
    };

    SrtSubtitleData();
    // Copies and sorts the cues by start (stable) and builds the segments.
    static SrtSubtitleData fromCues(QList<SrtCue> cues);

    const QList<SrtCue> &cues() const;
    qsizetype size() const { return cues().size(); }
    const std::vector<Segment> &segments() const;

    // The segment shown at t, or -1.
    int segmentAt(std::chrono::microseconds t) const;
    // The positions in cues() of the cues of a segment, in start order.
    std::span<const int> cuesOf(int segment) const;
    // The cues of a segment as one cue: their texts one under the other, the segment's times and
    // the first cue's index. None for -1.
    std::optional<SrtCue> segmentCue(int segment) const;

    // The first cue (by start) shown at t, or none.
    std::optional<SrtCue> getCueAt(std::chrono::microseconds t) const;
    // Every cue shown at t, in start order.
    QList<SrtCue> getCuesAt(std::chrono::microseconds t) const;

    struct Impl;

private:
    std::shared_ptr<const Impl> d;
};
