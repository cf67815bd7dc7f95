/*
 * Generates the provider's reply bodies (account, categories, lists, details, guide, playlist and
 * stream bytes) from a seed and item numbers that start at 1. Names, categories, extensions and
 * episode numbers come from small functions that depend only on the options and the item number,
 * so an item looks the same in a list, its details, the guide and the playlist. JSON goes through
 * a small streaming writer, and the quirks option varies value types and drops or encodes fields.
 * Lists, guide, playlist and stream bytes are built once and kept in a cache under a mutex.
 * Changing the public base or the credentials empties that cache.
 */
#include "fake_provider/provider_data.h"

#include <QMutexLocker>
#include <QUrl>

#include <array>

namespace fake {

namespace {

// Scrambles a 64-bit value so that neighbouring inputs give unrelated outputs. Unsigned arithmetic
// wraps by definition, and each step can be undone, so two different inputs cannot give the same
// result.
quint64 splitmix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A small deterministic generator per item.
class Rng {
public:
    // Stream and index are hashed together before the seed is mixed in, so item 5 of stream 1
    // (1315423916) and item 5 of stream 2 (2630847827) start from different states. Streams stay
    // apart while the index is below the multiplier.
    Rng(quint64 seed, quint64 stream, quint64 index) : m_state(splitmix(seed ^ splitmix(stream * 1315423911ull + index))) {}
    // The result is also the next state, so a value depends on how many draws came before it.
    // Adding or removing a draw changes what later draws of the same generator return.
    quint64 next() { return m_state = splitmix(m_state); }
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, which also avoids a
    // remainder by zero.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // Uses up one draw; 0 is never true and 100 is always true.
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

// The numbers feed the generator's starting state, so reordering these entries changes the
// generated data. New kinds belong at the end.
enum Stream : quint64 { LiveStream = 1, VodStream, SeriesStream, CategoryStream, GuideStream, EpisodeStream };

// Picked by position, so adding, removing or moving a word changes generated titles for a given
// seed.
const std::array<const char *, 24> kWords = {
    "Silent", "River", "Night", "Golden", "Shadow", "Empire", "Winter", "Last", "Broken", "Summer",
    "Storm", "Secret", "Island", "Crown", "Mirror", "Paper", "Iron", "Garden", "Distant", "Echo",
    "Harbour", "Velvet", "Northern", "Glass"};
// The accented letter, the bar and the slash exercise UTF-8 handling and JSON escaping in clients.
// Because of the accent this table has to be read as UTF-8, not Latin-1.
const std::array<const char *, 8> kLiveCategories = {
    "News", "Sports", "Kids", "Documentary", "Music", "Deutsch | Nachrichten", "Émissions FR", "Movies 24/7"};
const std::array<const char *, 8> kVodCategories = {
    "Action", "Comedy", "Drama", "Thriller", "Animation", "Family", "Science Fiction", "Classics"};
// Also the fallback in categories() for a section that is neither "live" nor "vod".
const std::array<const char *, 8> kSeriesCategories = {
    "Crime", "Sitcoms", "Reality", "Anime", "Documentaries", "Period Drama", "Mystery", "Talk Shows"};
const std::array<const char *, 6> kGenres = {"Action", "Drama", "Comedy", "Thriller", "Adventure", "Crime"};
// The code that reads this table uses a literal 6 for the remainder, so a change of size has to be
// made there too.
const std::array<const char *, 6> kPeople = {"Ana Ruiz", "Tom Weller", "Mei Lin", "Jonas Berg", "Sara O'Neil", "Luca Moretti"};
const std::array<const char *, 3> kExtensions = {"mp4", "mkv", "avi"};

// Ends in a slash because file names are appended directly. It is plain ASCII without quotes, so
// it can also be placed in raw JSON unescaped.
const QByteArray kImageBase = "https://image.example.org/t/p/w600_and_h900_bestv2/";

// Takes one draw per word from the caller's generator, so the word count affects later draws. The
// same word may appear twice.
QString title(Rng &rng, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << QString::fromLatin1(kWords[size_t(rng.below(int(kWords.size())))]);
    return parts.join(u' ');
}

// Minimal JSON writer.
class Json {
public:
    // Appends to the caller's buffer through a reference, so the buffer must outlive the writer.
    explicit Json(QByteArray &out) : m_out(out) {}

    // Clears the way for a first element without a comma. The writer keeps no stack of brackets:
    // the caller must pass the matching character to close().
    void open(char c) { sep(); m_out += c; m_first = true; }
    // One flag is enough for any depth: once a container is closed, its parent holds at least one
    // element, so the next sibling needs a comma. Opening "[", writing 1, opening and closing "{"
    // and closing "]" gives [1,{}].
    void close(char c) { m_out += c; m_first = false; }
    // The name is written without escaping, so it must not contain quotes, backslashes or control
    // characters.
    void key(const char *k)
    {
        sep();
        m_out += '"';
        m_out += k;
        m_out += "\":";
        m_first = true; // the value follows without a comma
    }
    void str(const QString &s)
    {
        sep();
        m_out += '"';
        const QByteArray utf8 = s.toUtf8();
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"')
                m_out += "\\\"";
            else if (c == '\\')
                m_out += "\\\\";
            else if (c == '/')
                m_out += "\\/"; // as PHP writes it
            else if (u < 0x20)
                m_out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            else
                m_out += c;
        }
        m_out += '"';
    }
    void str(const char *s) { str(QString::fromUtf8(s)); }
    void num(qint64 n) { sep(); m_out += QByteArray::number(n); }
    // The "g" format drops trailing zeros, so 3.70 is written as 3.7 and 4.0 as 4.
    void real(double d) { sep(); m_out += QByteArray::number(d, 'g', 12); }
    // The text must already be valid JSON. It counts as one value for the commas, even when it is
    // a whole array.
    void raw(const QByteArray &text) { sep(); m_out += text; }
    void null() { raw("null"); }

