// The programme guide over a generated profile of 2,000 channels in one category with 7 days of
// programmes each (10-40 minutes: about 800,000 programmes), through the router in a 1920x1080
// window:
//  1. push of "/live/epg" -> the first frame (QQuickWindow::frameSwapped) that shows rows with
//     their programme blocks; median of 20 (the page is popped between runs);
//  2. Down held (X11-style auto-repeat every 30 ms) through 1,000 rows, then Right held through
//     48 steps: frame intervals (p50, p95, max), the longest gap of the UI thread, the largest
//     number of channels with programmes held against the rows within reach, and the peak
//     resident memory against the memory after opening;
//  3. a programme search with no match in its range (window + 24 h): median of 10.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 ./bench_epg_grid
#include "presentation/graphics/graphics_backend.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_state.h"
#include "bench_support.h"
#include "bench_ui.h"
#include "bench_util.h"
#include "profile_generator.h"

#include <QCoro/QCoroQml>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>

// Builds a catalogue database, a real router and a QML window in one process, drives them with
// synthetic key events and times what reaches the screen. The stages in main depend on their
// order: catalogue, dependency override, engine and window, opening runs, holds, searches. The
// last opening run leaves its page up, and the holds work on that page. Frame, timer and state
// handlers share main's locals through reference captures and run while spin or run turns the
// event loop. A stage that fails or times out ends the program with a distinct nonzero exit code.
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgGridPlugin)

namespace {

using S = EpgGridScreenState;

using bench::percentile;
using bench::run;
using bench::sendKey;
using bench::spin;

// CPU time of the whole process (every thread), in milliseconds.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Both parts become milliseconds: 2 s and 500,000,000 ns give 2500.0.
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Resident memory from the kernel's VmRSS line, which is in kB: "VmRSS: 204800 kB" loses its
// six-character label, and the first word left, divided by 1024, gives 200. An unreadable file or
// a missing line gives 0, not an error.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The first three fields of the load file, the 1, 5 and 15 minute averages: "0.50 0.40 0.30 1/200
// 1234" gives "0.50 0.40 0.30". An unreadable file gives an empty string.
QString loadText()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QString();
}

// Whether an item of that name is shown below `from`.
bool shows(QQuickItem *from, const QString &name)
{
    // A null start gives false, so callers can pass a findChild result straight in. A hidden item
    // ends the search of its whole branch.
    if (!from || !from->isVisible())
        return false;
    if (from->objectName() == name)
        return true;
    const QList<QQuickItem *> children = from->childItems();
    // Follows the visual tree, not QObject ownership, because an item can be drawn under a parent
    // that does not own it. The search is depth first and stops at the first match.
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *c) { return shows(c, name); });
}

// With BENCH_PERF_CTL naming perf record's control fifo (--control=fifo:PATH), the profile
// covers one hold only: BENCH_PERF_HOLD=down or right.
void perfControl(const char *hold, const char *command)
{
    const QString path = qEnvironmentVariable("BENCH_PERF_CTL");
    if (path.isEmpty() || qEnvironmentVariable("BENCH_PERF_HOLD") != QLatin1String(hold))
        return;
    QFile fifo(path);
    // Opening a fifo for writing waits until a reader has it open, so perf has to be running by
    // then. Unbuffered, the command leaves at once and the profile starts and stops close to the
    // hold.
    if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fifo.write(QByteArray(command) + '\n');
}

} // namespace

