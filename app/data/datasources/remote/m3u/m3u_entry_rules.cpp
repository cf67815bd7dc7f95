#include "data/datasources/remote/m3u/m3u_entry_rules.h"

#include "data/datasources/remote/m3u/reader_text.h"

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
    if (end == std::string_view::npos)
        return std::nullopt;
    return line.substr(begin, end - begin);
}

std::optional<QString> optionalText(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    return ReaderText::fromUtf8(*value);
}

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
    for (qsizetype start = 0; start + 1 < n; ++start) {
        const char16_t c = title[start].unicode();
        if ((c != u'S' && c != u's') || !isAsciiDigit(title[start + 1].unicode()))
            continue;
        Cursor cur{title, start + 1};
        const QStringView season = cur.digits();
        switch (pattern) {
        case 1:
            break;
        case 2:
            cur.spaces();
            if (!cur.at(u'-'))
                continue;
            ++cur.i;
            cur.spaces();
            break;
        case 5:
            if (cur.spaces() == 0)
                continue;
            break;
        default:
            return std::nullopt;
        }
        if (!cur.atEither(u'E', u'e'))
            continue;
        ++cur.i;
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
        if (cur.at(u'x') && cur.i + 1 < n && isAsciiDigit(title[cur.i + 1].unicode())) {
            const qsizetype start = i;
            ++cur.i;
            const QStringView episode = cur.digits();
            return makeMatch(4, start, cur.i, season, episode);
        }
        i = cur.i;
    }
    return std::nullopt;
}

bool hasDigit(QStringView text)
{
    for (const QChar c : text) {
        if (isAsciiDigit(c.unicode()))
            return true;
    }
    return false;
}

// Removes one separator (whitespace, "-" or ":", whitespace) at the start and one at the end.
QStringView stripSeparators(QStringView text)
{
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
    if (auto value = quotedValue(headerLine, "url-tvg=\""))
        return ReaderText::fromUtf8(*value);
    if (auto value = quotedValue(headerLine, "x-tvg-url=\""))
        return ReaderText::fromUtf8(*value);
    return std::nullopt;
}

M3uAttributes parseAttributes(std::string_view line)
{
    M3uAttributes a;
    if (line.substr(0, kExtinfPrefix.size()) == kExtinfPrefix) {
        const size_t from = kExtinfPrefix.size();
        size_t stop = line.find(' ', from);
        if (stop == std::string_view::npos)
            stop = line.find(',', from);
        if (stop != std::string_view::npos)
            a.duration = ReaderText::parseInt(line.substr(from, stop - from));
        else if (line.size() > from)
            a.duration = ReaderText::parseInt(line.substr(from));
    }
    a.tvgId = optionalText(quotedValue(line, "tvg-id=\""));
    a.logo = optionalText(quotedValue(line, "tvg-logo=\""));
    const auto group = quotedValue(line, "group-title=\"");
    a.group = group ? ReaderText::fromUtf8(*group) : QStringLiteral("Uncategorized");
    const size_t comma = line.rfind(',');
    a.title = comma == std::string_view::npos
        ? QStringLiteral("Unknown")
        : ReaderText::fromUtf8(ReaderText::trimmedUtf8(line.substr(comma + 1)));
    return a;
}

M3uAttributes parseAttributes(const QString &line)
{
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
    // Every pattern needs a digit.
    if (!hasDigit(title))
        return std::nullopt;
    for (int pattern = 1; pattern <= 5; ++pattern) {
        if (auto m = matchEpisodePattern(pattern, title))
            return m;
    }
    return std::nullopt;
}

YearSplit applyYearRule(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isPatternSpace(text[end - 1].unicode()))
        --end;
    if (end >= 6 && text[end - 1] == u')' && text[end - 6] == u'(') {
        const QStringView digits = text.sliced(end - 5, 4);
        bool allDigits = true;
        for (const QChar c : digits)
            allDigits = allDigits && isAsciiDigit(c.unicode());
        if (allDigits) {
            return {ReaderText::trimmed(text.first(end - 6)).toString(),
                    ReaderText::parseDigits(digits)};
        }
    }
    return {text.toString(), std::nullopt};
}

bool isVideoFileUrl(QStringView url)
{
    const qsizetype dot = url.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView suffix = url.sliced(dot);
    if (suffix.size() > 8)
        return false;
    const QString lower = suffix.toString().toLower();
    return lower == u".mp4" || lower == u".mkv" || lower == u".avi" || lower == u".mov"
        || lower == u".wmv" || lower == u".flv";
}

bool containsAsciiInsensitive(QStringView text, QStringView needle)
{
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
    const bool seriesPath = url.contains(u"/series/");
    std::optional<EpisodeMatch> match;
    if (seriesPath || video)
        match = matchEpisode(title);

    if (seriesPath || (video && (match || containsAsciiInsensitive(attributes.group, u"series")))) {
        item.type = M3uItemType::Series;
        item.name = title;
        QString seriesName = title;
        if (match) {
            QString rest = title;
            rest.remove(match->start, match->length);
            QStringView cleaned = ReaderText::trimmed(stripSeparators(ReaderText::trimmed(rest)));
            if (!cleaned.isEmpty())
                seriesName = cleaned.toString();
        }
        YearSplit split = applyYearRule(seriesName);
        item.seriesName = std::move(split.text);
        item.year = split.year;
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
    item.isHd = containsAsciiInsensitive(title, u"hd");
    return item;
}

} // namespace M3uEntryRules
