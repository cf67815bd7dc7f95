// Time to the first frame of the movie player: the application's path from the screen's start
// (the page of "/player/vod" complete, no previous session) against a bare libmpv client from
// mpv_create, both drawing into the same kind of Qt Quick video view in the same window, with
// the same options and mpv.conf. The local test movie and its HTTP twin (MPEG-TS from the fake
// provider); runs of both clients alternate (A B, B A, ...).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 ./bench_vod_player_open [runs]
//
// Also printed: the push of the route to the page complete, and the push to the first frame at
// the resume point of a movie stored at half-way. Goal: the application's median at most 1.2x
// the bare client's.

#include "bare_mpv_client.h"
#include "router_window.h"
#include "core/preferences/preferences_store.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/services/player/mpv_config_service.h"
#include "core/services/player/player_session.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "fake_provider/fake_provider.h"
#include "player_test_support.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/vod_player_screen_state.h"
#include "presentation/widgets/player/controls/player_controls_records.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <clocale>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)

using namespace benchplayer;

namespace {

struct AppSample {
    double pushToPage = 0;  // push to the page complete (the screen's start)
    double startToFrame = 0; // the screen's start to the first frame
    double pushToResumed = 0; // push to the first frame at the resume point (resumed runs)
};

VodPlayerScreenState *screenOf(QQuickItem *routerView)
{
    auto *page = routerView->property("currentItem").value<QQuickItem *>();
    return page ? page->findChild<VodPlayerScreenState *>(QStringLiteral("vodPlayerScreenState")) : nullptr;
}

// The application's path: push the route, the page's screen starts, the first frame is drawn.
std::optional<AppSample> runApplication(AppRouter &router, QQuickView &view, const QString &url,
                                        const QString &contentId, qint64 resumeAtMs)
{
    // No previous session: the one before is gone completely.
    if (!spinUntil([] { return !PlayerSessionHolder::current() && !PlayerSessionHolder::hasPendingDisposal(); })) {
        std::fprintf(stderr, "the previous session was not disposed\n");
        return std::nullopt;
    }
    AppSample sample;
    const qint64 pushed = nowNs();
    QCoro::Task<QVariant> page = router.goToVodPlayer(contentId, QStringLiteral("Bench"), url);
    Q_UNUSED(page)
    VodPlayerScreenState *screen = screenOf(view.rootObject());
    if (!screen) {
        std::fprintf(stderr, "no movie player page\n");
        return std::nullopt;
    }
    // The page is complete once its screen has started (its component completed).
    const qint64 started = nowNs();
    sample.pushToPage = (started - pushed) / 1e6;
    std::shared_ptr<MpvRenderBridge> bridge;
    const bool shown = spinUntil([&] {
        auto *player = qobject_cast<MpvPlayerAdapter *>(screen->player());
        if (player && !bridge)
            bridge = player->renderBridge();
        return bridge && bridge->firstFrameNs() != 0;
    }, 15000);
    if (!shown) {
        std::fprintf(stderr, "no first frame (%s)\n", qPrintable(screen->hasError() ? screen->errorMessage() : QString()));
        return std::nullopt;
    }
    sample.startToFrame = (bridge->firstFrameNs() - started) / 1e6;
    if (resumeAtMs > 0) {
        qint64 landed = 0;
        const bool resumed = spinUntil([&] {
            if (!landed && screen->positionNotifier()->value() >= resumeAtMs - 500)
                landed = nowNs();
            return landed && bridge->lastFrameNs() > landed;
        }, 15000);
        if (!resumed) {
            std::fprintf(stderr, "no frame at the resume point\n");
            return std::nullopt;
        }
        sample.pushToResumed = (bridge->lastFrameNs() - pushed) / 1e6;
    }
    const std::shared_ptr<PlayerSession> session = screen->session();
    QPointer<VodPlayerScreenState> guard(screen);
    router.pop();
    if (!spinUntil([&] { return !guard && session->state().kind == PlayerScreenState::Kind::Disposed; }, 15000)) {
        std::fprintf(stderr, "the page or its session was not released\n");
        return std::nullopt;
    }
    return sample;
}

void report(const char *what, const std::vector<double> &values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %-44s median %7.1f ms (min %6.1f, max %6.1f, %zu runs)\n", what, median(values), sorted.front(),
                sorted.back(), values.size());
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    configurePlayerGraphics();

