// The local folder screen and the file explorer in a 1920x1080 window:
//  1. a folder of 5,000 videos whose durations and thumbnails are known (one real 1 s MP4
//     copied 5,000 times, the thumbnail cache filled, the metadata work finished): creating
//     the screen to its first frame with cards; median of 10;
//  2. Down held (auto-repeat every 30 ms) from the first row to the last: frame intervals
//     (p50, p95, max) and the longest gap of the UI thread;
//  3. the file explorer opening a folder of 20,000 entries to its first frame with rows;
//     median of 10, and the longest UI-thread gap meanwhile.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" ./bench_media_screens   (taskset -c 0,1 for 2 cores)
//
// "bench_media_screens network" measures the network browser instead, against the share servers
// of scripts/test-servers.sh (run it through scripts/with-test-servers.sh, the servers outside
// the benchmark's cores), on a folder of 5,000 entries on WebDAV and on SMB (4,500 links to one
// real clip, 250 sub-folders, 250 other files), 1920x1080:
//  4. the screen made (the location card selected) to the state's listing, and the listing to
//     the first frame showing cards; median of 10;
//  5. Down held (auto-repeat every 30 ms) across the whole grid: frame intervals, the longest
//     UI-thread gap, and the thumbnail requests the prefetch made meanwhile.
#include "presentation/graphics/graphics_backend.h"
#include "bench_ui.h"
#include "core/native_plugins/network_protocols.h"
#include "core/preferences/preferences_store.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/providers/media/network_metadata_notifier.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/screens/media/file_explorer_screen_state.h"
#include "presentation/screens/media/local_folder_screen_state.h"
#include "presentation/screens/media/network_browser_screen_state.h"

#include <QCoroTask>
#include <QUuid>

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
#include <unistd.h>
#include <functional>
#include <cstdio>
#include <ctime>
#include <memory>

// Opens real QML screens in one shown window and prints how long they take to open, to list and to
// scroll. With the argument "network", main hands over to runNetworkBrowser; otherwise it builds a
// local folder and runs the three local measurements in order. All waiting goes through event
// loops on the UI thread, so screens, notifiers and timers keep working while a condition is
// polled. The folder and network screens get their notifiers through a dependency override, which
// has to be set before the QML is loaded. A step that fails ends the run with its own exit code.
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_MediaPlugin)

namespace {

// Keeps the UI thread's event loop running until done() holds, and returns false once the time is
// up. The condition is tested before the clock, so one that already holds returns true without
// handling any event. With a predicate that is always false it serves as a fixed pause, and the
// callers then ignore the result.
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

// The event is delivered synchronously, so the screen's key handler has run by the time this
// returns and its cost falls on the UI thread that is being measured.
void sendKey(QQuickWindow *window, int key, bool release, bool autoRepeat)
{
    QKeyEvent event(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &event);
}

// Nearest-rank percentile, with p from 0 (minimum) to 1 (maximum). For 10 samples and p = 0.5 the
// index is int(0.5 * 9 + 0.5) = 5, the upper of the two middle values, with no averaging. The
// vector is taken by value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double p)
{
    // Without this, size() - 1 below would wrap around for an empty vector.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The longest pause of the UI thread: a 1 ms timer that notes how late it runs.
struct GapWatch {
    QTimer timer;
    QElapsedTimer clock;
    // Time of the previous tick in nanoseconds; 0 means that there has been none since start().
    qint64 last = 0;
    double longest = 0;
    GapWatch()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        // The slot keeps this object's address. The timer is a member, so the connection ends
        // together with the object.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            // The first tick after start() has nothing to be compared with and only sets the
            // baseline. The values include the timer's own 1 ms, so an idle thread reads about 1,
            // not 0.
            if (last > 0)
                longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
    }
    // Can be called again for each measurement. The clock restarts from zero, so last has to be
    // cleared too, or a reading of the old clock would be compared with one of the new.
    void start()
    {
        longest = 0;
        last = 0;
        clock.start();
        timer.start();
    }
    // Leaves longest as it is, so it can be read until the next start().
    void stop() { timer.stop(); }
};

// Builds a screen from QML text and shows it in the window. Returns null after printing the
// component's errors. The caller owns the item and deletes it: setParentItem makes the window's
// content item its visual parent, not its owner.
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
    // The content item does not resize its children, so the screen gets the window's size by hand.
    root->setSize(QSizeF(1920, 1080));
    return root;
}

