// Query timings on a large synthetic profile (20k channels, 100k movies, 20k series, about
// 300 categories, 2 % favourites, 2,000 guide channels x 7-10 days):
//   bench_database_queries [--profile FILE] [--drop-query-indexes] [--drop-index NAME]... [--plans]
// With --profile the file is generated once and reused by later runs. --drop-query-indexes
// removes the browsing indexes first, --drop-index one of them (to compare); --plans prints
// SQLite's query plans.

#include "bench_support.h"
#include "profile_generator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace bench;
using namespace Qt::StringLiterals;
namespace q = db::queries;

namespace {

bool g_plans = false;

// Not an owner: main holds the database in a unique_ptr. It has to be set again whenever main
// opens another database, because timeIt goes through it to reach the database thread.
AppDatabase *g_db = nullptr;
double g_cpuMs = 0; // CPU time of the database thread during the last timeIt

// Reads the clock of the calling thread, so it has to be called from inside a job on the database
// thread to give that thread's figure. 2 s and 500,000,000 ns make 2,500 ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Median wall time of f() through the whole layer, and the median CPU time the database
// thread spent meanwhile (the fair figure on a machine shared with other work).
template<typename F>
double timeIt(F &&f, int repeats = 5)
{
    std::vector<double> samples;
    std::vector<double> cpu;
    for (int i = 0; i < repeats; ++i) {
        // The CPU clock is read by a job on the database thread before and after f(). Both reads
        // lie outside the stopwatch, so their round trips do not add to the wall time.
        const double before = run(g_db->run([](db::Session &) { return threadCpuMs(); }));
        Stopwatch w;
        f();
        samples.push_back(w.ms());
        const double after = run(g_db->run([](db::Session &) { return threadCpuMs(); }));
        cpu.push_back(after - before);
    }
    // The two medians are taken separately and may come from different passes. A slow first pass
    // on a cold cache drops out: 90, 12, 11, 12 and 13 ms give 12.
    g_cpuMs = median(cpu);
    return median(samples);
}

// The CPU time decides the verdict. With a goal of 30, 12 ms of CPU and 25 ms of wall time is
// "ok", 12 and 45 is "ok (cpu)", and 31 of CPU is "OVER GOAL" whatever the wall time. The CPU
// figure is the one left by the latest timeIt, so callers pass that call's result as ms, or print
// before timing anything else.
void line(const QString &what, double ms, double goal)
{
    std::printf("  %-60s %8.2f ms wall %8.2f ms db-cpu  %s\n", qPrintable(what), ms, g_cpuMs,
                g_cpuMs <= goal ? (ms <= goal ? "ok" : "ok (cpu)") : "OVER GOAL");
}

void plan(AppDatabase &db, const QString &sql, const db::SqlArgs &args)
{
    if (!g_plans)
        return;
    // EXPLAIN QUERY PLAN returns the steps SQLite would take, one per row with the text in
    // "detail", without running the query itself.
    for (const db::SqlRow &row : run(db.select(u"EXPLAIN QUERY PLAN "_s + sql, args)))
        std::printf("      plan: %s\n", qPrintable(row.value(u"detail").toText()));
}

} // namespace

