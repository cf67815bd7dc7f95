// bench_database_raw [channels] [programmes] [options]
// The floor under the catalogue layer: the same rows written with the bare SQLite C API (one
// prepared statement, bind/step/reset, one transaction per batch, 64 MiB page cache), to tell
// what the layer costs and what SQLite itself costs. Besides the rates it prints the time spent
// in COMMIT (log writes, checkpoints) and the pages each commit wrote. Options:
//   --pragma "PRAGMA ...;..."   settings before the schema is created (page_size, ...)
//   --no-query-indexes          only the schema's nine indexes
//   --drop INDEX                drop one index (repeatable)
//   --add "name ON table (cols)" add an index (repeatable)
//   --sort                      sort each batch by primary key
//   --sort-start                sort each batch of programmes by start time
//   --upsert                    ON CONFLICT DO UPDATE of every column (else plain INSERT)
//   --per-channel N             programmes per guide channel (500); channels run in document
//                               order and all start at the same time, as a provider's guide does
//   --guide-batch N             programmes per transaction (2,000)
//   --deferred                  programmes go into a table that has only its primary key; the
//                               guide's secondary indexes are built afterwards, each timed
//   --threads N                 PRAGMA threads for those index builds (sorter helper threads)

#include "bench_support.h"
#include "profile_generator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace bench;
using namespace Qt::StringLiterals;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s (%d, errno %d)\n", what, sqlite3_errmsg(db), sqlite3_extended_errcode(db), sqlite3_system_errno(db));
        std::exit(2);
    }
}

void exec(sqlite3 *db, const QString &sql)
{
    check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), qPrintable(sql));
}

struct RawRow {
    std::string id;
    std::vector<db::SqlValue> values; // in column order, absent columns left out
};

// Values in the order of the sample's columns; a column the row leaves out binds NULL.
template<typename Record>
RawRow toRaw(const Record &r, const Record &sample)
{
    RawRow raw;
    raw.id = db::SqlValue(r.id.value()).utf8();
    const db::ColumnMap columns = r.toColumns();
    for (const db::ColumnValue &want : sample.toColumns()) {
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const db::ColumnValue &cv) { return cv.column == want.column; });
        raw.values.push_back(it == columns.end() ? db::SqlValue() : it->value);
    }
    return raw;
}

template<typename Record>
std::string insertSql(const Record &sample, bool upsert)
{
    const db::TableDef &table = Record::table();
    std::string cols, values, updates;
    for (const db::ColumnValue &cv : sample.toColumns()) {
        if (!cols.empty()) {
            cols += ", ";
            values += ", ";
            updates += ", ";
        }
        cols += '"' + std::string(cv.column->name) + '"';
        values += '?';
        updates += '"' + std::string(cv.column->name) + "\" = excluded.\"" + cv.column->name + '"';
    }
    std::string sql = "INSERT INTO \"" + std::string(table.name) + "\" (" + cols + ") VALUES (" + values + ")";
    if (upsert)
        sql += " ON CONFLICT(\"id\") DO UPDATE SET " + updates;
    return sql;
}

struct Result {
    double wallMs = 0;
    double cpuMs = 0;
    double commitMs = 0; // wall time inside COMMIT (log writes and checkpoints)
    double pagesPerCommit = 0;
};

// sortColumn < 0: by id; otherwise by that value (integers).
Result writeAll(sqlite3 *db, const std::string &sql, std::vector<RawRow> rows, int batchSize, bool sort,
                int sortColumn = -1)
{
    sqlite3_stmt *st = nullptr;
    check(db, sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr), sql.c_str());
    Result r;
    const double cpu0 = threadCpuMs();
    int pages0 = 0, highwater = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages0, &highwater, 0);
    int commits = 0;
    Stopwatch w;
    for (size_t from = 0; from < rows.size(); from += size_t(batchSize)) {
        const size_t to = std::min(rows.size(), from + size_t(batchSize));
        if (sort && sortColumn < 0)
            std::stable_sort(rows.begin() + qsizetype(from), rows.begin() + qsizetype(to),
                             [](const RawRow &a, const RawRow &b) { return a.id < b.id; });
        else if (sort)
            std::stable_sort(rows.begin() + qsizetype(from), rows.begin() + qsizetype(to),
                             [&](const RawRow &a, const RawRow &b) {
                                 return a.values[size_t(sortColumn)].integer() < b.values[size_t(sortColumn)].integer();
                             });
        check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
        for (size_t i = from; i < to; ++i) {
            int index = 1;
            for (const db::SqlValue &v : rows[i].values) {
                switch (v.type()) {
                case db::SqlValue::Type::Null: sqlite3_bind_null(st, index); break;
                case db::SqlValue::Type::Integer: sqlite3_bind_int64(st, index, v.integer()); break;
                case db::SqlValue::Type::Real: sqlite3_bind_double(st, index, v.real()); break;
                case db::SqlValue::Type::Text:
                    sqlite3_bind_text(st, index, v.utf8().data(), int(v.utf8().size()), SQLITE_STATIC);
                    break;
                }
                ++index;
            }
            check(db, sqlite3_step(st), "step");
            sqlite3_reset(st);
        }
        Stopwatch commit;
        check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
        r.commitMs += commit.ms();
        ++commits;
    }
    int pages1 = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages1, &highwater, 0);
    r.pagesPerCommit = commits ? double(pages1 - pages0) / commits : 0;
    r.wallMs = w.ms();
    r.cpuMs = threadCpuMs() - cpu0;
    sqlite3_finalize(st);
    return r;
}

