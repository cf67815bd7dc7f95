// Time from the push of "/player/live" to the first video frame of a loopback MPEG-TS stream:
// the router's page, the live player screen, its session (after the previous one is disposed
// and the 500 ms pause), libmpv and the OpenGL video view, as the application runs them.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_live_player_open [runs]
//
// The fake provider serves the stream from its own thread. Each run pushes the route over the
// home page, waits for the first frame drawn by the render thread, pops the page and waits for
// the session's disposal. Goal: median at most 800 ms (500 ms of it is the pause).

#include "bare_mpv_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/services/player/player_session.h"
#include "core/services/settings/settings_service.h"
#include "fake_provider/fake_provider.h"
#include "player_test_support.h"
#include "router_window.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/player/live_player_screen_state.h"
#include "presentation/widgets/player/video/player_qml_types.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)

using namespace benchplayer;

namespace {

LivePlayerScreenState *screenOf(QQuickItem *routerView)
{
    auto *page = routerView->property("currentItem").value<QQuickItem *>();
    return page ? page->findChild<LivePlayerScreenState *>(QStringLiteral("livePlayerScreenState")) : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    configurePlayerGraphics();

    QString error;
    const playertest::TestMedia *media = playertest::sharedMedia(&error);
    if (!media) {
        fprintf(stderr, "test media: %s\n", qPrintable(error));
        return 1;
    }
    playertest::writeConfig(playertest::sharedFolder());
    fake::FakeProviderThread server;
    if (!server.start()) {
        fprintf(stderr, "fake provider did not start\n");
        return 1;
    }
    server.provider()->setStreamFile(media->live);
    const QString url = server.provider()->baseUrl().toString() + QStringLiteral("/live/")
        + server.provider()->username() + u'/' + server.provider()->password() + QStringLiteral("/1.ts");

    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    LivePlayerScreenState::setDependencyOverride([&settings] {
        LivePlayerScreenState::Dependencies deps;
        deps.settings = &settings;
        MpvEngineOptions engine = PlayerFactory::defaultEngineOptions();
        engine.audioOutput = false; // no sound device here
        deps.engineOptions = engine;
        return deps;
    });

    ManualAccountState accounts;
    accounts.setActiveProfileId(QStringLiteral("bench"));
    AppRouter router(&accounts);
    const std::unique_ptr<QQuickView> window = openRouterWindow(router, QSize(1280, 720));
    if (!window)
        return 1;
    QQuickView &view = *window;

    QList<double> samples;
    for (int run = 0; run <= runs; ++run) { // run 0 warms up (libmpv, shaders, the file cache)
        const qint64 pushed = nowNs();
        QCoro::Task<QVariant> page = router.goToLivePlayer(url, QStringLiteral("Bench"), std::nullopt);
        Q_UNUSED(page)
        LivePlayerScreenState *screen = nullptr;
        std::shared_ptr<MpvRenderBridge> bridge;
        qint64 pageAt = 0;
        qint64 creatingAt = 0;
        qint64 playerAt = 0;
        qint64 contextAt = 0;
        qint64 playingAt = 0;
        const bool shown = spinUntil([&] {
            screen = screenOf(view.rootObject());
            if (screen && !pageAt) {
                pageAt = nowNs();
                QObject::connect(screen->session().get(), &PlayerSession::stateChanged, screen,
                                 [&](const PlayerScreenState &state) {
                                     if (state.kind == PlayerScreenState::Kind::Initializing)
                                         creatingAt = nowNs();
                                 });
            }
            auto *player = screen ? qobject_cast<MpvPlayerAdapter *>(screen->player()) : nullptr;
            if (player && !bridge) {
                bridge = player->renderBridge();
                playerAt = nowNs();
                QObject::connect(player, &UnifiedPlayer::stateChanged, player, [&](PlayerPlaybackState state) {
                    if (state == PlayerPlaybackState::Playing && !playingAt)
                        playingAt = nowNs();
                });
            }
            if (bridge && !contextAt && bridge->hasContext())
                contextAt = nowNs();
            return bridge && bridge->firstFrameNs() != 0;
        });
        if (!shown) {
            fprintf(stderr, "run %d: no frame\n", run);
            return 1;
        }
        const double ms = (bridge->firstFrameNs() - pushed) / 1e6;
        const std::shared_ptr<PlayerSession> session = screen->session();
        QPointer<LivePlayerScreenState> guardScreen(screen);
        router.pop();
        // As after leaving the player in the application: the page goes, its session is
        // disposed before the next channel opens.
        const bool released = spinUntil([&] {
            return !guardScreen && session->state().kind == PlayerScreenState::Kind::Disposed
                && !PlayerSessionHolder::current() && !PlayerSessionHolder::hasPendingDisposal();
        });
        if (!released) {
            fprintf(stderr, "run %d: the page or its session was not released (session %s)\n", run,
                    qPrintable(session->state().debugName()));
            return 1;
        }
        if (run == 0) {
            printf("warm-up: %.1f ms\n", ms);
            continue;
        }
        samples << ms;
        const auto at = [&](qint64 t) { return t ? (t - pushed) / 1e6 : -1.0; };
        printf("run %2d: %.1f ms (page %.1f, creating %.1f, player %.1f, render context %.1f, playing %.1f)\n", run,
               ms, at(pageAt), at(creatingAt), at(playerAt), at(contextAt), at(playingAt));
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples.size() % 2 ? samples.at(samples.size() / 2)
                                             : (samples.at(samples.size() / 2 - 1) + samples.at(samples.size() / 2)) / 2;
    printf("push of /player/live to first frame: median %.1f ms, min %.1f, max %.1f (%lld runs, %s, goal <= 800 ms)\n",
           median, samples.first(), samples.last(), qlonglong(samples.size()), qPrintable(machineLine()));
    LivePlayerScreenState::setDependencyOverride({});
    return median <= 800 ? 0 : 2;
}
