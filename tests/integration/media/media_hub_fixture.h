/*
 * Runs the hub's controller without a window, over files in one temporary folder. The constructor
 * prepares the focus engine, the preferences and a router standing on "/home"; startStates() then
 * builds both media states, and openHub() pushes the route and gives the controller pointers to
 * states and router. Stored locations have to be written before startStates(), because the states
 * take them from the preferences when built. addFolder() and removeFolders() use the local state
 * directly and need it started. The focus engine is one object for the whole process, so the
 * fixture resets it at both ends.
 */
#pragma once

// The My Media hub's controller over real local and network media states (real folders, the
// stored list of locations, protected storage in memory), the real router and focus engine,
// with one manual time line for the hub's timers and the engine's cooldowns.
#include "core/preferences/preferences_store.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/monotonic_clock.h"
#include "core/services/network_media/network_credential_service.h"
#include "memory_secret_store.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/local_media_screen_state.h"
#include "presentation/screens/player/screen_time.h"
#include "task_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace testsupport {

// What a pushed page completed with; shared with the push, which may end after the test.
struct RouteOutcome {
    // Stays invalid until the push completes. Wait on done, not on this value, since an invalid
    // result can't be told from a page still open.
    QVariant result;
    bool done = false;
};

// Starts the push and returns at once, while the page is still open; the coroutine fills the
// outcome when the page completes.
inline std::shared_ptr<RouteOutcome> pushAndKeep(AppRouter *router, const QString &location, const QVariantMap &extra)
{
    auto outcome = std::make_shared<RouteOutcome>();
    // Everything the coroutine needs comes in as a parameter, because parameters are copied into
    // its frame. Captures would die with the temporary lambda at the first suspension.
    [](AppRouter *r, QString where, QVariantMap map, std::shared_ptr<RouteOutcome> out) -> QCoro::Task<void> {
        const QVariant result = co_await r->push(where, map);
        out->result = result;
        out->done = true;
    }(router, location, extra, outcome);
    return outcome;
}

// The order of the members matters: they are destroyed from the bottom up, so each object goes
// before those it holds raw pointers to. The states go before credentials and preferences, the
// router before accounts, and the folder on disk last.
struct MediaHubFixture {
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> preferences;
    // Not rebuilt by startStates(), so remembered passwords survive a simulated restart.
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<NetworkCredentialService> credentials;
    std::unique_ptr<LocalMediaNotifier> local;
    std::unique_ptr<NetworkMediaNotifier> network;
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    ManualScreenTime time;
    ManualClock engineClock;
    std::unique_ptr<LocalMediaScreenState> hub;
    // The hub's route result.
    std::shared_ptr<RouteOutcome> outcome = std::make_shared<RouteOutcome>();

    MediaHubFixture()
    {
        // Scopes left by an earlier test are dropped before this fixture's clock is put in.
        GlobalFocusEngine::instance()->resetForTests();
        GlobalFocusEngine::instance()->setClock(&engineClock);
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        credentials = std::make_unique<NetworkCredentialService>(secrets);
        // The account state is complete before the router is built and first navigates.
        accounts.setLocalMediaMode(true);
        accounts.setUserLoaded(true);
        router = std::make_unique<AppRouter>(&accounts);
        // Gives the stack a page below the hub.
        router->go(QStringLiteral("/home"));
    }
    ~MediaHubFixture()
    {
        // The hub goes first, while the engine still has its scopes and clock. The clock pointer
        // is cleared last because engineClock dies right after this body.
        hub.reset();
        GlobalFocusEngine::instance()->resetForTests();
        GlobalFocusEngine::instance()->setClock(nullptr);
    }

