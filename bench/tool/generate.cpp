// quillmere-bench generate m3u FILE [--entries N] [--seed S]
// quillmere-bench generate xmltv FILE [--programmes N] [--channels C] [--seed S]
// Writes large, realistic, deterministic test files: a provider playlist of live channels,
// movies and series episodes (300,000 entries: about 60 MB), and an XMLTV guide
// (1,000,000 programmes: about 350 MB) with the shapes real guides have.
#include "bench_command.h"
#include "bench_util.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

// Two generators turn a seed into a file. runGenerate reads the options, clamps the counts and
// calls one of them; each builds its text from the word tables through one Random and streams it
// through one Writer, which fails by throwing. Each draw moves the one random sequence on, so
// adding, removing or reordering a draw changes what follows it for the same seed. finish() must
// come last, since it writes out the buffered tail and gives the byte count for the JSON line.
constexpr std::array kWords = {
    "Night", "City", "Last", "Blue", "Return", "Secret", "River", "Empire", "Shadow", "Winter",
    "Storm", "Lost", "House", "Road", "Queen", "King", "Island", "Fire", "Silent", "Golden",
    "Game", "Star", "Dark", "Wild", "Heart", "Journey", "Legend", "Stone", "Ocean", "Mountain",
    "Garden", "Edge", "Time", "Hunter", "Dream", "Signal", "Crown", "Harbor", "Light", "Echo",
    "Café", "Straße", "Niño", "Ångström", "Übermorgen", "Été", "Sørlandet", "Zürich"};
constexpr std::array kCountries = {"UK", "US", "DE", "FR", "ES", "IT", "NL", "PT", "PL", "TR", "AR", "IN"};
constexpr std::array kLiveGroups = {"Entertainment", "News", "Sports", "Movies", "Kids", "Music",
                                    "Documentary", "Regional", "Religious", "Lifestyle"};
constexpr std::array kMovieGroups = {"Action", "Comedy", "Drama", "Horror", "Thriller", "Family",
                                     "Sci-Fi", "Romance", "Animation", "Documentary", "4K Movies"};
// The empty entries leave some channels without a quality, so their name ends in a space that
// generateM3u trims.
constexpr std::array kQualities = {"HD", "FHD", "SD", "4K", "HEVC", "", "", ""};
constexpr std::array kCategories = {"News", "Sports", "Movie", "Series", "Documentary", "Kids",
                                    "Music", "Talk", "Reality", "Weather", "Comedy", "Drama"};
constexpr std::array kRatings = {"PG", "12", "16", "18", "TV-G", "TV-14", "U"};
// One sentence holds a bare '&', so the guide text has something that xmlEscape must change.
constexpr std::array kSentences = {
    "A gripping story about family, loyalty and the price of ambition.",
    "The team races against time as the storm closes in on the coast.",
    "Experts look back at the events that shaped a generation.",
    "Highlights, interviews and analysis from the weekend's matches.",
    "An old friend returns with news that changes everything.",
    "Behind the scenes of the city's busiest hospital & its night shift.",
    "The latest headlines from home and abroad, with the weather forecast.",
    "Two rivals must work together to solve a decades-old mystery.",
    "A journey through remote landscapes and the people who live there.",
    "Cooking, travel and conversation with this week's special guests."};

// Draws come straight from the engine, whose sequence the C++ standard fixes, and not from a
// standard distribution, whose results differ between libraries.
struct Random {
    std::mt19937_64 engine;
    explicit Random(quint64 seed) : engine(seed) {}
    // n must be above zero, as it is the divisor. The result runs from 0 to n - 1.
    int below(int n) { return int(engine() % quint64(n)); }
    // below(100) gives 0 to 99, so chance(85) holds for 0 to 84, and chance(0) never does.
    bool chance(int percent) { return below(100) < percent; }
    template <typename A>
    const char *pick(const A &array) { return array[size_t(below(int(array.size())))]; }
};

// Collects small pieces in memory and hands them to the file in blocks of about 1 MiB. Nothing is
// flushed on destruction, so a caller must end with finish().
class Writer {
public:
    explicit Writer(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, m_file.errorString()).toStdString());
        // The extra 4096 bytes take the piece that carries the first fill past kFlush, because
        // append() checks the size only after adding.
        m_buffer.reserve(kFlush + 4096);
    }
    Writer &operator<<(const QByteArray &bytes) { return append(bytes); }
    Writer &operator<<(const char *text) { return append(QByteArray(text)); }
    Writer &operator<<(char c) { return append(QByteArray(1, c)); }
    // Callers cast an int to qint64 before streaming it: a plain int converts equally well to char
    // and to qint64, and the call would be ambiguous.
    Writer &operator<<(qint64 number) { return append(QByteArray::number(number)); }
    // Writes the remainder, which is nearly always less than a full block, and returns the total
    // of all blocks.
    qint64 finish()
    {
        flush();
        m_file.close();
        return m_written;
    }

