// CPU the movie player uses while a 1080p movie plays, the controls hidden: the application's
// path (route "/player/vod", the movie player's external-subtitle support in place as in the
// application), a 1080p 25 fps H.264 movie from disk, in a 1920x1080 window. Measured over
// 20 s of playback after the controls hid: the process's CPU time (user + system) per second of
// wall time; the busy time of the cores the process may run on (which counts the display server
// too when it is pinned with it, as below: it draws what the window sends); and the frames the
// window drew per second. Then the same with external subtitles loaded (a cue every two seconds).
//
//   QUILLMERE_GRAPHICS=software|opengl flock /tmp/qm-bench.lock taskset -c 0,1
//       xvfb-run -a -s "-screen 0 1920x1080x24" ./bench_vod_player_cpu [seconds]
//
// The movie is made once with the ffmpeg tool (in the system's temporary folder).

#include "bare_mpv_client.h"
#include "router_window.h"
#include "core/preferences/preferences_store.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/player_factory.h"
#include "core/services/player/player_session.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "player_test_support.h"
#include "presentation/graphics/graphics_backend.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/external_subtitles.h"
#include "presentation/screens/player/vod_player_screen_state.h"
#include "presentation/widgets/player/video/player_qml_types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <clocale>
#include <memory>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)

using namespace benchplayer;

namespace {

constexpr int kMovieSeconds = 60;

// Busy time (all but idle and I/O wait) of the cores this process may run on, from /proc/stat.
double coresBusySeconds()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    double ticks = 0;
    for (const QByteArray &line : stat.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 9 || !fields.at(0).startsWith("cpu") || fields.at(0).size() == 3)
            continue;
        bool ok = false;
        const int cpu = fields.at(0).mid(3).toInt(&ok);
        if (!ok || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
            continue;
        // user nice system idle iowait irq softirq steal
        for (int i : {1, 2, 3, 6, 7, 8})
            ticks += fields.at(i).toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A 1080p movie with sound, made once.
std::optional<QString> movie1080p()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/quillmere-bench-media");
    const QString path = folder + QStringLiteral("/movie-1080p.mp4");
    if (QFileInfo(path).size() > 0)
        return path;
    QDir().mkpath(folder);
    QFile srt(folder + QStringLiteral("/movie-1080p.srt"));
    if (srt.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < kMovieSeconds / 2; ++i)
            srt.write(QStringLiteral("%1\n00:%2:%3,000 --> 00:%2:%4,500\nLine %1 of the subtitles\n\n")
                          .arg(i + 1)
                          .arg(i * 2 / 60, 2, 10, QChar(u'0'))
                          .arg(i * 2 % 60, 2, 10, QChar(u'0'))
                          .arg(i * 2 % 60 + 1, 2, 10, QChar(u'0'))
                          .toUtf8());
    }
    std::printf("making the 1080p movie (once)...\n");
    std::fflush(stdout);
    const QString seconds = QString::number(kMovieSeconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1920x1080:rate=25:duration=" + seconds, "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=" + seconds, "-c:v", "libx264", "-preset", "veryfast", "-crf", "23",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", path + ".part.mp4"});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    if (!QFile::rename(path + ".part.mp4", path))
        return std::nullopt;
    return path;
}

VodPlayerScreenState *screenOf(QQuickItem *routerView)
{
    auto *page = routerView->property("currentItem").value<QQuickItem *>();
    return page ? page->findChild<VodPlayerScreenState *>(QStringLiteral("vodPlayerScreenState")) : nullptr;
}

struct Measure {
    double cpuPercent = 0;
    double coresBusyPercent = 0;
    double framesPerSecond = 0;
};

