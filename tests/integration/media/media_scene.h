/*
 * Runs the whole application container with a window, so that tests can look at the pages QML
 * really shows. start() writes the given locations, builds the services and waits for both media
 * states; show() then loads the router's view and pushes a page. addFolder() and show() need a
 * running container. Calling start() again acts as a restart over the same folder, and stop() also
 * resets the process-wide focus engine.
 */
#pragma once

// The My Media screens as the application shows them: the real service container (stored
// locations, local folders on real trees, the router) and the router's page stack in a window.
#include "app_scene.h"
#include "core/services/focus/global_focus_engine.h"
#include "fake_provider/await_result.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/media/local_media_notifier.h"
#include "presentation/providers/media/network_media_notifier.h"
#include "presentation/screens/media/local_media_screen_state.h"

#include <QDir>
#include <QUuid>

namespace MediaSceneTest {

struct MediaScene : testsupport::AppScene {
    // Ends the services while the base scene and its folder still exist.
    ~MediaScene() { stop(); }

    // A new container over the stored preferences of `dir`.
    void start(const QList<NetworkShare> &shares = {})
    {
        stop();
        GlobalFocusEngine::instance()->resetForTests();
        auto preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        // An empty list leaves the stored locations alone, so a restart finds those of the run
        // before. They must be written before the services read them.
        if (!shares.isEmpty())
            preferences->setString(NetworkMediaNotifier::kSharesKey, QString::fromUtf8(NetworkShare::listToJsonText(shares)));
        startServices(std::move(preferences));
        services->localMediaMode()->enable();
        (void)fake::awaitResult(services->loadProfiles());
        // Loading that takes over 10 seconds only logs a warning; the test goes on.
        if (!QTest::qWaitFor([&] { return !services->localMedia()->isLoading() && !services->networkMedia()->isLoading(); }, 10000))
            qWarning("media states still loading");
    }
    void stop()
    {
        stopServices();
        GlobalFocusEngine::instance()->resetForTests();
    }

    // Makes the folder with the given number of files, adds it and waits for the scan. With 2
    // videos it holds video0.mp4 and video1.mp4.
    QString addFolder(const QString &name, int videos = 0)
    {
        const QString path = dir.filePath(QStringLiteral("tree/") + name);
        QDir().mkpath(path);
        for (int i = 0; i < videos; ++i) {
            // The files have a video's name but 1024 bytes of plain text as content, so they can
            // be listed but not played.
            QFile file(path + QStringLiteral("/video%1.mp4").arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1024, 'x'));
        }
        (void)fake::awaitResult(services->localMedia()->addFolder(path));
        if (!QTest::qWaitFor([&] { return services->localMedia()->scansRunning() == 0; }, 10000))
            qWarning("scan still running");
        return path;
    }

    // Protocols alternate, starting with SMB: shares(3) gives SMB, WebDAV, SMB, named "NAS 1" to
    // "NAS 3", with host numbers ending in 10, 11 and 12.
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
        // Puts the stack back to one known page, then loads the view, and only then pushes, so the
        // view is there when the page arrives.
        services->router()->go(QStringLiteral("/home"));
        if (!loadScene(size, testsupport::routerViewScene()))
            return false;
        services->router()->push(location, extra);
        // The page the location shows: the hub, a folder or the explorer.
        const QString page = location.startsWith(QStringLiteral("/local-media/")) ? QStringLiteral("localFolderScreen")
                             : location == QStringLiteral("/file-explorer")      ? QStringLiteral("fileExplorerScreen")
                                                                                 : QStringLiteral("localMediaScreen");
        // False if the page's item is missing after 5 seconds; the frame is awaited only once the
        // item exists.
        return QTest::qWaitFor([&] { return item(page) != nullptr; }, 5000) && harness->waitForFrame();
    }

    // Null while the hub's page is not in the scene. The pointer belongs to that page and ends
    // with it.
    LocalMediaScreenState *hub() const
    {
        QQuickItem *page = item(QStringLiteral("localMediaScreen"));
        return page ? page->findChild<LocalMediaScreenState *>(QStringLiteral("localMediaState")) : nullptr;
    }
};

} // namespace MediaSceneTest
