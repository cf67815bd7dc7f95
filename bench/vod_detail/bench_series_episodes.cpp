// The series page with long seasons, in a 1920x1080 window: the provider's series information
// (seasons 1 and 2 of 1,000 episodes, season 3 of 20, every episode with a still of its own
// address, real JPEG files) comes from the fake provider (its own thread) over loopback; the page
// fetches it, parses it, stores the episodes as rows and lists them. A small item turns for ever
// in the corner, so the window draws every frame and a stall of the UI thread shows as a long
// frame interval. Measured, with a 1 ms heartbeat on the UI thread:
//  1. the load: the largest UI-thread gap (goal 100 ms);
//  2. season changes by the chips (Right and Left between the two long seasons, then to the
//     short one and back): per change the longest gap and the time to the first frame with the
//     new season's first card; frame intervals meanwhile (goal: no gap above 50 ms);
//  3. keystrokes in the episode search: "1", "12", "123", then Backspace to the whole season
//     (goal: no gap above 50 ms);
//  4. Down held on the cards from the first to the last of 1,000 (auto-repeat every 40 ms, or
//     BENCH_REPEAT_MS): frame intervals and the longest gap;
// and after each, how many stills were requested (the page should ask only for cards near the
// view). BENCH_RUNS repeats 2 and 3 (3 by default); BENCH_SHOT=<prefix> saves pictures.
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 bench_series_episodes
#include "presentation/graphics/graphics_backend.h"
#include "bench_support.h"
#include "bench_ui.h"
#include "core/network/http_client.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/series/series_detail_screen_state.h"
#include "presentation/widgets/browse/network_images.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

// The QML modules are linked into the program as static plugins. Each macro makes a reference to
// one of them, so the linker keeps it; without that the matching import can fail when the engine
// loads the page.
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)

using namespace bench;
using Zone = SeriesDetailScreenState::FocusZone;

