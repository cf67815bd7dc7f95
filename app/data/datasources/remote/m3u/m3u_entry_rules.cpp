/*
 * Turns an M3U #EXTINF line and its URL into an item: a series episode, a video or a live channel.
 * parseAttributes reads the duration, the quoted attributes and the title from the UTF-8 line;
 * parseItem then picks the type from the URL, the title and the group. For series it cuts the
 * episode marker found by matchEpisode out of the title before applyYearRule looks for a trailing
 * year. The episode matchers are hand-written scanners over UTF-16 text, and their pattern numbers
 * also set their priority.
 */
#include "data/datasources/remote/m3u/m3u_entry_rules.h"

#include "data/datasources/remote/m3u/reader_text.h"

#include <array>

using ReaderText::isAsciiDigit;
using ReaderText::isPatternSpace;

namespace {

constexpr std::string_view kExtinfPrefix = "#EXTINF:";

// The value of name="..." (the first occurrence of the name followed by =" and the text up to
// the next double quote), or none.
std::optional<std::string_view> quotedValue(std::string_view line, std::string_view nameWithQuote)
{
    const size_t at = line.find(nameWithQuote);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t begin = at + nameWithQuote.size();
    const size_t end = line.find('"', begin);
    // An unclosed quote gives none, whereas name="" gives an empty value.
    if (end == std::string_view::npos)
        return std::nullopt;
    return line.substr(begin, end - begin);
}

// Keeps a missing attribute (none) apart from one that is present but empty (an empty text).
std::optional<QString> optionalText(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    return ReaderText::fromUtf8(*value);
}

// A read position in a title. The helpers check the bounds themselves, so they may be called at
// the end of the text, and they move i only past what they accept. The viewed text must outlive
// the cursor.
struct Cursor {
    QStringView s;
    qsizetype i;

    bool at(char16_t c) const { return i < s.size() && s[i].unicode() == c; }
    bool atEither(char16_t a, char16_t b) const
    {
        return i < s.size() && (s[i].unicode() == a || s[i].unicode() == b);
    }
    // Consumes one or more digits; returns them (empty when there are none).
    QStringView digits()
    {
        const qsizetype begin = i;
        while (i < s.size() && isAsciiDigit(s[i].unicode()))
            ++i;
        return s.sliced(begin, i - begin);
    }
    // Returns how many were skipped, so that a caller can insist on at least one.
    qsizetype spaces()
    {
        const qsizetype begin = i;
        while (i < s.size() && isPatternSpace(s[i].unicode()))
            ++i;
        return i - begin;
    }
    // Consumes `word` (lower-case ASCII) in any letter case.
    bool word(QStringView lowerWord)
    {
        if (s.size() - i < lowerWord.size())
            return false;
        for (qsizetype k = 0; k < lowerWord.size(); ++k) {
            // Only A to Z are folded; other characters must be equal as they stand. On a mismatch
            // i has not moved.
            char16_t c = s[i + k].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != lowerWord[k].unicode())
                return false;
        }
        i += lowerWord.size();
        return true;
    }
};

// Takes the match as a half-open range and stores it as start and length, which parseItem uses to
// cut it out of the title. When parseDigits gives no number, season falls back to 0 and episode to
// 1.
EpisodeMatch makeMatch(int pattern, qsizetype start, qsizetype end, QStringView season,
                       QStringView episode)
{
    EpisodeMatch m;
    m.pattern = pattern;
    m.start = start;
    m.length = end - start;
    m.season = ReaderText::parseDigits(season).value_or(0);
    m.episode = ReaderText::parseDigits(episode).value_or(1);
    return m;
}