    void kv(const char *k, const QString &v) { key(k); str(v); }
    void kv(const char *k, const char *v) { key(k); str(v); }
    void kv(const char *k, qint64 v) { key(k); num(v); }
    // Needed for a literal 0, as in "parent_id": without an exact int match, 0 would fit both
    // qint64 and a null const char pointer, and the call would be ambiguous.
    void kv(const char *k, int v) { key(k); num(v); }

private:
    // Runs before each key and value. key() sets the flag again afterwards, so the value after the
    // colon gets no comma.
    void sep()
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
    }

    QByteArray &m_out;
    // True at the start of a document, after an opening bracket and after a key.
    bool m_first = true;
};

// A number sent as a JSON number or, with quirks, sometimes as a quoted number.
void number(Json &j, const char *k, qint64 v, Rng &rng, bool quirks)
{
    j.key(k);
    // Without quirks the test stops before drawing, so later draws from this generator differ
    // between the two modes. Item names are unaffected because they use generators of their own.
    if (quirks && rng.chance(40))
        j.str(QString::number(v));
    else
        j.num(v);
}

QByteArray base64Text(const QString &text)
{
    return text.toUtf8().toBase64();
}

// Keeps a credential within one path segment: "a/b" becomes "a%2Fb". The encoded form is ASCII, so
// reading it as Latin-1 loses nothing.
QString percentSegment(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

QString xmlEscape(QString s)
{
    // The ampersand must go first. Replaced later, it would also hit the entities made below,
    // turning "<" into "&amp;lt;".
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    return s;
}

} // namespace

// The credentials are copied from m_options, not from the parameter, which has been moved from by
// then. This relies on m_options being declared before them, since members are initialised in
// declaration order.
ProviderData::ProviderData(ProviderOptions options)
    : m_options(std::move(options)), m_username(m_options.username), m_password(m_options.password)
{
    // Stands in until setPublicBase() supplies the address and port.
    m_base = QUrl(QStringLiteral("http://127.0.0.1"));
    if (!m_options.guideStart.isValid()) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Rounds down to the full hour and goes back three hours: 1000000 becomes 997200, then
        // 986400. With 12 half-hour programmes the guide covers the present and runs two to three
        // hours ahead.
        m_options.guideStart = QDateTime::fromSecsSinceEpoch(now - now % 3600 - 3 * 3600, Qt::UTC);
    }
}

// The cached playlist contains the base address in its links, so the cache must go with the old
// base. Both change under one lock.
void ProviderData::setPublicBase(const QUrl &base)
{
    QMutexLocker lock(&m_mutex);
    m_base = base;
    m_cache.clear();
}

// The playlist also carries the user name and password, in its guide address and in each stream
// URL, so cached bodies are dropped here as well.
void ProviderData::setCredentials(const QString &username, const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_username = username;
    m_password = password;
    m_cache.clear();
}

// Returns the stored body for the key or builds and stores it. Two threads that miss at the same
// moment may both build; the later insert replaces the earlier one. Keys carry a prefix such as
// "live/" or "vod/", so category 3 of one section does not answer for another.
QByteArray ProviderData::cached(const QString &key, const std::function<QByteArray()> &make) const
{
    {
        // The inner scope releases the lock before make() runs. The playlist builder locks the
        // same mutex itself, directly and through streamUrl(), so holding it across the call could
        // deadlock.
        QMutexLocker lock(&m_mutex);
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return it.value();
    }
    QByteArray body = make();
    QMutexLocker lock(&m_mutex);
    m_cache.insert(key, body);
    return body;
}

QByteArray ProviderData::streamUrl(const char *kind, int id, const QString &extension) const
{
    QMutexLocker lock(&m_mutex);
    QString url = m_base.toString(QUrl::StripTrailingSlash);
    url += u'/' + QLatin1String(kind) + u'/' + percentSegment(m_username) + u'/' + percentSegment(m_password)
        + u'/' + QString::number(id);
    if (!extension.isEmpty())
        url += u'.' + extension;
    return url.toUtf8();
}

// Starts a fresh generator on each call, so the lists, the guide and the playlist get the same
// name for a channel in any order of calls.
QString ProviderData::liveName(int streamId) const
{
    Rng rng(m_options.seed, LiveStream, quint64(streamId));
    QString name = title(rng, 2) + QStringLiteral(" TV ") + QString::number(streamId);
    // Of the ten values, 0 to 2 add " HD", 3 adds " 4K", 4 puts "FR: " in front, and 5 to 9 leave
    // the name alone.
    const int suffix = rng.below(10);
    if (suffix < 3)
        name += QStringLiteral(" HD");
    else if (suffix == 3)
        name += QStringLiteral(" 4K");
    else if (suffix == 4)
        name = QStringLiteral("FR: ") + name;
    return name;
}