namespace {

// main also leans on these two sizes: the listed total must be 2 x 1,000 + 20 = 2,020, and the
// held key ends at card index kLongSeason - 1.
constexpr int kLongSeason = 1000;
constexpr int kShortSeason = 20;

// Any number other than 3 gives a long season. seriesReply asks for seasons 1 to 3.
int episodesIn(int season)
{
    return season == 3 ? kShortSeason : kLongSeason;
}

// Seasons 1 and 2 of 1,000 episodes and season 3 of 20, with the provider's usual fields; the
// stills are twelve files under distinct addresses.
QByteArray seriesReply(const QString &stills)
{
    // The "seasons" list stays empty, so the seasons are told apart by the keys "1", "2" and "3"
    // of the "episodes" object.
    QByteArray out = R"({"seasons":[],"info":{"name":"Long","plot":"A long series.","rating":"8"},"episodes":{)";
    for (int s = 1; s <= 3; ++s) {
        // The comma goes before each element but the first, so no trailing comma has to be cut
        // off. The QByteArray around the first literal is needed, as two plain C strings cannot be
        // joined with +.
        out += (s > 1 ? "," : "") + QByteArray("\"") + QByteArray::number(s) + "\":[";
        for (int e = 1; e <= episodesIn(s); ++e) {
            // Ids stay distinct between seasons while a season has fewer than 10,000 episodes.
            // Season 2, episode 15 gets 20015; 20015 % 12 is 11, so its still is s11.jpg?e=20015.
            const int id = s * 10000 + e;
            out += (e > 1 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(id) + R"(","episode_num":")"
                + QByteArray::number(e) + R"(","title":"Episode )" + QByteArray::number(e) + R"( of season )"
                + QByteArray::number(s) + R"(","container_extension":"mkv","info":{"movie_image":")" + stills.toUtf8()
                + QByteArray::number(id % 12) + ".jpg?e=" + QByteArray::number(id)
                + R"(","plot":"What happens in this episode, told at some length so that it takes two lines of the card.",)"
                + R"("duration_secs":1500,"rating":"7.5","releasedate":"2020-01-01"}})";
        }
        out += "]";
    }
    // Closes "episodes" and then the reply itself; each season's array was closed in the loop.
    out += "}}";
    return out;
}

void writeStills(const QString &folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < 12; ++i) {
        QImage still(280, 160, QImage::Format_RGB32);
        // Steps of 30 degrees give hues 0 to 330, so the twelve pictures differ in colour as well
        // as in number.
        still.fill(QColor::fromHsv(i * 30, 160, 140));
        QPainter p(&still);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(60);
        p.setFont(font);
        p.drawText(still.rect(), Qt::AlignCenter, QString::number(i + 1));
        // Painting is ended before the image is read for saving; the painter would otherwise stay
        // active on it until the end of the loop body.
        p.end();
        still.save(QDir(folder).filePath(QStringLiteral("s%1.jpg").arg(i)), "JPEG", 85);
    }
}

// The UI thread's longest gap (1 ms heartbeat) and the frame intervals while `work` runs.
struct Stretch {
    // Holds the longest time between two beats, so the ordinary wait of about 1 ms is part of it.
    // It stays 0 if no beat fires.
    double longestGapMs = 0;
    std::vector<double> intervals;
};

// The beats come from the same thread that `work` runs on, so they fire only while `work` lets the
// event loop run. A stall is counted by the first beat after it; that is why the key measurements
// go on with a pause after the frame they wait for.
Stretch measure(FrameClock &frames, const std::function<void()> &work)
{
    Stretch out;
    qint64 lastBeat = frames.nowNs();
    // Declared after `out` and `lastBeat`, so the timer and its connection are gone before the
    // variables its lambda refers to.
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = frames.nowNs();
        // Nanoseconds to milliseconds: beats at 10,000,000 and 62,500,000 ns make a gap of 52.5
        // ms, which is over a goal of 50.
        out.longestGapMs = std::max(out.longestGapMs, double(now - lastBeat) / 1e6);
        lastBeat = now;
    });
    frames.startRecording();
    // A frame first: a stall right after the work starts shows as a long interval.
    frames.nextFrameNs();
    heartbeat.start();
    // Set again here because the wait for the first frame lies between the earlier reading and the
    // start of the timer; without this the first beat would count that wait as a gap.
    lastBeat = frames.nowNs();
    work();
    heartbeat.stop();
    out.intervals = frames.stopRecording();
    return out;
}

// The shared wording for the season and search results. The 1.0 percentile stands for the maximum,
// so one long frame shows there even when p95 hides it.
QString intervals(const std::vector<double> &v)
{
    return QStringLiteral("frame interval p50 %1 ms, p95 %2 ms, max %3 ms over %4 frames")
        .arg(percentile(v, 0.5), 0, 'f', 1)
        .arg(percentile(v, 0.95), 0, 'f', 1)
        .arg(percentile(v, 1.0), 0, 'f', 1)
        .arg(v.size());
}

// The condition never holds, so the spin lasts for its full time limit. A plain sleep would block
// the UI thread and be measured as a gap itself.
void pause(int ms)
{
    spin([] { return false; }, ms);
}

} // namespace