    QString error;
    const playertest::MovieMedia *movie = playertest::sharedMovie(&error);
    if (!movie) {
        std::fprintf(stderr, "test movie: %s\n", qPrintable(error));
        return 1;
    }
    playertest::writeConfig(playertest::sharedFolder());
    const QString configDir = MpvConfigService::instance().configDir();
    const QString userAgent = *MpvConfigService::instance().userAgent();
    fake::FakeProviderThread server;
    if (!server.start())
        return 1;
    server.provider()->addFile(QStringLiteral("/media/movie.ts"), movie->ts);
    const QString httpUrl = server.provider()->baseUrl().toString() + QStringLiteral("/media/movie.ts");

    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    db::ConnectionOptions connection;
    connection.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"));
    AppDatabase database(AppDatabase::openConnection(connection));
    QCoro::waitFor(database.execute(QStringLiteral("INSERT INTO users (id, name, account_type, is_active) VALUES ('b', 'B', 1, 1)")));
    QCoro::waitFor(database.execute(QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id, watch_progress) "
                                                   "VALUES ('b_vod_1', 'b', 1, 'Resumed', '1', 0.5)")));
    User user;
    user.id = QStringLiteral("b");
    user.name = QStringLiteral("B");
    VodPlayerScreenState::setDependencyOverride([&] {
        VodPlayerScreenState::Dependencies deps;
        deps.settings = &settings;
        deps.database = &database;
        deps.activeProfile = [user] { return std::optional<User>(user); };
        MpvEngineOptions engine = PlayerFactory::defaultEngineOptions();
        engine.audioOutput = false; // no sound device here
        deps.engineOptions = engine;
        return deps;
    });

    ManualAccountState accounts;
    accounts.setActiveProfileId(QStringLiteral("b"));
    AppRouter router(&accounts);
    const std::unique_ptr<QQuickView> window = openRouterWindow(router, QSize(1280, 720));
    if (!window)
        return 1;
    QQuickView &view = *window;
    // The bare client draws into a video view of the same window, above the pages.
    auto *bareView = new MpvVideoOutput(view.rootObject());
    bareView->setSize(QSizeF(1280, 720));
    bareView->setZ(1000);
    if (bareView->renderApi().isEmpty()) {
        std::fprintf(stderr, "needs a display that shows video (render API: none)\n");
        return 1;
    }
    std::printf("video render API: %s\n", qPrintable(bareView->renderApi()));

    std::printf("movie player first frame, %d runs per client (%s)\n", runs, qPrintable(machineLine()));
    struct Source {
        const char *name;
        QString url;
    };
    bool goalMet = true;
    int failures = 0;
    for (const Source &source : {Source{"local", movie->mp4}, Source{"http", httpUrl}}) {
        std::vector<double> pushToPage, startToFrame, bare;
        // One warm-up run each (disk cache, shaders), not counted.
        runApplication(router, view, source.url, QStringLiteral("local_bench"), 0);
        runBare(bareView, source.url, configDir, userAgent);
        alternate(
            runs,
            [&] {
                if (const auto s = runApplication(router, view, source.url, QStringLiteral("local_bench"), 0)) {
                    pushToPage.push_back(s->pushToPage);
                    startToFrame.push_back(s->startToFrame);
                } else {
                    ++failures;
                }
            },
            [&] {
                if (const auto s = runBare(bareView, source.url, configDir, userAgent))
                    bare.push_back(s->createMs);
                else
                    ++failures;
            });
        if (startToFrame.empty() || bare.empty())
            return 1;
        std::printf("%s (%s)\n", source.name, qPrintable(QFileInfo(source.url).fileName()));
        report("push to page complete", pushToPage);
        report("application: screen start to first frame", startToFrame);
        report("bare libmpv: mpv_create to first frame", bare);
        const double ratio = median(startToFrame) / median(bare);
        std::printf("  ratio %.2fx (goal <= 1.20x): %s\n", ratio, ratio <= 1.2 ? "met" : "NOT met");
        goalMet = goalMet && ratio <= 1.2;
    }
    // A movie stored at half-way: push to the first frame at the resume point.
    std::vector<double> resumed;
    for (int i = 0; i < runs; ++i) {
        if (const auto s = runApplication(router, view, movie->mp4, QStringLiteral("b_vod_1"), 30000))
            resumed.push_back(s->pushToResumed);
        else
            ++failures;
        QCoro::waitFor(database.execute(QStringLiteral("UPDATE vods SET watch_progress = 0.5 WHERE id = 'b_vod_1'")));
    }
    if (!resumed.empty()) {
        std::printf("resumed movie (local, 0.5 of 60 s)\n");
        report("push to first frame at the resume point", resumed);
    }
    std::printf("failed runs: %d\n", failures);
    VodPlayerScreenState::setDependencyOverride({});
    delete bareView;
    return goalMet && failures == 0 ? 0 : 2;
}
