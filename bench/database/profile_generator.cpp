/*
 * Builds a synthetic profile by deriving each row from its index, so no random state is carried
 * between rows and sections can be built in any order. The make functions turn an index into a
 * row, using mix with a different salt for most columns; generateProfile sends those rows to the
 * database in batches, catalogue first, then favourites, then the guide. Row ids are rebuilt from
 * user, section word and index wherever they are needed, so their spelling must agree between the
 * builders and the favourites step. catalogueFile and generateOrCount let a run reuse a kept
 * database instead of filling it again. The file also holds the median and machine description
 * that bench_support.h declares.
 */
#include "profile_generator.h"

#include "bench_support.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

namespace bench {

namespace {

// The order and number of words feed every title, so editing this list changes the generated rows
// and makes a kept catalogue differ from a new one.
const char *const kWords[] = {"Sky", "News", "Sport", "Kids", "Movie", "Cinema", "Action", "Drama", "Comedy",
                              "World", "Nature", "Music", "Family", "Classic", "Prime", "Gold", "Star", "Night",
                              "Ocean", "River", "Mountain", "City", "Story", "Legend", "Empire", "Shadow"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

// Deterministic pseudo-random number from an index and a salt.
quint32 mix(quint32 index, quint32 salt)
{
    // Unsigned 32-bit arithmetic wraps by definition, so the result is the same on every platform.
    // The salt keeps columns of the same index from following each other.
    quint32 x = index * 2654435761u ^ (salt * 40503u + 0x9e3779b9u);
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// About one name in eight repeats an earlier one.
QString title(int index, quint32 salt)
{
    // Index 30, when picked, takes base 10 and so gets the title of row 10, unless row 10 was
    // itself redirected to base 3.
    const int base = (mix(quint32(index), salt) % 8 == 0) ? index / 3 : index;
    const quint32 r = mix(quint32(base), salt + 1);
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[r % kWordCount]),
                                          QLatin1String(kWords[(r >> 8) % kWordCount]))
        .arg(base % 1000);
}

bool chance(int index, quint32 salt, double share)
{
    // A share of 0.02 accepts the values 0 to 1999 out of 100,000; 0 accepts none and 1 accepts
    // all.
    return double(mix(quint32(index), salt) % 100000) < share * 100000.0;
}

QDateTime addedAt(int index)
{
    // The salt is fixed, so equal indexes give equal times; movies and series shift the index to
    // get times of their own. The range runs from July 2017 to June 2025.
    return QDateTime::fromSecsSinceEpoch(1500000000 + qint64(mix(quint32(index), 77) % 250000000));
}

QString categoryOf(const ProfileSpec &spec, int index, quint32 salt)
{
    // Gives "1" up to categoriesPerSection, the same ids generateProfile writes as category rows.
    // categoriesPerSection must be at least 1, as it is the divisor.
    return QString::number(1 + mix(quint32(index), salt) % quint32(spec.categoriesPerSection));
}

} // namespace

QString guideChannelId(int index)
{
    return QStringLiteral("guide-%1.example").arg(index);
}

ChannelsCompanion makeChannel(const ProfileSpec &spec, int index)
{
    ChannelsCompanion c = ChannelsCompanion::insert(spec.userId + QStringLiteral("_ch_%1").arg(index), spec.userId,
                                                    index, title(index, 1), categoryOf(spec, index, 2));
    c.streamUrl = QStringLiteral("http://provider.example:8080/live/user/pass/%1.ts").arg(index);
    c.iconUrl = QStringLiteral("http://logos.example/%1.png").arg(index);
    // Only the first guideChannels channels are linked to the guide; they use the same id function
    // as the programmes, which is what makes the two match.
    if (index < spec.guideChannels)
        c.epgChannelId = guideChannelId(index);
    c.isHd = index % 3 == 0;
    c.addedAt = chance(index, 3, spec.nullShare) ? db::Value<QDateTime>::null() : db::Value<QDateTime>(addedAt(index));
    c.orderIndex = index;
    return c;
}

VodsCompanion makeMovie(const ProfileSpec &spec, int index)
{
    VodsCompanion v = VodsCompanion::insert(spec.userId + QStringLiteral("_vod_%1").arg(index), spec.userId, index,
                                            title(index, 11), categoryOf(spec, index, 12));
    v.coverUrl = QStringLiteral("http://images.example/vod/%1.jpg").arg(index);
    if (!chance(index, 13, spec.nullShare))
        v.rating = double(mix(quint32(index), 14) % 100) / 10.0;
    // Days stop at 28 so that the date is valid in every month, and zero padding keeps the text
    // sortable by date.
    if (!chance(index, 15, spec.nullShare))
        v.releaseDate = QStringLiteral("%1-%2-%3")
                            .arg(1960 + mix(quint32(index), 16) % 65)
                            .arg(1 + mix(quint32(index), 17) % 12, 2, 10, QLatin1Char('0'))
                            .arg(1 + mix(quint32(index), 18) % 28, 2, 10, QLatin1Char('0'));
    if (!chance(index, 19, spec.nullShare))
        v.addedAt = addedAt(index + 7);
    v.containerExtension = QStringLiteral("mkv");
    v.duration = 5400 + index % 3600;
    return v;
}

SeriesTableCompanion makeSeries(const ProfileSpec &spec, int index)
{
    SeriesTableCompanion s = SeriesTableCompanion::insert(spec.userId + QStringLiteral("_series_%1").arg(index),
                                                          spec.userId, index, title(index, 21),
                                                          categoryOf(spec, index, 22));
    s.coverUrl = QStringLiteral("http://images.example/series/%1.jpg").arg(index);
    if (!chance(index, 23, spec.nullShare))
        s.rating = double(mix(quint32(index), 24) % 100) / 10.0;
    if (!chance(index, 25, spec.nullShare))
        s.releaseDate = QStringLiteral("%1-01-01").arg(1970 + mix(quint32(index), 26) % 55);
    if (!chance(index, 27, spec.nullShare))
        s.addedAt = addedAt(index + 11);
    s.plot = QStringLiteral("A story about %1.").arg(title(index, 28));
    return s;
}

EpgProgramsCompanion makeProgramme(const ProfileSpec &spec, const QString &guideId, const QDateTime &start,
                                   int minutes, int index)
{
    // The start time in the id tells programmes of one channel apart, so two on the same channel
    // must not share a start.
    EpgProgramsCompanion p = EpgProgramsCompanion::insert(
        spec.userId + QStringLiteral("_epg_") + guideId + u'_' + QString::number(start.toMSecsSinceEpoch()),
        spec.userId, guideId, title(index, 31), start, start.addSecs(qint64(minutes) * 60));
    p.description = QStringLiteral("Episode %1 of %2, a programme about %3 and %4.")
                        .arg(index % 40)
                        .arg(title(index, 32), QLatin1String(kWords[index % kWordCount]),
                             QLatin1String(kWords[(index / 7) % kWordCount]));
    p.category = QLatin1String(kWords[mix(quint32(index), 33) % kWordCount]);
    return p;
}

template<typename Record, typename Make>
static void writeSection(AppDatabase &db, int count, int batchSize, Make make)
{
    QList<Record> rows;
    rows.reserve(batchSize);
    for (int i = 0; i < count; ++i) {
        rows.append(make(i));
        // Writes when the batch is full or the last row is reached: 12,000 rows in batches of
        // 5,000 go out as 5,000, 5,000 and 2,000. A count of 0 writes nothing.
        if (rows.size() == batchSize || i + 1 == count) {
            db::Batch batch;
            batch.upsertAll(std::move(rows));
            run(db.runBatch(std::move(batch)));
            // The list was moved from, so its content is unspecified; a new one gives a known
            // empty start.
            rows = QList<Record>();
            rows.reserve(batchSize);
        }
    }
}

GeneratedCounts generateProfile(AppDatabase &db, const ProfileSpec &spec,
                                const std::function<void(const QString &)> &progress)
{
    GeneratedCounts counts;
    Stopwatch watch;
    UsersCompanion user = UsersCompanion::insert(spec.userId, QStringLiteral("Benchmark"), 0);
    run(db.upsert(user));

    // The tag argument is used only for its type, which selects the category table's record.
    auto categories = [&](auto tag, const QString &kind) {
        using Record = decltype(tag);
        QList<Record> rows;
        for (int i = 1; i <= spec.categoriesPerSection; ++i) {
            Record r = Record::insert(spec.userId + u'_' + kind + u'_' + QString::number(i), spec.userId,
                                      QString::number(i), QStringLiteral("%1 %2").arg(kind).arg(i));
            r.orderIndex = i;
            rows << r;
        }
        db::Batch batch;
        // Copied rather than moved, because rows.size() is still needed for the count below.
        batch.upsertAll(rows);
        run(db.runBatch(std::move(batch)));
        counts.categories += rows.size();
    };
    categories(LiveCategoriesCompanion(), QStringLiteral("live"));
    categories(VodCategoriesCompanion(), QStringLiteral("vod"));
    categories(SeriesCategoriesCompanion(), QStringLiteral("series"));

    writeSection<ChannelsCompanion>(db, spec.channels, spec.catalogueBatch,
                                    [&](int i) { return makeChannel(spec, i); });
    writeSection<VodsCompanion>(db, spec.movies, spec.catalogueBatch, [&](int i) { return makeMovie(spec, i); });
    writeSection<SeriesTableCompanion>(db, spec.series, spec.catalogueBatch,
                                       [&](int i) { return makeSeries(spec, i); });
    // Taken from the spec, which is exact here because run ends the process if a batch fails.
    counts.channels = spec.channels;
    counts.movies = spec.movies;
    counts.series = spec.series;
    if (progress)
        progress(QStringLiteral("catalogue written"));

    // Favourites: flag and favourites row, as the toggles write them.
    const QDateTime now = QDateTime::currentDateTime();
    // Must run after the catalogue sections, since the UPDATE needs existing rows. The word has to
    // match the one in the row builder's id ("ch", "vod", "series"), or the UPDATE finds nothing.
    auto favourites = [&](db::TableId table, int count, int kind, const QString &word) {
        db::Batch batch;
        for (int i = 0; i < count; ++i) {
            if (!chance(i, 41 + quint32(kind), spec.favoriteShare))
                continue;
            const QString rowId = spec.userId + u'_' + word + u'_' + QString::number(i);
            batch.execute(QStringLiteral("UPDATE \"") + db::tableDef(table).sqlName() + QStringLiteral("\" SET is_favorite = 1 WHERE id = ?"),
                          {rowId}, table);
            batch.upsert(FavoritesCompanion::insert(spec.userId + QStringLiteral("_fav_%1_").arg(kind) + rowId,
                                                    spec.userId, kind, rowId, now));
            ++counts.favorites;
        }
        run(db.runBatch(std::move(batch)));
    };
    favourites(db::TableId::Channels, spec.channels, 0, QStringLiteral("ch"));
    favourites(db::TableId::Vods, spec.movies, 1, QStringLiteral("vod"));
    favourites(db::TableId::Series, spec.series, 2, QStringLiteral("series"));
    counts.catalogueMs = watch.ms();

    // Guide: programmes of 15 to 90 minutes, back to back, from guideStart on; UTC date-times,
    // as the guide reader hands them over.
    watch.restart();
    // Without guideStart the programme times, and the ids made from them, move with the current
    // date; set it to get the same guide on different days. After toUTC, each added day is exactly
    // 24 hours.
    const QDateTime start = (spec.guideStart.isValid() ? spec.guideStart
                                                       : QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)))
                                .toUTC();
    QList<EpgProgramsCompanion> rows;
    rows.reserve(spec.guideBatch);
    int index = 0;
    auto flush = [&] {
        // The last full batch may already have gone out in the loop, leaving nothing for the final
        // call.
        if (rows.isEmpty())
            return;
        db::Batch batch;
        batch.upsertAll(std::move(rows));
        run(db.runBatch(std::move(batch)));
        rows = QList<EpgProgramsCompanion>();
        rows.reserve(spec.guideBatch);
    };
    for (int c = 0; c < spec.guideChannels; ++c) {
        const QString guideId = guideChannelId(c);
        // Both limits are included: 7 and 10 give a remainder of 0 to 3, so 7 to 10 days. The
        // maximum must not be below the minimum.
        const int days = spec.minGuideDays + int(mix(quint32(c), 51) % quint32(spec.maxGuideDays - spec.minGuideDays + 1));
        const QDateTime end = start.addDays(days);
        QDateTime t = start;
        // Only the start is compared with the end, so the last programme may run past it.
        while (t < end) {
            // The mean is 25 minutes, so about 58 programmes a day over 8.5 days on 2,000
            // channels, or some 980,000 rows.
            const int minutes = 10 + int(mix(quint32(index), 52) % 31); // 10-40 minutes: about 1M rows
            // The index runs on across channels, which varies their titles, and ends as the
            // programme count.
            rows.append(makeProgramme(spec, guideId, t, minutes, index++));
            t = t.addSecs(qint64(minutes) * 60);
            if (rows.size() == spec.guideBatch)
                flush();
        }
    }
    flush();
    counts.programmes = index;
    counts.guideMs = watch.ms();
    if (progress)
        progress(QStringLiteral("guide written"));
    return counts;
}

