// quillmere-bench settings [--channels N] [--movies N] [--series N] [--guide-channels N]
//                          [--stale-days N] [--cache-files N] [--db DIR]
// The settings page's storage figures and Clear Cache, through its controller with the
// application's account notifier and catalogue file, as the UI thread runs them. The profile is
// the generated one (by default 20,000 channels, 100,000 movies, 20,000 series, 2,000 guide
// channels over 7-10 days) whose guide began --stale-days ago (default 3: that many days of
// programmes have ended); the cache folder holds --cache-files image files (default 20,000,
// 1-16 KiB). Prints one JSON line: the seconds until the figures show and until Clear Cache
// reports success, split at the end of the guide clean-up, the longest delay of a 16 ms
// heartbeat on the UI thread during each, and the file sizes.
#include "bench_command.h"
#include "bench_util.h"

#include "../database/bench_support.h"
#include "../database/profile_generator.h"
#include "bench_accounts.h"

#include "presentation/screens/settings/settings_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

using Bench::intOption;
using Bench::waitUntil;
const auto fileSize = Bench::databaseBytes;

qint64 programmeCount(AppDatabase &database)
{
    // The reading connection reads the active profile's guide file.
    return bench::run(database.read([](db::Session &s) {
        return s.selectValue(QStringLiteral("SELECT COUNT(*) FROM epg_programs"))->toInteger();
    }));
}

// Image files as the network images' disk cache keeps them: 100 folders of hashed names.
qint64 fillCache(const QString &dir, int files)
{
    QRandomGenerator random(34);
    const QByteArray block(16 * 1024, 'x');
    qint64 bytes = 0;
    for (int i = 0; i < files; ++i) {
        const QString folder = dir + QStringLiteral("/%1").arg(i % 100, 2, 16, QLatin1Char('0'));
        if (i < 100)
            QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/%1.img").arg(random.generate64(), 16, 16, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the cache");
        const int size = 1024 + int(random.bounded(15 * 1024));
        file.write(block.constData(), size);
        bytes += size;
    }
    return bytes;
}

