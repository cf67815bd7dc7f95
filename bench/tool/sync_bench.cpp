// quillmere-bench sync [--live N] [--vod N] [--series N] [--programmes N] [--categories N]
//                      [--m3u N] [--refresh] [--refresh-live] [--vacuum] [--guide-batch N] [--playlist-batch N] [--cores N]
//                      [--provider-cores LIST] [--user-writes] [--busy N] [--accounts 2] [--log-slow-pages MS] [--closed-pages]
//                      [--rotating-tokens] [--favourites N]
//                      [--db FILE] [--provider PROGRAM]
// quillmere-bench sync --playlist FILE [--guide FILE] [--playlist-batch N] [--guide-batch N] [--cores N] [--db FILE]
// Starts the fake provider as a program of its own, makes a profile directly in a new catalogue
// file and runs a full synchronisation with the application's notifiers, as the UI thread would.
// Prints one JSON line: seconds, seconds per step, peak RSS, the longest gap between ticks of
// a 10 ms timer on this (the UI) thread; with --refresh also a movie refresh, with --refresh-live
// a live refresh while the screens page (the worst answer time of each kind of page query),
// with --vacuum the compaction of the full file, then of the space the whole guide held, each
// with the worst latency of a page query issued during it (and, for comparison, a whole-file
// VACUUM). With --playlist, a playlist file (and a guide file, served on loopback) goes through
// the playlist path of a file profile instead; the JSON line has the rows per table and the
// seconds.
// --user-writes: the catalogue is filled by a first synchronisation, then a second one is
// measured while the user writes (a favourite toggle every 300 ms, a watch-progress write every
// second) and the screens page (one of their five page queries every 10 ms, or with
// --closed-pages 10 ms after the last one answered); each write's
// answer time, and whether it is in the file once the catalogue is closed. Beside the worst
// answers: the median, the 99th percentile and the number over the goal (50 ms a write, 30 and
// 100 ms a page query).
// --busy N: N busy loops at normal priority on the benchmark's processors during the measured
// synchronisation. --accounts 2: a live refresh of one profile measured before and after a
// second profile got a guide of the same size. --favourites N: before the measured
// synchronisation, N movies of names listed several times (rows a playlist with changing
// links replaces at each download) are marked favourite; afterwards the JSON line tells how
// many favourites there are and how many point at no row.
#include "bench_command.h"
#include "bench_util.h"

#include "core/network/http_client.h"
#include "data/database/app_database.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/records/user_mapping.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/sync_metrics.h"
#include "fake_provider/provider_data.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <random>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef QM_FAKE_PROVIDER_PATH
#define QM_FAKE_PROVIDER_PATH "quillmere-fake-provider"
#endif

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("b3nch+pa/ss");

int intOption(const QStringList &args, const QString &name, int fallback)
{
    const std::optional<QString> value = Bench::option(args, name);
    if (!value)
        return fallback;
    bool ok = false;
    const int n = value->toInt(&ok);
    if (!ok || n < 0)
        throw std::runtime_error(QStringLiteral("%1 wants a count").arg(name).toStdString());
    return n;
}


QCoro::Task<void> prewarm(HttpClient *http, QStringList urls, QString folder)
{
    int i = 0;
    for (const QString &url : urls) {
        const QString path = QStringLiteral("%1/warm_%2").arg(folder).arg(i++);
        QCoro::Task<qint64> download = http->download(QUrl(url), path);
        co_await download;
        QFile::remove(path);
    }
}

struct Harness {
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    std::unique_ptr<M3uParser> m3u;
    std::unique_ptr<EpgParser> epg;
    std::unique_ptr<ContentDownloadNotifier> downloads;
    std::unique_ptr<SyncNotifier> sync;
    std::shared_ptr<SyncMetrics> metrics = std::make_shared<SyncMetrics>();
    std::optional<User> profile;
};

QJsonObject stages(const SyncMetrics &m)
{
    return QJsonObject{
        {"list_decode", m.seconds(SyncMetrics::ListDecode)},
        {"row_building", m.seconds(SyncMetrics::RowBuilding)},
        {"catalogue_writes", m.seconds(SyncMetrics::CatalogueWrites)},
        // The guide's time apart from the waits for its writes and for putting it in place
        // (download and parse, with the writes running beside them).
        {"guide_parse", qMax(0.0, m.seconds(SyncMetrics::GuideTotal) - m.seconds(SyncMetrics::GuideWrites)
                                      - m.seconds(SyncMetrics::GuideSwap))},
        {"guide_writes", m.seconds(SyncMetrics::GuideWrites)},
        {"guide_swap", m.seconds(SyncMetrics::GuideSwap)},
        {"prune_and_vacuum", m.seconds(SyncMetrics::PruneVacuum)},
        {"playlist_read", m.seconds(SyncMetrics::PlaylistRead)},
    };
}

qint64 countRows(AppDatabase &db, const QString &table)
{
    const QList<db::SqlRow> rows = QCoro::waitFor(db.select(QStringLiteral("SELECT COUNT(*) FROM ") + table));
    return rows.first().at(0).toInteger();
}

// A new catalogue file at `dbPath` (an old one is removed first) and the clients over it.
void openClients(Harness &h, const QString &dbPath)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(dbPath + suffix);
    db::ConnectionOptions connection;
    connection.filePath = dbPath;
    h.database = std::make_unique<AppDatabase>(AppDatabase::openConnection(connection));
    h.http = std::make_unique<HttpClient>();
    h.api = std::make_unique<XtreamCodesClient>(h.http.get());
    h.m3u = std::make_unique<M3uParser>(h.http.get());
    h.epg = std::make_unique<EpgParser>(h.http.get());
}

// The content download and the synchronisation over the harness's clients and profile.
void makeNotifiers(Harness &h, const QStringList &args)
{
    auto runs = std::make_shared<SyncRunRegistry>();
    ContentDownloadNotifier::Dependencies d;
    d.database = h.database.get();
    d.api = h.api.get();
    d.currentProfile = [&h] { return h.profile; };
    d.runs = runs;
    d.metrics = h.metrics;
    h.downloads = std::make_unique<ContentDownloadNotifier>(d);
    SyncNotifier::Dependencies s;
    s.database = h.database.get();
    s.api = h.api.get();
    s.m3uParser = h.m3u.get();
    s.epgParser = h.epg.get();
    s.downloads = h.downloads.get();
    s.profiles.current = [&h] { return h.profile; };
    s.profiles.republish = [](QString) -> QCoro::Task<void> { co_return; };
    s.runs = runs;
    s.metrics = h.metrics;
    s.clearImageCache = [] {};
    s.guideRowsPerWrite = intOption(args, QStringLiteral("--guide-batch"), int(s.guideRowsPerWrite));
    s.playlistEntriesPerWrite = intOption(args, QStringLiteral("--playlist-batch"), int(s.playlistEntriesPerWrite));
    h.sync = std::make_unique<SyncNotifier>(s);
}