// A 1920x1080 window, shown and active (keys reach the focus item of the active window only).
bool showWindow(QQuickWindow &window)
{
    window.resize(1920, 1080);
    window.show();
    window.requestActivate();
    return spin([&] { return window.isExposed() && window.isActive(); });
}

// Counts the window's frames and, while recording is on, collects the milliseconds between them.
// The caller clears intervals and switches recording around the stretch it wants to measure.
struct FrameLog {
    QElapsedTimer clock;
    qint64 lastFrame = 0;
    bool recording = false;
    std::vector<double> intervals;
    int frames = 0;
    explicit FrameLog(QQuickWindow &window)
    {
        clock.start();
        // With the window as context object the slot runs on the window's thread, even when the
        // signal comes from a render thread, so the fields need no lock. The slot also holds this
        // object's address, so the log must not be moved.
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (recording && lastFrame > 0)
                intervals.push_back(double(now - lastFrame) / 1e6);
            // Updated with recording off as well, so the first interval recorded begins at the
            // last frame before recording was switched on.
            lastFrame = now;
            ++frames;
        });
    }
    // Counts from the construction of the log; only differences between two readings are used.
    double ms() const { return double(clock.nsecsElapsed()) / 1e6; }
};

// Down held from the first card: a press, then a repeat pair every 30 ms until `done`.
bool holdDown(QQuickWindow &window, const std::function<bool()> &done, const std::function<int()> &at)
{
    QElapsedTimer held;
    held.start();
    sendKey(&window, Qt::Key_Down, false, false);
    while (!done()) {
        // The next pair is due 30 ms after the previous one was handled, not on a fixed grid, so
        // slow key handling stretches the period instead of causing a burst of keys.
        const qint64 due = held.elapsed() + 30;
        while (held.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // A held key arrives as release and press pairs that both carry the auto-repeat flag; only
        // the first press and the last release go without it.
        sendKey(&window, Qt::Key_Down, true, true);
        sendKey(&window, Qt::Key_Down, false, true);
        // Counted from the first press. It ends the hold when the selection stops moving and
        // done() can no longer come true.
        if (held.elapsed() > 180000) {
            std::fprintf(stderr, "Down held: stuck at %d\n", at());
            return false;
        }
    }
    sendKey(&window, Qt::Key_Down, true, false);
    // Lets the last movement finish drawing; the caller is still recording during these 300 ms.
    spin([] { return false; }, 300);
    return true;
}

// Measures the network browser on each share server that the environment names, one after the
// other in the same window. The test folder is written directly into the server's directory on
// this machine and then read back through the protocol. Returns 0, or a code from 20 to 29 for the
// step that failed.
int runNetworkBrowser()
{
    // localRoot and remoteRoot name the same directory: the first as a path on this machine, where
    // the test files are made, the second as the server presents it.
    struct Target {
        const char *name;
        NetworkProtocol protocol;
        int port;
        QString localRoot;
        QString remoteRoot;
    };
    const QString user = qEnvironmentVariable("QM_SHARE_USER");
    const QString password = qEnvironmentVariable("QM_SHARE_PASSWORD");
    std::vector<Target> targets;
    // An unset or non-numeric port reads as 0, which leaves that server out.
    if (qEnvironmentVariableIntValue("QM_DAV_PORT") > 0)
        targets.push_back({"webdav", NetworkProtocol::Webdav, qEnvironmentVariableIntValue("QM_DAV_PORT"),
                           qEnvironmentVariable("QM_DAV_ROOT") + QStringLiteral("/dav"), QStringLiteral("/dav")});
    if (qEnvironmentVariableIntValue("QM_SMB_PORT") > 0)
        targets.push_back({"smb", NetworkProtocol::Smb, qEnvironmentVariableIntValue("QM_SMB_PORT"),
                           qEnvironmentVariable("QM_SMB_MOVIES"), QStringLiteral("/Movies")});
    if (targets.empty()) {
        std::fprintf(stderr, "no share server: run through scripts/with-test-servers.sh\n");
        return 20;
    }
    initNetworkProtocols();
    QTemporaryDir dir;
    const QString seed = dir.filePath(QStringLiteral("seed.mp4"));
    // The result is also non-zero when ffmpeg cannot be started, so a machine without it stops
    // here.
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=duration=2:size=320x180:rate=10"), QStringLiteral("-movflags"),
                           QStringLiteral("+faststart"), seed})
        != 0)
        return 21;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    const bench::WindowIncubation incubation(engine, window);
    if (!showWindow(window))
        return 22;
    FrameLog frames(window);
    GapWatch gaps;
    constexpr int kEntries = 5000;

    for (const Target &target : targets) {
        // The folder: links to one clip, sub-folders, other files.
        const QString name = QStringLiteral("bench-browser-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        // The random part of the name keeps this run apart from other folders on the share.
        const QString local = target.localRoot + u'/' + name;
        QDir().mkpath(local);
        QFile::copy(seed, local + QStringLiteral("/clip.mp4"));
        // Starts at 1 because clip.mp4 is already the first entry. Of the numbers 1 to 4999, 250
        // leave remainder 1 (folders) and 250 remainder 2 (text files); the other 4,499 and
        // clip.mp4 make the 4,500 videos.
        for (int i = 1; i < kEntries; ++i) {
            if (i % 20 == 1) {
                QDir().mkpath(local + QStringLiteral("/Folder %1").arg(i, 5, 10, QLatin1Char('0')));
            } else if (i % 20 == 2) {
                QFile f(local + QStringLiteral("/notes %1.txt").arg(i, 5, 10, QLatin1Char('0')));
                if (f.open(QIODevice::WriteOnly))
                    f.write("notes");
            } else {
                // A hard link: the same bytes under another name, no symbolic link for the servers to refuse.
                const QByteArray from = QFile::encodeName(local + QStringLiteral("/clip.mp4"));
                const QByteArray to = QFile::encodeName(local + QStringLiteral("/Episode %1.mp4").arg(i, 5, 10, QLatin1Char('0')));
                // Where the file system refuses the link, a real copy takes its place, so the
                // number of entries stays the same.
                if (::link(from.constData(), to.constData()) != 0)
                    QFile::copy(local + QStringLiteral("/clip.mp4"), local + QStringLiteral("/Episode %1.mp4").arg(i, 5, 10, QLatin1Char('0')));
            }
        }
        // The server may run as another user. The capital X makes directories enterable without
        // marking plain files as executable.
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), local});

        PreferencesStore preferences(dir.filePath(QStringLiteral("prefs-%1.json").arg(QLatin1String(target.name))));
        NetworkMediaNotifier media({&preferences, nullptr, {}, std::chrono::seconds(15)});
        NetworkMetadataNotifier metadata;
        if (!spin([&] { return media.isLoaded(); }))
            return 23;
        if (!QCoro::waitFor(media.addShare(QString::fromLatin1(target.name), target.protocol, QStringLiteral("127.0.0.1"),
                                           target.port, target.remoteRoot + u'/' + name, user, std::nullopt, password, false))) {
            std::fprintf(stderr, "adding the %s location failed: %s\n", target.name, qPrintable(media.errorText()));
            return 24;
        }
        // Takes the new share from the end of the list, so it relies on addShare appending.
        const QString shareId = media.state().shares.constLast().id;
        // The lambda refers to media and metadata of this pass of the loop, so the override must
        // be cleared before they are destroyed at its end.
        NetworkBrowserScreenState::setDependencyOverride([&] {
            NetworkBrowserScreenState::Dependencies d;
            d.media = &media;
            d.metadata = &metadata;
            return d;
        });
        // routePage takes the place of the page object that a router would pass in. The id is
        // pasted into a QML string literal unescaped, so it must contain no quote or backslash.
        const QByteArray qml = "import QtQuick\nimport Quillmere.Media\nNetworkBrowserScreen { routePage: ({ arguments: { id: \""
            + shareId.toUtf8() + "\" } }) }";

        // 4. Made to listing, listing to the first frame with cards.
        std::vector<double> listMs, firstFrameMs;
        QQuickItem *screen = nullptr;
        NetworkBrowserScreenState *state = nullptr;
        for (int run = 0; run < 10; ++run) {
            // media outlives the screens, and the wait below reads its file list: a listing still
            // held from the previous run would end that wait at once. Hence the disconnect, and a
            // pause that keeps the teardown out of the next measurement. The tenth screen is not
            // deleted here, because the held Down uses it.
            if (screen) {
                delete screen;
                screen = nullptr;
                QCoro::waitFor(media.disconnect());
                spin([] { return false; }, 200);
            }
            // Taken before load, so building the QML tree counts towards the time to the listing.
            const double start = frames.ms();
            screen = load(engine, window, qml);
            if (!screen)
                return 25;
            state = screen->findChild<NetworkBrowserScreenState *>(QStringLiteral("networkBrowserState"));
            if (!spin([&] { return media.state().currentFiles.size() == kEntries && !media.isLoading(); }, 30000)) {
                std::fprintf(stderr, "%s: no listing (%s)\n", target.name, qPrintable(state->errorText()));
                return 26;
            }
            const double listed = frames.ms();
            // Frames swapped before the listing was complete do not count; the wait below needs a
            // later one.
            const int seen = frames.frames;
            QQuickItem *grid = nullptr;
            if (!spin([&] {
                    // Looked up again on each pass, since the grid need not exist yet when the
                    // listing arrives.
                    grid = screen->findChild<QQuickItem *>(QStringLiteral("networkBrowserGrid"));
                    return grid && grid->isVisible() && grid->property("count").toInt() == kEntries && frames.frames > seen;
                }))
                return 27;
            listMs.push_back(listed - start);
            firstFrameMs.push_back(frames.ms() - listed);
        }
        std::printf("network browser (%s, %d entries): made to listing median %.1f ms (min %.1f, max %.1f); "
                    "listing to first frame with cards median %.1f ms (max %.1f)\n",
                    target.name, kEntries, percentile(listMs, 0.5), percentile(listMs, 0), percentile(listMs, 1),
                    percentile(firstFrameMs, 0.5), percentile(firstFrameMs, 1));

        // 5. Down held across the whole grid.
        screen->forceActiveFocus();
        // Gives focus and the work left over from opening a second to settle before anything is
        // recorded.
        spin([] { return false; }, 1000);
        // The window passes keys to its active focus item. With the focus elsewhere, the hold
        // would run into its time limit instead of failing here with a clear message.
        if (!window.activeFocusItem() || window.activeFocusItem()->objectName() != QStringLiteral("networkBrowserKeys")) {
            std::fprintf(stderr, "the browser's key item has no focus\n");
            return 28;
        }
        // The counter is not reset, so the figure for the hold is the difference between two
        // readings.
        const int requestsBefore = state->prefetchRequests();
        // The first card of the last row: held Down from card 0 ends there.
        const int last = (state->count() - 1) / state->columns() * state->columns();
        frames.intervals.clear();
        frames.recording = true;
        gaps.start();
        // Ends on exact equality, so the target must be a card that Down really lands on. With 6
        // columns, for example, it is (5000 - 1) / 6 * 6 = 4998, reached from card 0 in 833 steps.
        if (!holdDown(window, [&] { return state->selectedIndex() == last; }, [&] { return state->selectedIndex(); }))
            return 29;
        frames.recording = false;
        gaps.stop();
        std::printf("network browser (%s), Down held to row %d of %d columns: %zu frames, interval p50 %.1f ms, "
                    "p95 %.1f ms, max %.1f ms; longest UI-thread gap %.1f ms; prefetch requests during the hold %d\n",
                    target.name, state->selectedIndex() / state->columns(), state->columns(), frames.intervals.size(),
                    percentile(frames.intervals, 0.5), percentile(frames.intervals, 0.95), percentile(frames.intervals, 1),
                    gaps.longest, state->prefetchRequests() - requestsBefore);
        // The screen goes first because it works with media and metadata through plain pointers;
        // then the connection, the override that refers to them, and last the files.
        delete screen;
        QCoro::waitFor(media.disconnect());
        NetworkBrowserScreenState::setDependencyOverride(nullptr);
        QDir(local).removeRecursively();
    }
    return 0;
}