void report(const char *what, size_t rows, const Result &r)
{
    std::printf("%-40s %8zu rows %8.0f ms %9.0f rows/s (wall) %9.0f rows/s (cpu), %6.0f ms in COMMIT, %5.0f pages "
                "per commit\n",
                what, rows, r.wallMs, double(rows) / (r.wallMs / 1000.0), double(rows) / (r.cpuMs / 1000.0), r.commitMs,
                r.pagesPerCommit);
}

} // namespace

int main(int argc, char **argv)
{
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QStringList positional;
    QStringList pragmas, drops, adds;
    bool noQueryIndexes = false, sort = false, upsert = false, sortByStart = false, deferred = false;
    int perChannel = 500, guideBatch = 2000, threads = 0;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--pragma"_s && i + 1 < args.size())
            pragmas += args.at(++i).split(u';', Qt::SkipEmptyParts);
        else if (a == u"--drop"_s && i + 1 < args.size())
            drops << args.at(++i);
        else if (a == u"--add"_s && i + 1 < args.size())
            adds << args.at(++i);
        else if (a == u"--no-query-indexes"_s)
            noQueryIndexes = true;
        else if (a == u"--sort"_s)
            sort = true;
        else if (a == u"--sort-start"_s)
            sort = sortByStart = true;
        else if (a == u"--upsert"_s)
            upsert = true;
        else if (a == u"--deferred"_s)
            deferred = true;
        else if (a == u"--per-channel"_s && i + 1 < args.size())
            perChannel = qMax(1, args.at(++i).toInt());
        else if (a == u"--guide-batch"_s && i + 1 < args.size())
            guideBatch = qMax(1, args.at(++i).toInt());
        else if (a == u"--threads"_s && i + 1 < args.size())
            threads = qMax(0, args.at(++i).toInt());
        else
            positional << a;
    }
    const int channelCount = positional.size() > 0 ? positional.at(0).toInt() : 200000;
    const int programmeCount = positional.size() > 1 ? positional.at(1).toInt() : 1000000;

    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    check(db,
          sqlite3_open_v2(dir.filePath(u"raw.sqlite"_s).toUtf8().constData(), &db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          "open");
    exec(db, u"PRAGMA cache_size = -65536"_s);
    for (const QString &p : std::as_const(pragmas))
        exec(db, p.trimmed());
    exec(db, u"BEGIN"_s);
    for (db::TableId id : db::creationOrder())
        exec(db, db::tableDef(id).createStatement());
    // The guide's secondary indexes, built after the load with --deferred.
    QList<const db::IndexDef *> guideIndexes;
    const auto create = [&](const db::IndexDef &index) {
        if (deferred && index.table == db::TableId::EpgPrograms)
            guideIndexes << &index;
        else
            exec(db, index.createStatement(true));
    };
    for (const db::IndexDef &index : db::schemaIndexes())
        create(index);
    if (!noQueryIndexes) {
        for (const db::IndexDef &index : db::queryIndexes())
            create(index);
    }
    for (const QString &d : std::as_const(drops))
        exec(db, u"DROP INDEX "_s + d);
    for (const QString &a : std::as_const(adds))
        exec(db, u"CREATE INDEX "_s + a);
    exec(db, u"COMMIT"_s);
    exec(db, u"PRAGMA journal_mode=WAL"_s);
    for (const QString &p : std::as_const(pragmas))
        exec(db, p.trimmed());

    std::printf("machine: %s\n", qPrintable(machineLine()));
    ProfileSpec spec;
    exec(db, u"INSERT INTO users (id, name, account_type) VALUES ('%1', 'Benchmark', 0)"_s.arg(spec.userId));

    const ChannelsCompanion channelSample = makeChannel(spec, 0);
    std::vector<RawRow> channels;
    for (int i = 0; i < channelCount; ++i)
        channels.push_back(toRaw(makeChannel(spec, i), channelSample));
    const std::string channelSql = insertSql(makeChannel(spec, 0), upsert);
    report("channels, new rows, batches of 5,000", channels.size(), writeAll(db, channelSql, channels, 5000, sort));
    if (upsert)
        report("channels, upsert over existing rows", channels.size(),
               writeAll(db, channelSql, channels, 5000, sort));
    channels.clear();

    const EpgProgramsCompanion programmeSample = makeProgramme(spec, guideChannelId(0), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), 20, 0);
    std::vector<RawRow> programmes;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < programmeCount; ++i)
        programmes.push_back(toRaw(makeProgramme(spec, guideChannelId(i / perChannel),
                                                 start.addSecs(qint64(i % perChannel) * 20 * 60), 20, i),
                                     programmeSample));
    const std::string programmeSql = insertSql(programmeSample, upsert);
    const QByteArray what = QStringLiteral("programmes, %1, batches of %2")
                                .arg(deferred ? u"primary key only"_s : u"indexes kept"_s)
                                .arg(guideBatch)
                                .toUtf8();
    const Result load = writeAll(db, programmeSql, programmes, guideBatch, sort, sortByStart ? 4 : -1);
    report(what.constData(), programmes.size(), load);
    if (deferred) {
        exec(db, u"PRAGMA threads = %1"_s.arg(threads));
        double total = load.wallMs;
        for (const db::IndexDef *index : std::as_const(guideIndexes)) {
            Stopwatch w;
            const double cpu0 = threadCpuMs();
            exec(db, index->createStatement(false));
            total += w.ms();
            std::printf("%-40s %8.0f ms %8.0f ms cpu\n", qPrintable(u"  index "_s + QLatin1String(index->name)), w.ms(),
                        threadCpuMs() - cpu0);
        }
        std::printf("%-40s %8.0f ms %9.0f rows/s (wall)\n", "programmes, load and index builds", total,
                    double(programmes.size()) / (total / 1000.0));
    }
    sqlite3_close(db);
    return 0;
}