QString ProviderData::vodName(int vodId) const
{
    Rng rng(m_options.seed, VodStream, quint64(vodId));
    // The word count (1 to 3) is drawn first, then the words, because the argument is evaluated
    // before title() starts.
    QString name = QStringLiteral("The ") + title(rng, 1 + rng.below(3));
    // About one movie in ten has quotes in its name, which makes clients handle escaped quotes.
    if (rng.chance(10))
        name += QStringLiteral(" \"Director's Cut\"");
    // The year runs from 1970 to 2024, so movie 60 gets 1975. vodStreams() and vodInfo() repeat
    // the formula for their year fields and must change with it.
    return name + QStringLiteral(" (") + QString::number(1970 + vodId % 55) + u')';
}

QString ProviderData::seriesName(int seriesId) const
{
    Rng rng(m_options.seed, SeriesStream, quint64(seriesId));
    return title(rng, 2) + QStringLiteral(" Chronicles ") + QString::number(seriesId);
}

// Deals items out in turn: with 6 categories, item 6 goes to 6 and item 7 back to 1. Item numbers
// must start at 1.
QString ProviderData::categoryIdOf(const QString &section, int itemId) const
{
    const int n = qMax(1, m_options.categoriesPerSection);
    // Categories meant to be empty are still listed by categories() but receive no channels. With
    // 3 categories and 2 marked empty, the remaining ones are 1 and 3, so channels 1, 2, 3 go to
    // 1, 3, 1. If every category is marked, the plain rule below applies.
    if (section == u"live" && !m_options.emptyLiveCategories.isEmpty()) {
        QList<int> used;
        for (int c = 1; c <= n; ++c) {
            if (!m_options.emptyLiveCategories.contains(c))
                used.append(c);
        }
        if (!used.isEmpty())
            return QString::number(used.at((itemId - 1) % used.size()));
    }
    return QString::number(1 + (itemId - 1) % n);
}

QString ProviderData::epgChannelId(int streamId) const
{
    // Channels whose number ends in 7 have no guide, with or without quirks. Callers take the
    // empty result as that sign: the channel list writes null and both guide formats leave out the
    // programmes.
    if (streamId % 10 == 7)
        return {};
    return QStringLiteral("ch%1.fake").arg(streamId);
}

QString ProviderData::vodExtension(int vodId) const
{
    // The offset gives the extension a different generator from the one vodName() uses for the
    // same movie.
    Rng rng(m_options.seed, VodStream, quint64(vodId) + 7777);
    // About one movie in twenty has no extension. The JSON replies pass the empty text on, while
    // the playlist puts mp4 in its place.
    if (m_options.quirks && rng.chance(5))
        return {};
    return QString::fromLatin1(kExtensions[size_t(rng.below(int(kExtensions.size())))]);
}

// One to three seasons: series 3 has 1, series 4 has 2 and series 5 has 3.
int ProviderData::seasonCount(int seriesId) const
{
    return 1 + seriesId % 3;
}

// Two to five episodes: season 1 of series 4 has 2 + 5 % 4 = 3. Staying below 100 keeps the
// episode numbers built from season and episode unique within a series.
int ProviderData::episodeCount(int seriesId, int season) const
{
    return 2 + (seriesId + season) % 4;
}

QDateTime ProviderData::guideStart() const
{
    return m_options.guideStart;
}

QString ProviderData::programmeTitle(int streamId, int index) const
{
    // Each channel has 10000 generator positions, so programme titles of different channels stay
    // independent while the index is below that.
    Rng rng(m_options.seed, GuideStream, quint64(streamId) * 10000 + quint64(index));
    return title(rng, 2) + QStringLiteral(" – Episode ") + QString::number(index + 1);
}

