/*
 * Loads the router's QML page into a QQuickView and returns the window after waiting for it to be
 * exposed. The view holds only a pointer to the router, so the caller must keep the router alive
 * longer than the window.
 */
#include "router_window.h"

#include "bare_mpv_client.h"
#include "presentation/router/app_router.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>

namespace benchplayer {

std::unique_ptr<QQuickView> openRouterWindow(AppRouter &router, QSize size)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QCoro::Qml::registerTypes();
    // Set before setSource, which creates the root object with these values.
    view->setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(&router)},
                                {QStringLiteral("animationsEnabled"), false}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Shell/RouterView.qml")));
    if (view->status() != QQuickView::Ready) {
        std::fprintf(stderr, "router view did not load\n");
        return nullptr;
    }
    view->show();
    QQuickView *shown = view.get();
    spinUntil([shown] { return shown->isExposed(); });
    return view;
}

} // namespace benchplayer
