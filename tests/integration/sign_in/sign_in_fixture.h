#pragma once

// The sign-in screens over the real application services: the service container with a
// catalogue file in a temporary folder, the test session's Secret Service, a preferences file,
// and the fake provider on loopback as IPTV provider and vendor service.
#include "core/preferences/preferences_store.h"
#include "data/diagnosis/diagnosis_service.h"
#include "core/services/connection/server_connection_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "data/database/app_database.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/screens/auth/playlist_file_picker.h"
#include "presentation/screens/auth/sign_in_form_state.h"
#include "presentation/screens/auth/sign_in_services.h"
#include "root/di/service_container.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>

// A picker that answers what the test set, reporting "picking" while it runs.
class ScriptedFilePicker : public PlaylistFilePicker {
    Q_OBJECT
public:
    using PlaylistFilePicker::PlaylistFilePicker;

    std::optional<QString> answer;
    bool fail = false;
    int opened = 0;

    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions, Status status) override
    {
        ++opened;
        lastExtensions = extensions;
        if (status)
            status(true);
        if (fail)
            throw std::runtime_error("the dialog broke");
        co_return answer;
    }
    QStringList lastExtensions;
};

// Where a form sent the router.
struct NavigationLog {
    QStringList went;
    QStringList pushed;
    int pops = 0;
    bool canPop = false;

    SignInNavigation navigation()
    {
        SignInNavigation n;
        n.go = [this](const QString &location) { went << location; };
        n.push = [this](const QString &location) { pushed << location; };
        n.canPop = [this] { return canPop; };
        n.pop = [this] {
            ++pops;
            return true;
        };
        return n;
    }
};

struct SignInFixture {
    QTemporaryDir dir;
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<ServiceContainer> container;
    std::unique_ptr<ServerConnectionService> connection;
    NavigationLog nav;
    int round = 0;

    QString base() const { return provider->baseUrl().toString(); }
    QString playlistUrl() const { return base() + QStringLiteral("/playlist.m3u"); }

    void start(fake::ProviderOptions options = {})
    {
        stop();
        ++round;
        nav = NavigationLog{};
        GlobalFocusEngine::instance()->resetForTests();
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            qFatal("fake provider did not start");
        // The provider-code exchange goes to the fake vendor service.
        qputenv("QUILLMERE_VENDOR_URL", base().toUtf8());
        ServiceContainer::Options services;
        services.database.filePath = dir.filePath(QStringLiteral("catalogue-%1.sqlite").arg(round));
        container = std::make_unique<ServiceContainer>(
            std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs-%1.json").arg(round))), services);
        // A diagnosis opened by a form stays on loopback.
        container->preferences()->setString(DiagnosisSettings::kInternetHostKey, QStringLiteral("localhost"));
        container->preferences()->setString(DiagnosisSettings::kResolverAddressKey, QStringLiteral("127.0.0.1"));
        container->preferences()->setString(DiagnosisSettings::kFallbackUrlKey, base());
        if (!fake::awaitResult(container->loadProfiles()).ok())
            qFatal("profiles did not load");
        connection = std::make_unique<ServerConnectionService>(std::chrono::milliseconds(2000),
                                                               std::chrono::milliseconds(2000));
    }

    void stop()
    {
        if (container) {
            if (SyncNotifier *s = sync())
                s->cancelSync();
            if (users())
                users()->cancelLogin();
        }
        // Requests the provider holds fail when it goes; what runs then ends.
        provider.reset();
        if (container) {
            if (SyncNotifier *s = sync())
                QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
            QTest::qWait(50);
        }
        container.reset();
        connection.reset();
    }

    SignInServices services() const
    {
        SignInServices s = SignInServices::installed();
        s.connection = connection.get();
        return s;
    }

    ActiveUserNotifier *users() const { return container->activeUser(); }
    AuthStateNotifier *authState() const { return container->authState(); }
    AuthErrorNotifier *authError() const { return container->authError(); }
    SyncNotifier *sync() const { return qobject_cast<SyncNotifier *>(container->sync()); }
    ContentDownloadNotifier *downloads() const { return qobject_cast<ContentDownloadNotifier *>(container->contentDownload()); }

    qint64 count(const QString &sql, db::SqlArgs args = {}) const
    {
        auto rows = fake::awaitResult(container->database()->select(sql, std::move(args)));
        return rows.ok() && rows.value && !rows.value->isEmpty() ? rows.value->first().at(0).toInteger() : -1;
    }

    int profileCount() const
    {
        auto rows = fake::awaitResult(container->database()->getAllUsers());
        return rows.ok() && rows.value ? int(rows.value->size()) : -1;
    }

    // A provider whose playlist never finishes: the first synchronisation of a playlist
    // profile stays running until it is cancelled.
    void holdPlaylist()
    {
        fake::Fault hold;
        hold.path = QStringLiteral("/playlist.m3u");
        hold.kind = fake::FaultKind::Silence;
        provider->addFault(hold);
    }

    // An active playlist profile whose synchronisation is running.
    void startHeldSync()
    {
        holdPlaylist();
        auto created = fake::awaitResult(users()->loginWithM3u(QStringLiteral("Held"), playlistUrl(), std::nullopt,
                                                               std::nullopt));
        QVERIFY(created.ok() && *created.value);
        sync()->startFullSync();
        QTRY_VERIFY_WITH_TIMEOUT(sync()->isInProgress(), 5000);
    }
};

// One key through the focus engine, as the navigable scaffold passes it on: what the engine
// leaves goes to the form's own key handler.
inline void sendKey(SignInFormState &form, int key)
{
    GlobalFocusEngine *engine = GlobalFocusEngine::instance();
    if (engine->handleKeyEvent(key, KeyEventKind::Down) != KeyEventResult::Handled)
        form.handleUnhandledKey(key, false, false);
    if (engine->handleKeyEvent(key, KeyEventKind::Up) != KeyEventResult::Handled)
        form.handleUnhandledKey(key, true, false);
}