// The steps share one page and each starts from the focus, season and query the last one left, so
// their order matters. A step that does not arrive where it should ends the run with its own exit
// code, 1 to 10; a missed goal is only printed as OVER GOAL and still returns 0.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Comes before the window is made, since Qt Quick takes its choice of graphics API only before
    // the first QQuickWindow exists.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    // An unset variable or one that is not a number reads as 0, so these, like zero and negative
    // values, give the default of 3.
    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
    // Holds the stills, the database and the image cache. It is declared before the objects that
    // use it, so it is removed after they are destroyed.
    QTemporaryDir dir;
    writeStills(dir.filePath(QStringLiteral("stills")));
    fake::FakeProviderThread providerThread;
    if (!providerThread.start()) {
        std::fprintf(stderr, "fake provider did not start\n");
        return 1;
    }
    fake::FakeProvider *provider = providerThread.provider();
    provider->addStaticFolder(QStringLiteral("/stills/"), dir.filePath(QStringLiteral("stills")));
    // Here the fault is the means to give a reply of our own: the body below answers the
    // get_series_info action.
    fake::Fault reply;
    reply.action = QStringLiteral("get_series_info");
    reply.kind = fake::FaultKind::Body;
    reply.contentType = "application/json";
    // The stills' addresses contain the provider's base address, so the reply is built after the
    // provider has started.
    reply.body = seriesReply(provider->baseUrl().toString() + QStringLiteral("/stills/s"));
    provider->addFault(reply);
    // Counts from the start of the provider, so the later steps take a count beforehand and print
    // the difference.
    auto stillsRequested = [provider] {
        int n = 0;
        for (const fake::RecordedRequest &r : provider->requests())
            n += r.path.startsWith(QLatin1String("/stills/")) ? 1 : 0;
        return n;
    };

    AppDatabase db(AppDatabase::openConnection({.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"))}));
    // The ids must agree with the rest of the set-up: 'p1' is also the active profile and the
    // user's id, and 's1' is the id the page gets in its route arguments.
    run(db.execute(QStringLiteral("INSERT INTO users (id, name, account_type) VALUES ('p1', 'Main', 0)")));
    run(db.execute(QStringLiteral("INSERT INTO series (id, user_id, series_id, name, category_id) "
                                  "VALUES ('s1', 'p1', 7, 'Long', '1')")));
    HttpClient http;
    XtreamCodesClient api(&http);
    ManualAccountState accounts;
    accounts.setActiveProfileId(QStringLiteral("p1"));
    AppRouter router(&accounts);
    router.go(QStringLiteral("/home"));
    User user;
    user.id = QStringLiteral("p1");
    user.accountType = AccountType::XtreamCodes;
    user.serverUrl = provider->baseUrl().toString();
    user.username = provider->username();
    user.password = provider->password();
    // Must be in place before the component is created, as the page builds its state then. The
    // lambda refers to `db` and `api` but holds its own copy of `user`, so those two must outlive
    // its use.
    SeriesDetailScreenState::setDependencyOverride([&] {
        SeriesDetailScreenState::Dependencies deps;
        deps.database = &db;
        deps.activeProfile = [user] { return std::optional<User>(user); };
        deps.api = &api;
        deps.registerFocusScope = false;
        return deps;
    });

    std::printf("%s\n", qPrintable(machineLine()));
    std::printf("reply: %lld bytes; seasons of %d, %d and %d episodes\n", qlonglong(reply.body.size()), kLongSeason,
                kLongSeason, kShortSeason);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Set before the component is created, because the page binds its router property to this
    // name.
    engine.rootContext()->setContextProperty(QStringLiteral("benchRouter"), &router);
    // The cache lies in the temporary folder, so each run starts without stills from an earlier
    // one and the request counts can be compared.
    NetworkImages::installDiskCache(&engine, dir.filePath(QStringLiteral("images")));
    QQuickWindow window;
    window.resize(1920, 1080);
    const WindowIncubation incubation(engine, window);
    FrameClock frames(&window);
    QQmlComponent component(&engine);
    // The source is set outside the measured stretch; creating the page from it happens inside.
    component.setData(R"qml(
        import QtQuick
        import Quillmere.Catalogue
        Item {
            SeriesDetailScreen {
                objectName: "seriesPage"
                anchors.fill: parent
                focus: true
                router: benchRouter
                routePage: ({ arguments: { id: "s1" } })
            }
            // Turns for ever: every frame is drawn, a stall shows as a long interval.
            Rectangle {
                width: 6; height: 6; color: "#F59E0B"
                RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
            }
        })qml",
                      QUrl());

    // 1. The load.
    QElapsedTimer loadClock;
    loadClock.start();
    SeriesDetailScreenState *state = nullptr;
    QQuickItem *root = nullptr;
    const Stretch load = measure(frames, [&] {
        // Created inside the stretch so that building the page on the UI thread counts towards the
        // gap. On failure `root` stays null and is dealt with after the measurement.
        root = qobject_cast<QQuickItem *>(component.create());
        if (!root)
            return;
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(1920, 1080));
        window.show();
        window.requestActivate();
        state = root->findChild<SeriesDetailScreenState *>(QStringLiteral("seriesState"));
        // Waits for both loading flags to clear and for rows in the model, since a cleared flag
        // alone does not show that anything is listed. After 60 s it gives up, and the checks
        // below decide the exit code.
        spin([&] { return state && !state->loading() && !state->loadingExtended() && state->episodeModel()->count() > 0; },
             60000);
        frames.nextFrameNs();
    });
    if (!root || !state) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    // The total covers the three seasons, 2,020 episodes. A shorter list would make the later
    // timings look better than they are.
    if (state->allEpisodes().size() != 2 * kLongSeason + kShortSeason) {
        std::fprintf(stderr, "listed %lld episodes\n", qlonglong(state->allEpisodes().size()));
        return 3;
    }
    pause(1000);
    std::printf("load: %lld episodes listed in %lld ms; largest UI-thread gap %.1f ms (goal 100) %s; stills requested %d\n",
                qlonglong(state->allEpisodes().size()), loadClock.elapsed(), load.longestGapMs,
                load.longestGapMs <= 100 ? "ok" : "OVER GOAL", stillsRequested());
    // The value is put straight before the file name: the prefix "out/a_" gives
    // "out/a_loaded.png".
    if (qEnvironmentVariableIsSet("BENCH_SHOT"))
        window.grabWindow().save(qEnvironmentVariable("BENCH_SHOT") + QStringLiteral("loaded.png"));

    auto key = [&](int k) {
        sendKey(&window, k, false, false);
        sendKey(&window, k, true, false);
    };
    auto step = [&](int k) {
        key(k);
        pause(80); // beyond the page's 50 ms key throttle
    };
    // The time from a key to the first frame after `done` holds.
    auto keyToFrame = [&](int k, const std::function<bool()> &done) {
        // Read before the key is sent, so work done while the key is being delivered counts too.
        // `done` should not hold yet at this point, or the result would be just the wait for the
        // next frame. A return of -1 means that the state or the frame did not come.
        const qint64 sent = frames.nowNs();
        key(k);
        if (!spin(done, 30000))
            return -1.0;
        const qint64 frame = frames.nextFrameNs();
        return frame < 0 ? -1.0 : double(frame - sent) / 1e6;
    };
    auto firstCardShows = [&](int season) {
        // The chosen season alone is not enough: the list must also have rows, and the first must
        // belong to that season.
        const QList<SeriesEpisodeEntry> &listed = state->filteredEpisodes();
        return state->selectedSeason() == season && !listed.isEmpty() && listed.first().seasonNumber == season;
    };

    // 2. Season changes: Down twice to the chips, then Right and Left.
    step(Qt::Key_Down);
    step(Qt::Key_Down);
    // With the focus elsewhere, Right and Left would not change the season, and the waits below
    // would run to their limit.
    if (state->focusZone() != Zone::Seasons) {
        std::fprintf(stderr, "not on the chips\n");
        return 4;
    }
    pause(500);
    int stillsBefore = stillsRequested();
    std::vector<double> seasonFrames;
    std::vector<double> seasonIntervals;
    double seasonGap = 0;
    // Each round goes to season 2 and back to 1, so the next starts from the same place. Three
    // runs give six changes.
    const QList<std::pair<int, int>> moves{{Qt::Key_Right, 2}, {Qt::Key_Left, 1}};
    for (int r = 0; r < runs; ++r) {
        for (const auto &[k, season] : moves) {
            double shown = -1;
            const Stretch s = measure(frames, [&] {
                shown = keyToFrame(k, [&] { return firstCardShows(season); });
                // Kept inside the stretch so that work following the first frame still counts in
                // the gap and the intervals.
                pause(400);
            });
            if (shown < 0) {
                std::fprintf(stderr, "season %d never showed\n", season);
                return 5;
            }
            seasonFrames.push_back(shown);
            seasonGap = std::max(seasonGap, s.longestGapMs);
            // The intervals of the changes are pooled, so the percentiles are taken over the
            // single frames and not over averages per change.
            seasonIntervals.insert(seasonIntervals.end(), s.intervals.begin(), s.intervals.end());
            std::printf("  season %d: first frame %.1f ms after the key; longest UI-thread gap %.1f ms\n", season, shown,
                        s.longestGapMs);
        }
    }
    std::printf("season change (1,000 <-> 1,000 episodes), %zu changes: longest UI-thread gap %.1f ms (goal 50) %s; "
                "key to frame p50 %.1f ms, max %.1f ms; %s; stills requested %d\n",
                seasonFrames.size(), seasonGap, seasonGap <= 50 ? "ok" : "OVER GOAL", percentile(seasonFrames, 0.5),
                percentile(seasonFrames, 1.0), qPrintable(intervals(seasonIntervals)), stillsRequested() - stillsBefore);
    // To the short season and back.
    {
        // The way is 1 to 2 unmeasured, then 2 to 3 and back to 2 measured, then Left to 1 again.
        step(Qt::Key_Right);
        pause(300);
        double toShort = -1;
        double back = -1;
        const Stretch s = measure(frames, [&] {
            // A change that does not show in time is printed as -1.0 here.
            toShort = keyToFrame(Qt::Key_Right, [&] { return firstCardShows(3); });
            pause(400);
            back = keyToFrame(Qt::Key_Left, [&] { return firstCardShows(2); });
            pause(400);
        });
        std::printf("season change 1,000 -> 20 -> 1,000: first frames %.1f and %.1f ms after the keys; longest "
                    "UI-thread gap %.1f ms (goal 50) %s; %s\n",
                    toShort, back, s.longestGapMs, s.longestGapMs <= 50 ? "ok" : "OVER GOAL",
                    qPrintable(intervals(s.intervals)));
        step(Qt::Key_Left);
        // The search and the held key below need a long season, and season 1 is the one they are
        // measured on.
        if (state->selectedSeason() != 1)
            return 6;
    }

    // 3. Keystrokes in the search field: Up to it, Select, then typed keys.
    step(Qt::Key_Up);
    if (state->focusZone() != Zone::Search)
        return 7;
    step(Qt::Key_Return);
    pause(300);
    stillsBefore = stillsRequested();
    std::vector<double> typedFrames;
    std::vector<double> typedIntervals;
    double typedGap = 0;
    for (int r = 0; r < runs; ++r) {
        // Each pair is a key and the query that must stand after it. Neighbouring queries differ,
        // so the wait cannot be met by the old text, and the round ends with an empty query and
        // the whole season again.
        const QList<std::pair<int, QString>> keys{{Qt::Key_1, QStringLiteral("1")},
                                                  {Qt::Key_2, QStringLiteral("12")},
                                                  {Qt::Key_3, QStringLiteral("123")},
                                                  {Qt::Key_Backspace, QStringLiteral("12")},
                                                  {Qt::Key_Backspace, QStringLiteral("1")},
                                                  {Qt::Key_Backspace, QString()}};
        for (const auto &[k, expected] : keys) {
            double shown = -1;
            const Stretch s = measure(frames, [&] {
                const qint64 sent = frames.nowNs();
                // A text field inserts the text of the event, not its key code, so digits need it:
                // Key_2 - Key_0 is 2, and '0' + 2 is "2". Backspace works by its key code.
                const QString text = k == Qt::Key_Backspace ? QString() : QString(QChar('0' + (k - Qt::Key_0)));
                QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
                QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
                // sendEvent delivers at once and leaves ownership here, so events on the stack are
                // fine; postEvent would need them on the heap.
                QCoreApplication::sendEvent(&window, &press);
                QCoreApplication::sendEvent(&window, &release);
                if (spin([&] { return state->searchQuery() == expected; }, 10000)) {
                    const qint64 frame = frames.nextFrameNs();
                    shown = double(frame - sent) / 1e6;
                }
                pause(300);
            });
            if (shown < 0) {
                std::fprintf(stderr, "the search never read \"%s\" (it reads \"%s\")\n", qPrintable(expected),
                             qPrintable(state->searchQuery()));
                return 8;
            }
            typedFrames.push_back(shown);
            typedGap = std::max(typedGap, s.longestGapMs);
            typedIntervals.insert(typedIntervals.end(), s.intervals.begin(), s.intervals.end());
            // The rounds repeat the same queries, so the single lines are printed for the first
            // one; the summary covers them all.
            if (r == 0)
                std::printf("  \"%s\" (%d listed): first frame %.1f ms after the key; longest UI-thread gap %.1f ms\n",
                            qPrintable(expected), state->episodeModel()->count(), shown, s.longestGapMs);
        }
    }
    std::printf("keystrokes in the search (1,000 episodes, %zu keys): longest UI-thread gap %.1f ms (goal 50) %s; key "
                "to frame p50 %.1f ms, max %.1f ms; %s; stills requested %d\n",
                typedFrames.size(), typedGap, typedGap <= 50 ? "ok" : "OVER GOAL", percentile(typedFrames, 0.5),
                percentile(typedFrames, 1.0), qPrintable(intervals(typedIntervals)), stillsRequested() - stillsBefore);

    // 4. Down held through the cards.
    key(Qt::Key_Escape); // out of editing
    pause(100);
    // The first Down goes back from the search to the chips, the second on to the cards. The query
    // is empty by now, so the whole season is listed.
    step(Qt::Key_Down);
    step(Qt::Key_Down);
    if (state->focusZone() != Zone::Episodes) {
        std::fprintf(stderr, "not on the cards (zone %d)\n", int(state->focusZone()));
        return 9;
    }
    pause(500);
    stillsBefore = stillsRequested();
    HoldOptions hold;
    hold.repeatMs = qEnvironmentVariableIntValue("BENCH_REPEAT_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_REPEAT_MS")
                                                                         : 40;
    hold.context = [&] { return QStringLiteral("card %1").arg(state->focusedEpisodeIndex()); };
    // The index counts from 0, so the 1,000th card is 999.
    const HeldKey down = holdKey(&window, frames, Qt::Key_Down,
                                 [&] { return state->focusedEpisodeIndex() >= kLongSeason - 1; }, hold);
    if (!down.reached)
        return 10;
    pause(500);
    std::printf("Down held through %d cards (%d keys, %.1f s): %s; stills requested %d; RSS %.0f MB\n", kLongSeason,
                down.keys, down.seconds, qPrintable(down.summary()), stillsRequested() - stillsBefore, rssMb());
    std::printf("  %s\n", qPrintable(down.cpuPerFrame()));
    if (qEnvironmentVariableIsSet("BENCH_SHOT"))
        window.grabWindow().save(qEnvironmentVariable("BENCH_SHOT") + QStringLiteral("last_card.png"));
    // create() gave ownership to the caller, and setParentItem sets just the visual parent, so the
    // page is deleted by hand. This happens while the window, engine, database and client it uses
    // still exist; `state` belongs to the page and must not be used afterwards.
    delete root;
    // Cleared before main returns, because the override refers to local variables.
    SeriesDetailScreenState::setDependencyOverride({});
    return 0;
}