// Processors as "2,3" or "4-7" (or a mix).
QList<int> parseCores(const QString &text)
{
    QList<int> out;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = part.split(u'-');
        bool ok1 = false, ok2 = true;
        const int first = range.value(0).toInt(&ok1);
        const int last = range.size() > 1 ? range.value(1).toInt(&ok2) : first;
        if (!ok1 || !ok2 || range.size() > 2 || first < 0 || last < first || last >= CPU_SETSIZE)
            throw std::runtime_error(("not a list of processors: " + text).toStdString());
        for (int i = first; i <= last; ++i)
            out << i;
    }
    return out;
}

// --cores N: this process (UI, database and worker threads, all made from here on) runs on the
// first N processors it may run on now (under `taskset -c 2,3`: 2 and 3). Returns them.
QList<int> pinToCores(int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        throw std::runtime_error("cannot read the benchmark's processors");
    QList<int> chosen;
    for (int i = 0; i < CPU_SETSIZE && (cores <= 0 || chosen.size() < cores); ++i) {
        if (CPU_ISSET(i, &allowed))
            chosen << i;
    }
    if (cores <= 0)
        return chosen;
    if (chosen.size() < cores)
        throw std::runtime_error("fewer processors allowed than --cores asks for");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i : std::as_const(chosen))
        CPU_SET(i, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        throw std::runtime_error("cannot pin the benchmark to its processors");
    return chosen;
}

// The provider, a server elsewhere in real life, onto `named` processors (--provider-cores), or
// else onto every processor the benchmark does not use: it would otherwise take a share of the
// processors being measured.
void keepOffCores(qint64 pid, const QList<int> &benchCores, const QList<int> &named)
{
    if (benchCores.isEmpty() || pid <= 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (!named.isEmpty()) {
        for (int i : named)
            CPU_SET(i, &set);
    } else {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < online && i < CPU_SETSIZE; ++i) {
            if (!benchCores.contains(int(i)))
                CPU_SET(int(i), &set);
        }
    }
    // Every thread it has now; later ones inherit from the thread that makes them.
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool moved = CPU_COUNT(&set) > 0 && !threads.isEmpty();
    for (const QString &thread : threads) {
        if (moved && sched_setaffinity(pid_t(thread.toLongLong()), sizeof set, &set) != 0)
            moved = false;
    }
    if (!moved)
        std::fprintf(stderr, "the provider shares the measured processors\n");
}

QString coreList(const QList<int> &cores)
{
    QStringList out;
    for (int i : cores)
        out << QString::number(i);
    return out.join(u',');
}

// N processes that spin at normal priority on the benchmark's processors (they inherit its
// affinity) until stopped: what a video being decoded or a build does to the machine. Programs
// of their own, as those are: a fork of this process would share its memory copy-on-write, and
// the benchmark's threads would then fault on every page they write while the loops run.
class BusyLoops {
public:
    explicit BusyLoops(int n)
    {
        for (int i = 0; i < n; ++i) {
            char shell[] = "sh";
            char option[] = "-c";
            char loop[] = "while :; do :; done";
            char *argv[] = {shell, option, loop, nullptr};
            pid_t pid = 0;
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) != 0)
                throw std::runtime_error("--busy: cannot start a busy loop");
            setpriority(PRIO_PROCESS, id_t(pid), 0);
            m_children << pid;
        }
    }
    ~BusyLoops() { stop(); }
    void stop()
    {
        for (pid_t pid : std::as_const(m_children)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        m_children.clear();
    }
    int count() const { return int(m_children.size()); }

private:
    QList<pid_t> m_children;
};

QJsonObject rowCounts(AppDatabase &db)
{
    return QJsonObject{
        {"channels", countRows(db, QStringLiteral("channels"))},
        {"vods", countRows(db, QStringLiteral("vods"))},
        {"series", countRows(db, QStringLiteral("series"))},
        {"episodes", countRows(db, QStringLiteral("episodes"))},
        {"programmes", countRows(db, QStringLiteral("epg_programs"))},
    };
}

// The p-th percentile (0-100) of `values` (nearest rank; 0 when empty).
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype rank = qsizetype(std::ceil(p / 100.0 * double(values.size())));
    return values.at(qBound<qsizetype>(0, rank - 1, values.size() - 1));
}

qsizetype countOver(const QList<double> &values, double ms)
{
    return std::count_if(values.cbegin(), values.cend(), [ms](double v) { return v > ms; });
}

// The screens' page queries, one every 10 ms in turn while it runs: a page of channels, of
// movies and of series (each at a varying depth), the now and next programmes of 50 channels
// and a three-hour guide window of 20 channels. The worst answer time of each kind, overall and
// while the guide was being written (SyncStage::LoadingEpg).
class Pager {
public:
    Pager(AppDatabase &db, SyncNotifier &sync, QString userId) : m_db(db), m_sync(sync), m_userId(std::move(userId))
    {
        const QList<db::SqlRow> rows = QCoro::waitFor(m_db.select(
            QStringLiteral("SELECT epg_channel_id FROM channels WHERE user_id = ? AND epg_channel_id IS NOT NULL "
                           "ORDER BY order_index LIMIT 50"),
            {m_userId}));
        for (const db::SqlRow &row : rows)
            m_guideIds << row.at(0).toText();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { next(); });
    }
    // Closed: the next query goes 10 ms after the last one answered, as a screen waits for its
    // page (on a busy machine the open rhythm queues queries faster than two cores answer
    // them, and then measures that queue).
    void setClosed(bool closed) { m_closed = closed; }
    void start()
    {
        m_running = true;
        if (m_closed)
            next();
        else
            m_timer.start();
    }
    // Page queries slower than this are written to stderr (0: none).
    void logSlowerThan(double ms) { m_logSlowerThanMs = ms; }
    // Stops and waits for the queries still running.
    QJsonObject stop()
    {
        m_running = false;
        m_timer.stop();
        QCoro::waitFor(m_db.getTotalVodCount(m_userId));
        QJsonObject out;
        for (auto it = m_worst.cbegin(); it != m_worst.cend(); ++it)
            out.insert(it.key(), it.value());
        out.insert(QStringLiteral("queries"), m_count);
        out.insert(QStringLiteral("mean_ms"), m_count > 0 ? m_total / m_count : 0.0);
        out.insert(QStringLiteral("p50_ms"), percentile(m_all, 50));
        out.insert(QStringLiteral("p99_ms"), percentile(m_all, 99));
        out.insert(QStringLiteral("over_30_ms"), countOver(m_all, 30));
        out.insert(QStringLiteral("over_100_ms"), countOver(m_all, 100));
        out.insert(QStringLiteral("worst_issued_at"), m_worstAt);
        out.insert(QStringLiteral("queries_during_guide_write"), m_countDuringGuide);
        out.insert(QStringLiteral("during_guide_write_worst_issued_at"), m_worstDuringGuideAt);
        out.insert(QStringLiteral("closed_loop"), m_closed);
        return out;
    }