CatalogueFile catalogueFile(const QString &scratchPath)
{
    const QString kept = qEnvironmentVariable("BENCH_CATALOGUE");
    if (kept.isEmpty())
        return {scratchPath, false};
    // Existence is read at this moment, so call this before anything creates the file.
    return {kept, QFile::exists(kept)};
}

GeneratedCounts generateOrCount(AppDatabase &db, const ProfileSpec &spec, const CatalogueFile &file)
{
    // A scratch path always reports existed as false and is filled. For a kept file the
    // categories, programmes and both times stay 0.
    if (!file.existed)
        return generateProfile(db, spec);
    auto count = [&](const char *table) {
        // A placeholder cannot stand for a table name, so it is put in as text from the literals
        // below; the user id is bound.
        const QList<db::SqlRow> rows = run(
            db.select(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE user_id = ?").arg(QLatin1String(table)),
                      {spec.userId}));
        return rows.isEmpty() ? 0 : rows.first().at(0).toInteger();
    };
    GeneratedCounts counts;
    counts.channels = count("channels");
    counts.movies = count("vods");
    counts.series = count("series");
    counts.favorites = count("favorites");
    return counts;
}

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // For an even count this is the upper of the two middle samples: of 20, the 11th smallest.
    return samples[samples.size() / 2];
}

QString machineLine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    QString model = QStringLiteral("unknown CPU");
    while (std::getline(cpuinfo, line)) {
        // Searching back from position 0 can only match at the line's start. The first core's
        // entry is enough, and + 2 skips the colon and the space.
        if (line.rfind("model name", 0) == 0) {
            model = QString::fromStdString(line.substr(line.find(':') + 2));
            break;
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores in the affinity mask, so taskset -c 0,1 gives 2; -1 means the mask could
    // not be read.
    const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    return QStringLiteral("%1, %2 cores, %3 usable by this process (nproc)")
        .arg(model)
        .arg(std::thread::hardware_concurrency())
        .arg(usable);
}

} // namespace bench
