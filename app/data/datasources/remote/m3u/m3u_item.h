#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

enum class M3uItemType { Live, Vod, Series };

// "M3uItemType.live", "M3uItemType.vod", "M3uItemType.series".
QString m3uItemTypeText(M3uItemType type);

// One playlist entry. Live entries carry tvgId and isHd, movies duration and year, episodes
// year, season, episode and seriesName; the other fields are absent for them.
struct M3uItem {
    M3uItemType type = M3uItemType::Live;
    QString name;
    QString url;
    QString group;
    std::optional<QString> logo;
    std::optional<QString> tvgId;
    bool isHd = false;
    std::optional<int> duration;
    std::optional<int> year;
    std::optional<int> season;
    std::optional<int> episode;
    std::optional<QString> seriesName;

    friend bool operator==(const M3uItem &, const M3uItem &) = default;
};

// The events of one read, in order: a header event, batches of 1 to 500 entries, then exactly
// one done or error event.
struct M3uHeaderEvent {
    std::optional<QString> epgUrl;
};

struct M3uBatchEvent {
    QList<M3uItem> items;
};

struct M3uDoneEvent {
    // Lines dropped for being longer than M3uFileReader::kMaxLineBytes (their entries skipped).
    qint64 skippedLines = 0;
};

struct M3uErrorEvent {
    QString message;
};

using M3uParseEvent = std::variant<M3uHeaderEvent, M3uBatchEvent, M3uDoneEvent, M3uErrorEvent>;

inline bool isFinalEvent(const M3uParseEvent &event)
{
    return std::holds_alternative<M3uDoneEvent>(event) || std::holds_alternative<M3uErrorEvent>(event);
}

// Sees every entry of a playlist in a first reading pass, before the first batch of the read
// is sent (on the reader's worker thread): for consumers whose handling of an entry depends on
// the whole playlist. finish() follows the last entry; neither is called after a failed read.
class M3uEntryIndex {
public:
    virtual ~M3uEntryIndex() = default;
    virtual void add(const M3uItem &item) = 0;
    virtual void finish() = 0;
};