private:
    static constexpr qsizetype kFlush = 1 << 20;
    Writer &append(const QByteArray &bytes)
    {
        m_buffer += bytes;
        if (m_buffer.size() >= kFlush)
            flush();
        return *this;
    }
    void flush()
    {
        // A short write and the -1 of a failed one both differ from the buffer size, so either
        // ends the run with an exception.
        if (m_file.write(m_buffer) != m_buffer.size())
            throw std::runtime_error(m_file.errorString().toStdString());
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    QFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

// Joins words with single spaces. Words are drawn independently, so one may repeat, and a count of
// 1 or more never gives an empty title.
QByteArray title(Random &rng, int words)
{
    QByteArray out;
    for (int i = 0; i < words; ++i) {
        if (i)
            out += ' ';
        out += rng.pick(kWords);
    }
    return out;
}

// Keeps ASCII letters and digits in lower case, turns spaces into single dashes and drops other
// bytes, including each byte of a non-ASCII letter. "UK: Café Road HD" becomes "uk-caf-road-hd".
// The result needs no escaping in an address or an XML attribute.
QByteArray slug(const QByteArray &text)
{
    QByteArray out;
    for (char c : text) {
        // std::isalnum and std::tolower are undefined for negative values, which a plain char can
        // hold for UTF-8 bytes.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u))
            out += char(std::tolower(u));
        else if (c == ' ' && !out.endsWith('-'))
            out += '-';
    }
    return out;
}

// Each entry draws its kind by itself, so the three kinds are mixed through the file at about 35%
// live, 45% movies and 20% episodes.
int generateM3u(const QString &path, int entries, quint64 seed)
{
    Random rng(seed);
    Writer out(path);
    const QByteArray base = "http://pro.example.tv:8080";
    const QByteArray user = "Usr8472K", pass = "pW29xQ7t";
    out << "#EXTM3U url-tvg=\"http://epg.example-iptv.net/xmltv.php?username=" << user << "&password=" << pass
        << "\" x-tvg-url=\"http://epg.example-iptv.net/guide.xml.gz\"\n";
    qint64 live = 0, movies = 0, episodes = 0;
    // Raised before each entry is written, so the first stream is 100001 and no number occurs
    // twice in a file.
    int streamId = 100000;
    // The current show outlives the loop step, so its episodes go on after any channels and movies
    // drawn in between.
    QByteArray show;
    int season = 1, episode = 0, showId = 0;
    for (int i = 0; i < entries; ++i) {
        const int kind = rng.below(100);
        ++streamId;
        if (kind < 35) { // live channel
            const QByteArray country = rng.pick(kCountries);
            const QByteArray name = country + ": " + title(rng, 1 + rng.below(2)) + ' ' + rng.pick(kQualities);
            const QByteArray trimmed = name.trimmed();
            // "UK: Night City HD" gives "uk-night-city-hd.uk". Channels that draw the same words
            // share an id; only the stream number tells them apart.
            const QByteArray id = slug(trimmed) + '.' + country.toLower();
            out << "#EXTINF:-1 ";
            // About 15% of the channels carry no tvg-id, so a reader of the playlist meets both
            // forms.
            if (rng.chance(85))
                out << "tvg-id=\"" << id << "\" ";
            out << "tvg-name=\"" << trimmed << "\" tvg-logo=\"http://logo.example.org/" << country.toLower()
                << '/' << slug(trimmed) << ".png\" group-title=\"" << country << " | " << rng.pick(kLiveGroups)
                << "\"," << trimmed << '\n'
                << base << '/' << user << '/' << pass << '/' << qint64(streamId) << '\n';
            ++live;
        } else if (kind < 80) { // movie
            const QByteArray name = title(rng, 1 + rng.below(4));
            // below(76) gives 0 to 75, so years run from 1950 to 2025.
            const int year = 1950 + rng.below(76);
            const char *ext = rng.chance(70) ? "mkv" : "mp4";
            out << "#EXTINF:-1 tvg-name=\"" << name << " (" << qint64(year) << ")\" tvg-logo=\"http://img.example.org/w600/"
                << slug(name) << qint64(streamId) << ".jpg\" group-title=\"VOD | " << rng.pick(kMovieGroups) << "\","
                << name << " (" << qint64(year) << ")\n"
                << base << "/movie/" << user << '/' << pass << '/' << qint64(streamId) << '.' << ext << '\n';
            ++movies;
        } else { // series episode, in runs of the same show
            // The limit is drawn anew for each episode, between 8 and 13. A season can therefore
            // end after 8 episodes and must end after 13. The show is empty only before the first
            // episode.
            if (show.isEmpty() || episode >= 8 + rng.below(6)) {
                // At the end of a season, 40% of the draws start a new show at season 1; the
                // others go on with the next season of the same one.
                if (show.isEmpty() || rng.chance(40)) {
                    show = title(rng, 1 + rng.below(3));
                    // The stream number of the first episode names the picture for the whole show,
                    // so all its episodes share one logo address.
                    showId = streamId;
                    season = 1;
                } else {
                    ++season;
                }
                episode = 0;
            }
            ++episode;
            char marker[16];
            // Two digits are a minimum width: season 1, episode 8 gives "S01E08".
            std::snprintf(marker, sizeof marker, "S%02dE%02d", season, episode);
            out << "#EXTINF:-1 tvg-name=\"" << show << ' ' << marker << "\" tvg-logo=\"http://img.example.org/w600/"
                << slug(show) << qint64(showId) << ".jpg\" group-title=\"Series | " << rng.pick(kMovieGroups) << "\","
                << show << ' ' << marker << '\n'
                << base << "/series/" << user << '/' << pass << '/' << qint64(streamId) << ".mkv\n";
            ++episodes;
        }
    }
    const qint64 bytes = out.finish();
    Bench::printJsonLine({{"file", path}, {"entries", entries}, {"bytes", bytes}, {"live", live},
                          {"vod", movies}, {"series", episodes}});
    return 0;
}

// yyyyMMddHHmmss of a UTC time.
QByteArray xmltvTime(qint64 secs)
{
    // Read in UTC, so the machine's time zone cannot change the output.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    const QDate d = t.date();
    const QTime h = t.time();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), h.hour(),
                  h.minute(), h.second());
    return QByteArray(text);
}

