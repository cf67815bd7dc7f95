/*
 * Opens a clip through a bare libmpv client and times its first frame in the video view, with the
 * waiting, median, pairing and report helpers that go with it. One run goes through client
 * creation, options, render bridge, loadfile, event draining and teardown, all driven from the
 * calling thread. That thread keeps spinning an event loop while it waits, so the view can go on
 * working. Times are nanoseconds of one steady clock, turned into milliseconds only in the result.
 */
#include "bare_mpv_client.h"

#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/services/player/mpv_config_service.h"
#include "presentation/widgets/player/video/mpv_video_output.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <memory>
#include <mpv/client.h>
#include <sched.h>

namespace benchplayer {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs an event loop until `done` holds (polled every millisecond) or the time-out passes.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    // A loop of its own, as the application runs: deferred deletions happen too.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    // The loop is the timer's context object, so a time-out still pending when the loop quits
    // early dies with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition that comes true just at the time-out still counts. The
    // predicate therefore runs many times and must bear repetition, as the event-draining one
    // below does.
    return done();
}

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
    // The config folder must be set before this call, which reads mpv.conf; the options set after
    // it override what that file says.
    mpv_initialize(handle);
    set("stream-lavf-o", MpvConfigService::reconnectOptions());
    set("tls-verify", QStringLiteral("yes"));
    if (QFileInfo::exists(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")))
        set("tls-ca-file", QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    set("user-agent", userAgent);
    set("demuxer-max-bytes", QStringLiteral("15000000"));
    set("demuxer-max-back-bytes", QStringLiteral("5000000"));

    // The ids 1 and 2 come back as reply_userdata and tell width from height in the event loop
    // below.
    mpv_observe_property(handle, 1, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(handle, 2, "dheight", MPV_FORMAT_INT64);
    QSize videoSize;

    auto bridge = std::make_shared<MpvRenderBridge>(handle);
    view->setRenderBridge(bridge);
    bool shown = false;
    qint64 opened = 0;
    // Loading waits for the render context, since the libmpv video output has nothing to draw into
    // without it. That wait counts in createMs but not in openMs.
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
                // A property without a value yet arrives with no data, so it is passed over.
                if (property->format != MPV_FORMAT_INT64 || !property->data)
                    continue;
                const int value = int(*static_cast<const int64_t *>(property->data));
                (event->reply_userdata == 1 ? videoSize.rwidth() : videoSize.rheight()) = value;
                // Width and height come as separate events: after a width of 1920 alone the size
                // is 1920x-1, which counts as empty, and the view hears of it only once the height
                // is there too.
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
    // Waiting here means the old core is gone before the next run starts its clock.
    QtConcurrent::run([handle] { mpv_terminate_destroy(handle); }).waitForFinished();
    if (!shown)
        return std::nullopt;
    // Created at 0 ms, opened at 40 ms and drawn at 100 ms gives openMs 60 and createMs 100.
    return Sample{(frame - opened) / 1e6, (frame - created) / 1e6};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorted 1, 3, 5 gives 3; 1, 2, 3, 4 gives 2.5; an empty list gives 0.
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void alternate(int runs, const std::function<void()> &a, const std::function<void()> &b)
{
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            a();
            b();
        } else {
            b();
            a();
        }
    }
}

QString machineLine()
{
    cpu_set_t cpus;
    // Counts the CPUs this process may run on, so 2 when pinned to 2 of 8; -1 means the query
    // failed.
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1; // as nproc counts
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readLine().trimmed() : QByteArray("?");
    const QList<QByteArray> parts = load.split(' ');
    return QStringLiteral("%1 cores, load %2").arg(cores).arg(QString::fromLatin1(parts.mid(0, 3).join(' ')));
}

} // namespace benchplayer