// CPU time of the whole process (every thread, llvmpipe's included), in milliseconds.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // For example, 2 s and 500,000,000 ns give 2500 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With BENCH_PERF_CTL naming perf record's control fifo (--control=fifo:PATH), the profile
// covers the held Down only.
void perfControl(const char *command)
{
    // Without the variable the call does nothing, so ordinary runs need no profiler.
    const QString path = qEnvironmentVariable("BENCH_PERF_CTL");
    if (path.isEmpty())
        return;
    // Opening a fifo for writing waits until some process has it open for reading. Unbuffered, the
    // command leaves at once, and the newline ends it.
    QFile fifo(path);
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(command) + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    // Branches after the graphics backend is configured, so both modes draw with the same one.
    if (argc > 1 && QByteArray(argv[1]) == "network")
        return runNetworkBrowser();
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
    // Numbers padded to five digits make the order by name the order by number, from clip 00000 to
    // clip 04999.
    for (int i = 0; i < kVideos; ++i)
        QFile::copy(seed, folder + QStringLiteral("/clip %1.mp4").arg(i, 5, 10, QLatin1Char('0')));

    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    LocalMediaNotifier::Dependencies deps;
    deps.preferences = &preferences;
    // Lies in the temporary folder, so each run starts with an empty cache and leaves none behind.
    deps.metadata.cacheFolder = dir.filePath(QStringLiteral("thumbs"));
    LocalMediaNotifier local(deps);
    QElapsedTimer prep;
    prep.start();
    bool added = false;
    // The coroutine reaches its captures through the lambda object, so the lambda must have a name
    // and outlive the coroutine; a temporary called on the spot would be gone after the first
    // suspension.
    auto add = [&]() -> QCoro::Task<void> {
        co_await local.addFolder(folder);
        added = true;
    };
    QCoro::Task<void> adding = add();
    // Both conditions are needed: the number of running scans may also be 0 before the scan has
    // begun.
    if (!spin([&] { return added && local.scansRunning() == 0; }))
        return 2;
    // Every duration and thumbnail known (the metadata work done once, as on a later visit).
    if (!spin([&] {
            // all_of is true for an empty list, so this check relies on the scan above having
            // filled the folder. Ten minutes are allowed because 5,000 files have to be processed.
            const auto &videos = local.state().folders.at(0).videos;
            return std::all_of(videos.begin(), videos.end(), [](const LocalVideo &v) { return v.thumbnailPath.has_value(); });
        }, 600000))
        return 3;
    std::printf("folder: %d videos, thumbnails and durations ready after %lld ms; %d cores usable\n", kVideos,
                prep.elapsed(), QThread::idealThreadCount());
    const QString folderId = local.state().folders.at(0).id;

    // Holds a reference to local and hands out its address, so local has to outlive the screens
    // created from here on.
    LocalFolderScreenState::setDependencyOverride([&] {
        LocalFolderScreenState::Dependencies d;
        d.local = &local;
        return d;
    });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    const bench::WindowIncubation incubation(engine, window);
    if (!showWindow(window))
        return 4;
    QElapsedTimer clock;
    clock.start();
    qint64 lastFrame = 0;
    bool recording = false;
    std::vector<double> intervals;
    int frames = 0;
    // The same bookkeeping as FrameLog, kept in main's own variables. The slot runs on the
    // window's thread, where the waits below read them.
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
        // Deleting the previous screen and the pause after it stay outside the measured time. The
        // tenth screen is kept for the held Down.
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
        // Reset after load, so only a frame swapped once the screen exists can end the wait.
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
    // Keys sent to the window reach its active focus item only, so a wrong focus is reported here
    // rather than as a hold that never moves.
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
    // Read just before the first press, so the opening of the screen is not charged to the frames.
    const double cpuAtStart = cpuMs();
    sendKey(&window, Qt::Key_Down, false, false);
    // BENCH_HOLD_ROWS: a shorter hold (rows) for quick comparisons.
    const int holdRows = qEnvironmentVariableIntValue("BENCH_HOLD_ROWS");
    // The grid is taken to have five columns, so the last row starts at card 4995.
    // BENCH_HOLD_ROWS=100 stops at card 500, and values above 999 are cut to the last row.
    const int lastIndex = holdRows > 0 ? std::min(kVideos - 5, holdRows * 5) : kVideos - 5;
    while (state->selectedIndex() < lastIndex) {
        const qint64 due = held.elapsed() + 30;
        while (held.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        sendKey(&window, Qt::Key_Down, true, true);
        sendKey(&window, Qt::Key_Down, false, true);
        // The 999 steps to the last row take about 30 s at 30 ms each, so the limit leaves room
        // for a run about four times slower.
        if (held.elapsed() > 120000) {
            std::fprintf(stderr, "Down held: stuck at card %d of %d\n", state->selectedIndex(), kVideos);
            return 7;
        }
    }
    sendKey(&window, Qt::Key_Down, true, false);
    // The frames drawn in this pause and their CPU time are both still counted, since the clock is
    // read and recording ends only afterwards.
    spin([] { return false; }, 300);
    perfControl("disable");
    // The lower bound of 1 avoids a division by zero when no interval was recorded.
    const double cpuPerFrame = (cpuMs() - cpuAtStart) / double(std::max<size_t>(1, intervals.size()));
    recording = false;
    gaps.stop();
    std::printf("local folder, Down held to row %d: %zu frames, interval p50 %.1f ms, p95 %.1f ms, max %.1f ms; "
                "longest UI-thread gap %.1f ms; CPU %.1f ms per frame (all threads)\n",
                state->selectedIndex() / 5, intervals.size(), percentile(intervals, 0.5), percentile(intervals, 0.95),
                percentile(intervals, 1), gaps.longest, cpuPerFrame);
    delete screen;
    // A shortened hold is meant for quick comparisons, so the explorer part is skipped.
    if (holdRows > 0)
        return 0;

    // 3. The explorer on 20,000 entries.
    const QString big = dir.filePath(QStringLiteral("big"));
    QDir().mkpath(big);
    // Empty files will do, as the explorer is only timed on listing them; their extension matches
    // the picker's filter below, so all 20,000 are expected as entries.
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
        // Cleared after load, as with the folder screen, so frames from before the explorer
        // existed do not count.
        frames = 0;
        if (!spin([&] { return st->entryCount() == 20000 && !st->isLoading() && frames > 0; }))
            return 9;
        // The frame that satisfied the wait may have been drawn before the rows arrived, so one
        // more is awaited, for at most a second.
        const int seen = frames;
        spin([&] { return frames > seen; }, 1000);
        explorerMs.push_back(double(clock.nsecsElapsed() - start) / 1e6);
        gaps.stop();
        // Each start() clears longest, so the worst value of the ten runs is kept here.
        explorerGap = std::max(explorerGap, gaps.longest);
        delete explorer;
        spin([] { return false; }, 100);
    }
    std::printf("explorer, 20,000 entries to first frame: median %.1f ms (max %.1f); longest UI-thread gap %.1f ms\n",
                percentile(explorerMs, 0.5), percentile(explorerMs, 1), explorerGap);
    return 0;
}