// Built anew on each call because it reports the current time; a cached copy would freeze the
// clock that clients read from it.
QByteArray ProviderData::authReply() const
{
    QByteArray out;
    Json j(out);
    QString user;
    QString pass;
    {
        // Takes both credentials under one lock, so the reply cannot mix an old user name with a
        // new password.
        QMutexLocker lock(&m_mutex);
        user = m_username;
        pass = m_password;
    }
    j.open('{');
    j.key("user_info");
    j.open('{');
    j.kv("username", user);
    j.kv("password", pass);
    j.kv("message", "Welcome to the fake provider");
    j.kv("auth", 1);
    j.kv("status", "Active");
    j.kv("exp_date", "1893456000");
    j.kv("is_trial", "0");
    j.kv("active_cons", "0");
    j.kv("created_at", "1672531200");
    j.kv("max_connections", "2");
    j.key("allowed_output_formats");
    j.raw("[\"m3u8\",\"ts\",\"rtmp\"]");
    j.close('}');
    j.key("server_info");
    j.open('{');
    j.kv("url", m_base.host());
    j.kv("port", QString::number(m_base.port()));
    j.kv("https_port", "");
    j.kv("server_protocol", m_base.scheme());
    j.kv("rtmp_port", "8880");
    j.kv("timezone", "UTC");
    j.kv("timestamp_now", QDateTime::currentSecsSinceEpoch());
    j.kv("time_now", QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    j.close('}');
    j.close('}');
    return out;
}

QByteArray ProviderData::categories(const QString &section) const
{
    // The builder captures by reference, which is sound because cached() calls it before returning
    // and does not keep it.
    return cached(QStringLiteral("categories/") + section, [&] {
        QByteArray out;
        Json j(out);
        j.open('[');
        // The numbers 1 to n are the same ones categoryIdOf() assigns to items.
        for (int i = 1; i <= m_options.categoriesPerSection; ++i) {
            Rng rng(m_options.seed, CategoryStream, quint64(i));
            const char *name = section == u"live"  ? kLiveCategories[size_t(i - 1) % kLiveCategories.size()]
                               : section == u"vod" ? kVodCategories[size_t(i - 1) % kVodCategories.size()]
                                                   : kSeriesCategories[size_t(i - 1) % kSeriesCategories.size()];
            j.open('{');
            j.kv("category_id", QString::number(i));
            QString label = QString::fromUtf8(name);
            // Names repeat after the eight table entries, so later ones get their number: the
            // ninth live category is "News 9". The 8 must follow the size of the tables.
            if (i > 8)
                label += QStringLiteral(" ") + QString::number(i);
            j.kv("category_name", label);
            j.kv("parent_id", 0);
            j.close('}');
        }
        j.close(']');
        return out;
    });
}

QByteArray ProviderData::liveStreams(const QString &categoryId) const
{
    return cached(QStringLiteral("live/") + categoryId, [&] {
        const bool q = m_options.quirks;
        QByteArray out;
        // An estimate of the size per channel that only saves reallocations; the buffer still
        // grows if it falls short.
        out.reserve(qsizetype(m_options.liveCount) * 420);
        Json j(out);
        j.open('[');
        int num = 0;
        for (int id = 1; id <= m_options.liveCount; ++id) {
            const QString cat = categoryIdOf(QStringLiteral("live"), id);
            // An empty category means the whole section. "num" counts the rows written, so a
            // filtered list is also numbered from 1 without gaps.
            if (!categoryId.isEmpty() && cat != categoryId)
                continue;
            // The offset keeps the draws for quirks away from the generator liveName() uses, so a
            // new quirk here cannot rename channels.
            Rng rng(m_options.seed, LiveStream, quint64(id) + 1000000);
            j.open('{');
            j.kv("num", ++num);
            j.kv("name", liveName(id));
            j.kv("stream_type", "live");
            number(j, "stream_id", id, rng, q);
            j.key("stream_icon");
            // With quirks about 15% of the icons are null. The second test sees only the remaining
            // 85%, so about 8.5% are empty strings.
            if (q && rng.chance(15))
                j.null();
            else if (q && rng.chance(10))
                j.str("");
            else
                j.str(QStringLiteral("https://logos.example.org/channels/%1.png").arg(id));
            j.key("epg_channel_id");
            const QString epg = epgChannelId(id);
            if (epg.isEmpty())
                j.null();
            else
                j.str(epg);
            j.key("added");
            if (q && rng.chance(10))
                j.str("0");
            else
                j.str(QString::number(1600000000 + id * 97));
            j.kv("is_adult", "0");
            j.kv("category_id", cat);
            j.key("category_ids");
            // The category number goes in unquoted, so "category_id" is the string "3" while
            // "category_ids" is the array [3].
            j.raw("[" + cat.toLatin1() + "]");
            j.kv("custom_sid", q && rng.chance(30) ? QStringLiteral(":0:1:2A:3B:4C:0:0:0:0:") : QString());
            j.kv("tv_archive", 0);
            j.kv("direct_source", "");
            j.kv("tv_archive_duration", 0);
            // The key is missing altogether for the other channels, so a client cannot rely on its
            // presence.
            if (q && rng.chance(30)) {
                j.key("is_hd");
                j.str("1");
            }
            j.close('}');
        }
        j.close(']');
        return out;
    });
}

QByteArray ProviderData::vodStreams(const QString &categoryId) const
{
    return cached(QStringLiteral("vod/") + categoryId, [&] {
        const bool q = m_options.quirks;
        QByteArray out;
        out.reserve(qsizetype(m_options.vodCount) * 640);
        Json j(out);
        j.open('[');
        int num = 0;
        for (int id = 1; id <= m_options.vodCount; ++id) {
            const QString cat = categoryIdOf(QStringLiteral("vod"), id);
            if (!categoryId.isEmpty() && cat != categoryId)
                continue;
            Rng rng(m_options.seed, VodStream, quint64(id) + 1000000);
            const QString name = vodName(id);
            j.open('{');
            j.kv("num", ++num);
            j.kv("name", name);
            j.kv("title", name);
            j.kv("year", QString::number(1970 + id % 55));
            j.kv("stream_type", "movie");
            number(j, "stream_id", id, rng, q);
            j.key("stream_icon");
            if (q && rng.chance(8))
                j.null();
            else
                j.str(QString::fromLatin1(kImageBase) + QStringLiteral("k%1Lq8Zr4mWc2Vx7Tn0Jb5Hy.jpg").arg(id));
            j.key("rating");
            // Both values are drawn before the choice of form and in both modes. With quirks, 50%
            // of the ratings are strings, 20% numbers, 15% empty strings and 15% null. The rating
            // itself lies between 1.0 and 9.9.
            const int r = rng.below(100);
            const double rating = 1 + rng.below(90) / 10.0;
            if (!q || r < 50)
                j.str(QString::number(rating, 'f', 1));
            else if (r < 70)
                j.real(rating);
            else if (r < 85)
                j.str("");
            else
                j.null();
            j.key("rating_5based");
            // Stays a number even where "rating" is empty or null: 7.4 gives 3.7.
            j.real(rating / 2);
            j.key("added");
            if (q && rng.chance(10))
                j.num(1600000000 + id * 61);
            else
                j.str(QString::number(1600000000 + id * 61));
            j.kv("is_adult", "0");
            j.kv("category_id", cat);
            j.key("category_ids");
            j.raw("[" + cat.toLatin1() + "]");
            j.kv("container_extension", vodExtension(id));
            j.kv("custom_sid", "");
            j.kv("direct_source", "");
            // The number is written in hexadecimal, padded to ten digits, so movie 1 (7919) gets
            // t0000001eef.
            j.kv("trailer", QStringLiteral("https://video.example.org/watch?v=t%1").arg(id * 7919, 10, 16, QChar(u'0')));
            j.kv("tmdb", QString::number(100000 + id));
            j.kv("genre", QString::fromLatin1(kGenres[size_t(id) % kGenres.size()]));
            j.kv("plot", QStringLiteral("A story about ") + title(rng, 3).toLower() + QStringLiteral(" and what follows."));
            j.close('}');
        }
        j.close(']');
        return out;
    });
}

QByteArray ProviderData::series(const QString &categoryId) const
{
    return cached(QStringLiteral("series/") + categoryId, [&] {
        const bool q = m_options.quirks;
        QByteArray out;
        Json j(out);
        j.open('[');
        int num = 0;
        for (int id = 1; id <= m_options.seriesCount; ++id) {
            const QString cat = categoryIdOf(QStringLiteral("series"), id);
            if (!categoryId.isEmpty() && cat != categoryId)
                continue;
            Rng rng(m_options.seed, SeriesStream, quint64(id) + 1000000);
            j.open('{');
            j.kv("num", ++num);
            j.kv("name", seriesName(id));
            number(j, "series_id", id, rng, q);
            j.kv("cover", QString::fromLatin1(kImageBase) + QStringLiteral("s%1.jpg").arg(id));
            j.kv("plot", QStringLiteral("Season after season of ") + title(rng, 2).toLower() + u'.');
            j.kv("cast", QStringLiteral("%1, %2").arg(QString::fromUtf8(kPeople[size_t(id) % 6]), QString::fromUtf8(kPeople[size_t(id + 1) % 6])));
            j.kv("director", QString::fromUtf8(kPeople[size_t(id + 2) % 6]));
            j.kv("genre", QString::fromLatin1(kGenres[size_t(id) % kGenres.size()]));
            // The zero and the one in the pattern keep month and day at two digits: months 01 to
            // 09, days 10 to 19. Series 7 gets 2002-08-17.
            const QString date = QStringLiteral("%1-0%2-1%3").arg(1995 + id % 30).arg(1 + id % 9).arg(id % 10);
            // With quirks, even-numbered series spell the key with an underscore, so a client has
            // to look for both spellings.
            if (q && id % 2 == 0)
                j.kv("release_date", date);
            else
                j.kv("releaseDate", date);
            j.kv("last_modified", QString::number(1650000000 + id * 13));
            j.key("rating");
            if (q && rng.chance(20))
                j.str("");
            else
                j.str(QString::number(1 + rng.below(90) / 10.0, 'f', 1));
            j.key("backdrop_path");
            if (q && rng.chance(30))
                j.raw("[]");
            else
                j.raw("[\"" + kImageBase + "b" + QByteArray::number(id) + ".jpg\"]");
            j.kv("youtube_trailer", "");
            j.key("episode_run_time");
            // Three forms with quirks: about 30% quoted numbers, 7% empty strings and the rest
            // plain numbers.
            if (q && rng.chance(30))
                j.str(QString::number(20 + id % 40));
            else if (q && rng.chance(10))
                j.str("");
            else
                j.num(20 + id % 40);
            j.kv("category_id", cat);
            j.close('}');
        }
        j.close(']');
        return out;
    });
}

QByteArray ProviderData::vodInfo(int vodId) const
{
    // An unknown movie gives an empty body, not an empty JSON object; the caller decides what to
    // send for it.
    if (vodId < 1 || vodId > m_options.vodCount)
        return {};
    const bool q = m_options.quirks;
    QByteArray out;
    Json j(out);
    Rng rng(m_options.seed, VodStream, quint64(vodId) + 2000000);
    // Between 80 and 139 whole minutes. Movie 7 has 5220 seconds, shown further down as
    // "01:27:00".
    const int secs = 4800 + (vodId % 60) * 60;
    j.open('{');
    j.key("info");
    // With quirks every tenth movie has an array where clients expect an object. "movie_data"
    // still follows, so the name and extension remain available.
    if (q && vodId % 10 == 0) {
        j.raw("[]"); // PHP's empty array for a movie without details
    } else {
        j.open('{');
        j.kv("movie_image", QString::fromLatin1(kImageBase) + QStringLiteral("m%1.jpg").arg(vodId));
        j.kv("tmdb_id", QString::number(100000 + vodId));
        j.kv("name", vodName(vodId));
        j.kv("o_name", vodName(vodId));
        j.kv("cover_big", QString::fromLatin1(kImageBase) + QStringLiteral("big%1.jpg").arg(vodId));
        j.kv("releasedate", QStringLiteral("%1-05-1%2").arg(1970 + vodId % 55).arg(vodId % 10));
        j.kv("episode_run_time", QString::number(secs / 60));
        j.kv("youtube_trailer", "");
        j.kv("director", QString::fromUtf8(kPeople[size_t(vodId) % 6]));
        j.kv("actors", QString::fromUtf8(kPeople[size_t(vodId + 1) % 6]));
        j.kv("cast", QStringLiteral("%1, %2").arg(QString::fromUtf8(kPeople[size_t(vodId + 1) % 6]), QString::fromUtf8(kPeople[size_t(vodId + 3) % 6])));
        j.kv("description", QStringLiteral("A film about ") + title(rng, 3).toLower() + u'.');
        // Draws new words after the description has taken its own, so the two texts come from
        // different draws.
        j.kv("plot", QStringLiteral("A film about ") + title(rng, 3).toLower() + u'.');
        j.kv("age", "");
        j.kv("country", "");
        j.kv("genre", QString::fromLatin1(kGenres[size_t(vodId) % kGenres.size()]));
        j.key("backdrop_path");
        j.raw("[\"" + kImageBase + "bd" + QByteArray::number(vodId) + ".jpg\"]");
        j.key("duration_secs");
        if (q && vodId % 3 == 0)
            j.str(QString::number(secs));
        else
            j.num(secs);
        j.kv("duration", QStringLiteral("%1:%2:%3").arg(secs / 3600, 2, 10, QChar(u'0')).arg(secs % 3600 / 60, 2, 10, QChar(u'0')).arg(secs % 60, 2, 10, QChar(u'0')));
        j.key("bitrate");
        j.num(0);
        j.kv("rating", QString::number(1 + vodId % 9) + QStringLiteral(".5"));
        j.close('}');
    }
    j.key("movie_data");
    j.open('{');
    number(j, "stream_id", vodId, rng, q);
    j.kv("name", vodName(vodId));
    // The same formula as in vodStreams(), so list and details agree on when the movie was added.
    j.kv("added", QString::number(1600000000 + vodId * 61));
    j.kv("category_id", categoryIdOf(QStringLiteral("vod"), vodId));
    j.kv("container_extension", vodExtension(vodId));
    j.kv("custom_sid", "");
    j.kv("direct_source", "");
    j.close('}');
    j.close('}');
    return out;
}

QByteArray ProviderData::seriesInfo(int seriesId) const
{
    if (seriesId < 1 || seriesId > m_options.seriesCount)
        return {};
    const bool q = m_options.quirks;
    // Selects the second shape of "episodes": an array of season arrays instead of an object keyed
    // by season number.
    const bool asList = m_options.seriesWithEpisodeList.contains(seriesId);
    QByteArray out;
    Json j(out);
    const int seasons = seasonCount(seriesId);
    j.open('{');
    j.key("seasons");
    j.open('[');
    for (int s = 1; s <= seasons; ++s) {
        j.open('{');
        j.kv("air_date", QStringLiteral("%1-09-01").arg(2000 + s));
        j.kv("episode_count", episodeCount(seriesId, s));
        j.kv("id", seriesId * 10 + s);
        j.kv("name", QStringLiteral("Season %1").arg(s));
        j.kv("overview", "");
        j.kv("season_number", s);
        j.key("vote_average");
        if (q && s == 2)
            j.num(0);
        else
            j.real(7.25);
        j.kv("cover", QString::fromLatin1(kImageBase) + QStringLiteral("season%1_%2.jpg").arg(seriesId).arg(s));
        j.kv("cover_big", QString::fromLatin1(kImageBase) + QStringLiteral("season_big%1_%2.jpg").arg(seriesId).arg(s));
        j.close('}');
    }
    j.close(']');
    j.key("info");
    j.open('{');
    j.kv("name", seriesName(seriesId));
    j.kv("cover", QString::fromLatin1(kImageBase) + QStringLiteral("s%1.jpg").arg(seriesId));
    j.kv("plot", QStringLiteral("The plot of series %1.").arg(seriesId));
    j.kv("cast", QString::fromUtf8(kPeople[size_t(seriesId) % 6]));
    j.kv("director", QString::fromUtf8(kPeople[size_t(seriesId + 2) % 6]));
    j.kv("genre", QString::fromLatin1(kGenres[size_t(seriesId) % kGenres.size()]));
    j.kv("releaseDate", QStringLiteral("%1-01-01").arg(1995 + seriesId % 30));
    j.kv("last_modified", QString::number(1650000000 + seriesId * 13));
    j.kv("rating", "8");
    j.key("backdrop_path");
    j.raw("[\"" + kImageBase + "b" + QByteArray::number(seriesId) + ".jpg\"]");
    j.kv("episode_run_time", QString::number(20 + seriesId % 40));
    j.kv("category_id", categoryIdOf(QStringLiteral("series"), seriesId));
    j.key("series_id");
    j.num(seriesId);
    j.close('}');
    j.key("episodes");
    // The bracket depends on the shape and must match the one that closes it after the season
    // loop.
    j.open(asList ? '[' : '{');
    for (int s = 1; s <= seasons; ++s) {
        // Array elements have no keys, so in the list shape the season follows from the position
        // or from each episode's "season" field.
        if (!asList)
            j.key(QByteArray::number(s).constData());
        j.open('[');
        for (int e = 1; e <= episodeCount(seriesId, s); ++e) {
            Rng rng(m_options.seed, EpisodeStream, quint64(seriesId) * 1000 + quint64(s) * 100 + quint64(e));
            // Series, season and episode packed into one number: series 12, season 2, episode 3
            // gives 12203. m3u() uses the same formula, so its links name the same episodes.
            const int id = seriesId * 1000 + s * 100 + e;
            j.open('{');
            number(j, "id", id, rng, q);
            number(j, "episode_num", e, rng, q);
            j.kv("title", QStringLiteral("%1 - S%2E%3 - %4").arg(seriesName(seriesId)).arg(s, 2, 10, QChar(u'0')).arg(e, 2, 10, QChar(u'0')).arg(title(rng, 2)));
            // The playlist repeats this rule for its file names; both have to change together.
            j.kv("container_extension", e % 3 == 0 ? "mp4" : "mkv");
            j.key("info");
            // With quirks the second episode of each season has an empty array in place of its
            // details.
            if (q && e == 2) {
                j.raw("[]");
            } else {
                j.open('{');
                j.kv("movie_image", QString::fromLatin1(kImageBase) + QStringLiteral("e%1.jpg").arg(id));
                j.kv("plot", QStringLiteral("Episode %1 of season %2.").arg(e).arg(s));
                j.key("duration_secs");
                // The same length as the text on the next line: episode 3 has 1680 seconds, which
                // is 28 minutes.
                j.num(1500 + e * 60);
                j.kv("duration", QStringLiteral("00:%1:00").arg(25 + e));
                j.kv("releasedate", QStringLiteral("%1-10-0%2").arg(2000 + s).arg(e % 10));
                j.key("rating");
                j.real(6.5 + e / 10.0);
                j.close('}');
            }
            j.kv("custom_sid", "");
            j.kv("added", QString::number(1650000000 + id));
            j.kv("season", s);
            j.kv("direct_source", "");
            j.close('}');
        }
        j.close(']');
    }
    j.close(asList ? ']' : '}');
    j.close('}');
    return out;
}

QByteArray ProviderData::simpleDataTable(int streamId) const
{
    const bool q = m_options.quirks;
    QByteArray out;
    Json j(out);
    j.open('{');
    j.key("epg_listings");
    j.open('[');
    // An unknown channel or one without a guide gets a valid reply with an empty list, unlike the
    // empty body vodInfo() and seriesInfo() return for unknown numbers.
    if (streamId >= 1 && streamId <= m_options.liveCount && !epgChannelId(streamId).isEmpty()) {
        const qint64 start0 = m_options.guideStart.toSecsSinceEpoch();
        for (int i = 0; i < m_options.programmesPerChannel; ++i) {
            // Programmes follow each other without gaps in half-hour slots: index 3 starts 5400
            // seconds after the guide does. xmltv() uses the same slots, so both guides agree.
            const qint64 start = start0 + qint64(i) * 1800;
            const qint64 stop = start + 1800;
            const QString t = programmeTitle(streamId, i);
            j.open('{');
            j.kv("id", QString::number(streamId * 100000 + i));
            j.kv("epg_id", "1");
            j.key("title");
            // With quirks the title and description are Base64 of their UTF-8 text, so a client
            // has to decode them before display.
            if (q)
                j.str(QString::fromLatin1(base64Text(t)));
            else
                j.str(t);
            j.kv("lang", "en");
            const auto fmt = [](qint64 s) {
                return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            };
            // With quirks programmes 0, 3, 6 and so on lack the readable times, leaving the two
            // timestamps below as the only source.
            if (!q || i % 3 != 0) {
                j.kv("start", fmt(start));
                j.kv("end", fmt(stop));
            }
            j.key("description");
            if (q)
                j.str(QString::fromLatin1(base64Text(QStringLiteral("About ") + t + u'.')));
            else
                j.str(QStringLiteral("About ") + t + u'.');
            j.kv("channel_id", epgChannelId(streamId));
            j.kv("start_timestamp", QString::number(start));
            j.kv("stop_timestamp", QString::number(stop));
            j.kv("now_playing", 0);
            j.kv("has_archive", 0);
            j.close('}');
        }
    }
    j.close(']');
    j.close('}');
    return out;
}

QByteArray ProviderData::xmltv() const
{
    return cached(QStringLiteral("xmltv"), [&] {
        const bool q = m_options.quirks;
        QByteArray out;
        out.reserve(qsizetype(m_options.liveCount) * m_options.programmesPerChannel * 260 + 4096);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
               "<tv generator-info-name=\"fake-provider\">\n";
        // Channels get a loop of their own because the XMLTV format wants channel elements before
        // the programmes.
        for (int id = 1; id <= m_options.liveCount; ++id) {
            const QString epg = epgChannelId(id);
            if (epg.isEmpty())
                continue;
            out += "  <channel id=\"" + xmlEscape(epg).toUtf8() + "\">\n    <display-name>"
                + xmlEscape(liveName(id)).toUtf8() + "</display-name>\n    <icon src=\"https://logos.example.org/channels/"
                + QByteArray::number(id) + ".png\"></icon>\n  </channel>\n";
        }
        const qint64 start0 = m_options.guideStart.toSecsSinceEpoch();
        for (int id = 1; id <= m_options.liveCount; ++id) {
            const QString epg = epgChannelId(id);
            if (epg.isEmpty())
                continue;
            for (int i = 0; i < m_options.programmesPerChannel; ++i) {
                const qint64 start = start0 + qint64(i) * 1800;
                // Three forms: UTC offset, another offset, no offset.
                const int form = q ? (id + i) % 3 : 0;
                // The three forms name the same instant. For 12:00 UTC they read 120000 +0000,
                // 130000 +0100 and a bare 120000, so the hour is added only where the offset takes
                // it away again.
                const auto stamp = [form](qint64 s) {
                    if (form == 1)
                        return QDateTime::fromSecsSinceEpoch(s + 3600, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(" +0100");
                    if (form == 2)
                        return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss"));
                    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(" +0000");
                };
                const QString t = programmeTitle(id, i);
                // With quirks programmes 1, 5, 9 and so on are Base64 in title and description.
                // That alphabet has no XML special characters, so these texts skip the escaping.
                const bool encoded = q && i % 4 == 1;
                out += "  <programme start=\"" + stamp(start).toLatin1() + "\" stop=\"" + stamp(start + 1800).toLatin1()
                    + "\" channel=\"" + xmlEscape(epg).toUtf8() + "\">\n    <title lang=\"en\">"
                    + (encoded ? base64Text(t) : xmlEscape(t).toUtf8()) + "</title>\n    <desc lang=\"en\">"
                    + (encoded ? base64Text(QStringLiteral("About ") + t + u'.') : xmlEscape(QStringLiteral("About ") + t + u'.').toUtf8())
                    + "</desc>\n    <category lang=\"en\">" + kGenres[size_t(i) % kGenres.size()] + "</category>\n  </programme>\n";
            }
        }
        out += "</tv>\n";
        return out;
    });
}

QByteArray ProviderData::m3u() const
{
    return cached(QStringLiteral("m3u"), [&] {
        QString base;
        QString user;
        QString pass;
        {
            // Copies under the lock and releases it before the loops, because streamUrl() locks
            // the same mutex for each entry.
            QMutexLocker lock(&m_mutex);
            base = m_base.toString(QUrl::StripTrailingSlash);
            user = m_username;
            pass = m_password;
        }
        QByteArray out;
        // The header points players to the guide with the credentials encoded, so special
        // characters in them cannot break the query.
        out += "#EXTM3U url-tvg=\"" + base.toUtf8() + "/xmltv.php?username=" + QUrl::toPercentEncoding(user)
            + "&password=" + QUrl::toPercentEncoding(pass) + "\"\n";
        const auto group = [](const char *prefix, const char *name) { return QByteArray(prefix) + name; };
        for (int id = 1; id <= m_options.liveCount; ++id) {
            const int c = categoryIdOf(QStringLiteral("live"), id).toInt();
            out += "#EXTINF:-1 tvg-id=\"" + epgChannelId(id).toUtf8() + "\" tvg-name=\"" + liveName(id).toUtf8()
                + "\" tvg-logo=\"https://logos.example.org/channels/" + QByteArray::number(id) + ".png\" group-title=\""
                + group("", kLiveCategories[size_t(c - 1) % kLiveCategories.size()]) + "\"," + liveName(id).toUtf8() + "\n";
            out += streamUrl("live", id, QStringLiteral("ts")) + "\n";
        }
        for (int id = 1; id <= m_options.vodCount; ++id) {
            const int c = categoryIdOf(QStringLiteral("vod"), id).toInt();
            // Gives each movie link a suffix even when the JSON replies report no extension.
            const QString ext = vodExtension(id).isEmpty() ? QStringLiteral("mp4") : vodExtension(id);
            out += "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + vodName(id).toUtf8() + "\" tvg-logo=\"" + kImageBase + "k"
                + QByteArray::number(id) + ".jpg\" group-title=\"" + group("Movies: ", kVodCategories[size_t(c - 1) % kVodCategories.size()])
                + "\"," + vodName(id).toUtf8() + "\n";
            out += streamUrl("movie", id, ext) + "\n";
        }
        for (int id = 1; id <= m_options.seriesCount; ++id) {
            const int c = categoryIdOf(QStringLiteral("series"), id).toInt();
            // Walks the same season and episode counts as seriesInfo(), so the playlist and the
            // details list the same episodes.
            for (int s = 1; s <= seasonCount(id); ++s) {
                for (int e = 1; e <= episodeCount(id, s); ++e) {
                    const QString name = QStringLiteral("%1 S%2 E%3").arg(seriesName(id)).arg(s, 2, 10, QChar(u'0')).arg(e, 2, 10, QChar(u'0'));
                    out += "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + name.toUtf8() + "\" tvg-logo=\"" + kImageBase + "s"
                        + QByteArray::number(id) + ".jpg\" group-title=\""
                        + group("Series: ", kSeriesCategories[size_t(c - 1) % kSeriesCategories.size()]) + "\"," + name.toUtf8() + "\n";
                    out += streamUrl("series", id * 1000 + s * 100 + e, e % 3 == 0 ? QStringLiteral("mp4") : QStringLiteral("mkv")) + "\n";
                }
            }
        }
        return out;
    });
}

// The bytes depend only on the seed and the size, so a client that reads in ranges or resumes can
// compare its pieces with a full read.
QByteArray ProviderData::streamBody() const
{
    return cached(QStringLiteral("stream"), [&] {
        // Left uninitialised because the loop below writes each byte.
        QByteArray out(qsizetype(m_options.streamBytes), Qt::Uninitialized);
        // Uses a stream number outside the enumeration, so the content shares no starting state
        // with item data.
        Rng rng(m_options.seed, 99, 0);
        for (qsizetype i = 0; i < out.size(); i += 8) {
            const quint64 v = rng.next();
            // Takes each draw apart from the low byte up, which gives the same content on machines
            // of either byte order. The second condition stops inside the last draw: for 10 bytes,
            // the second draw supplies only two.
            for (qsizetype k = 0; k < 8 && i + k < out.size(); ++k)
                out[i + k] = char((v >> (8 * k)) & 0xff);
        }
        return out;
    });
}

} // namespace fake