// Patterns 1, 2 and 5 start at S or s followed by digits.
std::optional<EpisodeMatch> matchSPattern(int pattern, QStringView title)
{
    const qsizetype n = title.size();
    // Each start gets a fresh cursor, so a failed attempt costs nothing but moving on. For pattern
    // 1, "Show S02E05" matches at start 5 with season 2, episode 5 and length 6.
    for (qsizetype start = 0; start + 1 < n; ++start) {
        const char16_t c = title[start].unicode();
        if ((c != u'S' && c != u's') || !isAsciiDigit(title[start + 1].unicode()))
            continue;
        Cursor cur{title, start + 1};
        const QStringView season = cur.digits();
        // Inside this switch, continue gives up on the current start and moves the outer loop on,
        // while break means the gap after the season was accepted.
        switch (pattern) {
        case 1:
            break;
        case 2:
            // Pattern 2 needs a dash, with optional whitespace around it, as in "S1 - E2".
            cur.spaces();
            if (!cur.at(u'-'))
                continue;
            ++cur.i;
            cur.spaces();
            break;
        case 5:
            // Pattern 5 needs whitespace here, as in "S01 E02"; without it the text has the shape
            // of pattern 1.
            if (cur.spaces() == 0)
                continue;
            break;
        default:
            return std::nullopt;
        }
        if (!cur.atEither(u'E', u'e'))
            continue;
        ++cur.i;
        // Only pattern 5 allows a p and whitespace between the E and the number, as in "S01 Ep 3".
        if (pattern == 5) {
            if (cur.at(u'p'))
                ++cur.i;
            cur.spaces();
        }
        const QStringView episode = cur.digits();
        if (episode.isEmpty())
            continue;
        return makeMatch(pattern, start, cur.i, season, episode);
    }
    return std::nullopt;
}

std::optional<EpisodeMatch> matchSeasonEpisodeWords(QStringView title)
{
    const qsizetype n = title.size();
    // Six is the length of "season", so shorter remainders are not tried. The whitespace is
    // optional but both numbers are required: "Season 2 Episode 5" and "season2episode5" give the
    // same season and episode.
    for (qsizetype start = 0; start + 6 <= n; ++start) {
        const char16_t c = title[start].unicode();
        if (c != u's' && c != u'S')
            continue;
        Cursor cur{title, start};
        if (!cur.word(u"season"))
            continue;
        cur.spaces();
        const QStringView season = cur.digits();
        if (season.isEmpty())
            continue;
        cur.spaces();
        if (!cur.word(u"episode"))
            continue;
        cur.spaces();
        const QStringView episode = cur.digits();
        if (episode.isEmpty())
            continue;
        return makeMatch(3, start, cur.i, season, episode);
    }
    return std::nullopt;
}

std::optional<EpisodeMatch> matchTimesPattern(QStringView title)
{
    const qsizetype n = title.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiDigit(title[i].unicode())) {
            ++i;
            continue;
        }
        // A whole run of digits: a match can only start at its first digit.
        Cursor cur{title, i};
        const QStringView season = cur.digits();
        // The digit after the x is checked before anything is consumed, so the episode cannot be
        // empty. "3x07" gives season 3, episode 7 and length 4.
        if (cur.at(u'x') && cur.i + 1 < n && isAsciiDigit(title[cur.i + 1].unicode())) {
            const qsizetype start = i;
            ++cur.i;
            const QStringView episode = cur.digits();
            return makeMatch(4, start, cur.i, season, episode);
        }
        // Resumes after the whole run of digits, which keeps the scan linear in the length of the
        // title.
        i = cur.i;
    }
    return std::nullopt;
}

bool containsSeriesPath(QStringView url)
{
    static constexpr std::u16string_view needle = u"/series/";
    // Views the UTF-16 data in place without a copy. The search is case-sensitive.
    const std::u16string_view view(reinterpret_cast<const char16_t *>(url.utf16()), size_t(url.size()));
    return view.find(needle) != std::u16string_view::npos;
}