private:
    void next()
    {
        const int kind = m_turn++ % 5;
        const int depth = (m_turn * 7919) % 50;
        static const char *const names[] = {"channels_page", "movies_page", "series_page", "now_next", "guide_window"};
        const bool duringGuide = m_sync.state().stage == SyncStage::LoadingEpg;
        QElapsedTimer started;
        started.start();
        const auto measure = [&](auto task) {
            time(std::move(task), started, QString::fromLatin1(names[kind]), duringGuide, m_sync.state().message);
        };
        switch (kind) {
        case 0: {
            db::queries::ChannelPageQuery q;
            q.userId = m_userId;
            q.offset = depth * 200;
            measure(m_db.getPagedChannels(q));
            break;
        }
        case 1:
        case 2: {
            db::queries::ContentPageQuery q;
            q.userId = m_userId;
            q.offset = depth * (kind == 1 ? 1000 : 200);
            if (kind == 1)
                measure(m_db.getPagedVods(q));
            else
                measure(m_db.getPagedSeries(q));
            break;
        }
        case 3:
            measure(m_db.getNowNextForChannels(m_userId, m_guideIds));
            break;
        default: {
            const QDateTime now = QDateTime::currentDateTime();
            measure(m_db.getEpgForTimeWindow(m_userId, now.addSecs(-3600), now.addSecs(2 * 3600), m_guideIds.mid(depth % 30, 20)));
            break;
        }
        }
    }

    // (A coroutine of its own: a lambda's captures would be gone before the query ends.)
    template<typename T>
    QCoro::Task<> time(QCoro::Task<T> task, QElapsedTimer started, QString name, bool duringGuide, QString step)
    {
        co_await task;
        const double ms = double(started.nsecsElapsed()) / 1e6;
        if (m_closed && m_running)
            QTimer::singleShot(10, &m_timer, [this] {
                if (m_running)
                    next();
            });
        if (m_logSlowerThanMs > 0 && ms > m_logSlowerThanMs)
            std::fprintf(stderr, "page query %s: %.1f ms, issued at \"%s\"\n", qPrintable(name), ms, qPrintable(step));
        if (ms > m_worstAny) {
            m_worstAny = ms;
            m_worstAt = step;
        }
        ++m_count;
        m_total += ms;
        m_all.append(ms);
        m_worst[name + QStringLiteral("_worst_ms")] = qMax(m_worst.value(name + QStringLiteral("_worst_ms")), ms);
        if (duringGuide) {
            ++m_countDuringGuide;
            if (ms > m_worst.value(QStringLiteral("during_guide_write_worst_ms"))) {
                m_worst[QStringLiteral("during_guide_write_worst_ms")] = ms;
                m_worstDuringGuideAt = step;
            }
        }
    }

    AppDatabase &m_db;
    SyncNotifier &m_sync;
    QString m_userId;
    QStringList m_guideIds;
    QTimer m_timer;
    int m_turn = 0;
    int m_count = 0;
    int m_countDuringGuide = 0;
    QHash<QString, double> m_worst;
    double m_worstAny = 0;
    QString m_worstAt;
    QString m_worstDuringGuideAt;
    double m_logSlowerThanMs = 0;
    double m_total = 0;
    QList<double> m_all;
    bool m_closed = false;
    bool m_running = false;
};

// The user's writes while a synchronisation runs: a favourite toggle every 300 ms (channels,
// movies and series in turn) and a watch-progress write every second, through the same calls
// the screens make. Each answer time is kept; what every write should have left is checked in
// the file itself once the catalogue is closed (checkFile).
class UserWriter {
public:
    UserWriter(AppDatabase &db, QString userId) : m_db(db), m_userId(std::move(userId))
    {
        QList<Target> byKind[3];
        // Rows of names listed once: a playlist row of a name listed in several places is
        // numbered by its address too, and with --rotating-tokens each sync replaces it (what
        // the user set goes to its successor, which this check does not follow).
        const QString once = QStringLiteral("user_id = ?1 AND name IN (SELECT name FROM %1 WHERE user_id = ?1 "
                                            "GROUP BY name HAVING COUNT(*) = 1)");
        const auto ids = [&](const QString &table, int kind) {
            const QList<db::SqlRow> rows = QCoro::waitFor(m_db.select(
                QStringLiteral("SELECT id, is_favorite FROM %1 WHERE ").arg(table) + once.arg(table)
                    + QStringLiteral(" ORDER BY id LIMIT 100"),
                {m_userId}));
            for (const db::SqlRow &row : rows) {
                byKind[kind].append({row.at(0).toText(), kind});
                m_favourite.insert(row.at(0).toText(), row.at(1).toInteger() != 0);
            }
        };
        ids(QStringLiteral("channels"), 0);
        ids(QStringLiteral("vods"), 1);
        ids(QStringLiteral("series"), 2);
        // Channels, movies and series in turn.
        for (qsizetype i = 0; i < 100; ++i) {
            for (const QList<Target> &kind : byKind) {
                if (i < kind.size())
                    m_targets.append(kind.at(i));
            }
        }
        const QList<db::SqlRow> movies = QCoro::waitFor(
            m_db.select(QStringLiteral("SELECT id FROM vods WHERE ") + once.arg(QStringLiteral("vods"))
                            + QStringLiteral(" ORDER BY id DESC LIMIT 50"),
                        {m_userId}));
        for (const db::SqlRow &row : movies)
            m_movies << row.at(0).toText();
        if (m_targets.isEmpty() || m_movies.isEmpty())
            throw std::runtime_error("--user-writes needs a catalogue with channels and movies");
        m_toggles.setInterval(300);
        m_progress.setInterval(1000);
        QObject::connect(&m_toggles, &QTimer::timeout, [this] { toggleNext(); });
        QObject::connect(&m_progress, &QTimer::timeout, [this] { progressNext(); });
    }

