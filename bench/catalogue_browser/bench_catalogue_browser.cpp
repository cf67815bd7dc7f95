// The movie and series browsers over the generated catalogue (100,000 movies, 20,000 series),
// posters as real JPEG files served by the fake provider on loopback (in its own thread), in a
// 1920x1080 window:
//  1. select on a sidebar category -> the first frame (QQuickWindow::frameSwapped) after its
//     first page is in the grid; median of 20, for "All" and a provider category, both kinds;
//  2. Down held (auto-repeat every 16 ms, or BENCH_REPEAT_MS) from tile 0 through 3,000 tiles (600 rows, three page
//     loads): frame intervals (p50, p95, max), the longest UI-thread gap, and the RSS after.
// BENCH_MOVIES / BENCH_SERIES change the catalogue size (a quick check of the tool);
// BENCH_KIND=movies|series measures one kind, BENCH_RUNS sets the select runs (20);
// BENCH_CATALOGUE keeps the catalogue file between runs (see profile_generator.h), BENCH_GAPS
// prints each UI-thread gap above 50 ms, BENCH_PERF_CTL profiles the held keys only (bench_ui.h).
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c 0,1 ./bench_catalogue_browser
#include "presentation/graphics/graphics_backend.h"
#include "bench_ui.h"
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "fake_provider/fake_provider.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/screens/vod/catalogue_browser_state.h"
#include "profile_generator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_CataloguePlugin)

namespace {

using C = CatalogueBrowserState;
using bench::percentile;
using bench::sendKey;
using bench::spin;

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto wait = [&]() -> QCoro::Task<void> { out = co_await task; };
    QCoro::Task<void> waiting = wait();
    spin([&] { return out.has_value(); }, 600000);
    return *out;
}

// Types `text` into the focused field as a keyboard does (press with its text, release), one
// character every `gapMs`; returns when the last key was sent (its time in ns on the clock).
qint64 typeText(QQuickWindow &window, bench::FrameClock &frames, const QString &text, int gapMs)
{
    qint64 last = 0;
    for (const QChar ch : text) {
        const int key = ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : int(ch.unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        last = frames.nowNs();
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &release);
        spin([] { return false; }, gapMs);
    }
    return last;
}

// The longest gap of the UI thread while `work` runs, on a 1 ms heartbeat.
double longestGapWhile(bench::FrameClock &frames, const std::function<void()> &work)
{
    double longest = 0;
    qint64 lastBeat = frames.nowNs();
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = frames.nowNs();
        longest = std::max(longest, double(now - lastBeat) / 1e6);
        lastBeat = now;
    });
    heartbeat.start();
    work();
    return longest;
}

// 3. Searches typed with keys: two characters in the search dialog, six in the inline search
// field; the longest UI-thread gap meanwhile and the time from the last key to the first frame
// with the last text's rows.
int measureSearch(QQuickWindow &window, bench::FrameClock &frames, QQuickItem *root, C *state, const char *name)
{
    const QString dialogText = QStringLiteral("ne");
    const QString inlineText = QStringLiteral("sky ne");
    state->openSearchDialog();
    auto *field = root->findChild<QQuickItem *>(QStringLiteral("searchDialogField"));
    QObject *controller = nullptr;
    for (QObject *o = field; o && !controller; o = o->parent()) {
        const QVariant c = o->property("controller");
        controller = c.isValid() ? c.value<QObject *>() : nullptr;
    }
    if (!field || !controller || !spin([&] { return state->searchDialogOpen(); }, 5000))
        return 20;
    spin([] { return false; }, 300);
    qint64 lastKey = 0;
    qint64 shown = -1;
    const double dialogGap = longestGapWhile(frames, [&] {
        lastKey = typeText(window, frames, dialogText, 150);
        if (!spin([&] {
                return controller->property("text").toString() == dialogText && !controller->property("loading").toBool()
                    && !controller->property("results").toList().isEmpty();
            }, 30000))
            return;
        shown = frames.nextFrameNs();
    });
    if (shown < 0)
        return 21;
    std::printf("%s: \"%s\" typed in the search dialog (150 ms apart): %d rows shown %.1f ms after the last key; "
                "longest UI-thread gap %.1f ms\n",
                name, qPrintable(dialogText), int(controller->property("results").toList().size()),
                double(shown - lastKey) / 1e6, dialogGap);
    state->closeSearchDialog();
    if (!spin([&] { return !state->searchDialogOpen(); }, 5000))
        return 22;

    auto *inlineField = root->findChild<QQuickItem *>(QStringLiteral("filterBarSearch"));
    if (!inlineField)
        return 23;
    spin([] { return false; }, 300);
    // The field takes the keys as when it is selected.
    inlineField->forceActiveFocus();
    state->searchFieldTookFocus();
    spin([] { return false; }, 300);
    shown = -1;
    const double inlineGap = longestGapWhile(frames, [&] {
        lastKey = typeText(window, frames, inlineText, 120);
        if (!spin([&] { return state->searchQuery() == inlineText && !state->isLoading(); }, 30000))
            return;
        shown = frames.nextFrameNs();
    });
    if (shown < 0)
        return 24;
    std::printf("%s: \"%s\" typed in the inline search (120 ms apart): %d rows shown %.1f ms after the last key; "
                "longest UI-thread gap %.1f ms\n",
                name, qPrintable(inlineText), state->titles()->count(), double(shown - lastKey) / 1e6, inlineGap);
    return 0;
}

