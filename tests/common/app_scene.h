#pragma once

// The application's service container over the files of a temporary folder (protected storage
// in memory unless a store is given) and the router's page stack in a window: the screens are
// opened by route as the application opens them, items are found by objectName.
#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "memory_secret_store.h"
#include "presentation/router/app_router.h"
#include "quick_harness/quick_harness.h"
#include "root/di/service_container.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace testsupport {

// The router view in a window; `overlay` wraps it (e.g. "FocusTooltipOverlay"), empty: none.
inline QByteArray routerViewScene(const QByteArray &overlay = {})
{
    const QByteArray view = R"QML(
        RouterView {
            objectName: "routerView"
            anchors.fill: parent
            focus: true
            router: testRouter
            animationsEnabled: false
        })QML";
    return QByteArray(R"QML(
import QtQuick
import Quillmere.Shell
import Quillmere.Focus
import Quillmere.Controls

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
)QML") + (overlay.isEmpty() ? view : overlay + " {\n anchors.fill: parent\n" + view + "\n}") + "\n}\n";
}

struct AppScene {
    QTemporaryDir dir;
    std::unique_ptr<SecureCredentialService> credentials;
    std::unique_ptr<ServiceContainer> services;
    std::unique_ptr<QuickHarness> harness;

    // A new container over `preferences` (default: the stored preferences of `dir`).
    void startServices(std::unique_ptr<PreferencesStore> preferences = {}, std::shared_ptr<SecretStore> secrets = {})
    {
        if (!preferences)
            preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
        credentials = std::make_unique<SecureCredentialService>(
            secrets ? std::move(secrets) : std::shared_ptr<SecretStore>(std::make_shared<MemorySecretStore>()));
        ServiceContainer::Options o;
        o.database.filePath = dir.filePath(QStringLiteral("quillmere.sqlite"));
        o.credentials = credentials.get();
        services = std::make_unique<ServiceContainer>(std::move(preferences), o);
        ServiceContainer::registerQmlSingleton();
    }
    void stopServices()
    {
        harness.reset();
        services.reset();
        credentials.reset();
    }

    // Shows the router's pages in a new window of `size`.
    bool loadScene(const QSize &size, const QByteArray &scene)
    {
        harness = std::make_unique<QuickHarness>();
        QCoro::Qml::registerTypes();
        harness->engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), services->router());
        if (!harness->loadQml(scene, size)) {
            qWarning("%s", qPrintable(harness->errors()));
            return false;
        }
        return true;
    }

    QQuickItem *item(const QString &name) const { return harness ? harness->item(name) : nullptr; }
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    QString activeFocusName() const
    {
        QQuickItem *i = harness ? harness->activeFocusItem() : nullptr;
        return i ? i->objectName() : QString();
    }
    // A grab saved under QUILLMERE_SCREENSHOT_DIR (unset: none).
    QString screenshot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        return folder.isEmpty() || !harness ? QString() : harness->saveScreenshot(folder, name);
    }
};

// An item below `root` (visual children included) by objectName.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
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

// The page `name` that takes input: a page the router removed stays, disabled, until its
// transition has ended and it is destroyed, which a busy machine does late. Else the first.
inline QQuickItem *findLivePage(QQuickItem *root, const QString &name)
{
    QQuickItem *first = nullptr;
    QQuickItem *live = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        if (live)
            return;
        if (i->objectName() == name) {
            first = first ? first : i;
            if (i->isEnabled())
                live = i;
            return;
        }
        for (QQuickItem *child : i->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    return live ? live : first;
}

} // namespace testsupport