// Locals are destroyed in reverse order, so keep the declarations in order of dependency: the
// database outlives the notifier that queries it, and the notifier outlives the engine and window
// whose page uses it.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    QTemporaryDir dir;
    // BENCH_CATALOGUE names a catalogue file to keep between runs (made when missing).
    const QString kept = qEnvironmentVariable("BENCH_CATALOGUE");
    // Checked before the database is opened, because opening can create the file and a new, empty
    // catalogue would then pass for a finished one.
    const bool reuse = !kept.isEmpty() && QFile::exists(kept);
    db::ConnectionOptions connection;
    connection.filePath = kept.isEmpty() ? dir.filePath(QStringLiteral("catalogue.sqlite")) : kept;
    AppDatabase database(AppDatabase::openConnection(connection));
    bench::ProfileSpec spec;
    spec.channels = 2000;
    spec.movies = 0;
    spec.series = 0;
    spec.categoriesPerSection = 1;
    // Equal to the number of channels, so that no row is without a guide and the block search and
    // the holds meet programmes throughout.
    spec.guideChannels = 2000;
    spec.minGuideDays = 7;
    spec.maxGuideDays = 7;
    // Seven days from yesterday's midnight end at midnight six days after today. At least five
    // days of guide therefore lie ahead of now, well beyond the 24 hours the Right hold covers.
    spec.guideStart = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0));
    QElapsedTimer gen;
    gen.start();
    bench::GeneratedCounts counts;
    if (reuse) {
        // A kept catalogue is counted instead of written, so the printed totals describe what the
        // file holds. Its guide dates are those of the day it was made, not those in spec.
        counts.channels = run(database.getTotalChannelCount(spec.userId));
        counts.programmes = run(database.select(QStringLiteral("SELECT COUNT(*) FROM epg_programs"))).first().at(0).toInteger();
    } else {
        counts = bench::generateProfile(database, spec);
    }
    std::printf("profile: %lld channels in one category, %lld programmes, written in %lld ms; %d cores usable, "
                "load %s\n",
                counts.channels, counts.programmes, gen.elapsed(), QThread::idealThreadCount(),
                qPrintable(loadText()));

    // Logos come from the disk, as from a warm image cache (the generated hosts do not exist).
    {
        QImage logo(96, 96, QImage::Format_ARGB32);
        logo.fill(QColor(0x1E, 0x88, 0xE5));
        logo.save(dir.filePath(QStringLiteral("logo.png")));
        // Runs for a kept catalogue as well: the logo lies in a temporary folder that is new in
        // each run, so paths stored earlier no longer lead to a file.
        run(database.execute(QStringLiteral("UPDATE channels SET icon_url = ?"),
                               {QUrl::fromLocalFile(dir.filePath(QStringLiteral("logo.png"))).toString()}));
    }

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    EpgGridNotifier::Dependencies g;
    g.queries = EpgGridNotifier::Queries::of(&database);
    g.activeProfile = [user] { return std::optional<User>(user); };
    g.settings = &settings;
    EpgGridNotifier grid(g);

    // Has to be set before the router opens the guide page, whose state object takes its
    // dependencies from here. The factory hands out addresses of locals, so it is cleared again at
    // the end of main.
    S::setDependencyOverride([&] {
        S::Dependencies d;
        d.grid = &grid;
        d.settings = &settings;
        d.activeProfile = [user] { return std::optional<User>(user); };
        // Answers true without suspending, so no prompt or wait enters the measured time.
        d.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
        return d;
    });

    ManualAccountState accounts;
    accounts.setActiveProfileId(user.id);
    AppRouter router(&accounts);
    router.setScreenComponent(QStringLiteral("EpgGridScreenV2"),
                              QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/EpgGrid/EpgGridScreenV2.qml")));
    // Registers QCoro's task type with QML before any QML is loaded.
    QCoro::Qml::registerTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The inline QML below looks the router up by this name, so it must be set before the
    // component is created.
    engine.rootContext()->setContextProperty(QStringLiteral("benchRouter"), &router);
    QQuickWindow window;
    window.resize(1920, 1080);
    const bench::WindowIncubation incubation(engine, window);
    QQmlComponent component(&engine);
    // With animations off, the opening time is that of loading and drawing, not the length of a
    // page transition.
    component.setData("import QtQuick\nimport Quillmere.Shell\n"
                      "RouterView { router: benchRouter; animationsEnabled: false; focus: true }",
                      QUrl());
    // Null both when creation fails and when the root is not an item.
    auto *view = qobject_cast<QQuickItem *>(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Sets only the visual parent. Ownership stays with this function, which is why view is
    // deleted by hand at the end.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1920, 1080));
    window.show();
    window.requestActivate();
    view->forceActiveFocus();
    // The page beneath the guide: each pop in the opening runs returns here.
    router.go(QStringLiteral("/live"));
    // The condition never holds, so this simply runs the event loop for 300 ms and lets the first
    // page settle.
    spin([] { return false; }, 300);

    // The current page if it is the guide, otherwise null, as on "/live". Asked anew each time
    // because every push replaces the page.
    auto page = [&]() -> QQuickItem * {
        auto *item = view->property("currentItem").value<QQuickItem *>();
        return item && item->objectName() == u"epgGridScreen" ? item : nullptr;
    };

    QElapsedTimer clock;
    clock.start();
    // Zero means there is no earlier frame to measure from. The holds reset it so that the pause
    // before them is not counted as an interval.
    qint64 lastFrameNs = 0;
    int frames = 0;
    std::vector<double> intervals;
    bool recording = false;
    // A hook that each opening run fills and empties; the single frame handler below calls it
    // after its own bookkeeping.
    std::function<void()> onFrame;
    std::vector<std::pair<int, double>> byRow; // (focused row, interval) for BENCH_SEGMENTS
    // A threaded render loop emits this signal on the render thread. With the window as context
    // object the handler runs on the UI thread, so it can use these locals and the grid's state
    // without a lock.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The first frame after a reset only sets the mark: frames at 100, 116 and 133 ms give the
        // intervals 16 and 17.
        if (recording && lastFrameNs > 0) {
            intervals.push_back(double(now - lastFrameNs) / 1e6);
            byRow.emplace_back(grid.state().focusState.focusedRowIndex, intervals.back());
        }
        lastFrameNs = now;
        ++frames;
        if (onFrame)
            onFrame();
    });

    // 1. Push -> first frame with rows and their blocks.
    std::vector<double> toFrame;
    // Unset, unreadable, zero or negative values fall back to 20.
    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 20;
    for (int run = 0; run < runs; ++run) {
        // Zero stands for "not seen yet", so each time is taken once per run.
        qint64 shownAt = 0, firstFrameAt = 0, loadedAt = 0;
        onFrame = [&] {
            QQuickItem *p = page();
            if (!firstFrameAt && p)
                firstFrameAt = clock.nsecsElapsed();
            if (!shownAt && p && shows(p->findChild<QQuickItem *>(QStringLiteral("epgRows")), QStringLiteral("epgBlock")))
                shownAt = clock.nsecsElapsed();
        };
        // Counts only a change that comes after the page's first frame, so that an earlier state
        // of the shared notifier, left by the previous run, is not taken for this load.
        auto loaded = QObject::connect(&grid, &EpgGridNotifier::stateChanged, &grid, [&] {
            if (!loadedAt && firstFrameAt && !grid.state().isLoading)
                loadedAt = clock.nsecsElapsed();
        });
        // Taken before the call, because the coroutine starts running inside push and that work
        // belongs to the measurement.
        const qint64 pushed = clock.nsecsElapsed();
        QCoro::Task<QVariant> push = router.push(QStringLiteral("/live/epg"));
        Q_UNUSED(push)
        if (!spin([&] { return shownAt > 0; }))
            return 3;
        toFrame.push_back(double(shownAt - pushed) / 1e6);
        // The hook and the connection below capture variables of this iteration by reference, so
        // both have to go before it ends.
        onFrame = {};
        QObject::disconnect(loaded);
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("  run %d: first frame %.1f ms, loaded %.1f ms, rows with blocks %.1f ms\n", run,
                        double(firstFrameAt - pushed) / 1e6, double(loadedAt - pushed) / 1e6,
                        double(shownAt - pushed) / 1e6);
        spin([] { return false; }, 100);
        // The last run keeps its page open for the holds.
        if (run < runs - 1) {
            router.pop();
            // The popped page is gone, not only hidden (a live one is drawn under the next and
            // follows the grid).
            if (!spin([&] { return !page() && view->findChildren<QQuickItem *>(QStringLiteral("epgGridScreen")).isEmpty(); }))
                return 4;
            spin([] { return false; }, 100);
        }
    }
    std::printf("push of \"/live/epg\" -> first frame with rows and blocks: median %.1f ms (p90 %.1f, min %.1f, "
                "max %.1f); %d runs\n",
                percentile(toFrame, 0.5), percentile(toFrame, 0.9), percentile(toFrame, 0.0),
                percentile(toFrame, 1.0), runs);

    // Repeats the queries behind the page on their own, to show how much of the opening time is
    // database work. Four rounds let a slower first one stand out.
    for (int rep = 0; rep < 4 && qEnvironmentVariableIsSet("BENCH_TRACE"); ++rep) {
        QElapsedTimer t;
        t.start();
        const QList<LiveCategory> cats = run(database.getLiveCategoriesForUser(user.id));
        const double catMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const QList<Channel> chans = run(database.getChannelsForCategory(user.id, cats.first().categoryId));
        const double chanMs = double(t.nsecsElapsed()) / 1e6;
        QStringList ids;
        // Relies on the category holding at least 15 channels with a guide id; the generated
        // profile puts all 2,000 channels in one category.
        for (int i = 0; i < 15; ++i)
            ids << *chans.at(i).epgChannelId;
        t.restart();
        const QList<EpgProgram> progs = run(database.getEpgForTimeWindow(user.id, grid.state().windowStart, grid.state().windowEnd, ids));
        const double winMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("  queries: categories %.1f ms, %lld channels %.1f ms, window of 15 channels (%lld programmes) %.1f ms\n",
                    catMs, qint64(chans.size()), chanMs, qint64(progs.size()), winMs);
    }

    // 2. Holds.
    S *state = page()->findChild<S *>(QStringLiteral("epgGridState"));
    // The holds need the page's state object and a loaded grid; keys sent during loading would
    // distort the first intervals.
    if (!state || !spin([&] { return !grid.state().isLoading; }))
        return 5;
    auto *gridKeys = page()->findChild<QQuickItem *>(QStringLiteral("epgGridKeys"));
    // Key events go to the window, which passes them to the item with active focus.
    gridKeys->forceActiveFocus();
    grid.jumpToFirst();
    spin([] { return false; }, 500);
    // Counts the frames drawn with no input: a counter going from 120 to 180 in a second means
    // something keeps the scene redrawing.
    for (int second = 0; second < 3; ++second) {
        const int before = frames;
        spin([] { return false; }, 1000);
        std::printf("idle: %d frames in second %d without input\n", frames - before, second + 1);
    }
    // The baseline for memory growth, read once the page is loaded and has settled.
    const double rssOpen = rssMb();
    double rssPeak = rssOpen;
    int maxHeld = 0;
    int maxReach = 0;
    bool heldWithinReach = true;
    // The UI thread's longest stall, on a 1 ms heartbeat.
    Bench::StallMeter heartbeat(1);
    double maxGap = 0;
    QTimer sampler;
    sampler.setInterval(50);
    // The peak is the highest of samples 50 ms apart, not a continuous maximum.
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssPeak = std::max(rssPeak, rssMb()); });
    // After every change of the state: the programmes held against the rows within reach.
    QObject::connect(&grid, &EpgGridNotifier::stateChanged, &grid, [&] {
        const int held = int(grid.state().epgData.size());
        const int reach = int(grid.rowsInReach().size());
        maxHeld = std::max(maxHeld, held);
        maxReach = std::max(maxReach, reach);
        // Compared at each change, because the two maxima may come from different moments: 30 held
        // against 28 in reach is a breach even if the reach is 40 later. Once false, it stays
        // false.
        if (held > reach)
            heldWithinReach = false;
    });

    // Plays a held key: one real press, then a release and press pair marked as auto-repeat on
    // each tick, then a real release. It returns whether done was met within ten minutes; the
    // final release is sent either way, so no key stays down.
    auto hold = [&](int key, std::function<bool()> done) {
        sendKey(&window, key, false, false);
        QTimer repeat;
        repeat.setInterval(30);
        // Qt's default coarse timers may drift by about 5 %, which would blur a 30 ms repeat.
        repeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            sendKey(&window, key, true, true);
            sendKey(&window, key, false, true);
        });
        repeat.start();
        const bool ok = spin(done, 600000);
        repeat.stop();
        sendKey(&window, key, true, false);
        return ok;
    };

    intervals.clear();
    recording = true;
    lastFrameNs = 0;
    heartbeat.start();
    sampler.start();
    QElapsedTimer held;
    held.start();
    double cpuAtStart = cpuMs();
    const int rows = qEnvironmentVariableIntValue("BENCH_ROWS") > 0 ? qEnvironmentVariableIntValue("BENCH_ROWS") : 1000;
    perfControl("down", "enable");
    // Ends on the focused row, not on a number of keys, so a press that moves nothing does not
    // shorten the distance.
    if (!hold(Qt::Key_Down, [&] { return state->focusedRow() >= rows; }))
        return 6;
    perfControl("down", "disable");
    const double downSeconds = double(held.elapsed()) / 1000.0;
    // Sums all threads, so it can exceed the frame interval: 400 ms of CPU over 40 intervals is 10
    // ms. The lower bound of 1 avoids a division by zero when no interval was recorded.
    const double downCpuPerFrame = (cpuMs() - cpuAtStart) / double(std::max<size_t>(1, intervals.size()));
    if (qEnvironmentVariableIsSet("BENCH_SEGMENTS")) {
        // Groups frames by the row focused when they were swapped, in steps of 100: row 250 counts
        // under 200-299. A cost that grows with distance shows up here.
        for (int from = 0; from < rows; from += 100) {
            std::vector<double> part;
            for (const auto &[row, ms] : byRow) {
                if (row >= from && row < from + 100)
                    part.push_back(ms);
            }
            std::printf("  rows %d-%d: frame interval p50 %.1f ms, p95 %.1f ms over %zu frames\n", from, from + 99,
                        percentile(part, 0.5), percentile(part, 0.95), part.size());
        }
    }
    // Copied because the Right hold reuses the same vector.
    const std::vector<double> downIntervals = intervals;
    const double downGap = heartbeat.stop();
    spin([] { return false; }, 300);
    // Recording stays on during the pause, so its frames are dropped here.
    intervals.clear();
    lastFrameNs = 0;
    heartbeat.start();
    const QDateTime startWindow = grid.state().windowStart;
    held.restart();
    cpuAtStart = cpuMs();
    perfControl("right", "enable");
    // 48 half-hour steps are 86,400 s: a window starting at 12:00 has to reach 12:00 the next day.
    if (!hold(Qt::Key_Right, [&] { return grid.state().windowStart >= startWindow.addSecs(48 * 1800); }))
        return 7;
    perfControl("right", "disable");
    const double rightSeconds = double(held.elapsed()) / 1000.0;
    const double rightCpuPerFrame = (cpuMs() - cpuAtStart) / double(std::max<size_t>(1, intervals.size()));
    maxGap = heartbeat.stop();
    // The sampler runs on through this half second, so memory taken by loads that finish late
    // still counts towards the peak.
    spin([] { return false; }, 500);
    sampler.stop();
    recording = false;
    std::printf("Down held through %d rows (%.1f s, 30 ms repeat): frame interval p50 %.1f ms, p95 %.1f ms, "
                "max %.1f ms over %zu frames; longest UI-thread gap %.1f ms; CPU %.1f ms per frame (all threads)\n",
                state->focusedRow(), downSeconds, percentile(downIntervals, 0.5), percentile(downIntervals, 0.95),
                percentile(downIntervals, 1.0), downIntervals.size(), downGap, downCpuPerFrame);
    std::printf("Right held through 48 steps (%.1f s): frame interval p50 %.1f ms, p95 %.1f ms, max %.1f ms over "
                "%zu frames; longest UI-thread gap %.1f ms; CPU %.1f ms per frame (all threads)\n",
                rightSeconds, percentile(intervals, 0.5), percentile(intervals, 0.95), percentile(intervals, 1.0),
                intervals.size(), maxGap, rightCpuPerFrame);
    std::printf("guide pages alive: %lld (one expected)\n",
                qint64(view->findChildren<QQuickItem *>(QStringLiteral("epgGridScreen")).size()));
    std::printf("memory: channels with programmes held at most %d (rows within reach at most %d; never more than "
                "the rows within reach: %s); RSS after opening %.1f MB, peak during the holds %.1f MB (+%.1f MB); "
                "guide loads %d\n",
                maxHeld, maxReach, heldWithinReach ? "yes" : "NO", rssOpen, rssPeak, rssPeak - rssOpen,
                grid.guideLoadsRun());

    // 3. A search without a match in its range.
    std::vector<double> searchMs;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        // A different text each time, "qzxv0" to "qzxv9", so no search can be answered from the
        // result of the one before.
        run(grid.search(QStringLiteral("qzxv%1").arg(i)));
        searchMs.push_back(double(t.nsecsElapsed()) / 1e6);
        // A match would mean the time is not that of a search through the whole range.
        if (!grid.state().searchResults.isEmpty())
            return 8;
    }
    std::printf("programme search without a match (window + 24 h, %lld programmes): median %.1f ms (max %.1f); "
                "10 runs; load %s\n",
                counts.programmes, percentile(searchMs, 0.5), percentile(searchMs, 1.0), qPrintable(loadText()));
    S::setDependencyOverride({});
    // Deleted while the window, engine, router and grid it uses still exist.
    delete view;
    return 0;
}