    // The states from what is stored now (a restart when called again).
    void startStates()
    {
        // No hub may be open here: it was given raw pointers to the states destroyed now.
        network.reset();
        local.reset();
        LocalMediaNotifier::Dependencies localDeps;
        localDeps.preferences = preferences.get();
        localDeps.metadata.cacheFolder = dir.filePath(QStringLiteral("thumbs"));
        local = std::make_unique<LocalMediaNotifier>(localDeps);
        NetworkMediaNotifier::Dependencies networkDeps;
        networkDeps.preferences = preferences.get();
        networkDeps.credentials = credentials.get();
        network = std::make_unique<NetworkMediaNotifier>(networkDeps);
        // Both states load asynchronously. On a timeout the macro records a failure and leaves
        // only this function, not the calling test.
        QTRY_VERIFY(!local->isLoading() && !network->isLoading());
    }

    // The hub as "/local-media" would build it, at a window size.
    void openHub(bool picker = false, std::optional<QStringList> extensions = std::nullopt, QSize size = {1000, 800})
    {
        // States that a test started itself are kept, with the locations it added to them.
        if (!local)
            startStates();
        QVariantMap extra{{QStringLiteral("isFilePicker"), picker}};
        if (extensions)
            extra.insert(QStringLiteral("allowedExtensions"), *extensions);
        // The route and the controller are separate here, so the picker mode and extensions are
        // given to both.
        outcome = pushAndKeep(router.get(), QStringLiteral("/local-media"), extra);
        LocalMediaScreenState::Dependencies deps;
        deps.local = local.get();
        deps.network = network.get();
        deps.router = router.get();
        // Hub timers wait for advance(), so no test sleeps through them.
        deps.oneShot = [this](int ms, std::function<void()> fire) { return time.singleShot(ms, std::move(fire)); };
        deps.startFolder = [this] { return startFolder(); };
        hub = std::make_unique<LocalMediaScreenState>(deps);
        hub->setIsFilePicker(picker);
        if (extensions)
            hub->setAllowedExtensions(*extensions);
        hub->setViewSize(size.width(), size.height(), 1.0);
        hub->setMainFocusItem(nullptr);
        advance(1000); // past any cooldown
    }

    // Where the file explorer of Add Local and Browse Files starts.
    QString startFolder() const { return dir.filePath(QStringLiteral("tree")); }

    // Moves both clocks by the same span; with only one moved, a hub timer could be due while the
    // engine's cooldown still held.
    void advance(qint64 ms)
    {
        time.advanceMs(ms);
        engineClock.advanceMs(ms);
    }

    // Returns once the folder is added and its scan is over. A scan longer than 10 seconds only
    // logs a warning.
    QString addFolder(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("tree/") + name);
        QDir().mkpath(path);
        awaited(local->addFolder(path));
        if (!QTest::qWaitFor([this] { return local->scansRunning() == 0; }, 10000))
            qWarning("scan still running");
        return path;
    }

    void removeFolders()
    {
        // A copy, because each removal changes the state's own list during the loop.
        const QList<LocalFolder> folders = local->state().folders;
        for (const LocalFolder &folder : folders)
            awaited(local->removeFolder(folder.id));
    }

    // Each call makes a new id and a name from n, but host, port and path are the same for all.
    static NetworkShare share(int n)
    {
        NetworkShare s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("share%1").arg(n);
        s.protocol = NetworkProtocol::Smb;
        s.host = QStringLiteral("127.0.0.1");
        s.port = 4450;
        s.path = QStringLiteral("films");
        return s;
    }
    // Stores `count` locations (before startStates).
    QList<NetworkShare> storeShares(int count)
    {
        QList<NetworkShare> shares;
        for (int i = 0; i < count; ++i)
            shares << share(i);
        // Writes the state's own stored form directly, so no connection is tried.
        preferences->setString(NetworkMediaNotifier::kSharesKey, QString::fromUtf8(NetworkShare::listToJsonText(shares)));
        return shares;
    }

    // One key press and release as X11 sends it.
    void key(int k)
    {
        // The hub must be open; the key goes straight to its controller.
        hub->keyPressed(k, false);
        hub->keyReleased(k, false);
    }
    QString top() const { return router->pages().last().location; }
};

} // namespace testsupport