Measure measure(QQuickView &view, int seconds)
{
    // Counted where the frame is swapped (the render thread of the OpenGL scene graph); the
    // counter outlives a swap that comes after the measure.
    const auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [frames] { ++*frames; }, Qt::DirectConnection);
    const double cpu0 = cpuSeconds();
    const double busy0 = coresBusySeconds();
    const qint64 t0 = nowNs();
    spinUntil([] { return false; }, seconds * 1000);
    const double wall = double(nowNs() - t0) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const double busy = coresBusySeconds() - busy0;
    const int counted = frames->load();
    QObject::disconnect(counting);
    return {100.0 * cpu / wall, 100.0 * busy / wall, counted / wall};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    configurePlayerGraphics();

    const std::optional<QString> movie = movie1080p();
    if (!movie) {
        std::fprintf(stderr, "the 1080p movie could not be made\n");
        return 1;
    }
    playertest::writeConfig(playertest::sharedFolder());

    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    db::ConnectionOptions connection;
    connection.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"));
    AppDatabase database(AppDatabase::openConnection(connection));
    QCoro::waitFor(database.execute(QStringLiteral("INSERT INTO users (id, name, account_type, is_active) VALUES ('b', 'B', 1, 1)")));
    VodPlayerScreenState::setDependencyOverride([&] {
        VodPlayerScreenState::Dependencies deps;
        deps.settings = &settings;
        deps.database = &database;
        deps.engineOptions = PlayerFactory::defaultEngineOptions();
        deps.subtitleExtension = []() -> std::unique_ptr<VodSubtitleExtension> {
            return std::make_unique<ExternalSubtitles>(ExternalSubtitles::Dependencies{});
        };
        return deps;
    });

    ManualAccountState accounts;
    accounts.setActiveProfileId(QStringLiteral("b"));
    AppRouter router(&accounts);
    const std::unique_ptr<QQuickView> window = openRouterWindow(router, QSize(1920, 1080));
    if (!window)
        return 1;
    QQuickView &view = *window;
    std::printf("movie player CPU, 1080p 25 fps, %d s per figure (%s; scene graph: %s)\n", seconds,
                qPrintable(machineLine()), qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));

    QCoro::Task<QVariant> page = router.goToVodPlayer(QStringLiteral("local_bench"), QStringLiteral("Bench"), *movie);
    Q_UNUSED(page)
    VodPlayerScreenState *screen = nullptr;
    spinUntil([&] { return (screen = screenOf(view.rootObject())) != nullptr; }, 5000);
    if (!screen) {
        std::fprintf(stderr, "no movie player page\n");
        return 1;
    }
    if (!spinUntil([&] { return screen->isPlaying() || screen->hasError(); }, 20000) || screen->hasError()) {
        std::fprintf(stderr, "not playing (%s)\n", qPrintable(screen->hasError() ? screen->errorMessage() : QString()));
        return 1;
    }
    // The controls hide 5 s after playback starts.
    spinUntil([&] { return !screen->controlsVisible(); }, 10000);
    spinUntil([] { return false; }, 1000);
    const Measure plain = measure(view, seconds);
    std::printf("  playing, no external subtitles:    process %5.1f %%, its cores busy %5.1f %% (of one core), "
                "%5.1f frames/s drawn\n",
                plain.cpuPercent, plain.coresBusyPercent, plain.framesPerSecond);

    auto *subtitles = dynamic_cast<ExternalSubtitles *>(screen->subtitleExtension());
    const QString srt = QFileInfo(*movie).path() + QStringLiteral("/movie-1080p.srt");
    if (subtitles && QCoro::waitFor(subtitles->loadExternalSrt(srt))) {
        spinUntil([] { return false; }, 1000);
        const Measure withSubtitles = measure(view, seconds);
        std::printf("  playing, external subtitles shown: process %5.1f %%, its cores busy %5.1f %% (of one core), "
                    "%5.1f frames/s drawn\n",
                    withSubtitles.cpuPercent, withSubtitles.coresBusyPercent, withSubtitles.framesPerSecond);
    } else {
        std::printf("  external subtitles could not be loaded\n");
    }
    router.pop();
    spinUntil([] { return !PlayerSessionHolder::current() && !PlayerSessionHolder::hasPendingDisposal(); }, 15000);
    VodPlayerScreenState::setDependencyOverride({});
    return 0;
}
