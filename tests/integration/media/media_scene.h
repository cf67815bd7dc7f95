#pragma once

// The My Media screens as the application shows them: the real service container (stored
// locations, local folders on real trees, the router) and the router's page stack in a window.
#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/monotonic_clock.h"
#include "fake_provider/await_result.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/local_media_screen_state.h"
#include "quick_harness/quick_harness.h"
#include "root/di/service_container.h"

#include <QCoro/QCoroQml>
#include <QDir>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace MediaSceneTest {

inline const QByteArray kScene = R"QML(
import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
    RouterView {
        objectName: "routerView"
        anchors.fill: parent
        focus: true
        router: testRouter
        animationsEnabled: false
    }
}
)QML";

struct MediaScene {
    QTemporaryDir dir;
    std::unique_ptr<SecureCredentialService> credentials;
    std::unique_ptr<ServiceContainer> services;
    std::unique_ptr<QuickHarness> harness;

    ~MediaScene() { stop(); }

    // A new container over the stored preferences of `dir`.
    void start(const QList<NetworkShare> &shares = {})
    {
        stop();
        GlobalFocusEngine::instance()->resetForTests();
        auto preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        if (!shares.isEmpty())
            preferences->setString(NetworkMediaNotifier::kSharesKey, QString::fromUtf8(NetworkShare::listToJsonText(shares)));
        credentials = std::make_unique<SecureCredentialService>(std::make_shared<testsupport::MemorySecretStore>());
        ServiceContainer::Options o;
        o.database.filePath = dir.filePath(QStringLiteral("quillmere.sqlite"));
        o.credentials = credentials.get();
        services = std::make_unique<ServiceContainer>(std::move(preferences), o);
        ServiceContainer::registerQmlSingleton();
        services->localMediaMode()->enable();
        (void)fake::awaitResult(services->loadProfiles());
        if (!QTest::qWaitFor([&] { return !services->localMedia()->isLoading() && !services->networkMedia()->isLoading(); }, 10000))
            qWarning("media states still loading");
    }
    void stop()
    {
        harness.reset();
        services.reset();
        credentials.reset();
        GlobalFocusEngine::instance()->resetForTests();
    }

    QString addFolder(const QString &name, int videos = 0)
    {
        const QString path = dir.filePath(QStringLiteral("tree/") + name);
        QDir().mkpath(path);
        for (int i = 0; i < videos; ++i) {
            QFile file(path + QStringLiteral("/video%1.mp4").arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1024, 'x'));
        }
        (void)fake::awaitResult(services->localMedia()->addFolder(path));
        if (!QTest::qWaitFor([&] { return services->localMedia()->scansRunning() == 0; }, 10000))
            qWarning("scan still running");
        return path;
    }

    static QList<NetworkShare> shares(int count)
    {
        QList<NetworkShare> list;
        for (int i = 0; i < count; ++i) {
            NetworkShare s;
            s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            s.name = QStringLiteral("NAS %1").arg(i + 1);
            s.protocol = i % 2 ? NetworkProtocol::Webdav : NetworkProtocol::Smb;
            s.host = QStringLiteral("192.168.1.%1").arg(10 + i);
            s.port = 445;
            s.path = QStringLiteral("films");
            list << s;
        }
        return list;
    }

    bool show(const QSize &size, const QString &location = QStringLiteral("/local-media"), const QVariant &extra = {})
    {
        services->router()->go(QStringLiteral("/home"));
        harness = std::make_unique<QuickHarness>();
        QCoro::Qml::registerTypes();
        harness->engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), services->router());
        if (!harness->loadQml(kScene, size)) {
            qWarning("%s", qPrintable(harness->errors()));
            return false;
        }
        services->router()->push(location, extra);
        // The page the location shows: the hub, a folder or the explorer.
        const QString page = location.startsWith(QStringLiteral("/local-media/")) ? QStringLiteral("localFolderScreen")
                             : location == QStringLiteral("/file-explorer")      ? QStringLiteral("fileExplorerScreen")
                                                                                 : QStringLiteral("localMediaScreen");
        return QTest::qWaitFor([&] { return item(page) != nullptr; }, 5000) && harness->waitForFrame();
    }

    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &name) const { return harness ? findItem(harness->rootItem(), name) : nullptr; }
    LocalMediaScreenState *hub() const
    {
        QQuickItem *page = item(QStringLiteral("localMediaScreen"));
        return page ? page->findChild<LocalMediaScreenState *>(QStringLiteral("localMediaState")) : nullptr;
    }
    QString screenshot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return {};
        return harness->saveScreenshot(dir, name);
    }
};

} // namespace MediaSceneTest
