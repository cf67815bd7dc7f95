// The series page's stored-episode read on a playlist profile with 300,000 stored episodes
// (15,000 series x 20): AppDatabase::getEpisodesForSeries, median of 20 reads of different
// series. Goal: 20 ms or less.
//   taskset -c 0,1 bench_episodes [--drop-index]
// --drop-index removes the episodes' query index first (to compare).

#include "bench_support.h"
#include "data/database/records/insert_records.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace bench;

// Times one indexed read path end to end: it fills a temporary database with one user and that
// user's episodes, optionally drops the index, then reads 20 spread-out series and prints the
// median against the goal. Each database call goes through run, which spins an event loop until
// the task ends and exits with status 2 on a database error. A wrong row count returns 1, while
// missing the goal only changes the printed verdict.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool dropIndex = app.arguments().contains(QStringLiteral("--drop-index"));
    QTemporaryDir dir;
    AppDatabase db(AppDatabase::openConnection({.filePath = dir.filePath(QStringLiteral("episodes.sqlite"))}));
    const QString user = QStringLiteral("3f0c9a52-8d1e-4b7a-9c55-2f1e6d0b7a41");
    run(db.execute(QStringLiteral("INSERT INTO users (id, name, account_type) VALUES (?, 'Main', 1)"), {user}));
    constexpr int kSeries = 15000;
    constexpr int kEpisodes = 20;
    Stopwatch fill;
    for (int first = 0; first < kSeries; first += 1000) {
        // One transaction covers 1,000 series, so 20,000 rows. kSeries must stay a multiple of
        // 1,000, as the inner loop does not check it.
        run(db.transaction([user, first](db::Session &s) {
            for (int series = first; series < first + 1000; ++series) {
                for (int e = 0; e < kEpisodes; ++e) {
                    // Ids stay unique while kEpisodes is at most 100: series 731, episode index 5
                    // gives 73105.
                    const qint64 id = qint64(series) * 100 + e;
                    EpisodesCompanion row = EpisodesCompanion::insert(
                        user + QStringLiteral("_ep_") + QString::number(id), user, series, id, 1 + e / 10, 1 + e % 10,
                        QStringLiteral("Episode %1").arg(e + 1));
                    row.streamUrl = QStringLiteral("http://provider.example/series/%1.mkv").arg(id);
                    s.insert(row);
                }
            }
        }));
    }
    std::printf("%s\n", qPrintable(machineLine()));
    std::printf("filled %d episodes in %.0f ms\n", kSeries * kEpisodes, fill.ms());
    if (dropIndex)
        run(db.execute(QStringLiteral("DROP INDEX IF EXISTS episodes_user_series")));
    std::vector<double> samples;
    for (int i = 0; i < 20; ++i) {
        // The stride spreads the reads over the table; i = 19 gives 13889, so no series repeats.
        const qint64 series = qint64(i) * 731 % kSeries;
        Stopwatch w;
        const QList<Episode> rows = run(db.getEpisodesForSeries(user, series));
        samples.push_back(w.ms());
        if (rows.size() != kEpisodes) {
            std::fprintf(stderr, "series %lld: %lld episodes\n", qlonglong(series), qlonglong(rows.size()));
            return 1;
        }
    }
    const double ms = median(samples);
    std::printf("getEpisodesForSeries, 300k stored episodes%s: median %.2f ms (goal 20 ms) %s\n",
                dropIndex ? " (no index)" : "", ms, ms <= 20 ? "ok" : "OVER GOAL");
    return 0;
}
