// Time to first frame: the application's player (session, adapter, engine, video view) against a
// bare libmpv client drawing into the same Qt Quick view, with the same options and mpv.conf.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_player_first_frame [runs] [--system-malloc]
//
// Each run creates a player, attaches it to the visible view, opens the media and waits for the
// first video frame drawn by the render thread; then it disposes the player. "open" is measured
// from the open request, "create" from the player's creation. Runs of both clients alternate in
// the order A B B A A B ..., so that each client follows its own teardown as often as the other's.
// Goal: the application's median at most max(15 ms, 20 %) behind the bare client's.
//
// Every open makes libmpv start a new opener thread whose file probe zeroes a fresh 10 MiB buffer.
// With glibc's per-thread arenas that buffer lands on memory that is either still mapped (about
// 1 ms) or must be faulted in again (60 to 250 ms on a virtual machine), depending only on which
// arena the new thread happens to draw, whichever client opened the file. By default the process
// therefore uses a single malloc arena, which makes that cost the same for both clients;
// --system-malloc keeps glibc's default for the absolute figures of a real process.

#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/services/player/mpv_config_service.h"
#include "core/services/player/player_session.h"
#include "fake_provider/fake_provider.h"
#include "bare_mpv_client.h"
#include "player_test_support.h"
#include "presentation/widgets/player/video/mpv_video_output.h"
#include "presentation/widgets/player/video/player_qml_types.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <mpv/client.h>
#include <thread>

using namespace benchplayer;

namespace {

MpvEngineOptions benchOptions()
{
    MpvEngineOptions options;
    options.videoOutput = MpvEngineOptions::VideoOutput::View;
    options.audioOutput = false;
    return options;
}

// The application's path: a session from the holder, its player in the view, openMedia.
std::optional<Sample> runApplication(MpvVideoOutput *view, const QString &url)
{
    const qint64 created = nowNs();
    QCoro::waitFor(PlayerSessionHolder::awaitPreviousDisposal());
    auto session = PlayerSessionHolder::createAndSetCurrent(QStringLiteral("VodPlayer"));
    PlayerSessionConfig config;
    config.streamUrl = url;
    config.engineOptions = benchOptions();
    QCoro::waitFor(session->createPlayer(config));
    auto *player = qobject_cast<MpvPlayerAdapter *>(session->player());
    if (!player)
        return std::nullopt;
    view->setPlayer(player);
    const auto bridge = player->renderBridge();
    if (!spinUntil([&] { return bridge->hasContext(); }))
        return std::nullopt;
    const qint64 opened = nowNs();
    session->openMedia(url); // runs on; the frame is awaited below
    const bool shown = spinUntil([&] { return bridge->firstFrameNs() != 0; });
    const qint64 frame = bridge->firstFrameNs();
    QCoro::waitFor(PlayerSessionHolder::disposeCurrent());
    view->setPlayer(nullptr);
    if (!shown)
        return std::nullopt;
    return Sample{(frame - opened) / 1e6, (frame - created) / 1e6};
}

void report(const char *source, const char *client, const std::vector<Sample> &samples)
{
    std::vector<double> open, create;
    for (const Sample &s : samples) {
        open.push_back(s.openMs);
        create.push_back(s.createMs);
    }
    std::printf("%-6s %-12s runs %2zu  open->frame median %6.1f ms (min %6.1f, max %6.1f)  "
                "create->frame median %6.1f ms\n",
                source, client, samples.size(), median(open), *std::min_element(open.begin(), open.end()),
                *std::max_element(open.begin(), open.end()), median(create));
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 12;
    bool systemMalloc = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--system-malloc") == 0)
            systemMalloc = true;
        else if (std::atoi(argv[i]) > 0)
            runs = std::atoi(argv[i]);
    }
    // Before any thread exists: threads that already own an arena keep it.
    if (!systemMalloc)
        mallopt(M_ARENA_MAX, 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::printf("malloc: %s; runs per client: %d\n",
                systemMalloc ? "glibc default arenas" : "one arena", runs);
    registerPlayerQmlTypes();

    QString error;
    const playertest::TestMedia *media = playertest::sharedMedia(&error);
    if (!media) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    playertest::writeConfig(playertest::sharedFolder());
    const QString configDir = MpvConfigService::instance().configDir();
    const QString userAgent = *MpvConfigService::instance().userAgent();

    fake::FakeProvider server;
    if (!server.listen())
        return 1;
    server.addFile(QStringLiteral("/media/clip.ts"), media->ts);

    QQuickWindow window;
    window.resize(640, 360);
    auto *view = new MpvVideoOutput(window.contentItem());
    view->setSize(QSizeF(640, 360));
    window.show();
    if (!spinUntil([&] { return window.isExposed(); }) || view->renderApi().isEmpty()) {
        std::fprintf(stderr, "needs a display that shows video (render API: none)\n");
        return 1;
    }
    std::printf("video render API: %s\n", qPrintable(view->renderApi()));

    struct Source {
        const char *name;
        QString url;
    };
    const Source sources[] = {{"local", media->mp4}, {"http", server.baseUrl().toString() + QStringLiteral("/media/clip.ts")}};
    int failures = 0;
    bool goalMet = true;
    for (const Source &source : sources) {
        std::vector<Sample> application, bare;
        // One warm-up run each (disk cache, shader compilation), not counted.
        runApplication(view, source.url);
        runBare(view, source.url, configDir, userAgent);
        const auto runApp = [&] {
            if (auto s = runApplication(view, source.url))
                application.push_back(*s);
            else
                ++failures;
        };
        const auto runPlain = [&] {
            if (auto s = runBare(view, source.url, configDir, userAgent))
                bare.push_back(*s);
            else
                ++failures;
        };
        alternate(runs, runApp, runPlain);
        if (application.empty() || bare.empty())
            return 1;
        report(source.name, "application", application);
        report(source.name, "bare libmpv", bare);
        std::vector<double> a, b;
        for (const Sample &s : application)
            a.push_back(s.openMs);
        for (const Sample &s : bare)
            b.push_back(s.openMs);
        const double allowed = std::max(15.0, 0.2 * median(b));
        const double behind = median(a) - median(b);
        // Each pair ran back to back, so it saw about the same machine load.
        std::vector<double> pairs;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            pairs.push_back(a[i] - b[i]);
        std::printf("%-6s application behind bare by %.1f ms (allowed %.1f ms): %s; median of paired "
                    "differences %.1f ms\n",
                    source.name, behind, allowed, behind <= allowed ? "met" : "NOT met", median(pairs));
        goalMet = goalMet && behind <= allowed;
    }
    std::printf("failed runs: %d\n", failures);
    delete view;
    return goalMet ? 0 : 2;
}
