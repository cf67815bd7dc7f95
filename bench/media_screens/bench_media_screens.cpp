// The local folder screen and the file explorer in a 1920x1080 window:
//  1. a folder of 5,000 videos whose durations and thumbnails are known (one real 1 s MP4
//     copied 5,000 times, the thumbnail cache filled, the metadata work finished): creating
//     the screen to its first frame with cards; median of 10;
//  2. Down held (auto-repeat every 30 ms) from the first row to the last: frame intervals
//     (p50, p95, max) and the longest gap of the UI thread;
//  3. the file explorer opening a folder of 20,000 entries to its first frame with rows;
//     median of 10, and the longest UI-thread gap meanwhile.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" ./bench_media_screens   (taskset -c 0,1 for 2 cores)
#include "core/preferences/preferences_store.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "presentation/screens/media/local_folder_screen_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_MediaPlugin)

namespace {

template <typename F>
bool spin(F done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void sendKey(QQuickWindow *window, int key, bool release, bool autoRepeat)
{
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The longest pause of the UI thread: a 1 ms timer that notes how late it runs.
struct GapWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double longest = 0;
    GapWatch()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last > 0)
                longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        last = 0;
        clock.start();
        timer.start();
    }
    void stop() { timer.stop(); }
};

QQuickItem *load(QQmlEngine &engine, QQuickWindow &window, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1920, 1080));
    return root;
}