    void start()
    {
        m_toggles.start();
        m_progress.start();
    }
    // Stops and waits for the writes still running.
    void stop()
    {
        m_toggles.stop();
        m_progress.stop();
        Bench::waitUntil([this] { return m_running == 0; }, 600000);
    }

    // Reads the closed file with a connection of its own: every write that returned must be
    // there. Returns the number that are not (with the ones that failed).
    qint64 checkFile(const QString &path) const
    {
        qint64 lost = m_failed;
        SQLite::Database file(QFile::encodeName(path).constData(), SQLite::OPEN_READONLY);
        for (auto it = m_expectedFavourite.cbegin(); it != m_expectedFavourite.cend(); ++it) {
            const Target &t = it.key();
            const char *table = t.kind == 0 ? "channels" : t.kind == 1 ? "vods" : "series";
            SQLite::Statement flag(file, std::string("SELECT is_favorite FROM ") + table + " WHERE id = ?");
            flag.bind(1, t.id.toStdString());
            const bool flagged = flag.executeStep() && flag.getColumn(0).getInt() != 0;
            SQLite::Statement row(file, "SELECT COUNT(*) FROM favorites WHERE content_id = ? AND content_type = ?");
            row.bind(1, t.id.toStdString());
            row.bind(2, t.kind);
            const bool listed = row.executeStep() && row.getColumn(0).getInt() > 0;
            if (flagged != it.value() || listed != it.value())
                ++lost;
        }
        for (auto it = m_expectedProgress.cbegin(); it != m_expectedProgress.cend(); ++it) {
            SQLite::Statement progress(file, "SELECT watch_progress FROM vods WHERE id = ?");
            progress.bind(1, it.key().toStdString());
            if (!progress.executeStep() || std::abs(progress.getColumn(0).getDouble() - it.value()) > 1e-9)
                ++lost;
        }
        return lost;
    }

    int writes() const { return m_writes; }
    void resetWorst()
    {
        m_worstMs = m_worstToggleMs = m_worstProgressMs = 0;
        m_times.clear();
    }
    const QList<double> &times() const { return m_times; }
    double worstMs() const { return m_worstMs; }
    double worstToggleMs() const { return m_worstToggleMs; }
    double worstProgressMs() const { return m_worstProgressMs; }

private:
    struct Target {
        QString id;
        int kind = 0; // 0 channel, 1 movie, 2 series
        bool operator==(const Target &o) const { return id == o.id && kind == o.kind; }
    };
    friend size_t qHash(const Target &t, size_t seed) { return qHash(t.id, seed) ^ size_t(t.kind); }

    void toggleNext()
    {
        const Target target = m_targets.at(m_nextToggle++ % m_targets.size());
        if (m_busy.contains(target.id))
            return; // its last toggle has not answered yet
        m_busy.insert(target.id);
        ++m_writes;
        ++m_running;
        QElapsedTimer started;
        started.start();
        QCoro::Task<std::optional<bool>> toggle = target.kind == 0 ? m_db.toggleChannelFavorite(target.id)
            : target.kind == 1                                      ? m_db.toggleVodFavorite(target.id)
                                                                    : m_db.toggleSeriesFavorite(target.id);
        finishToggle(std::move(toggle), target, started);
    }

    QCoro::Task<> finishToggle(QCoro::Task<std::optional<bool>> toggle, Target target, QElapsedTimer started)
    {
        std::optional<bool> state;
        bool failed = false;
        try {
            state = co_await toggle;
        } catch (...) {
            failed = true;
        }
        const double ms = double(started.nsecsElapsed()) / 1e6;
        m_worstMs = qMax(m_worstMs, ms);
        m_worstToggleMs = qMax(m_worstToggleMs, ms);
        m_times.append(ms);
        m_busy.remove(target.id);
        const bool before = m_expectedFavourite.value(target, m_favourite.value(target.id));
        if (failed || !state || *state == before) {
            ++m_failed;
        } else {
            m_expectedFavourite.insert(target, *state);
        }
        --m_running;
    }

    void progressNext()
    {
        const QString id = m_movies.at(m_nextProgress % m_movies.size());
        const double fraction = double(50 + (m_nextProgress * 37) % 900) / 1000.0;
        ++m_nextProgress;
        ++m_writes;
        ++m_running;
        QElapsedTimer started;
        started.start();
        // As the movie player writes it (VodWatchProgress::write).
        QCoro::Task<qint64> write =
            m_db.execute(QStringLiteral("UPDATE vods SET watch_progress = ?, last_watched_at = ? WHERE id = ?"),
                         {fraction, QDateTime::currentDateTime(), id}, db::TableId::Vods);
        finishProgress(std::move(write), id, fraction, started);
    }

    QCoro::Task<> finishProgress(QCoro::Task<qint64> write, QString id, double fraction, QElapsedTimer started)
    {
        qint64 rows = 0;
        try {
            rows = co_await write;
        } catch (...) {
            rows = -1;
        }
        const double ms = double(started.nsecsElapsed()) / 1e6;
        m_worstMs = qMax(m_worstMs, ms);
        m_worstProgressMs = qMax(m_worstProgressMs, ms);
        m_times.append(ms);
        if (rows != 1)
            ++m_failed;
        else
            m_expectedProgress.insert(id, fraction);
        --m_running;
    }

    AppDatabase &m_db;
    QString m_userId;
    QList<Target> m_targets;
    QHash<QString, bool> m_favourite; // as the catalogue held it at the start
    QStringList m_movies;
    QTimer m_toggles;
    QTimer m_progress;
    qsizetype m_nextToggle = 0;
    qsizetype m_nextProgress = 0;
    QSet<QString> m_busy;
    QHash<Target, bool> m_expectedFavourite;
    QHash<QString, double> m_expectedProgress;
    int m_writes = 0;
    int m_running = 0;
    qint64 m_failed = 0;
    double m_worstMs = 0;
    double m_worstToggleMs = 0;
    double m_worstProgressMs = 0;
    QList<double> m_times;
};

