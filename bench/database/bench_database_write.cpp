// bench_database_write [channels] [programmes] ["PRAGMA ...;..."] [--drop-query-indexes]
//                      [--wal-pages N] [--synchronous N] [--programme-batch N]
// Write and read throughput of the catalogue layer: channels upserted in batches of 5,000
// (new rows, the same rows again, every row renamed), one million programmes in batches of
// 2,000, and pages of 1,000 rows read into records. Every figure goes through the whole
// layer: validation, the hop to the database thread, one reused prepared statement per
// batch, one transaction per batch. Programme times are UTC date-times, as the guide reader
// hands them over.

#include "bench_support.h"
#include "profile_generator.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

const ProfileSpec &spec()
{
    static const ProfileSpec s;
    return s;
}

struct Rate {
    double batchMs = 0; // validation + database thread
    double totalMs = 0; // including building the records
    double dbCpuMs = 0; // CPU time of the database thread
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double dbCpu(AppDatabase &db)
{
    return run(db.run([](db::Session &) { return threadCpuMs(); }));
}

template<typename Record, typename Make>
Rate writeRows(AppDatabase &db, int count, int batchSize, Make make)
{
    Rate rate;
    const double cpu0 = dbCpu(db);
    Stopwatch total;
    QList<Record> rows;
    for (int i = 0; i < count; ++i) {
        rows.append(make(i));
        if (rows.size() == batchSize || i + 1 == count) {
            Stopwatch batchWatch;
            db::Batch batch;
            batch.upsertAll(std::move(rows));
            run(db.runBatch(std::move(batch)));
            rate.batchMs += batchWatch.ms();
            rows = QList<Record>();
        }
    }
    rate.totalMs = total.ms();
    rate.dbCpuMs = dbCpu(db) - cpu0;
    return rate;
}

void report(const char *what, int rows, const Rate &r)
{
    std::printf("%-42s %8d rows %8.0f ms %8.0f rows/s (batches) %8.0f rows/s (with building) %8.0f rows/s "
                "(db-thread cpu)\n",
                what, rows, r.batchMs, rows / (r.batchMs / 1000.0), rows / (r.totalMs / 1000.0),
                rows / (r.dbCpuMs / 1000.0));
}

template<typename Row>
void readPages(AppDatabase &db, const char *what, int total)
{
    std::vector<double> samples;
    std::vector<double> cpu;
    // Channel ids are "<user>_ch_<n>" and sort as text: start keys come from that order, so every
    // page has 1,000 rows after it whatever the count.
    std::vector<QString> channelKeys;
    if (Row::kTableId == db::TableId::Channels) {
        channelKeys.reserve(size_t(total));
        for (int n = 0; n < total; ++n)
            channelKeys.push_back(spec().userId + u"_ch_"_s + QString::number(n));
        std::sort(channelKeys.begin(), channelKeys.end());
    }
    for (int i = 0; i < 30; ++i) {
        // Pages that start at a key (no OFFSET walk): the cost of reading 1,000 rows into records.
        const qint64 at = (qint64(i) * 7919) % std::max(1, total - 1000);
        const QString key = Row::kTableId == db::TableId::Channels
                                ? channelKeys[size_t(at)]
                                : spec().userId + u"_epg_"_s + QString::number(at);
        const double c0 = dbCpu(db);
        Stopwatch w;
        const QList<Row> rows = run(db.selectRows<Row>(QStringLiteral("WHERE \"id\" >= ? ORDER BY \"id\" LIMIT 1000"),
                                                        {key}));
        samples.push_back(w.ms());
        cpu.push_back(dbCpu(db) - c0);
        if (rows.size() != 1000) {
            std::fprintf(stderr, "short page: %lld\n", qlonglong(rows.size()));
            std::exit(3);
        }
    }
    std::printf("%-42s median %6.2f ms wall, %6.2f ms db-thread cpu, max %6.2f ms wall (30 pages)\n", what,
                median(samples), median(cpu), *std::max_element(samples.begin(), samples.end()));
}

} // namespace

int main(int argc, char **argv)
{
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int channelCount = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    const int programmeCount = argc > 2 ? QByteArray(argv[2]).toInt() : 1000000;
    QTemporaryDir dir;
    db::ConnectionOptions options{.filePath = dir.filePath("quillmere.sqlite")};
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--wal-pages"_s); at > 0 && at + 1 < args.size())
        options.walAutoCheckpointPages = args.at(at + 1).toInt();
    if (const qsizetype at = args.indexOf(u"--synchronous"_s); at > 0 && at + 1 < args.size())
        options.synchronous = args.at(at + 1).toInt();
    AppDatabase db(AppDatabase::openConnection(options));
    std::printf("machine: %s\n", qPrintable(machineLine()));

    std::printf("write-ahead log checkpoint every %d pages, synchronous %d\n", options.walAutoCheckpointPages,
                options.synchronous);
    if (argc > 3 && !QByteArray(argv[3]).startsWith("--")) { // extra settings, e.g. "PRAGMA cache_size=-2000"
        for (const QString &pragma : QString::fromLocal8Bit(argv[3]).split(u';', Qt::SkipEmptyParts))
            run(db.select(pragma.trimmed()));
    }
    if (app.arguments().contains(u"--drop-query-indexes"_s)) { // the schema's nine indexes only
        for (const db::IndexDef &index : db::queryIndexes())
            run(db.execute(u"DROP INDEX IF EXISTS "_s + QLatin1String(index.name)));
        std::printf("(browsing indexes dropped)\n");
    }

    ProfileSpec spec;
    run(db.upsert(UsersCompanion::insert(spec.userId, QStringLiteral("Benchmark"), 0)));

    report("channels, new rows, batches of 5,000", channelCount,
           writeRows<ChannelsCompanion>(db, channelCount, 5000, [&](int i) { return makeChannel(spec, i); }));
    report("channels, upsert over existing rows", channelCount,
           writeRows<ChannelsCompanion>(db, channelCount, 5000, [&](int i) { return makeChannel(spec, i); }));
    report("channels, upsert, every row renamed", channelCount,
           writeRows<ChannelsCompanion>(db, channelCount, 5000, [&](int i) {
               ChannelsCompanion c = makeChannel(spec, i);
               c.name = c.name.value() + u" HD"_s;
               return c;
           }));

    // The guide sync writes 50,000 programmes per transaction; --programme-batch 50000 shows it.
    int programmeBatch = 2000;
    if (const qsizetype at = args.indexOf(u"--programme-batch"_s); at > 0 && at + 1 < args.size())
        programmeBatch = std::max(1, args.at(at + 1).toInt());
    const QByteArray programmeLine = "programmes, new rows, batches of " + QLocale(QLocale::English).toString(programmeBatch).toUtf8();
    const int perChannel = 500;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    report(programmeLine.constData(), programmeCount,
           writeRows<EpgProgramsCompanion>(db, programmeCount, programmeBatch, [&](int i) {
               const int minutes = 20;
               return makeProgramme(spec, guideChannelId(i / perChannel),
                                    start.addSecs(qint64(i % perChannel) * minutes * 60), minutes, i);
           }));

    if (channelCount >= 1000)
        readPages<Channel>(db, "page of 1,000 Channel records", channelCount);
    if (programmeCount >= 1000)
        readPages<EpgProgram>(db, "page of 1,000 EpgProgram records", programmeCount);
    return 0;
}