int main(int argc, char **argv)
{
    db::cacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString profilePath;
    // indexOf gives -1 for a missing option, and position 0 is the program name. An option that
    // stands last, without a value, is ignored.
    if (const int at = args.indexOf(u"--profile"_s); at > 0 && at + 1 < args.size())
        profilePath = args.at(at + 1);
    const bool dropIndexes = args.contains(u"--drop-query-indexes"_s);
    g_plans = args.contains(u"--plans"_s);

    QTemporaryDir dir;
    if (profilePath.isEmpty())
        profilePath = dir.filePath(u"quillmere.sqlite"_s);
    // Has to be asked before the database is opened, because opening creates the file. A scratch
    // profile is therefore generated on each run, a named one on its first run only.
    const bool reuse = QFileInfo::exists(profilePath);
    auto db = std::make_unique<AppDatabase>(AppDatabase::openConnection({.filePath = profilePath}));
    g_db = db.get();
    QStringList pragmas;
    if (const int at = args.indexOf(u"--pragma"_s); at > 0 && at + 1 < args.size())
        pragmas = args.at(at + 1).split(u';', Qt::SkipEmptyParts);
    for (const QString &pragma : std::as_const(pragmas))
        run(db->select(pragma.trimmed()));
    std::printf("machine: %s\n", qPrintable(machineLine()));

    ProfileSpec spec;
    if (!reuse) {
        std::printf("generating the profile...\n");
        const GeneratedCounts counts = generateProfile(*db, spec);
        std::printf("  %lld channels, %lld movies, %lld series, %lld categories, %lld favourites: %.1f s\n",
                    counts.channels, counts.movies, counts.series, counts.categories, counts.favorites,
                    counts.catalogueMs / 1000);
        std::printf("  %lld programmes: %.1f s (%.0f rows/s)\n", counts.programmes, counts.guideMs / 1000,
                    counts.programmes / (counts.guideMs / 1000));
        // ANALYZE stores its statistics for the query planner in the file itself, so a reused
        // profile already has them.
        run(db->execute(u"ANALYZE"_s));
    }
    QStringList dropOnly;
    // Collects the name after each --drop-index, so the option can be repeated. The loop stops one
    // short of the end, which keeps args.at(i + 1) in range.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--drop-index"_s)
            dropOnly << args.at(i + 1);
    }
    for (const QString &name : std::as_const(dropOnly)) {
        run(db->execute(u"DROP INDEX IF EXISTS \""_s + name + u'"'));
        std::printf("(index %s dropped)\n", qPrintable(name));
    }
    if (dropIndexes) {
        for (const db::IndexDef &index : db::queryIndexes())
            run(db->execute(u"DROP INDEX IF EXISTS "_s + QLatin1String(index.name)));
        // The planner's statistics are gathered again, so that it chooses among the indexes that
        // are left. The drops are made in the profile file itself, not in a copy.
        run(db->execute(u"ANALYZE"_s));
        std::printf("(browsing indexes dropped)\n");
    }
    const QString user = spec.userId;

    // ---- paged browsing ----
    std::printf("paged queries (median of 5), goal 30 ms without text filter:\n");
    // The empty key means that no sort key is set at all; it is printed as "-".
    const QStringList contentKeys = {u""_s, u"added_date_asc"_s, u"name"_s, u"name_desc"_s, u"rating"_s, u"year"_s,
                                     u"year_asc"_s};
    // No value stands for the whole section, "42" for one category, and "favourites" is a special
    // selector, which the plan below writes as is_favorite = 1.
    const QList<std::optional<QString>> selectors = {std::nullopt, u"42"_s, u"favourites"_s};
    double worstPlain = 0;
    for (const char *table : {"vods", "series"}) {
        for (const auto &selector : selectors) {
            for (const QString &key : contentKeys) {
                // The first page and a deep one. Offset 49,000 lies inside the 100,000 movies but
                // past the end of the 20,000 series, where the page is empty and the rows before
                // it still have to be passed over.
                for (int offset : {0, 49000}) {
                    q::ContentPageQuery query{.userId = user, .category = selector, .offset = offset};
                    if (!key.isEmpty())
                        query.sortKey = key;
                    // The view compares the text. Comparing the two char pointers directly would
                    // compare addresses.
                    const bool movies = QByteArrayView(table) == "vods";
                    const double ms = timeIt([&] {
                        if (movies)
                            run(db->getPagedVods(query));
                        else
                            run(db->getPagedSeries(query));
                    });
                    worstPlain = std::max(worstPlain, ms);
                    line(QStringLiteral("%1 %2 sort=%3 offset=%4")
                             .arg(QLatin1String(table), selector.value_or(u"all"_s), key.isEmpty() ? u"-"_s : key)
                             .arg(offset),
                         ms, 30);
                    // The statement is put together here and not taken from getPagedVods or
                    // getPagedSeries; just the ORDER BY comes from the shared contentOrder. A
                    // change to the filters of those queries has to be carried over by hand, or
                    // the printed plan describes another query.
                    if (offset == 49000)
                        plan(*db, u"SELECT id FROM "_s + QLatin1String(table) + u" WHERE user_id = ? "_s
                                 + (selector ? (*selector == u"favourites" ? u"AND is_favorite = 1 "_s
                                                                           : u"AND category_id = '42' "_s)
                                             : QString())
                                 + u"ORDER BY "_s + q::contentOrder(key.isEmpty() ? std::nullopt
                                                                                 : std::optional<QString>(key))
                                 + u" LIMIT 1000 OFFSET 49000"_s,
                             {user});
                }
            }
        }
    }
    // Three selectors, three sort keys and two offsets make 18 cases. With 20,000 channels the
    // deep offset is past the end here too, which is why offset 10,000 is measured separately
    // afterwards.
    for (const auto &selector : selectors) {
        for (const QString &key : {u""_s, u"name"_s, u"name_desc"_s}) {
            for (int offset : {0, 49000}) {
                q::ChannelPageQuery query{.userId = user, .category = selector, .offset = offset};
                if (!key.isEmpty())
                    query.sortKey = key;
                const double ms = timeIt([&] { run(db->getPagedChannels(query)); });
                worstPlain = std::max(worstPlain, ms);
                line(QStringLiteral("channels %1 sort=%2 offset=%3")
                         .arg(selector.value_or(u"all"_s), key.isEmpty() ? u"-"_s : key)
                         .arg(offset),
                     ms, 30);
            }
        }
    }
    // Deep channel pages of a big list: offset 10,000 of 20,000.
    for (const QString &key : {u""_s, u"name"_s, u"name_desc"_s}) {
        q::ChannelPageQuery query{.userId = user, .offset = 10000};
        if (!key.isEmpty())
            query.sortKey = key;
        const double ms = timeIt([&] { run(db->getPagedChannels(query)); });
        worstPlain = std::max(worstPlain, ms);
        line(QStringLiteral("channels all sort=%1 offset=10000").arg(key.isEmpty() ? u"-"_s : key), ms, 30);
    }
    std::printf("  worst: %.2f ms\n", worstPlain);

    std::printf("hide-adult flag and name filter, goal 150 ms:\n");
    double worstFiltered = 0;
    for (const QString &key : contentKeys) {
        for (int offset : {0, 49000}) {
            // One filter at a time, so that their costs can be told apart: variant 0 hides adult
            // titles, variant 1 looks for "sky" in the name.
            for (int variant = 0; variant < 2; ++variant) {
                q::ContentPageQuery query{.userId = user, .offset = offset};
                if (!key.isEmpty())
                    query.sortKey = key;
                if (variant == 0)
                    query.hideAdult = true;
                else
                    query.nameFilter = u"sky"_s;
                const double ms = timeIt([&] { run(db->getPagedVods(query)); }, 3);
                worstFiltered = std::max(worstFiltered, ms);
                line(QStringLiteral("vods %1 sort=%2 offset=%3")
                         .arg(variant == 0 ? u"hide-adult"_s : u"name~sky"_s, key.isEmpty() ? u"-"_s : key)
                         .arg(offset),
                     ms, 150);
            }
        }
    }
    {
        q::ChannelPageQuery query{.userId = user, .hideAdult = true, .withGuideOnly = true,
                                  .nameFilter = u"news"_s};
        const double ms = timeIt([&] { run(db->getPagedChannels(query)); }, 3);
        worstFiltered = std::max(worstFiltered, ms);
        line(u"channels hide-adult + with guide + name~news"_s, ms, 150);
        // Measured against the 30 ms goal of unfiltered pages, so its time is left out of the
        // worst figure, which belongs to the 150 ms goal.
        q::ChannelPageQuery favourites{.userId = user, .favoritesOnly = true, .withGuideOnly = true};
        const double ms2 = timeIt([&] { run(db->getPagedChannels(favourites)); }, 3);
        line(u"channels favourites-only + with guide"_s, ms2, 30);
    }
    std::printf("  worst: %.2f ms\n", worstFiltered);

    std::printf("category lists with counts, goal 20 ms per section:\n");
    // One sample covers both queries, one after the other, so the 20 ms apply to their sum.
    line(u"live: categories + counts"_s, timeIt([&] {
             run(db->getLiveCategoriesForUser(user));
             run(db->getAllChannelCountsForUser(user));
         }),
         20);
    line(u"movies: categories + counts"_s, timeIt([&] {
             run(db->getVodCategoriesForUser(user));
             run(db->getAllVodCountsForUser(user));
         }),
         20);
    line(u"series: categories + counts"_s, timeIt([&] {
             run(db->getSeriesCategoriesForUser(user));
             run(db->getAllSeriesCountsForUser(user));
         }),
         20);
    line(u"totals of the three sections"_s, timeIt([&] {
             run(db->getTotalChannelCount(user));
             run(db->getTotalVodCount(user));
             run(db->getTotalSeriesCount(user));
         }),
         20);

    std::printf("programme guide:\n");
    // Fixed at 20:00 of the current day and handed to the database as its clock, so the hour at
    // which the benchmark is started does not change which programmes count as current.
    const QDateTime now = QDateTime(QDate::currentDate(), QTime(20, 0));
    db->setClock([now] { return now; });
    QStringList guideIds;
    // Takes each second guide channel: the numbers 0, 2, ... 1998 give 1,000 ids spread over the
    // 2,000 channels that have a guide.
    for (int i = 0; i < 1000; ++i)
        guideIds << guideChannelId(i * 2);
    QHash<QString, q::NowNext> nowNext;
    line(u"now/next for 1,000 channels"_s, timeIt([&] { nowNext = run(db->getNowNextForChannels(user, guideIds)); }),
         30);
    int withNext = 0;
    // Counts the channels with a following programme. The printed figure shows whether the time
    // above was spent on real results or on an empty guide.
    for (const auto &pair : std::as_const(nowNext))
        withNext += pair.next ? 1 : 0;
    std::printf("    channels with a next programme: %d of %lld\n", withNext, qlonglong(nowNext.size()));
    // Eleven days in all, from one day before the fixed time to ten days after it.
    const QDateTime from = now.addDays(-1);
    const QDateTime to = now.addDays(10);
    QList<EpgProgram> found;
    line(u"search with 100 or more matches ('sky news')"_s,
         timeIt([&] { found = run(db->searchEpgPrograms(user, u"sky news"_s, from, to)); }), 100);
    std::printf("    results: %lld\n", qlonglong(found.size()));
    line(u"search with no match"_s,
         timeIt([&] { found = run(db->searchEpgPrograms(user, u"no such programme"_s, from, to)); }), 300);
    plan(*db, u"SELECT id FROM epg_programs WHERE user_id = ? AND title LIKE '%x%' AND start_time >= 0 AND "
              "start_time < 9999999999 ORDER BY start_time LIMIT 100"_s,
         {user});
    // Positions 100 to 114 of the list, which are the guide channels numbered 200 to 228 in steps
    // of two.
    line(u"guide window, 15 channels x 3 hours"_s, timeIt([&] {
             run(db->getEpgForTimeWindow(user, now, now.addSecs(3 * 3600), guideIds.mid(100, 15)));
         }),
         5);
    line(u"current programme of one channel"_s,
         timeIt([&] { run(db->getCurrentEpgForChannel(user, guideIds.first())); }), 5);

    // Text searches fold case in every script: a title that is not ASCII takes the slower path
    // of the folding. One million titles of each script, searched for a text none holds, in
    // English and in the titles' own script.
    std::printf("folded text search, 1,000,000 titles, no match, goal 300 ms:\n");
    struct Script {
        QString name, title, query;
    };
    const QList<Script> scripts = {
        {u"Latin"_s, u"Evening news at nine "_s, u"no such programme"_s},
        {u"Cyrillic"_s, u"Вечірні новини о дев'ятій "_s, u"немає такої передачі"_s},
        {u"Greek"_s, u"Βραδινές ειδήσεις στις εννέα "_s, u"δεν υπάρχει τέτοια εκπομπή"_s},
    };
    for (const Script &script : scripts) {
        // A temporary table belongs to its connection and stays there between calls, so the
        // searches below find it. Dropping it first removes the titles of the script before.
        run(db->run([title = script.title](db::Session &s) {
            s.execute(u"DROP TABLE IF EXISTS temp.titles"_s);
            s.execute(u"CREATE TEMP TABLE titles (title TEXT NOT NULL)"_s);
            // The recursive part counts from 1 to 1,000,000 and appends the number to the title,
            // giving "Evening news at nine 1", "Evening news at nine 2" and so on. The text is
            // bound as a parameter, not written into the statement.
            s.execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                      "INSERT INTO temp.titles SELECT ? || i FROM n"_s,
                      {title});
            return 0;
        }));
        QStringList queries{u"no such programme"_s};
        // For Latin the script's own text is the English one, so it is searched once. The other
        // two scripts are searched twice, which makes five timings in all.
        if (script.query != queries.first())
            queries << script.query;
        for (const QString &query : std::as_const(queries)) {
            qint64 matches = -1;
            // The leading % lets the text stand anywhere in the title, so no index could narrow
            // the search and all the titles are compared.
            const QString pattern = u'%' + query + u'%';
            line(QStringLiteral("%1 titles, '%2'").arg(script.name, query), timeIt([&] {
                     matches = run(db->run([pattern](db::Session &s) {
                         // COUNT(*) returns one row even when nothing matches, so there is a value
                         // to read here.
                         return s.selectValue(u"SELECT COUNT(*) FROM temp.titles WHERE title LIKE ?"_s, {pattern})
                             ->toInteger();
                     }));
                 }, 3),
                 300);
            // A count other than 0 would mean that the search did something else than the no-match
            // case the heading promises; the starting value of -1 would show up here as well.
            if (matches != 0)
                std::printf("    unexpected matches: %lld\n", matches);
        }
    }
    run(db->run([](db::Session &s) { return s.execute(u"DROP TABLE IF EXISTS temp.titles"_s); }));

    std::printf("clearing the profile while the UI thread keeps paging (on a copy of the file):\n");
    db.reset(); // closes the file and folds the write-ahead log back
    const QString copyPath = dir.filePath(u"copy.sqlite"_s);
    // QFile::copy does not overwrite an existing file. The copy is made after the database is
    // closed, since changes still in the write-ahead log would be missing from it, and it keeps
    // clearUserData away from a profile meant for later runs.
    QFile::remove(copyPath);
    if (!QFile::copy(profilePath, copyPath)) {
        std::fprintf(stderr, "cannot copy the profile\n");
        return 1;
    }
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection({.filePath = copyPath}));
    g_db = db.get();
    for (const QString &pragma : std::as_const(pragmas))
        run(db->select(pragma.trimmed()));
    run(db->getTotalVodCount(user)); // open it first
    // While an operation holds the database thread, a page query is issued every 20 ms from
    // the UI thread's event loop; each one's wait is noted, and so is the longest gap between
    // timer ticks (the UI thread itself never waits).
    auto whilePaging = [&](const char *what, auto operation) {
        std::vector<double> waits;
        double longestTick = 0;
        Stopwatch tick;
        QTimer timer;
        timer.setInterval(20);
        int inFlight = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longestTick = std::max(longestTick, tick.ms());
            tick.restart();
            // One query at a time: while the database thread is busy, the first query waits in
            // line and later ticks just record their gap. If an operation holds the thread for 800
            // ms, a query issued at 20 ms waits about 780 ms.
            if (inFlight > 0)
                return;
            ++inFlight;
            // Shared, because the continuation runs after this handler has returned and its locals
            // are gone.
            auto started = std::make_shared<Stopwatch>();
            // Asks for a user other than the generated one, so the query has next to nothing to
            // fetch and its time is mostly waiting.
            auto task = db->getPagedVods({.userId = u"someone-else"_s});
            task.then([&, started](const QList<Vod> &) {
                waits.push_back(started->ms());
                --inFlight;
            });
        });
        timer.start();
        // The timer already runs at this point, so the CPU figure also contains the page queries
        // served in between.
        const double cpu0 = run(db->run([](db::Session &) { return threadCpuMs(); }));
        Stopwatch watch;
        operation();
        const double ms = watch.ms();
        const double cpu = run(db->run([](db::Session &) { return threadCpuMs(); })) - cpu0;
        timer.stop();
        // The continuations write to waits and inFlight by reference, so the last one has to
        // finish before these locals go out of scope. Events are handled until it has.
        while (inFlight > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("  %-26s %8.0f ms wall (%6.0f ms db-cpu); %zu page queries meanwhile, longest wait %.0f ms; "
                    "longest gap between UI timer ticks %.0f ms\n",
                    what, ms, cpu, waits.size(), waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()),
                    longestTick);
    };
    // The order matters: first a VACUUM with all rows present, then the deletion, then a VACUUM of
    // a file whose rows for this user are gone, to compare with the first.
    whilePaging("VACUUM of the full file", [&] { run(db->runVacuum()); });
    whilePaging("clearUserData", [&] { run(db->clearUserData(user)); });
    whilePaging("VACUUM after clearing", [&] { run(db->runVacuum()); });
    return 0;
}