// A full synchronisation of the harness's profile, timed, with the UI thread's stalls meanwhile;
// throws when it fails.
// What the synchronisation says it is doing (for the stall and memory figures).
std::function<QString()> syncContext(Harness &h)
{
    return [&h] {
        const ContentDownloadState &d = h.downloads->state();
        return h.sync->state().message + QStringLiteral(" | ") + d.liveMessage + QStringLiteral(" | ") + d.vodMessage
            + QStringLiteral(" | ") + d.seriesMessage;
    };
}

// Marks up to `count` movies favourite, spread over those whose name is listed several times.
qint64 seedFavourites(AppDatabase &db, const QString &userId, int count)
{
    return QCoro::waitFor(db.transaction([userId, count](db::Session &s) {
        const QList<db::SqlRow> rows = s.select(
            QStringLiteral("SELECT id FROM vods WHERE user_id = ?1 AND is_favorite = 0 AND name IN "
                           "(SELECT name FROM vods WHERE user_id = ?1 GROUP BY name HAVING COUNT(*) > 1) ORDER BY rowid"),
            {userId});
        const qsizetype step = qMax<qsizetype>(1, rows.size() / qMax(1, count));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qint64 marked = 0;
        for (qsizetype i = 0; i < rows.size() && marked < count; i += step) {
            if (db::queries::toggleFavorite(s, db::queries::ContentKind::Movie, rows.at(i).at(0).toText(), now)
                    .value_or(false))
                ++marked;
        }
        return marked;
    }));
}

// The profile's favourites, and those whose row is gone.
QJsonObject favouriteCounts(AppDatabase &db, const QString &userId)
{
    const auto count = [&](const QString &sql) {
        const QList<db::SqlRow> rows = QCoro::waitFor(db.select(sql, {userId}));
        return rows.isEmpty() ? qint64(0) : rows.first().at(0).toInteger();
    };
    return QJsonObject{
        {"favourites", count(QStringLiteral("SELECT COUNT(*) FROM favorites WHERE user_id = ?"))},
        {"favourites_dangling",
         count(QStringLiteral("SELECT COUNT(*) FROM favorites AS f WHERE f.user_id = ? AND NOT EXISTS "
                              "(SELECT 1 FROM vods WHERE id = f.content_id) AND NOT EXISTS "
                              "(SELECT 1 FROM series WHERE id = f.content_id) AND NOT EXISTS "
                              "(SELECT 1 FROM channels WHERE id = f.content_id)"))},
    };
}

QJsonObject timedFullSync(Harness &h, Bench::StallMeter &meter)
{
    meter.setContext(syncContext(h));
    meter.start();
    const double cpuStart = Bench::cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const bool ok = QCoro::waitFor(h.sync->fullSync());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = Bench::cpuSeconds() - cpuStart;
    const double stall = meter.stop();
    if (!ok)
        throw std::runtime_error(("the synchronisation failed: " + h.sync->state().error.value_or(h.sync->state().message))
                                     .toStdString());
    return QJsonObject{
        {"seconds", seconds},
        {"cpu_seconds", cpu},
        {"stages", stages(*h.metrics)},
        {"peak_rss_kb", Bench::peakRssKb()},
        {"max_ui_stall_ms", stall},
        {"max_ui_stall_at", meter.worstAt()},
        {"ui_stalls_over_20ms", meter.over20()},
        {"ui_stalls_over_50ms", meter.over50()},
        {"sampled_peak_rss_kb", meter.peakRss()},
        {"sampled_peak_rss_at", meter.peakRssAt()},
    };
}

// One synchronisation or refresh (`operation`), timed, with the UI thread's stalls, while
// `busy` loops spin on the benchmark's processors and, with a writer, the user writes and the
// screens page. Throws when it fails.
// The screens' page queries for two seconds with nothing else running (but `busy` loops): what
// the machine gives them now.
QJsonObject pagesAlone(Harness &h, int busy, bool closedPages)
{
    Pager pager(*h.database, *h.sync, h.profile->id);
    pager.setClosed(closedPages);
    BusyLoops loops(busy);
    pager.start();
    QCoro::waitFor(QCoro::sleepFor(std::chrono::seconds(2)));
    loops.stop();
    return pager.stop();
}

QJsonObject measuredRun(Harness &h, Bench::StallMeter &meter, UserWriter *writer, int busy, int logSlowPagesMs,
                        bool closedPages, const std::function<QCoro::Task<bool>()> &operation)
{
    h.metrics->reset();
    std::optional<Pager> pager;
    if (writer) {
        pager.emplace(*h.database, *h.sync, h.profile->id);
        pager->logSlowerThan(logSlowPagesMs);
        pager->setClosed(closedPages);
        writer->resetWorst();
    }
    BusyLoops loops(busy);
    meter.setContext(syncContext(h));
    meter.start();
    if (pager)
        pager->start();
    if (writer)
        writer->start();
    const double cpuStart = Bench::cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const bool ok = QCoro::waitFor(operation());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = Bench::cpuSeconds() - cpuStart;
    loops.stop();
    QJsonObject out{
        {"seconds", seconds},
        {"cpu_seconds", cpu},
        {"busy_loops", busy},
        {"stages", stages(*h.metrics)},
    };
    if (writer) {
        writer->stop();
        const QJsonObject pages = pager->stop();
        out.insert("pages", pages);
        double worst = 0;
        for (const QString &kind : {QStringLiteral("channels_page"), QStringLiteral("movies_page"),
                                    QStringLiteral("series_page"), QStringLiteral("now_next"),
                                    QStringLiteral("guide_window")})
            worst = qMax(worst, pages.value(kind + QStringLiteral("_worst_ms")).toDouble());
        out.insert("worst_page_ms", worst);
        out.insert("worst_user_write_ms", writer->worstMs());
        out.insert("worst_toggle_ms", writer->worstToggleMs());
        out.insert("worst_progress_write_ms", writer->worstProgressMs());
        out.insert("user_write_p50_ms", percentile(writer->times(), 50));
        out.insert("user_write_p99_ms", percentile(writer->times(), 99));
        out.insert("user_writes_over_50_ms", countOver(writer->times(), 50));
    }
    out.insert("max_ui_stall_ms", meter.stop());
    out.insert("max_ui_stall_at", meter.worstAt());
    out.insert("sampled_peak_rss_kb", meter.peakRss());
    out.insert("sampled_peak_rss_at", meter.peakRssAt());
    if (!ok)
        throw std::runtime_error(("the synchronisation failed: " + h.sync->state().error.value_or(h.sync->state().message))
                                     .toStdString());
    return out;
}

