#pragma once

// The router's pages in a window, signed in, the home page at the bottom: the screens are
// opened by route as the application opens them and driven by keys.
#include "presentation/router/app_router.h"
#include "quick_harness/quick_harness.h"
#include "task_support.h"

#include <QCoro/QCoroQml>
#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <memory>

namespace testsupport {

// The text of a named item below `root`, or a note that it is missing.
inline QString textOf(QQuickItem *root, const QString &objectName)
{
    auto *item = root ? root->findChild<QQuickItem *>(objectName) : nullptr;
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
}

// A named item below `root` is there and visible.
inline bool shown(QQuickItem *root, const QString &objectName)
{
    auto *item = root ? root->findChild<QQuickItem *>(objectName) : nullptr;
    return item && item->isVisible();
}

// Pixels of `area` (every fourth in both directions) that are clearly not black.
inline int litPixels(const QImage &image, QRect area)
{
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 120)
                ++lit;
        }
    return lit;
}

struct RouterScene {
    ManualAccountState accounts;
    std::unique_ptr<AppRouter> router;
    QuickHarness h;

    explicit RouterScene(const QString &profileId = QStringLiteral("p1"))
    {
        accounts.setActiveProfileId(profileId);
        router = std::make_unique<AppRouter>(&accounts);
    }

    bool loadRouterView(QSize size)
    {
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        return h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: false; focus: true }
        )qml",
                         size);
    }

    // The page on top.
    QQuickItem *page() const
    {
        auto *view = h.item(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    // An object of the page on top.
    template <typename T>
    T *onPage(const QString &objectName) const
    {
        return page() ? page()->findChild<T *>(objectName) : nullptr;
    }
    QString focused() const
    {
        QQuickItem *item = h.activeFocusItem();
        return item ? item->objectName() : QString();
    }
    void key(int k)
    {
        h.keyClick(k);
        pump(10);
    }
};

} // namespace testsupport