// Removes one separator (whitespace, "-" or ":", whitespace) at the start and one at the end.
QStringView stripSeparators(QStringView text)
{
    // Whitespace without a separator is left in place; callers trim it themselves. Only one
    // separator goes from each end, so "- - Pilot" becomes "- Pilot".
    qsizetype begin = 0;
    {
        Cursor cur{text, 0};
        cur.spaces();
        if (cur.atEither(u'-', u':')) {
            ++cur.i;
            cur.spaces();
            begin = cur.i;
        }
    }
    qsizetype end = text.size();
    {
        qsizetype j = end;
        // Stopping at begin keeps the two ends from overlapping: for a lone "-" the start has
        // already consumed it, and the result is empty instead of having a negative length.
        while (j > begin && isPatternSpace(text[j - 1].unicode()))
            --j;
        if (j > begin && (text[j - 1] == u'-' || text[j - 1] == u':')) {
            --j;
            while (j > begin && isPatternSpace(text[j - 1].unicode()))
                --j;
            end = j;
        }
    }
    return text.sliced(begin, end - begin);
}

} // namespace

namespace M3uEntryRules {

std::optional<QString> headerEpgUrl(std::string_view headerLine)
{
    // url-tvg takes precedence; x-tvg-url is consulted only when the first gives no value.
    if (auto value = quotedValue(headerLine, "url-tvg=\""))
        return ReaderText::fromUtf8(*value);
    if (auto value = quotedValue(headerLine, "x-tvg-url=\""))
        return ReaderText::fromUtf8(*value);
    return std::nullopt;
}

const QString &TextPool::intern(std::string_view utf8)
{
    // Keyed by the UTF-8 bytes, so a text seen before is not decoded again and its copies share
    // one QString buffer.
    auto it = m_texts.find(std::string(utf8));
    if (it == m_texts.end()) {
        // Bounds the memory used for playlists with very many different texts. Clearing
        // invalidates the references returned earlier, so callers must copy the result before the
        // next call, as parseAttributes does; those copies remain valid.
        if (m_texts.size() >= 8192)
            m_texts.clear();
        it = m_texts.emplace(std::string(utf8), ReaderText::fromUtf8(utf8)).first;
    }
    return it->second;
}

M3uAttributes parseAttributes(std::string_view line, TextPool *groups)
{
    M3uAttributes a;
    if (line.substr(0, kExtinfPrefix.size()) == kExtinfPrefix) {
        const size_t from = kExtinfPrefix.size();
        // A space ends the duration when attributes follow, as in "#EXTINF:-1 tvg-id=...". The
        // comma serves lines with no space after the prefix, as in "#EXTINF:120,News".
        size_t stop = line.find(' ', from);
        if (stop == std::string_view::npos)
            stop = line.find(',', from);
        if (stop != std::string_view::npos)
            a.duration = ReaderText::parseInt(line.substr(from, stop - from));
        else if (line.size() > from)
            a.duration = ReaderText::parseInt(line.substr(from));
    }

    // One pass over every =" of the line: the first one preceded by a name is that name's
    // first occurrence, exactly as a search for name=" would find it.
    std::optional<std::string_view> tvgId, logo, group;
    // Takes the position of the opening quote, which is one past the equals sign that the loop
    // below finds.
    auto valueAt = [&](size_t quote) -> std::optional<std::string_view> {
        const size_t end = line.find('"', quote + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return line.substr(quote + 1, end - quote - 1);
    };
    // Kept apart from the values because a first occurrence with an unclosed quote has no value,
    // yet must still stop later occurrences from being used.
    bool tvgIdSeen = false, logoSeen = false, groupSeen = false;
    for (size_t eq = line.find("=\""); eq != std::string_view::npos; eq = line.find("=\"", eq + 1)) {
        const std::string_view before = line.substr(0, eq);
        if (!tvgIdSeen && before.ends_with("tvg-id")) {
            tvgIdSeen = true;
            tvgId = valueAt(eq + 1);
        } else if (!logoSeen && before.ends_with("tvg-logo")) {
            logoSeen = true;
            logo = valueAt(eq + 1);
        } else if (!groupSeen && before.ends_with("group-title")) {
            groupSeen = true;
            group = valueAt(eq + 1);
        }
        if (tvgIdSeen && logoSeen && groupSeen)
            break;
    }
    a.tvgId = optionalText(tvgId);
    a.logo = optionalText(logo);
    // Only a missing group becomes "Uncategorized"; group-title="" stays an empty text.
    if (!group)
        a.group = QStringLiteral("Uncategorized");
    else
        a.group = groups ? groups->intern(*group) : ReaderText::fromUtf8(*group);
    // Searching from the end skips commas inside attribute values: group-title="A,B",News gives
    // "News". With no comma at all the title is "Unknown".
    const size_t comma = line.rfind(',');
    a.title = comma == std::string_view::npos
        ? QStringLiteral("Unknown")
        : ReaderText::fromUtf8(ReaderText::trimmedUtf8(line.substr(comma + 1)));
    return a;
}

M3uAttributes parseAttributes(const QString &line)
{
    // The byte array must stay alive during the call, since the parser works on a view of it.
    const QByteArray utf8 = line.toUtf8();
    return parseAttributes(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<EpisodeMatch> matchEpisodePattern(int pattern, QStringView title)
{
    switch (pattern) {
    case 1:
    case 2:
    case 5:
        return matchSPattern(pattern, title);
    case 3:
        return matchSeasonEpisodeWords(title);
    case 4:
        return matchTimesPattern(title);
    default:
        return std::nullopt;
    }
}

std::optional<EpisodeMatch> matchEpisode(QStringView title)
{
    // One cheap pass decides which patterns can match at all: 1, 2 and 5 need S or s
    // followed by a digit, 3 needs the letters "se" (of "season") and a digit, 4 a digit,
    // an x and a digit.
    bool sDigit = false, digit = false, timesDigits = false, se = false;
    // These flags must never be stricter than the matchers, or a valid title would be skipped. If
    // a matcher is changed to accept more, such as an upper-case X, this pass must change with it.
    const qsizetype n = title.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = title[i].unicode();
        if (isAsciiDigit(c)) {
            digit = true;
            if (i + 2 < n && title[i + 1] == u'x' && isAsciiDigit(title[i + 2].unicode()))
                timesDigits = true;
        } else if ((c == u'S' || c == u's') && i + 1 < n) {
            const char16_t next = title[i + 1].unicode();
            if (isAsciiDigit(next))
                sDigit = true;
            else if (next == u'e' || next == u'E')
                se = true;
        }
    }
    if (!digit)
        return std::nullopt;
    // The lowest pattern number wins, not the earliest position: "1x02 S03E04" gives season 3,
    // episode 4 through pattern 1, although pattern 4 would match further left.
    for (int pattern = 1; pattern <= 5; ++pattern) {
        const bool possible = pattern == 3 ? se : pattern == 4 ? timesDigits : sDigit;
        if (!possible)
            continue;
        if (auto m = matchEpisodePattern(pattern, title))
            return m;
    }
    return std::nullopt;
}

YearSplit applyYearRule(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && isPatternSpace(text[end - 1].unicode()))
        --end;
    // "(1999)" takes six characters, so the length check keeps both index reads in range. For
    // "Film (1999) " end is 11 after the trailing space, the bracket is at 5, and the result is
    // "Film" with 1999.
    if (end >= 6 && text[end - 1] == u')' && text[end - 6] == u'(') {
        const QStringView digits = QStringView(text).sliced(end - 5, 4);
        bool allDigits = true;
        for (const QChar c : digits)
            allDigits = allDigits && isAsciiDigit(c.unicode());
        if (allDigits) {
            return {ReaderText::trimmed(QStringView(text).first(end - 6)).toString(),
                    ReaderText::parseDigits(digits)};
        }
    }
    // Without a year the text is returned unchanged, including any trailing whitespace skipped
    // above.
    return {text, std::nullopt};
}

bool isVideoFileUrl(QStringView url)
{
    const qsizetype dot = url.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView suffix = url.sliced(dot);
    // The suffix runs from the last dot to the end of the URL. Long ones are rejected here, before
    // any character is examined or a string allocated.
    if (suffix.size() > 8)
        return false;
    static constexpr std::array<std::u16string_view, 6> kExtensions = {u".mp4", u".mkv", u".avi",
                                                                     u".mov", u".wmv", u".flv"};
    bool ascii = true;
    for (const QChar c : suffix)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        // Every listed extension is a dot and three letters, so an ASCII suffix of another length
        // cannot match. Adding a longer extension means changing this check and the loop bound
        // below.
        if (suffix.size() != 4)
            return false;
        for (const auto ext : kExtensions) {
            bool same = true;
            // Starts at 1 because the suffix is known to begin with the dot.
            for (qsizetype k = 1; k < 4 && same; ++k) {
                char16_t c = suffix[k].unicode();
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c + 32);
                same = c == ext[size_t(k)];
            }
            if (same)
                return true;
        }
        return false;
    }
    // Letters such as the Kelvin sign lower-case to ASCII.
    const QString lower = suffix.toString().toLower();
    for (const auto ext : kExtensions) {
        if (QStringView(lower) == QStringView(ext.data(), qsizetype(ext.size())))
            return true;
    }
    return false;
}