// A playlist file (and a guide file, served on loopback by the fake provider) through the
// playlist path of a file profile, into a new catalogue.
int runPlaylistFileSync(const QStringList &args, const QString &playlistFile, const std::optional<QString> &guideFile)
{
    db::cacheLocalTimeZone();
    const QFileInfo playlist(playlistFile);
    if (!playlist.isFile())
        throw std::runtime_error(QStringLiteral("no playlist file %1").arg(playlistFile).toStdString());
    std::optional<Bench::ProviderProcess> provider;
    // Without a guide file the profile's own guide address is one that refuses at once, so
    // neither the playlist's header nor its stream addresses send the benchmark elsewhere.
    QString guideUrl = QStringLiteral("http://127.0.0.1:1/none.xml");
    if (guideFile) {
        const QFileInfo guide(*guideFile);
        if (!guide.isFile())
            throw std::runtime_error(QStringLiteral("no guide file %1").arg(*guideFile).toStdString());
        const QString program =
            Bench::option(args, QStringLiteral("--provider")).value_or(QStringLiteral(QM_FAKE_PROVIDER_PATH));
        provider.emplace(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--live"),
                                              QStringLiteral("0"), QStringLiteral("--vod"), QStringLiteral("0"),
                                              QStringLiteral("--series"), QStringLiteral("0"), QStringLiteral("--static"),
                                              guide.absolutePath()});
        guideUrl = provider->base() + QStringLiteral("/static/")
            + QString::fromLatin1(QUrl::toPercentEncoding(guide.fileName()));
    }
    const int cores = intOption(args, QStringLiteral("--cores"), 0);
    pinToCores(cores);

    QTemporaryDir dir;
    const QString dbPath = Bench::option(args, QStringLiteral("--db")).value_or(dir.filePath(QStringLiteral("quillmere.sqlite")));

    Harness h;
    openClients(h, dbPath);
    UsersCompanion row = UsersCompanion::insert(QStringLiteral("bench-profile"), QStringLiteral("Bench"), 1);
    row.m3uFilePath = playlist.absoluteFilePath();
    row.createdAt = QDateTime::currentDateTime();
    row.isActive = true;
    QCoro::waitFor(h.database->insertUser(row));
    User user = userFromRow(*QCoro::waitFor(h.database->getUserById(QStringLiteral("bench-profile"))));
    user.epgUrl = guideUrl;
    h.profile = user;
    makeNotifiers(h, args);

    Bench::StallMeter meter;
    meter.setMemoryProbe(&Bench::rssKb);
    QJsonObject result = timedFullSync(h, meter);
    result.insert("mode", "m3u-file");
    result.insert("playlist_bytes", playlist.size());
    result.insert("cores", cores > 0 ? cores : QThread::idealThreadCount());
    result.insert("db_bytes", QFileInfo(dbPath).size());
    const QJsonObject counts = rowCounts(*h.database);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        result.insert(it.key(), it.value());
    Bench::printJsonLine(result);
    h.sync.reset();
    h.downloads.reset();
    h.database.reset();
    return 0;
}