QByteArray xmlEscape(const QByteArray &text)
{
    QByteArray out = text;
    // '&' must be replaced first, or the '&' of a new "&lt;" would be escaped again. Quotes stay
    // as they are, so the result suits element text and not attribute values.
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

// channelCount must be at least 1, because it divides the programmes; runGenerate sees to that.
// Channels are written first, then the programmes channel by channel.
int generateXmltv(const QString &path, int programmes, int channelCount, quint64 seed)
{
    Random rng(seed);
    Writer out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"quillmere-bench\" generator-info-url=\"http://example.net\">\n";
    QList<QByteArray> ids;
    for (int c = 0; c < channelCount; ++c) {
        const QByteArray name = QByteArray(rng.pick(kCountries)) + ": " + title(rng, 2);
        // The channel's index makes the id unique even when two names are equal.
        const QByteArray id = slug(name) + '.' + QByteArray::number(c);
        ids << id;
        out << "  <channel id=\"" << id << "\">\n    <display-name lang=\"en\">" << xmlEscape(name)
            << "</display-name>\n    <icon src=\"http://logos.example-cdn.net/" << id << ".png\" />\n  </channel>\n";
    }
    const qint64 start = QDateTime(QDate(2026, 12, 14), QTime(4, 0), Qt::UTC).toSecsSinceEpoch();
    // Rounds up so that the channels together have room for every programme. 10 programmes on 3
    // channels give 12 / 3 = 4, written as 4, 4 and 2; the check on written stops the last channel
    // early.
    const int perChannel = (programmes + channelCount - 1) / channelCount;
    int written = 0;
    for (int c = 0; c < channelCount && written < programmes; ++c) {
        // Channels begin 0, 15, 30 or 45 minutes before the common start, so their programmes do
        // not all change at once.
        qint64 t = start - rng.below(4) * 900;
        // The offset is only appended; the digits are not shifted. 04:00 with +0100 thus means
        // 03:00 UTC, and with -0500 it means 09:00 UTC.
        const char *offset = (c % 3 == 0) ? " +0000" : (c % 3 == 1 ? " +0100" : " -0500");
        for (int k = 0; k < perChannel && written < programmes; ++k, ++written) {
            // 15 minutes to 2 hours, in quarter hours.
            const qint64 length = (1 + rng.below(8)) * 900;
            const QByteArray from = xmltvTime(t);
            const QByteArray to = xmltvTime(t + length);
            // The next programme starts where this one stops, so a channel has neither gaps nor
            // overlaps.
            t += length;
            QByteArray name = title(rng, 1 + rng.below(4));
            QByteArray desc = rng.pick(kSentences);
            if (rng.chance(10))
                desc += QByteArray(" ") + rng.pick(kSentences);
            const bool base64 = rng.chance(10);
            if (base64) { // some panels send guide texts base64-encoded
                // Encoded before escaping, and base64 has no character that xmlEscape changes, so
                // a decoded description can hold a bare '&'.
                name = name.toBase64();
                desc = desc.toBase64();
            }
            out << "  <programme start=\"" << from << offset << "\" stop=\"" << to << offset
                << "\" channel=\"" << ids[c] << "\">\n    <title lang=\"en\">" << xmlEscape(name)
                << "</title>\n    <desc lang=\"en\">" << xmlEscape(desc) << "</desc>\n    <category lang=\"en\">"
                << rng.pick(kCategories) << "</category>\n";
            if (rng.chance(60)) {
                // Both ways of writing an empty element occur, so a parser has to accept either.
                out << "    <icon src=\"http://img.example-cdn.net/p/" << qint64(written) << ".jpg\""
                    << (rng.chance(50) ? "></icon>\n" : " />\n");
            }
            // xmltv_ns counts from zero: "3.7." is season 4, episode 8, with the part after the
            // last dot left empty.
            if (rng.chance(50))
                out << "    <episode-num system=\"xmltv_ns\">" << qint64(rng.below(9)) << '.' << qint64(rng.below(20)) << ".</episode-num>\n";
            if (rng.chance(30))
                out << "    <rating system=\"VCHIP\">\n      <value>" << rng.pick(kRatings) << "</value>\n    </rating>\n";
            out << "  </programme>\n";
        }
    }
    out << "</tv>\n";
    const qint64 bytes = out.finish();
    Bench::printJsonLine({{"file", path}, {"programmes", written}, {"channels", channelCount}, {"bytes", bytes}});
    return 0;
}

int runGenerate(const QStringList &args)
{
    const QStringList valueOptions = {QStringLiteral("--entries"), QStringLiteral("--programmes"),
                                      QStringLiteral("--channels"), QStringLiteral("--seed")};
    const QStringList rest = Bench::positional(args, valueOptions);
    // Without --seed the seed is 1; a value that is no number reads as 0.
    const quint64 seed = Bench::option(args, QStringLiteral("--seed")).value_or(QStringLiteral("1")).toULongLong();
    if (rest.size() == 2 && rest[0] == u"m3u") {
        const int entries = Bench::option(args, QStringLiteral("--entries")).value_or(QStringLiteral("300000")).toInt();
        // toInt gives 0 for text that is no number, so such a value, like a negative one, writes a
        // single entry.
        return generateM3u(rest[1], qMax(1, entries), seed);
    }
    if (rest.size() == 2 && rest[0] == u"xmltv") {
        const int programmes = Bench::option(args, QStringLiteral("--programmes")).value_or(QStringLiteral("1000000")).toInt();
        const int channels = Bench::option(args, QStringLiteral("--channels")).value_or(QStringLiteral("2000")).toInt();
        // Zero programmes are allowed and leave a guide with channels only, but at least one
        // channel is needed for the division in generateXmltv.
        return generateXmltv(rest[1], qMax(0, programmes), qMax(1, channels), seed);
    }
    std::fprintf(stderr, "usage: quillmere-bench generate m3u FILE [--entries N] [--seed S]\n"
                         "       quillmere-bench generate xmltv FILE [--programmes N] [--channels C] [--seed S]\n");
    return 2;
}

} // namespace

// The option names and default counts stand both here and in runGenerate, so a change to one must
// be made in the other.
QM_BENCH_COMMAND(generate, QStringLiteral("generate"),
                 QStringLiteral("m3u|xmltv FILE [--entries N | --programmes N --channels C] [--seed S]"),
                 QStringLiteral("Write a large realistic playlist (default 300,000 entries) or guide (default 1,000,000 programmes)."),
                 runGenerate)