int run(const QStringList &args)
{
    QTemporaryDir temp;
    const QString dir = Bench::option(args, QStringLiteral("--db")).value_or(temp.path());
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/settings-bench.sqlite");
    const QString cacheDir = dir + QStringLiteral("/cache");
    const QString imageDir = cacheDir + QStringLiteral("/images");
    QDir(cacheDir).removeRecursively();
    Bench::AccountServices services(path, dir + QStringLiteral("/preferences.json"));
    AppDatabase &database = services.database;
    ActiveUserNotifier &users = services.users;

    const QDateTime now = QDateTime::currentDateTime();
    bench::ProfileSpec spec;
    spec.channels = intOption(args, QStringLiteral("--channels"), spec.channels);
    spec.movies = intOption(args, QStringLiteral("--movies"), spec.movies);
    spec.series = intOption(args, QStringLiteral("--series"), spec.series);
    spec.guideChannels = intOption(args, QStringLiteral("--guide-channels"), spec.guideChannels);
    spec.guideStart = now.addDays(-intOption(args, QStringLiteral("--stale-days"), 3));
    const int cacheFiles = intOption(args, QStringLiteral("--cache-files"), 20000);

    QElapsedTimer generating;
    generating.start();
    const bench::GeneratedCounts counts = bench::generateProfile(database, spec);
    bench::run(users.build());
    if (users.userId() != spec.userId)
        throw std::runtime_error("the generated profile is not active");
    const qint64 programmesBefore = programmeCount(database);
    const qint64 cacheBytes = fillCache(imageDir, cacheFiles);
    const double generateSeconds = generating.elapsed() / 1000.0;
    Bench::warmPageCache(path);
    const qint64 sizeBefore = fileSize(path);

    SettingsScreenState::Dependencies pageDeps;
    pageDeps.users = &users;
    pageDeps.database = &database;
    pageDeps.clock = [now] { return now; };
    pageDeps.cacheDir = cacheDir;
    pageDeps.imageCacheDir = imageDir;
    pageDeps.registerFocusScope = false;
    pageDeps.askPin = [](int, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };

    QString lastEvent = QStringLiteral("start");
    QElapsedTimer sinceStart;
    const auto note = [&lastEvent, &sinceStart](const QString &what) {
        lastEvent = QStringLiteral("%1 at %2 ms").arg(what).arg(sinceStart.elapsed());
    };
    qint64 guideCleanedMs = -1;
    QObject::connect(&database, &AppDatabase::tablesChanged, &database, [&] {
        note(QStringLiteral("tables changed"));
        if (guideCleanedMs < 0)
            guideCleanedMs = sinceStart.elapsed();
    });

    // The figures: the page opens and measures the file and the cache folder.
    Bench::StallMeter meter(16);
    meter.setContext([&lastEvent] { return lastEvent; });
    QElapsedTimer watch;
    sinceStart.start();
    meter.start();
    watch.start();
    SettingsScreenState page(pageDeps);
    page.setViewSize(1920, 1080);
    page.start();
    note(QStringLiteral("page started"));
    const auto subtitle = [&page] { return page.tile(QStringLiteral("clearCache")).value(QStringLiteral("subtitle")).toString(); };
    waitUntil([&] { return !subtitle().contains(QStringLiteral("Calculating")) && !subtitle().endsWith(QStringLiteral(": ")); },
              600000);
    const double figuresSeconds = watch.elapsed() / 1000.0;
    const double figuresStall = meter.stop();
    const QString figuresStallAt = meter.worstAt();
    const QString figuresBefore = subtitle();

    // Clear Cache: select the tile until its success message shows. The heartbeat runs first,
    // so work done inside the select itself counts as a stall.
    guideCleanedMs = -1;
    meter.start();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    sinceStart.restart();
    watch.restart();
    note(QStringLiteral("select"));
    page.tapTile(page.indexOf(QStringLiteral("clearCache")));
    note(QStringLiteral("select returned"));
    waitUntil([&] { return !page.tile(QStringLiteral("clearCache")).value(QStringLiteral("busy")).toBool(); }, 600000);
    const double clearSeconds = watch.elapsed() / 1000.0;
    const double clearStall = meter.stop();
    const QString clearStallAt = meter.worstAt();
    const QString snack = page.snackBar()->text();
    if (snack != QLatin1String("Cache cleared and database optimized"))
        throw std::runtime_error(snack.toStdString());
    const qint64 programmesAfter = programmeCount(database);

    QJsonObject result{{"command", "settings"},
                       {"channels", spec.channels},
                       {"movies", spec.movies},
                       {"series", spec.series},
                       {"guide_channels", spec.guideChannels},
                       {"programmes_generated", double(counts.programmes)},
                       {"programmes_before", double(programmesBefore)},
                       {"programmes_after", double(programmesAfter)},
                       {"cache_files", cacheFiles},
                       {"cache_bytes", double(cacheBytes)},
                       {"generate_s", generateSeconds},
                       {"figures_s", figuresSeconds},
                       {"figures_max_ui_stall_ms", figuresStall},
                       {"figures_max_ui_stall_at", figuresStallAt},
                       {"figures_text", figuresBefore},
                       {"clear_s", clearSeconds},
                       {"clear_guide_done_s", guideCleanedMs / 1000.0},
                       {"clear_vacuum_checkpoint_measure_s", clearSeconds - guideCleanedMs / 1000.0},
                       {"clear_max_ui_stall_ms", clearStall},
                       {"clear_max_ui_stall_at", clearStallAt},
                       {"clear_over_50ms", meter.over50()},
                       {"figures_text_after", subtitle()},
                       {"db_bytes_before", double(sizeBefore)},
                       {"db_bytes_after", double(fileSize(path))},
                       {"cpu_s", Bench::cpuSeconds()},
                       {"peak_rss_kb", double(Bench::peakRssKb())}};
    Bench::printJsonLine(result);
    return 0;
}

} // namespace

QM_BENCH_COMMAND(settings, QStringLiteral("settings"),
                 QStringLiteral("[--channels N] [--movies N] [--series N] [--guide-channels N] [--stale-days N] "
                                "[--cache-files N] [--db DIR]"),
                 QStringLiteral("the settings page's storage figures and Clear Cache on a generated profile; seconds and UI stalls"),
                 run)