// CPU time of the whole process (every thread, llvmpipe's included), in milliseconds.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With BENCH_PERF_CTL naming perf record's control fifo (--control=fifo:PATH), the profile
// covers the held Down only.
void perfControl(const char *command)
{
    const QString path = qEnvironmentVariable("BENCH_PERF_CTL");
    if (path.isEmpty())
        return;
    QFile fifo(path);
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(command) + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("videos"));
    QDir().mkpath(folder);
    const QString seed = dir.filePath(QStringLiteral("seed.mp4"));
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=duration=1:size=160x90:rate=5"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                           seed})
        != 0)
        return 1;
    constexpr int kVideos = 5000;
    for (int i = 0; i < kVideos; ++i)
        QFile::copy(seed, folder + QStringLiteral("/clip %1.mp4").arg(i, 5, 10, QLatin1Char('0')));

    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    LocalMediaNotifier::Dependencies deps;
    deps.preferences = &preferences;
    deps.metadata.cacheFolder = dir.filePath(QStringLiteral("thumbs"));
    LocalMediaNotifier local(deps);
    QElapsedTimer prep;
    prep.start();
    bool added = false;
    auto add = [&]() -> QCoro::Task<void> {
        co_await local.addFolder(folder);
        added = true;
    };
    QCoro::Task<void> adding = add();
    if (!spin([&] { return added && local.scansRunning() == 0; }))
        return 2;
    // Every duration and thumbnail known (the metadata work done once, as on a later visit).
    if (!spin([&] {
            const auto &videos = local.state().folders.at(0).videos;
            return std::all_of(videos.begin(), videos.end(), [](const LocalVideo &v) { return v.thumbnailPath.has_value(); });
        }, 600000))
        return 3;
    std::printf("folder: %d videos, thumbnails and durations ready after %lld ms; %d cores usable\n", kVideos,
                prep.elapsed(), QThread::idealThreadCount());
    const QString folderId = local.state().folders.at(0).id;

    LocalFolderScreenState::setDependencyOverride([&] {
        LocalFolderScreenState::Dependencies d;
        d.local = &local;
        return d;
    });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1920, 1080);
    window.show();
    // Keys reach the focus item of the active window only.
    window.requestActivate();
    if (!spin([&] { return window.isExposed() && window.isActive(); }))
        return 4;
    QElapsedTimer clock;
    clock.start();
    qint64 lastFrame = 0;
    bool recording = false;
    std::vector<double> intervals;
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (recording && lastFrame > 0)
            intervals.push_back(double(now - lastFrame) / 1e6);
        lastFrame = now;
        ++frames;
    });
    GapWatch gaps;

    // 1. Open to the first frame with cards.
    const QByteArray folderQml = "import QtQuick\nimport Quillmere.Media\nLocalFolderScreen { routePage: ({ arguments: { id: \""
        + folderId.toUtf8() + "\" } }) }";
    std::vector<double> openMs;
    QQuickItem *screen = nullptr;
    for (int run = 0; run < 10; ++run) {
        if (screen) {
            delete screen;
            screen = nullptr;
            spin([] { return false; }, 200);
        }
        const qint64 start = clock.nsecsElapsed();
        screen = load(engine, window, folderQml);
        if (!screen)
            return 5;
        QQuickItem *grid = nullptr;
        frames = 0;
        if (!spin([&] {
                grid = screen->findChild<QQuickItem *>(QStringLiteral("localFolderGrid"));
                return grid && grid->property("count").toInt() == kVideos && frames > 0;
            }))
            return 6;
        openMs.push_back(double(clock.nsecsElapsed() - start) / 1e6);
    }
    std::printf("local folder open to first frame: median %.1f ms (min %.1f, max %.1f)\n", percentile(openMs, 0.5),
                percentile(openMs, 0), percentile(openMs, 1));

    // 2. Down held to the last row.
    auto *state = screen->findChild<LocalFolderScreenState *>(QStringLiteral("localFolderState"));
    screen->forceActiveFocus();
    spin([] { return false; }, 500);
    if (!window.activeFocusItem() || window.activeFocusItem()->objectName() != QStringLiteral("localFolderKeys")) {
        std::fprintf(stderr, "the folder's key item has no focus\n");
        return 10;
    }
    intervals.clear();
    recording = true;
    gaps.start();
    QElapsedTimer held;
    held.start();
    perfControl("enable");
    const double cpuAtStart = cpuMs();
    sendKey(&window, Qt::Key_Down, false, false);
    // BENCH_HOLD_ROWS: a shorter hold (rows) for quick comparisons.
    const int holdRows = qEnvironmentVariableIntValue("BENCH_HOLD_ROWS");
    const int lastIndex = holdRows > 0 ? std::min(kVideos - 5, holdRows * 5) : kVideos - 5;
    while (state->selectedIndex() < lastIndex) {
        const qint64 due = held.elapsed() + 30;
        while (held.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        sendKey(&window, Qt::Key_Down, true, true);
        sendKey(&window, Qt::Key_Down, false, true);
        if (held.elapsed() > 120000) {
            std::fprintf(stderr, "Down held: stuck at card %d of %d\n", state->selectedIndex(), kVideos);
            return 7;
        }
    }
    sendKey(&window, Qt::Key_Down, true, false);
    spin([] { return false; }, 300);
    perfControl("disable");
    const double cpuPerFrame = (cpuMs() - cpuAtStart) / double(std::max<size_t>(1, intervals.size()));
    recording = false;
    gaps.stop();
    std::printf("local folder, Down held to row %d: %zu frames, interval p50 %.1f ms, p95 %.1f ms, max %.1f ms; "
                "longest UI-thread gap %.1f ms; CPU %.1f ms per frame (all threads)\n",
                state->selectedIndex() / 5, intervals.size(), percentile(intervals, 0.5), percentile(intervals, 0.95),
                percentile(intervals, 1), gaps.longest, cpuPerFrame);
    delete screen;
    if (holdRows > 0)
        return 0;

    // 3. The explorer on 20,000 entries.
    const QString big = dir.filePath(QStringLiteral("big"));
    QDir().mkpath(big);
    for (int i = 0; i < 20000; ++i) {
        QFile f(big + QStringLiteral("/subtitle %1.srt").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    std::vector<double> explorerMs;
    double explorerGap = 0;
    for (int run = 0; run < 10; ++run) {
        gaps.start();
        const qint64 start = clock.nsecsElapsed();
        QQuickItem *explorer = load(engine, window,
                                    "import QtQuick\nimport Quillmere.Media\nFileExplorerScreen { routePage: ({ arguments: { initialPath: \""
                                        + big.toUtf8() + "\", isFilePicker: true, allowedExtensions: [\".srt\"] } }) }");
        if (!explorer)
            return 8;
        auto *st = explorer->findChild<FileExplorerScreenState *>(QStringLiteral("fileExplorerState"));
        frames = 0;
        if (!spin([&] { return st->entryCount() == 20000 && !st->isLoading() && frames > 0; }))
            return 9;
        const int seen = frames;
        spin([&] { return frames > seen; }, 1000);
        explorerMs.push_back(double(clock.nsecsElapsed() - start) / 1e6);
        gaps.stop();
        explorerGap = std::max(explorerGap, gaps.longest);
        delete explorer;
        spin([] { return false; }, 100);
    }
    std::printf("explorer, 20,000 entries to first frame: median %.1f ms (max %.1f); longest UI-thread gap %.1f ms\n",
                percentile(explorerMs, 0.5), percentile(explorerMs, 1), explorerGap);
    return 0;
}
