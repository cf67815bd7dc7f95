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

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until `done` holds (polled every millisecond) or the time-out passes.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done())
            QThread::usleep(500);
    }
    return true;
}

struct Sample {
    double openMs = 0;
    double createMs = 0;
};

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

// A bare client: the libmpv client API and the same render bridge, nothing else.
std::optional<Sample> runBare(MpvVideoOutput *view, const QString &url, const QString &configDir,
                              const QString &userAgent)
{
    const qint64 created = nowNs();
    mpv_handle *handle = mpv_create();
    if (!handle)
        return std::nullopt;
    const auto set = [&](const char *name, const QString &value) {
        mpv_set_option_string(handle, name, value.toUtf8().constData());
    };
    set("config-dir", configDir);
    set("config", QStringLiteral("yes"));
    set("vo", QStringLiteral("libmpv"));
    set("ao", QStringLiteral("null"));
    for (const char *off : {"ytdl", "load-scripts", "osc", "load-stats-overlay", "load-osd-console",
                            "load-auto-profiles", "input-default-bindings", "input-vo-keyboard", "terminal"})
        set(off, QStringLiteral("no"));
    set("idle", QStringLiteral("yes"));
    mpv_request_log_messages(handle, "warn");
    mpv_initialize(handle);
    set("stream-lavf-o", MpvConfigService::reconnectOptions());
    set("tls-verify", QStringLiteral("yes"));
    if (QFileInfo::exists(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")))
        set("tls-ca-file", QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    set("user-agent", userAgent);
    set("demuxer-max-bytes", QStringLiteral("15000000"));
    set("demuxer-max-back-bytes", QStringLiteral("5000000"));

    mpv_observe_property(handle, 1, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(handle, 2, "dheight", MPV_FORMAT_INT64);
    QSize videoSize;

    auto bridge = std::make_shared<MpvRenderBridge>(handle);
    view->setRenderBridge(bridge);
    bool shown = false;
    qint64 opened = 0;
    if (spinUntil([&] { return bridge->hasContext(); })) {
        opened = nowNs();
        QByteArray target = url.toUtf8();
        const char *args[] = {"loadfile", target.constData(), nullptr};
        mpv_command_async(handle, 0, args);
        // Events are drained the plain way, on the same thread. The view learns the video size
        // as it does from the application's player, so both draw through the same layout.
        shown = spinUntil([&] {
            // (Observed, not read: a synchronous read on this thread waits for the core, which
            // may be waiting for the view's render thread, which waits for this thread.)
            for (const mpv_event *event = mpv_wait_event(handle, 0); event->event_id != MPV_EVENT_NONE;
                 event = mpv_wait_event(handle, 0)) {
                if (event->event_id != MPV_EVENT_PROPERTY_CHANGE)
                    continue;
                const auto *property = static_cast<const mpv_event_property *>(event->data);
                if (property->format != MPV_FORMAT_INT64 || !property->data)
                    continue;
                const int value = int(*static_cast<const int64_t *>(property->data));
                (event->reply_userdata == 1 ? videoSize.rwidth() : videoSize.rheight()) = value;
                if (!videoSize.isEmpty())
                    view->setVideoSize(videoSize);
            }
            return bridge->firstFrameNs() != 0;
        });
    }
    const qint64 frame = bridge->firstFrameNs();
    // libmpv's order: the render context goes first (on the render thread), then the core.
    if (!bridge->requestRelease())
        spinUntil([&] { return !bridge->hasContext(); });
    view->setRenderBridge(nullptr);
    view->setVideoSize({});
    bridge->detachHandle();
    QtConcurrent::run([handle] { mpv_terminate_destroy(handle); }).waitForFinished();
    if (!shown)
        return std::nullopt;
    return Sample{(frame - opened) / 1e6, (frame - created) / 1e6};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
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
    if (!spinUntil([&] { return window.isExposed(); }) || view->renderApi() != QLatin1String("opengl")) {
        std::fprintf(stderr, "needs a display with OpenGL (render API: %s)\n", qPrintable(view->renderApi()));
        return 1;
    }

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
        for (int i = 0; i < runs; ++i) {
            // A B, B A, A B, ...: the teardown of the run before is neither client's privilege.
            if (i % 2 == 0) {
                runApp();
                runPlain();
            } else {
                runPlain();
                runApp();
            }
        }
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
