// The favourites screen over the generated profile (2 % favourites: 400 channels, 2,000 movies,
// 400 series), opened by the router in a 1920x1080 window, posters and logos as real image files
// served by the fake provider on loopback (in its own thread):
//  1. route push -> the first frame (QQuickWindow::frameSwapped) that shows the Live tab's
//     cards; median of 10;
//  2. on the Movies tab, Down held (auto-repeat every 16 ms, or BENCH_REPEAT_MS) through its 2,000 posters: frame
//     intervals (p50, p95, max) and the longest UI-thread gap.
// BENCH_CATALOGUE, BENCH_GAPS and BENCH_PERF_CTL as in bench_catalogue_browser.cpp.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 ./bench_favorites_screen
#include "presentation/graphics/graphics_backend.h"
#include "bench_ui.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "fake_provider/fake_provider.h"
#include "presentation/widgets/browse/network_images.h"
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

// Each macro refers to a statically linked QML plugin by name. Without that reference the linker
// could drop the plugin, and the QML import of its module would fail at run time.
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

// Runs one statement to its end from plain, non-coroutine code: the inner coroutine sets done
// after the co_await, and spin keeps events going until it sees that flag or reaches its limit.
void run(AppDatabase &database, const QString &statement, db::SqlArgs args)
{
    bool done = false;
    // The lambda needs a name. A coroutine lambda reaches its captures through the closure object,
    // so a temporary one would be gone by the time the co_await resumes and sets done.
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
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    // Declared before the database, the server and the engine, so it is destroyed after them and
    // the folder is removed once they have let go of their files.
    QTemporaryDir dir;
    // The scratch path is passed in, but the file really opened is file.path. file.existed tells
    // whether it was there before, and it picks the wording of the profile line.
    const bench::CatalogueFile file = bench::catalogueFile(dir.filePath(QStringLiteral("catalogue.sqlite")));
    db::ConnectionOptions connection;
    connection.filePath = file.path;
    AppDatabase database(AppDatabase::openConnection(connection));
    bench::ProfileSpec spec;
    spec.guideChannels = 0;
    QElapsedTimer gen;
    gen.start();
    const bench::GeneratedCounts counts = bench::generateOrCount(database, spec, file);
    std::printf("profile: %lld channels, %lld movies, %lld series, %lld favourites, %s in %lld ms; %d cores usable\n",
                counts.channels, counts.movies, counts.series, counts.favorites,
                file.existed ? "kept file opened" : "written", gen.elapsed(), QThread::idealThreadCount());

    QDir().mkpath(dir.filePath(QStringLiteral("pictures")));
    // Six posters p0.jpg to p5.jpg and six logos l0.png to l5.png, with hues 60 degrees apart (0,
    // 60, ... 300). The count has to match the "rowid % 6" in the updates below, or some rows
    // would point at a file that does not exist.
    for (int i = 0; i < 6; ++i) {
        QImage poster(400, 600, QImage::Format_RGB32);
        poster.fill(QColor::fromHsv(i * 60, 160, 140));
        poster.save(dir.filePath(QStringLiteral("pictures/p%1.jpg").arg(i)), "JPEG", 85);
        QImage logo(96, 96, QImage::Format_RGB32);
        logo.fill(QColor::fromHsv(i * 60, 200, 200));
        logo.save(dir.filePath(QStringLiteral("pictures/l%1.png").arg(i)));
    }
    // The server has to be running before the base address is read, because that address is
    // written into the rows of the database.
    fake::FakeProviderThread server;
    if (!server.start())
        return 10;
    server.provider()->addStaticFolder(QStringLiteral("/pictures/"), dir.filePath(QStringLiteral("pictures")));
    const QString base = server.provider()->baseUrl().toString() + QStringLiteral("/pictures/");
    // Each entry has an address of its own, so each picture is fetched and decoded once.
    run(database, QStringLiteral("UPDATE channels SET icon_url = ? || 'l' || (rowid % 6) || '.png?t=' || rowid WHERE is_favorite = 1"), {base});
    // Row 14 gets base + "p2.jpg?t=14", since 14 % 6 is 2. The updates go into the opened file, a
    // kept one included, so each run replaces the addresses of favourites with those of its own
    // server.
    run(database, QStringLiteral("UPDATE vods SET cover_url = ? || 'p' || (rowid % 6) || '.jpg?t=' || rowid WHERE is_favorite = 1"), {base});
    run(database, QStringLiteral("UPDATE series SET cover_url = ? || 'p' || (rowid % 6) || '.jpg?t=' || rowid WHERE is_favorite = 1"), {base});

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    // Set before the first push, so it is in place when the screen's state is built. The function
    // holds references to database and settings, which must outlive the screen, and a copy of
    // user. The gate ignores its argument and lets everything through at once.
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
    // The same id as user.id and as the generated rows; with another one the screen and the router
    // would disagree about the profile.
    accounts.setActiveProfileId(spec.userId);
    AppRouter router(&accounts);
    router.setScreenComponent(QStringLiteral("FavoritesScreen"),
                              QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Favorites/FavoritesScreen.qml")));
    // Puts a route underneath, so that the pop after a run has somewhere to go back to.
    router.go(QStringLiteral("/home"));
    QCoro::Qml::registerTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Pictures go through the disk cache as in the application (into the scratch folder).
    NetworkImages::installDiskCache(&engine, dir.filePath(QStringLiteral("images")));
    // Has to be set before component.create(), because the RouterView's router binding looks up
    // benchRouter by this name.
    engine.rootContext()->setContextProperty(QStringLiteral("benchRouter"), &router);
    QQuickWindow window;
    window.resize(1920, 1080);
    const bench::WindowIncubation incubation(engine, window);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quillmere.Shell\n"
                      "RouterView { router: benchRouter; animationsEnabled: false; focus: true }",
                      QUrl());
    auto *view = qobject_cast<QQuickItem *>(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // This sets the visual parent but not the QObject owner, which is why the view is deleted by
    // hand at the end, while window, engine and router still exist.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1920, 1080));
    window.show();
    window.requestActivate();

    bench::FrameClock frames(&window);
    // Looked up afresh at each call, because push and pop change currentItem. The result is null
    // while there is no page, or when the page has no child named favoritesState.
    auto state = [&]() -> F * {
        auto *page = view->property("currentItem").value<QQuickItem *>();
        return page ? page->findChild<F *>(QStringLiteral("favoritesState")) : nullptr;
    };

    // 1. Push -> first frame with the Live tab's cards.
    std::vector<double> pushMs;
    std::optional<QCoro::Task<QVariant>> pushed;
    for (int i = 0; i < 10; ++i) {
        // Taken before the push, so the time includes the routing, building the page and loading
        // its rows.
        const qint64 at = frames.nowNs();
        pushed.emplace(router.push(QStringLiteral("/favorites")));
        // Three conditions in this order: the state exists, its loading has ended, and the list
        // has rows. An empty channel list would end in exit code 2 after the limit.
        if (!spin([&] { return state() && !state()->isLoading() && state()->channels()->rowCount() > 0; }, 60000))
            return 2;
        // Asked for once the rows are in the model, so the frame counted is one that comes after
        // them. A negative value means no frame and ends the run with code 3.
        const qint64 frame = frames.nextFrameNs();
        if (frame < 0)
            return 3;
        pushMs.push_back(double(frame - at) / 1e6);
        // Nine pops for ten pushes: the last page stays open, and the second part works on it. The
        // spin with a condition that stays false is a plain pause that still handles events.
        if (i < 9) {
            router.pop();
            spin([&] { return false; }, 200);
        }
    }
    std::printf("route push -> first frame with the Live tab's cards: median %.1f ms (p90 %.1f, max %.1f), 10 runs\n",
                percentile(pushMs, 0.5), percentile(pushMs, 0.9), percentile(pushMs, 1.0));

    // 2. Movies tab, Down held through its posters.
    F *st = state();
    // One Right key has to lead from the Live tab to the Movies tab. The check that follows ends
    // the run with code 4 otherwise, so that another tab's list is not measured by mistake.
    sendKey(&window, Qt::Key_Right, false, false);
    sendKey(&window, Qt::Key_Right, true, false);
    if (st->tab() != F::MoviesTab)
        return 4;
    const int movies = st->movies()->rowCount();
    // A pause before the hold keeps the work of switching tabs out of the frame intervals.
    spin([&] { return false; }, 500);
    bench::HoldOptions hold;
    hold.context = [&] { return QStringLiteral("poster %1 of %2").arg(st->focusedIndex()).arg(movies); };
    // The hold ends on one of the last four posters: with 2,000 movies the condition is true from
    // index 1996 on, so the focus need not land exactly on 1999.
    const bench::HeldKey down = bench::holdKey(&window, frames, Qt::Key_Down,
                                               [&] { return st->focusedIndex() + 4 >= movies; }, hold);
    if (!down.reached)
        return 5;
    std::printf("Movies tab, Down held to poster %d of %d (%d keys, %.1f s): %s\n", st->focusedIndex(), movies,
                down.keys, down.seconds, qPrintable(down.summary()));
    std::printf("  %s\n", qPrintable(down.cpuPerFrame()));
    delete view;
    return 0;
}