int runSync(const QStringList &args)
{
    if (const std::optional<QString> playlistFile = Bench::option(args, QStringLiteral("--playlist")))
        return runPlaylistFileSync(args, *playlistFile, Bench::option(args, QStringLiteral("--guide")));
    if (Bench::option(args, QStringLiteral("--guide")))
        throw std::runtime_error("--guide goes with --playlist");
    // As the application's start-up does: local times without a look at /etc/localtime each.
    db::cacheLocalTimeZone();
    const int m3uEntries = intOption(args, QStringLiteral("--m3u"), 0);
    const bool playlist = m3uEntries > 0;
    fake::ProviderOptions options;
    options.liveCount = intOption(args, QStringLiteral("--live"), playlist ? m3uEntries / 10 : 20000);
    options.vodCount = intOption(args, QStringLiteral("--vod"), playlist ? 0 : 100000);
    options.seriesCount = intOption(args, QStringLiteral("--series"), playlist ? 0 : 20000);
    options.categoriesPerSection = intOption(args, QStringLiteral("--categories"), 40);
    const int programmes = intOption(args, QStringLiteral("--programmes"), playlist ? 0 : 1000000);
    options.username = kUser;
    options.password = kPassword;

    // Playlist entries: a tenth live channels, about a sixth episodes, the rest movies.
    if (playlist) {
        const fake::ProviderData data(options);
        qint64 episodes = 0;
        int series = 0;
        while (episodes < m3uEntries / 6) {
            ++series;
            for (int s = 1; s <= data.seasonCount(series); ++s)
                episodes += data.episodeCount(series, s);
        }
        options.seriesCount = series;
        options.vodCount = int(qMax<qint64>(0, m3uEntries - options.liveCount - episodes));
    }
    // The guide: programmes spread over the channels that have a guide id.
    int perChannel = 0;
    if (programmes > 0) {
        const fake::ProviderData data(options);
        qint64 guided = 0;
        for (int id = 1; id <= options.liveCount; ++id)
            guided += data.epgChannelId(id).isEmpty() ? 0 : 1;
        perChannel = guided > 0 ? int(std::ceil(double(programmes) / double(guided))) : 0;
    }

    const QString program = Bench::option(args, QStringLiteral("--provider")).value_or(QStringLiteral(QM_FAKE_PROVIDER_PATH));
    QStringList providerArgs{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--live"),
                             QString::number(options.liveCount), QStringLiteral("--vod"),
                             QString::number(options.vodCount), QStringLiteral("--series"),
                             QString::number(options.seriesCount), QStringLiteral("--programmes"),
                             QString::number(perChannel), QStringLiteral("--categories"),
                             QString::number(options.categoriesPerSection), QStringLiteral("--user"), kUser,
                             QStringLiteral("--password"), kPassword};
    // Every download of the playlist changes every entry's address (links that expire): each
    // re-read rewrites every row.
    const bool rotatingTokens = Bench::flag(args, QStringLiteral("--rotating-tokens"));
    if (rotatingTokens)
        providerArgs << QStringLiteral("--rotating-tokens");
    Bench::ProviderProcess provider(program, providerArgs);
    const QString base = provider.base();
    // --cores N: this process (UI, database and worker threads, all made from here on) runs on
    // the first N processors; the provider, a server elsewhere in real life, is left free.
    const int cores = intOption(args, QStringLiteral("--cores"), 0);
    const QList<int> benchCores = pinToCores(cores);
    const std::optional<QString> providerCores = Bench::option(args, QStringLiteral("--provider-cores"));
    keepOffCores(provider.processId(), cores > 0 ? benchCores : QList<int>(),
                 providerCores ? parseCores(*providerCores) : QList<int>());
    const QString creds = QStringLiteral("username=%1&password=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(kUser)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(kPassword)));

    QTemporaryDir dir;
    const QString dbPath = Bench::option(args, QStringLiteral("--db")).value_or(dir.filePath(QStringLiteral("quillmere.sqlite")));

    Harness h;
    openClients(h, dbPath);

    // The provider makes each body once; make them before measuring.
    QElapsedTimer warm;
    warm.start();
    QStringList warmUrls;
    if (playlist) {
        warmUrls << base + QStringLiteral("/get.php?") + creds;
    } else {
        for (const char *action : {"get_live_streams", "get_vod_streams", "get_series"})
            warmUrls << base + QStringLiteral("/player_api.php?") + creds + QStringLiteral("&action=") + QLatin1String(action);
    }
    if (perChannel > 0 || playlist)
        warmUrls << base + QStringLiteral("/xmltv.php?") + creds;
    QCoro::waitFor(prewarm(h.http.get(), warmUrls, dir.path()));
    const double warmSeconds = double(warm.nsecsElapsed()) / 1e9;

    // The profile, made directly (no protected storage).
    UsersCompanion row = UsersCompanion::insert(QStringLiteral("bench-profile"), QStringLiteral("Bench"), playlist ? 1 : 0);
    row.serverUrl = playlist ? std::optional<QString>() : std::optional<QString>(base);
    row.createdAt = QDateTime::currentDateTime();
    row.isActive = true;
    QCoro::waitFor(h.database->insertUser(row));
    User user = userFromRow(*QCoro::waitFor(h.database->getUserById(QStringLiteral("bench-profile"))));
    if (playlist) {
        user.m3uUrl = base + QStringLiteral("/get.php?") + creds;
    } else {
        user.serverUrl = base;
        user.username = kUser;
        user.password = kPassword;
    }
    h.profile = user;

    makeNotifiers(h, args);

    const bool userWrites = Bench::flag(args, QStringLiteral("--user-writes"));
    const int busy = intOption(args, QStringLiteral("--busy"), 0);
    const int accounts = intOption(args, QStringLiteral("--accounts"), 1);
    const int logSlowPages = intOption(args, QStringLiteral("--log-slow-pages"), 0);
    const bool closedPages = Bench::flag(args, QStringLiteral("--closed-pages"));
    const int favourites = intOption(args, QStringLiteral("--favourites"), 0);
    if (favourites > 0 && (!userWrites || accounts != 1))
        throw std::runtime_error("--favourites needs --user-writes (one account)");
    if (accounts < 1 || accounts > 2 || (accounts == 2 && playlist))
        throw std::runtime_error("--accounts is 1 or 2 (provider profiles only)");
    Bench::StallMeter meter;
    meter.setMemoryProbe(&Bench::rssKb);
    QJsonObject result;
    std::optional<UserWriter> writer;
    if (!userWrites && accounts == 1) {
        BusyLoops loops(busy);
        result = timedFullSync(h, meter);
        result.insert("busy_loops", busy);
    } else {
        // The catalogue the measured run finds: a first synchronisation.
        const QJsonObject first = timedFullSync(h, meter);
        result.insert("first_sync_seconds", first.value("seconds"));
        if (favourites > 0)
            result.insert("favourites_marked", seedFavourites(*h.database, h.profile->id, favourites));
        if (userWrites) {
            writer.emplace(*h.database, h.profile->id);
            result.insert("pages_alone", pagesAlone(h, busy, closedPages));
        }
        if (accounts == 1) {
            const QJsonObject run = measuredRun(h, meter, writer ? &*writer : nullptr, busy, logSlowPages, closedPages, [&h] { return h.sync->fullSync(); });
            for (auto it = run.begin(); it != run.end(); ++it)
                result.insert(it.key(), it.value());
            if (favourites > 0) {
                const QJsonObject kept = favouriteCounts(*h.database, h.profile->id);
                for (auto it = kept.begin(); it != kept.end(); ++it)
                    result.insert(it.key(), it.value());
            }
        } else {
            const auto refresh = [&h] { return h.sync->syncLiveTv(); };
            const QJsonObject one = measuredRun(h, meter, writer ? &*writer : nullptr, busy, logSlowPages, closedPages, refresh);
            // A second profile of the same size, its own guide.
            const User first = *h.profile;
            UsersCompanion second = UsersCompanion::insert(QStringLiteral("bench-profile-2"), QStringLiteral("Bench 2"), 0);
            second.serverUrl = base;
            second.createdAt = QDateTime::currentDateTime();
            second.isActive = false;
            QCoro::waitFor(h.database->insertUser(second));
            User other = userFromRow(*QCoro::waitFor(h.database->getUserById(QStringLiteral("bench-profile-2"))));
            other.serverUrl = base;
            other.username = kUser;
            other.password = kPassword;
            h.profile = other;
            if (!QCoro::waitFor(h.sync->syncLiveTv()))
                throw std::runtime_error("the second profile's synchronisation failed");
            h.profile = first;
            const QJsonObject two = measuredRun(h, meter, writer ? &*writer : nullptr, busy, logSlowPages, closedPages, refresh);
            result.insert("refresh_one_account", one);
            result.insert("refresh_two_accounts", two);
            result.insert("seconds", two.value("seconds"));
            result.insert("refresh_two_over_one", two.value("seconds").toDouble() / one.value("seconds").toDouble());
            if (writer) {
                result.insert("worst_page_ms", qMax(one.value("worst_page_ms").toDouble(), two.value("worst_page_ms").toDouble()));
                result.insert("worst_user_write_ms",
                              qMax(one.value("worst_user_write_ms").toDouble(), two.value("worst_user_write_ms").toDouble()));
            }
        }
    }
    result.insert("peak_rss_kb", Bench::peakRssKb());
    result.insert("mode", playlist ? "m3u" : "xtream");
    if (playlist)
        result.insert("rotating_tokens", rotatingTokens);
    result.insert("prewarm_seconds", warmSeconds);
    result.insert("cores", cores > 0 ? cores : QThread::idealThreadCount());
    const QJsonObject counts = rowCounts(*h.database);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        result.insert(it.key(), it.value());
    if (playlist)
        result.insert("playlist_entries", options.liveCount + options.vodCount
                                              + countRows(*h.database, QStringLiteral("episodes")));
    QElapsedTimer timer;
    if (!playlist && Bench::flag(args, QStringLiteral("--refresh"))) {
        h.metrics->reset();
        meter.start();
        timer.start();
        const bool refreshed = QCoro::waitFor(h.sync->syncMovies());
        result.insert("refresh_vod_seconds", double(timer.nsecsElapsed()) / 1e9);
        result.insert("refresh_vod_ok", refreshed);
        result.insert("refresh_vod_stages", stages(*h.metrics));
        result.insert("refresh_vod_max_ui_stall_ms", meter.stop());
    }

    if (!playlist && Bench::flag(args, QStringLiteral("--refresh-live"))) {
        // A live refresh over the guide of the full synchronisation while the screens page
        // (the pages of the browsers and the guide, see Pager).
        h.metrics->reset();
        Pager pager(*h.database, *h.sync, QStringLiteral("bench-profile"));
        meter.start();
        pager.start();
        timer.start();
        const bool refreshed = QCoro::waitFor(h.sync->syncLiveTv());
        result.insert("refresh_live_seconds", double(timer.nsecsElapsed()) / 1e9);
        result.insert("refresh_live_ok", refreshed);
        result.insert("refresh_live_stages", stages(*h.metrics));
        result.insert("refresh_live_pages", pager.stop());
        result.insert("refresh_live_max_ui_stall_ms", meter.stop());
        result.insert("refresh_live_max_ui_stall_at", meter.worstAt());
        result.insert("refresh_live_ui_stalls_over_20ms", meter.over20());
        result.insert("refresh_live_ui_stalls_over_50ms", meter.over50());
    }

    if (Bench::flag(args, QStringLiteral("--vacuum"))) {
        // Page queries every 10 ms while `compaction` runs; the worst answer time, the number of
        // pages, the compaction's time and the UI thread's longest stall.
        const auto whilePaging = [&](const char *name, const std::function<QCoro::Task<void>()> &compaction) {
            double worstPage = 0;
            int pages = 0;
            QTimer pager;
            pager.setInterval(10);
            QObject::connect(&pager, &QTimer::timeout, [&] {
                db::queries::ContentPageQuery query;
                query.userId = QStringLiteral("bench-profile");
                auto started = std::make_shared<QElapsedTimer>();
                started->start();
                [](QCoro::Task<QList<Vod>> page, std::shared_ptr<QElapsedTimer> clock, double *worst, int *count) -> QCoro::Task<> {
                    co_await page;
                    *worst = qMax(*worst, double(clock->nsecsElapsed()) / 1e6);
                    ++*count;
                }(h.database->getPagedVods(query), started, &worstPage, &pages);
            });
            const qint64 before = QFileInfo(dbPath).size() + QFileInfo(dbPath + QStringLiteral("-wal")).size();
            meter.start();
            pager.start();
            timer.start();
            QCoro::waitFor(compaction());
            const double compactionSeconds = double(timer.nsecsElapsed()) / 1e9;
            pager.stop();
            // Let the queries issued during it finish.
            QCoro::waitFor(h.database->getTotalVodCount(QStringLiteral("bench-profile")));
            const QString prefix = QString::fromLatin1(name);
            result.insert(prefix + QStringLiteral("_seconds"), compactionSeconds);
            result.insert(prefix + QStringLiteral("_worst_page_ms"), worstPage);
            result.insert(prefix + QStringLiteral("_pages"), pages);
            result.insert(prefix + QStringLiteral("_max_ui_stall_ms"), meter.stop());
            result.insert(prefix + QStringLiteral("_reclaimed_bytes"),
                          before - QFileInfo(dbPath).size() - QFileInfo(dbPath + QStringLiteral("-wal")).size());
        };
        const auto stepwise = [&h]() { return h.database->runVacuum(); };
        // The same page queries for 2 s with nothing else running: what the machine gives now.
        whilePaging("paging_alone", []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::seconds(2)); });
        // For comparison: the whole-file VACUUM earlier builds ran on the database thread.
        whilePaging("full_vacuum", [&h]() -> QCoro::Task<void> {
            QCoro::Task<qint64> vacuum = h.database->execute(QStringLiteral("VACUUM"));
            co_await vacuum;
        });
        // The compaction of the full catalogue.
        whilePaging("vacuum", stepwise);
        // The space of the whole guide (as a guide refresh frees it), given back while paging.
        QCoro::waitFor(h.database->deleteAllEpgForUser(QStringLiteral("bench-profile")));
        whilePaging("vacuum_after_guide", stepwise);
    }
    result.insert("db_bytes", QFileInfo(dbPath).size());
    result.insert("bench_cores", coreList(benchCores));
    h.sync.reset();
    h.downloads.reset();
    h.database.reset();
    if (writer) {
        // Closed: what the file holds now is what a restart would find.
        result.insert("user_writes", writer->writes());
        result.insert("user_writes_lost", writer->checkFile(dbPath));
    }
    Bench::printJsonLine(result);
    return 0;
}

} // namespace

QM_BENCH_COMMAND(sync, QStringLiteral("sync"),
                 QStringLiteral("[--live N] [--vod N] [--series N] [--programmes N] [--categories N] [--m3u N] "
                                "[--refresh] [--refresh-live] [--vacuum] [--guide-batch N] [--playlist-batch N] [--cores N] "
                                "[--provider-cores LIST] [--user-writes] [--busy N] [--accounts 2] [--log-slow-pages MS] [--closed-pages] [--rotating-tokens] [--db FILE] "
                                "[--provider PROGRAM] "
                                "| --playlist FILE [--guide FILE] [--playlist-batch N] [--guide-batch N] [--cores N] [--db FILE]"),
                 QStringLiteral("Full synchronisation from the fake provider (own process) into a new catalogue file."),
                 runSync)
