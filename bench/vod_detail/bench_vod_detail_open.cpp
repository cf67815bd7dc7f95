// The movie page on a catalogue of 100,000 movies (a playlist profile): from the push of
// "/vod/<id>" to the first frame that shows the movie's title, in a shown window with the
// router's pages (animations off). Median of 20 pushes of different movies, each popped again.
// Goal: 150 ms or less.
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 bench_vod_detail_open

#include "presentation/graphics/graphics_backend.h"
#include "bench_support.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/vod/vod_detail_screen_state.h"
#include "profile_generator.h"
#include "router_window.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// Builds a generated movie profile in a temporary database, hands it to the movie page through a
// dependency override, then times pushes of that page in a real window. Each round shares a clock
// and a flag between two observers: the polling loop notes when the title item has its text, and
// the frame handler stamps the first swap after that. The round then pops the page and lets the
// window settle, so that rounds stay separate.
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)

using namespace bench;

namespace {

// Runs the event loop in slices of at most 2 ms until done() holds, and returns false once
// timeoutMs has passed. The condition is tested before the time, so one that already holds
// succeeds without handling any event. Times taken inside done() are as coarse as one pass of this
// loop.
template <typename F>
bool spin(F done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    // Declared before the database, so it is destroyed after it: the folder is removed only when
    // the database object is gone.
    QTemporaryDir dir;
    AppDatabase database(AppDatabase::openConnection({.filePath = dir.filePath(QStringLiteral("catalogue.sqlite"))}));
    ProfileSpec spec;
    spec.channels = 0;
    spec.series = 0;
    spec.guideChannels = 0;
    const GeneratedCounts counts = generateProfile(database, spec);
    std::printf("%s\n", qPrintable(machineLine()));
    std::printf("profile: %lld movies\n", counts.movies);

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    // Must be in place before the first push. The inner lambda holds its own copy of the user,
    // while the database is passed by address and has to outlive the pages.
    VodDetailScreenState::setDependencyOverride([&] {
        VodDetailScreenState::Dependencies d;
        d.database = &database;
        d.activeProfile = [user] { return std::optional<User>(user); };
        d.registerFocusScope = false;
        return d;
    });
    ManualAccountState accounts;
    accounts.setActiveProfileId(spec.userId);
    AppRouter router(&accounts);
    router.setScreenComponent(QStringLiteral("VodDetailScreen"),
                              QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodDetailScreen.qml")));
    // The base page under each push; the wait for depth 1 after a pop relies on it.
    router.go(QStringLiteral("/home"));
    std::unique_ptr<QQuickView> view = benchplayer::openRouterWindow(router, QSize(1920, 1080));
    if (!view)
        return 1;

    std::vector<double> samples;
    std::vector<double> titleSamples;
    for (int i = 0; i < 21; ++i) {
        // Spreads the rounds over the catalogue: with 100,000 movies, rounds 0, 1 and 20 open
        // movies 1, 4760 and 95181, and none comes twice.
        const int index = 1 + (i * 4759) % counts.movies;
        const QString id = spec.userId + QStringLiteral("_vod_%1").arg(index);
        QElapsedTimer clock;
        qint64 shownAt = -1;
        qint64 titleAt = -1;
        bool titleShown = false;
        // Swaps before the title was seen are ignored, and only the first one after it is kept.
        QMetaObject::Connection frames = QObject::connect(view.get(), &QQuickWindow::frameSwapped, [&] {
            if (titleShown && shownAt < 0)
                shownAt = clock.elapsed();
        });
        // Started before the push so that work done inside the call itself counts.
        clock.start();
        QCoro::Task<QVariant> push = router.goToVodDetail(id);
        const bool ok = spin([&] {
            if (!titleShown) {
                QQuickItem *title = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("vodTitle"));
                titleShown = title && title->isVisible() && !title->property("text").toString().isEmpty();
                if (titleShown)
                    titleAt = clock.elapsed();
            }
            return shownAt >= 0;
        });
        // The handler refers to variables of this round, so it must be gone before they are.
        QObject::disconnect(frames);
        if (!ok) {
            std::fprintf(stderr, "the title of %s never showed\n", qPrintable(id));
            return 1;
        }
        if (i > 0) { // the first opening also loads the page's components
            samples.push_back(double(shownAt));
            titleSamples.push_back(double(titleAt));
        }
        router.pop();
        spin([&] { return router.depth() == 1; });
        // Gives work left over from the pop 50 ms to finish, outside the next round's clock.
        QElapsedTimer settle;
        settle.start();
        spin([&] { return settle.elapsed() > 50; });
    }
    std::printf("push to the title's text set and visible (before its frame): median %.1f ms\n", median(titleSamples));
    const double ms = median(samples);
    std::printf("push of /vod/<id> to the first frame with the title: median %.1f ms of %zu (goal 150 ms) %s\n", ms,
                samples.size(), ms <= 150 ? "ok" : "OVER GOAL");
    // Exceeding the goal changes only the printed word, not the exit status.
    return 0;
}
