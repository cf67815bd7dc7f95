// The favourites screen over the generated profile (2 % favourites: 400 channels, 2,000 movies,
// 400 series), opened by the router in a 1920x1080 window, posters and logos as real image files
// served by the fake provider on loopback (in its own thread):
//  1. route push -> the first frame (QQuickWindow::frameSwapped) that shows the Live tab's
//     cards; median of 10;
//  2. on the Movies tab, Down held (auto-repeat every 16 ms) through its 2,000 posters: frame
//     intervals (p50, p95, max) and the longest UI-thread gap.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 ./bench_favorites_screen
#include "bench_ui.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "fake_provider/fake_provider.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/favorites/favorites_screen_state.h"
#include "profile_generator.h"

#include <QCoro/QCoroQml>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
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

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FavoritesPlugin)

namespace {

using F = FavoritesScreenState;
using bench::percentile;
using bench::sendKey;
using bench::spin;

void run(AppDatabase &database, const QString &statement, db::SqlArgs args)
{
    bool done = false;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await database.execute(statement, std::move(args));
        done = true;
    };
    QCoro::Task<void> waiting = wait();
    spin([&] { return done; }, 600000);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    db::ConnectionOptions connection;
    connection.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"));
    AppDatabase database(AppDatabase::openConnection(connection));
    bench::ProfileSpec spec;
    spec.guideChannels = 0;
    QElapsedTimer gen;
    gen.start();
    const bench::GeneratedCounts counts = bench::generateProfile(database, spec);
    std::printf("profile: %lld channels, %lld movies, %lld series, %lld favourites, written in %lld ms; %d cores usable\n",
                counts.channels, counts.movies, counts.series, counts.favorites, gen.elapsed(),
                QThread::idealThreadCount());

    QDir().mkpath(dir.filePath(QStringLiteral("pictures")));
    for (int i = 0; i < 6; ++i) {
        QImage poster(400, 600, QImage::Format_RGB32);
        poster.fill(QColor::fromHsv(i * 60, 160, 140));
        poster.save(dir.filePath(QStringLiteral("pictures/p%1.jpg").arg(i)), "JPEG", 85);
        QImage logo(96, 96, QImage::Format_RGB32);
        logo.fill(QColor::fromHsv(i * 60, 200, 200));
        logo.save(dir.filePath(QStringLiteral("pictures/l%1.png").arg(i)));
    }
    fake::FakeProviderThread server;
    if (!server.start())
        return 10;
    server.provider()->addStaticFolder(QStringLiteral("/pictures/"), dir.filePath(QStringLiteral("pictures")));
    const QString base = server.provider()->baseUrl().toString() + QStringLiteral("/pictures/");
    run(database, QStringLiteral("UPDATE channels SET icon_url = ? || 'l' || (rowid % 6) || '.png' WHERE is_favorite = 1"), {base});
    run(database, QStringLiteral("UPDATE vods SET cover_url = ? || 'p' || (rowid % 6) || '.jpg' WHERE is_favorite = 1"), {base});
    run(database, QStringLiteral("UPDATE series SET cover_url = ? || 'p' || (rowid % 6) || '.jpg' WHERE is_favorite = 1"), {base});

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    F::setDependencyOverride([&] {
        F::Dependencies d;
        d.database = &database;
        d.settings = &settings;
        d.activeProfile = [user] { return std::optional<User>(user); };
        d.registerFocusScope = false;
        d.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
        return d;
    });

    ManualAccountState accounts;
    accounts.setActiveProfileId(spec.userId);
    AppRouter router(&accounts);
    router.setScreenComponent(QStringLiteral("FavoritesScreen"),
                              QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Favorites/FavoritesScreen.qml")));
    router.go(QStringLiteral("/home"));
    QCoro::Qml::registerTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("benchRouter"), &router);
    QQuickWindow window;
    window.resize(1920, 1080);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quillmere.Shell\n"
                      "RouterView { router: benchRouter; animationsEnabled: false; focus: true }",
                      QUrl());
    auto *view = qobject_cast<QQuickItem *>(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1920, 1080));
    window.show();
    window.requestActivate();

    qint64 lastFrameNs = 0;
    int framesAfterMark = 0;
    bool recording = false;
    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (recording && lastFrameNs > 0)
            intervals.push_back(double(now - lastFrameNs) / 1e6);
        lastFrameNs = now;
        ++framesAfterMark;
    });
    auto state = [&]() -> F * {
        auto *page = view->property("currentItem").value<QQuickItem *>();
        return page ? page->findChild<F *>(QStringLiteral("favoritesState")) : nullptr;
    };

    // 1. Push -> first frame with the Live tab's cards.
    std::vector<double> pushMs;
    std::optional<QCoro::Task<QVariant>> pushed;
    for (int i = 0; i < 10; ++i) {
        const qint64 at = clock.nsecsElapsed();
        pushed.emplace(router.push(QStringLiteral("/favorites")));
        if (!spin([&] { return state() && !state()->isLoading() && state()->channels()->rowCount() > 0; }, 60000))
            return 2;
        framesAfterMark = 0;
        window.update();
        if (!spin([&] { return framesAfterMark > 0; }))
            return 3;
        pushMs.push_back(double(lastFrameNs - at) / 1e6);
        if (i < 9) {
            router.pop();
            spin([&] { return false; }, 200);
        }
    }
    std::printf("route push -> first frame with the Live tab's cards: median %.1f ms (p90 %.1f, max %.1f), 10 runs\n",
                percentile(pushMs, 0.5), percentile(pushMs, 0.9), percentile(pushMs, 1.0));

    // 2. Movies tab, Down held through its posters.
    F *st = state();
    sendKey(&window, Qt::Key_Right, false, false);
    sendKey(&window, Qt::Key_Right, true, false);
    if (st->tab() != F::MoviesTab)
        return 4;
    const int movies = st->movies()->rowCount();
    spin([&] { return false; }, 500);
    double maxGap = 0;
    qint64 lastBeat = clock.nsecsElapsed();
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, double(now - lastBeat) / 1e6);
        lastBeat = now;
    });
    intervals.clear();
    recording = true;
    lastFrameNs = 0;
    heartbeat.start();
    lastBeat = clock.nsecsElapsed();
    QElapsedTimer held;
    held.start();
    sendKey(&window, Qt::Key_Down, false, false);
    QTimer repeat;
    repeat.setInterval(16);
    repeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        sendKey(&window, Qt::Key_Down, true, true);
        sendKey(&window, Qt::Key_Down, false, true);
    });
    repeat.start();
    if (!spin([&] { return st->focusedIndex() + 4 >= movies; }, 300000))
        return 5;
    repeat.stop();
    sendKey(&window, Qt::Key_Down, true, false);
    spin([&] { return false; }, 100);
    heartbeat.stop();
    recording = false;
    std::printf("Movies tab, Down held to poster %d of %d (%.1f s): frame interval p50 %.1f ms, p95 %.1f ms, "
                "max %.1f ms over %zu frames; longest UI-thread gap %.1f ms\n",
                st->focusedIndex(), movies, double(held.elapsed()) / 1000.0, percentile(intervals, 0.5),
                percentile(intervals, 0.95), percentile(intervals, 1.0), intervals.size(), maxGap);
    delete view;
    return 0;
}
