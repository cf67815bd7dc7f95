#pragma once

#include "data/datasources/remote/m3u/m3u_item.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What one #EXTINF line yields.
struct M3uAttributes {
    QString title;
    QString group;
    std::optional<QString> logo;
    std::optional<QString> tvgId;
    std::optional<int> duration;
};

// A season and episode marker found in a title.
struct EpisodeMatch {
    int pattern = 0;       // 1..5, the pattern that matched
    qsizetype start = 0;   // position of the matched text in the title
    qsizetype length = 0;
    int season = 0;        // 0 when the number does not read
    int episode = 1;       // 1 when the number does not read
};

struct YearSplit {
    QString text;
    std::optional<int> year;
};

// The playlist's line rules: header, #EXTINF attributes, classification. Hand-written
// scanners with the exact results of the title patterns
//   1  [Ss](\d+)[Ee](\d+)
//   2  [Ss](\d+)\s*-\s*[Ee](\d+)
//   3  season\s*(\d+)\s*episode\s*(\d+)   (any letter case)
//   4  (\d+)x(\d+)
//   5  [Ss](\d+)\s+[Ee]p?\s*(\d+)
// and of the year pattern \((\d{4})\)\s*$, where \d is 0-9 and \s the pattern whitespace of
// ReaderText. All functions are pure and thread-safe.
namespace M3uEntryRules {

inline constexpr qsizetype kBatchSize = 500;

// The guide URL of a trimmed header line: url-tvg="..." first, else x-tvg-url="...".
std::optional<QString> headerEpgUrl(std::string_view headerLine);

// Shares the QString of texts that repeat across a playlist (groups), so each distinct text is
// converted and stored once.
class TextPool {
public:
    const QString &intern(std::string_view utf8);

private:
    std::unordered_map<std::string, QString> m_texts;
};

// Reads a trimmed #EXTINF line (UTF-8); `groups` shares the group texts when given.
M3uAttributes parseAttributes(std::string_view line, TextPool *groups = nullptr);
M3uAttributes parseAttributes(const QString &line);

// The first pattern, in order, that matches the title; its leftmost match.
std::optional<EpisodeMatch> matchEpisode(QStringView title);
// One pattern (1..5) alone.
std::optional<EpisodeMatch> matchEpisodePattern(int pattern, QStringView title);

// A trailing "(dddd)", optionally followed by whitespace, is the year; it is removed and the
// rest trimmed. Otherwise the text is unchanged and the year none.
YearSplit applyYearRule(const QString &text);

// True when the URL ends in .mp4, .mkv, .avi, .mov, .wmv or .flv (any letter case), with
// nothing after the extension.
bool isVideoFileUrl(QStringView url);

// True when `text` contains `needle` (lower-case ASCII) with ASCII letters compared in any case.
bool containsAsciiInsensitive(QStringView text, QStringView needle);

// Classifies one entry. `url` is the trimmed URL line.
M3uItem parseItem(const M3uAttributes &attributes, const QString &url);

} // namespace M3uEntryRules