// One kind's two measurements in a window of its own.
int measure(QQmlEngine &engine, C::Kind kind)
{
    const char *name = kind == C::Movies ? "movies" : "series";
    QQuickWindow window;
    window.resize(1920, 1080);
    const bench::WindowIncubation incubation(engine, window);
    QQmlComponent component(&engine);
    component.setData(kind == C::Movies ? "import QtQuick\nimport Quillmere.Catalogue\nVodCategoriesScreen { focus: true }"
                                        : "import QtQuick\nimport Quillmere.Catalogue\nSeriesCategoriesScreen { focus: true }",
                      QUrl());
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
    auto *state = root->findChild<C *>(QStringLiteral("catalogueState"));
    if (!spin([&] { return state->categories()->count() > 2 && !state->isLoading(); }, 120000))
        return 2;

    bench::FrameClock frames(&window);

    const int runs = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 20;
    // 1. Select on "All" (index 1) and on the provider category at index 3, from index 2.
    for (const int target : {1, 3}) {
        std::vector<double> fromPress;
        for (int run = 0; run < runs; ++run) {
            state->categoryClicked(2);
            if (!spin([&] { return !state->isLoading(); }, 60000))
                return 3;
            spin([&] { return false; }, 100);
            sendKey(&window, target < 2 ? Qt::Key_Up : Qt::Key_Down, false, false);
            sendKey(&window, target < 2 ? Qt::Key_Up : Qt::Key_Down, true, false);
            if (state->focusedCategoryIndex() != target)
                return 4;
            bool shown = false;
            auto c = QObject::connect(state, &C::pageApplied, state, [&](bool reset, int) { shown = shown || reset; });
            const qint64 press = frames.nowNs();
            sendKey(&window, Qt::Key_Return, false, false);
            sendKey(&window, Qt::Key_Return, true, false);
            if (!spin([&] { return shown; }, 60000))
                return 5;
            const qint64 frame = frames.nextFrameNs();
            if (frame < 0)
                return 6;
            QObject::disconnect(c);
            fromPress.push_back(double(frame - press) / 1e6);
        }
        std::printf("%s: select on %s -> first frame with its tiles: median %.1f ms (p90 %.1f, max %.1f), %d runs\n",
                    name, target == 1 ? "All" : "a provider category", percentile(fromPress, 0.5),
                    percentile(fromPress, 0.9), percentile(fromPress, 1.0), runs);
    }

    // 2. "All", into the grid, Down held through 3,000 tiles.
    state->categoryClicked(1);
    if (!spin([&] { return !state->isLoading(); }, 60000))
        return 7;
    sendKey(&window, Qt::Key_Right, false, false);
    sendKey(&window, Qt::Key_Right, true, false);
    if (state->zone() != C::GridZone)
        return 8;
    spin([&] { return false; }, 500);
    if (qEnvironmentVariableIsSet("BENCH_SHOT"))
        window.grabWindow().save(qEnvironmentVariable("BENCH_SHOT") + QLatin1String(name) + QStringLiteral(".png"));
    if (qEnvironmentVariableIsSet("BENCH_REDRAW")) {
        std::printf("%s: %s\n", name, qPrintable(bench::redrawCost(frames)));
        for (const QString &hide : qEnvironmentVariable("BENCH_HIDE").split(u',', Qt::SkipEmptyParts)) {
            int hidden = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (QString::fromLatin1(item->metaObject()->className()).contains(hide) || item->objectName() == hide) {
                    item->setVisible(false);
                    ++hidden;
                }
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(window.contentItem());
            std::printf("%s: %d %s hidden: %s\n", name, hidden, qPrintable(hide), qPrintable(bench::redrawCost(frames)));
        }
    }
    const int goal = std::min(3000, state->categories()->at(1)->itemCount > 0 ? int(state->categories()->at(1)->itemCount) - 5 : 0);
    bench::HoldOptions hold;
    hold.context = [&] {
        return QStringLiteral("tile %1 of %2").arg(state->focusedTileIndex()).arg(state->titles()->count());
    };
    const bench::HeldKey down = bench::holdKey(&window, frames, Qt::Key_Down,
                                               [&] { return state->focusedTileIndex() >= goal; }, hold);
    if (!down.reached)
        return 9;
    std::printf("%s: Down held to tile %d (%d tiles loaded, %d keys, %.1f s): %s; RSS after %.0f MB\n", name,
                state->focusedTileIndex(), state->titles()->count(), down.keys, down.seconds, qPrintable(down.summary()),
                bench::rssMb());
    std::printf("  %s\n", qPrintable(down.cpuPerFrame()));
    if (const int rc = measureSearch(window, frames, root, state, name))
        return rc;
    delete root;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the application draws with on this display.
    std::fprintf(stderr, "scene graph: %s\n", qPrintable(GraphicsBackend::name(GraphicsBackend::configure())));
    QTemporaryDir dir;
    const bench::CatalogueFile file = bench::catalogueFile(dir.filePath(QStringLiteral("catalogue.sqlite")));
    db::ConnectionOptions connection;
    connection.filePath = file.path;
    AppDatabase database(AppDatabase::openConnection(connection));
    bench::ProfileSpec spec; // the favourites benchmark's spec too, so both can keep one file
    spec.guideChannels = 0;
    spec.movies = qEnvironmentVariableIntValue("BENCH_MOVIES") > 0 ? qEnvironmentVariableIntValue("BENCH_MOVIES") : 100000;
    spec.series = qEnvironmentVariableIntValue("BENCH_SERIES") > 0 ? qEnvironmentVariableIntValue("BENCH_SERIES") : 20000;
    QElapsedTimer gen;
    gen.start();
    const bench::GeneratedCounts counts = bench::generateOrCount(database, spec, file);
    std::printf("profile: %lld movies, %lld series, %s in %lld ms; %d cores usable\n", counts.movies, counts.series,
                file.existed ? "kept file opened" : "written", gen.elapsed(), QThread::idealThreadCount());

    // Twelve real JPEG posters on loopback; every title points at one of them.
    QDir().mkpath(dir.filePath(QStringLiteral("posters")));
    for (int i = 0; i < 12; ++i) {
        QImage poster(400, 600, QImage::Format_RGB32);
        poster.fill(QColor::fromHsv(i * 30, 160, 140));
        QPainter p(&poster);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(120);
        p.setFont(font);
        p.drawText(poster.rect(), Qt::AlignCenter, QString::number(i + 1));
        p.end();
        poster.save(dir.filePath(QStringLiteral("posters/p%1.jpg").arg(i)), "JPEG", 85);
    }
    fake::FakeProviderThread server;
    if (!server.start())
        return 10;
    server.provider()->addStaticFolder(QStringLiteral("/posters/"), dir.filePath(QStringLiteral("posters")));
    const QString base = server.provider()->baseUrl().toString() + QStringLiteral("/posters/p");
    // Each title has an address of its own (as providers give them), so each poster is fetched and
    // decoded once, not taken from the image cache after the first twelve.
    for (const char *table : {"vods", "series"})
        await(database.execute(
            QStringLiteral("UPDATE %1 SET cover_url = ? || (rowid % 12) || '.jpg?t=' || rowid").arg(QLatin1String(table)),
            {base}));

    User user;
    user.id = spec.userId;
    user.name = QStringLiteral("Bench");
    user.accountType = AccountType::M3u;
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.json")));
    SettingsService settings(preferences);
    C::setDependencyOverride([&] {
        C::Dependencies d;
        d.database = &database;
        d.settings = &settings;
        d.activeProfile = [user] { return std::optional<User>(user); };
        d.registerFocusScope = false;
        d.loadCategory = [](C::Kind, QString) -> QCoro::Task<void> { co_return; };
        return d;
    });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Pictures go through the disk cache as in the application (into the scratch folder).
    NetworkImages::installDiskCache(&engine, dir.filePath(QStringLiteral("images")));
    if (qEnvironmentVariableIsSet("BENCH_REDRAW")) {
        // The cost of a frame of a plain window of the same size, for comparison.
        QQuickWindow plain;
        plain.resize(1920, 1080);
        plain.setColor(Qt::darkGray);
        plain.show();
        bench::FrameClock frames(&plain);
        frames.nextFrameNs();
        std::printf("plain window: %s\n", qPrintable(bench::redrawCost(frames)));
    }
    const QString only = qEnvironmentVariable("BENCH_KIND");
    for (const C::Kind kind : {C::Movies, C::Series}) {
        if (!only.isEmpty() && only != QLatin1String(kind == C::Movies ? "movies" : "series"))
            continue;
        if (const int rc = measure(engine, kind))
            return rc;
    }
    return 0;
}
