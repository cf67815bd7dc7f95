/*
 * Builds and drives a complete hub for integration tests. A test calls start(), stores profiles
 * and catalogue rows, then calls show() or showAndStart(), and from there sends keys through the
 * harness. Rows go straight into the services' database, so profiles have to be added before
 * show() loads them. One manual clock is shared by the hub and the focus engine, which makes
 * delays and key repeats depend on explicit advances, while waits for asynchronous work still use
 * real time.
 */
#pragma once

// The hub as the application shows it: the real service container (catalogue file,
// preferences, accounts, sync, router) and the router's page stack in a window with the focus
// tooltip overlay, driven by keys through the platform event path. Time runs on a
// ManualHomeClock shared with the focus engine; the fake provider answers on loopback.
#include "app_scene.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_clock.h"
#include "presentation/screens/home/home_screen_state.h"

namespace HomeSceneTest {

// Ends the whole test run on failure, so set-up helpers can use it without handing an error back
// to the test.
inline void check(fake::AwaitResult<fake::Done> result)
{
    if (!result.ok())
        qFatal("task failed");
}

using testsupport::MemorySecretStore;

inline const QByteArray kScene = testsupport::routerViewScene("FocusTooltipOverlay");

struct HomeScene : testsupport::AppScene {
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<ManualHomeClock> clock;
    // Protected storage of the next start (null: kept in memory).
    std::shared_ptr<SecretStore> secretStore;

    // Needs a live provider: the pointer is null before start() and after stop().
    QString base() const { return provider->baseUrl().toString(); }

    // Can be called again within one test, because it first tears down the previous run. A
    // secretStore set beforehand survives this and is handed to the new services.
    void start(fake::ProviderOptions options = {})
    {
        stop();
        // Runs after stop() has shut the services down, so the new ones don't find files from the
        // previous run. Subdirectories are left alone.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        // Begins at the current real time with the milliseconds dropped: 12:00:05.730 becomes
        // 12:00:05.000.
        clock = std::make_unique<ManualHomeClock>(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
        HomeClock::setDefault(clock.get());
        GlobalFocusEngine::instance()->resetForTests();
        GlobalFocusEngine::instance()->setClock(clock.get());
        FocusTooltipService::instance()->resetForTests();
        FocusTooltipService::instance()->setDelaysForTests(0, 60000);
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            qFatal("fake provider did not start");
        startServices({}, secretStore);
    }

    // The services go before the provider they talk to. The clock goes last, since the hub default
    // and the focus engine hold raw pointers to it that must be cleared first.
    void stop()
    {
        stopServices();
        provider.reset();
        HomeClock::setDefault(nullptr);
        GlobalFocusEngine::instance()->setClock(nullptr);
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        clock.reset();
    }

    // Overwrites the id, name, account type, server address and active mark in `row`. Other
    // columns pass through, and a creation time is filled in only when the caller gave none.
    void addXtreamProfile(const QString &id, const QString &name, UsersCompanion row = {})
    {
        row.id = id;
        row.name = name;
        row.accountType = qint64(0);
        row.serverUrl = base();
        row.isActive = true;
        if (!row.createdAt.isPresent())
            row.createdAt = clock->now();
        if (!fake::awaitResult(services->database()->insertUser(row)).ok())
            qFatal("profile row not written");
        check(fake::awaitResult(
            credentials->saveXtreamCredentials(id, base(), provider->username(), provider->password(), QString())));
    }

    // Numbering starts at 1 and a count of zero adds nothing: ("x", 2, 1, 0) writes x_ch_1, x_ch_2
    // and x_vod_1, all in category "1".
    void fillCatalogue(const QString &userId, int channels, int movies, int series)
    {
        AppDatabase *db = services->database();
        for (int i = 1; i <= channels; ++i)
            (void)fake::awaitResult(db->execute(
                QStringLiteral("INSERT INTO channels (id, user_id, stream_id, name, category_id, stream_url) VALUES (?, ?, ?, ?, ?, ?)"),
                {userId + QStringLiteral("_ch_") + QString::number(i), userId, i, QStringLiteral("Channel %1").arg(i),
                 QStringLiteral("1"), QStringLiteral("http://tv.example/%1.ts").arg(i)}));
        for (int i = 1; i <= movies; ++i)
            (void)fake::awaitResult(db->execute(
                QStringLiteral("INSERT INTO vods (id, user_id, stream_id, name, category_id) VALUES (?, ?, ?, ?, ?)"),
                {userId + QStringLiteral("_vod_") + QString::number(i), userId, i, QStringLiteral("Movie %1").arg(i),
                 QStringLiteral("1")}));
        for (int i = 1; i <= series; ++i)
            (void)fake::awaitResult(db->execute(
                QStringLiteral("INSERT INTO series (id, user_id, series_id, name, category_id) VALUES (?, ?, ?, ?, ?)"),
                {userId + QStringLiteral("_series_") + QString::number(i), userId, i, QStringLiteral("Series %1").arg(i),
                 QStringLiteral("1")}));
    }

    // Loads the profiles (the router goes to "/home") and shows the page stack (`scene`: the
    // router view's scene).
    bool show(const QSize &size, const QByteArray &scene = kScene)
    {
        check(fake::awaitResult(services->loadProfiles()));
        if (services->router()->location() != QStringLiteral("/home"))
            services->router()->go(QStringLiteral("/home"));
        return loadScene(size, scene);
    }

    // Null until a window exists. It is looked up on each call, so no pointer to a replaced page
    // is kept.
    QQuickItem *page() const
    {
        return harness && harness->window()
                   ? testsupport::findLivePage(harness->window()->contentItem(), QStringLiteral("homeScreen"))
                   : nullptr;
    }
    HomeScreenState *home() const
    {
        QQuickItem *p = page();
        return p ? p->findChild<HomeScreenState *>(QStringLiteral("homeState")) : nullptr;
    }
    // Shows the hub and runs its start-up work.
    bool showAndStart(const QSize &size)
    {
        if (!show(size))
            return false;
        // Waits in real time for the hub to report that it started; only then is the manual clock
        // moved past the start delay.
        if (!QTest::qWaitFor([&] { return home() && home()->started(); }, 5000)) {
            qWarning("hub not started: location %s, page %p, state %p", qPrintable(services->router()->location()),
                     static_cast<void *>(page()), static_cast<void *>(home()));
            // Loads the page on its own only to put its QML errors in the log.
            QQmlComponent probe(harness->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Home/HomeScreen.qml")));
            qWarning("HomeScreen.qml: %s", qPrintable(probe.errorString()));
            return false;
        }
        clock->advance(HomeScreenState::kStartDelayMs);
        return QTest::qWaitFor([&] { return home()->startupSteps().size() == 6; }, 10000);
    }

    // Presses a key and, while it is held, sends X11 auto-repeat pairs every 30 ms of the
    // manual clock; then releases it.
    void holdKey(int key, int heldMs)
    {
        // With heldMs 100, repeats go out at 30, 60 and 90 ms and the clock ends 90 ms later.
        // Below 30 there is no repeat and the clock stays put.
        harness->keyPress(key);
        for (int elapsed = 30; elapsed <= heldMs; elapsed += 30) {
            // The clock moves first, so each repeat arrives at its own later time.
            clock->advance(30);
            harness->autoRepeatStep(key);
        }
        harness->keyRelease(key);
    }
    // Does not advance the manual clock itself; a test that needs time between presses has to do
    // so.
    void press(int key)
    {
        harness->keyClick(key);
    }
};

} // namespace HomeSceneTest
