// The live TV browser over a generated profile of 20,000 channels (guide for the first 2,000),
// in a 1920x1080 window:
//  1. select on "All Channels" (20,000 channels) in the sidebar -> the first frame
//     (QQuickWindow::frameSwapped) that shows its rows with their now/next; median of 20;
//  2. Down held (auto-repeat every 16 ms, or BENCH_REPEAT_MS) from row 0 through 3,000 rows (three page loads):
//     the frame intervals (p50, p95, max) and the longest gap of the UI thread.
// BENCH_GAPS prints each UI-thread gap above 50 ms, BENCH_PERF_CTL profiles the held keys only
// (bench_ui.h).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" ./bench_live_browser   (taskset -c 0,1 for 2 cores)
#include "presentation/graphics/graphics_backend.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/screens/live/live_categories_screen_state.h"
#include "bench_ui.h"
#include "profile_generator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>
#include <QKeyEvent>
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
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_EpgPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_PlayerScreensPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_LivePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)

namespace {

using S = LiveCategoriesScreenState;
using bench::percentile;
using bench::sendKey;
using bench::spin;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    QTemporaryDir dir;
    db::ConnectionOptions connection;
    connection.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"));
    AppDatabase database(AppDatabase::openConnection(connection));
    bench::ProfileSpec spec;
    spec.movies = 0;
    spec.series = 0;
    spec.minGuideDays = 1;
    spec.maxGuideDays = 1;
    spec.guideStart = QDateTime(QDate::currentDate(), QTime(0, 0));
    QElapsedTimer gen;
    gen.start();
    const bench::GeneratedCounts counts = bench::generateProfile(database, spec);
    std::printf("profile: %lld channels, %lld programmes, written in %lld ms; %d cores usable\n",
                counts.channels, counts.programmes, gen.elapsed(), QThread::idealThreadCount());

    // Logos come from the disk, as from a warm image cache (the generated hosts do not exist).
    {
        QImage logo(96, 96, QImage::Format_ARGB32);
        logo.fill(QColor(0x1E, 0x88, 0xE5));
        logo.save(dir.filePath(QStringLiteral("logo.png")));
        QCoro::Task<qint64> update = database.execute(QStringLiteral("UPDATE channels SET icon_url = ?"),
                                                      {QUrl::fromLocalFile(dir.filePath(QStringLiteral("logo.png"))).toString()});
        bool done = false;
        auto wait = [&]() -> QCoro::Task<void> {
            co_await update;
            done = true;
        };
        QCoro::Task<void> waiting = wait();
        spin([&] { return done; });
    }

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    EpgNotifier::Dependencies e;
    e.queries = EpgNotifier::GuideQueries::of(&database);
    e.activeProfile = [user] { return std::optional<User>(user); };
    EpgNotifier epg(e);

    S::setDependencyOverride([&] {
        S::Dependencies d;
        d.database = &database;
        d.settings = &settings;
        d.activeProfile = [user] { return std::optional<User>(user); };
        d.epg = &epg;
        d.registerFocusScope = false;
        d.loadCategoryChannels = [](QString) -> QCoro::Task<void> { co_return; };
        return d;
    });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1920, 1080);
    const bench::WindowIncubation incubation(engine, window);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quillmere.Live\nLiveCategoriesScreen { focus: true }", QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1920, 1080));
    window.show();
    window.requestActivate();
    root->forceActiveFocus();
    auto *state = root->findChild<S *>(QStringLiteral("liveState"));
    if (!spin([&] { return state->categories()->count() > 2 && !state->isLoading(); }))
        return 2;

    bench::FrameClock frames(&window);

    // 1. Select -> first frame with the rows and their now/next.
    std::vector<double> fromPress, fromRelease, pageMs, guideMs;
    for (int run = 0; run < 20; ++run) {
        state->categoryClicked(2);
        if (!spin([&] { return !state->isLoading(); }))
            return 3;
        spin([&] { return false; }, 100);
        // The sidebar on "All Channels": Left-free path, the entry focused by keys.
        sendKey(&window, Qt::Key_Up, false, false);
        sendKey(&window, Qt::Key_Up, true, false);
        if (state->focusedCategoryIndex() != 1 || state->zone() != S::SidebarZone)
            return 4;
        bool pageShown = false, guideShown = false;
        qint64 pageAt = 0, guideAt = 0;
        auto c1 = QObject::connect(state, &S::pageApplied, state, [&](bool reset, int) {
            if (reset) {
                pageShown = true;
                pageAt = frames.nowNs();
            }
        });
        auto c2 = QObject::connect(&epg, &EpgNotifier::stateChanged, state, [&] {
            if (pageShown && !guideShown) {
                guideShown = true;
                guideAt = frames.nowNs();
            }
        });
        const qint64 press = frames.nowNs();
        sendKey(&window, Qt::Key_Return, false, false);
        const qint64 release = frames.nowNs();
        sendKey(&window, Qt::Key_Return, true, false);
        if (!spin([&] { return pageShown && guideShown; }))
            return 5;
        // The first frame swapped after both: rows and now/next on screen.
        const qint64 frame = frames.nextFrameNs();
        if (frame < 0)
            return 6;
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        fromPress.push_back(double(frame - press) / 1e6);
        fromRelease.push_back(double(frame - release) / 1e6);
        pageMs.push_back(double(pageAt - press) / 1e6);
        guideMs.push_back(double(guideAt - press) / 1e6);
        if (state->channels()->count() != 1000 || state->zone() != S::ContentZone)
            return 7;
    }
    std::printf("select on All Channels -> first frame with rows and now/next: median %.1f ms "
                "(p90 %.1f, max %.1f) from key-down; median %.1f ms from key-up; 20 runs\n",
                percentile(fromPress, 0.5), percentile(fromPress, 0.9), percentile(fromPress, 1.0),
                percentile(fromRelease, 0.5));
    std::printf("  of which: page in the list after %.1f ms, now/next published after %.1f ms (medians)\n",
                percentile(pageMs, 0.5), percentile(guideMs, 0.5));

    // 2. Down held from row 0 through 3,000 rows.
    spin([&] { return false; }, 300);
    const int pagesBefore = state->channels()->count() / 1000;
    bench::HoldOptions hold;
    hold.context = [&] {
        return QStringLiteral("row %1 of %2").arg(state->focusedChannelIndex()).arg(state->channels()->count());
    };
    const bench::HeldKey down = bench::holdKey(&window, frames, Qt::Key_Down,
                                               [&] { return state->focusedChannelIndex() >= 3000; }, hold);
    if (!down.reached)
        return 8;
    std::printf("Down held through %d rows (%d pages loaded, %d keys, %.1f s): %s\n", state->focusedChannelIndex(),
                state->channels()->count() / 1000 - pagesBefore, down.keys, down.seconds, qPrintable(down.summary()));
    std::printf("  %s\n", qPrintable(down.cpuPerFrame()));
    delete root;
    return 0;
}