bool containsAsciiInsensitive(QStringView text, QStringView needle)
{
    // Only the text is folded, so the needle must be given in lower case. An empty needle is found
    // in any text.
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        for (; k < n; ++k) {
            char16_t c = text[i + k].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != needle[k].unicode())
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

M3uItem parseItem(const M3uAttributes &attributes, const QString &url)
{
    M3uItem item;
    item.url = url;
    item.group = attributes.group;
    item.logo = attributes.logo;
    const QString &title = attributes.title;

    const bool video = isVideoFileUrl(url);
    const bool seriesPath = containsSeriesPath(url);
    std::optional<EpisodeMatch> match;
    // Live entries skip the matching, since only the series branch uses its result.
    if (seriesPath || video)
        match = matchEpisode(title);

    // A /series/ path is enough on its own. A video file counts as a series only if its title has
    // an episode marker or its group contains "series"; otherwise it becomes a Vod item, and what
    // is neither becomes Live.
    if (seriesPath || (video && (match || containsAsciiInsensitive(attributes.group, u"series")))) {
        item.type = M3uItemType::Series;
        item.name = title;
        QString seriesName = title;
        if (match) {
            // "Show - S01E02" loses its marker at 7 and leaves "Show - ", which trimming and
            // separator removal reduce to "Show". The cleaned view points into rest, so it is
            // copied out before rest goes away.
            QString rest = title;
            rest.remove(match->start, match->length);
            QStringView cleaned = ReaderText::trimmed(stripSeparators(ReaderText::trimmed(rest)));
            // A title that is nothing but the marker, such as "S01E02", keeps the full title as
            // its series name instead of an empty one.
            if (!cleaned.isEmpty())
                seriesName = cleaned.toString();
        }
        // Runs after the marker is cut out, because the year must come last: "Show (2010) S01E02"
        // first becomes "Show (2010)", then "Show" with 2010.
        YearSplit split = applyYearRule(seriesName);
        item.seriesName = std::move(split.text);
        item.year = split.year;
        // The defaults for a series without a marker are the same as the fallbacks in makeMatch.
        item.season = match ? match->season : 0;
        item.episode = match ? match->episode : 1;
        return item;
    }
    if (video) {
        item.type = M3uItemType::Vod;
        YearSplit split = applyYearRule(title);
        item.name = std::move(split.text);
        item.year = split.year;
        item.duration = attributes.duration;
        return item;
    }
    item.type = M3uItemType::Live;
    item.name = title;
    item.tvgId = attributes.tvgId;
    // A plain substring test, so "FHD" and "UHD" in a title count as well.
    item.isHd = containsAsciiInsensitive(title, u"hd");
    return item;
}

} // namespace M3uEntryRules
