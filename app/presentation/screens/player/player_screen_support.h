#pragma once

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/player/unified_player.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class AppRouter;
class QQuickWindow;

// What both player screens do alike: log a failure instead of letting it reach the event loop,
// leave their route, and keep the player's video view in a layer of the page.
namespace PlayerScreenSupport {

// Runs `fn`; a failure is logged under the screen's tag, never thrown.
template <typename F>
void guarded(QStringView tag, const char *what, F &&fn)
{
    try {
        fn();
    } catch (...) {
        AppLogger::error(QStringLiteral("[%1] %2 failed: %3")
                             .arg(tag, QLatin1String(what), exceptionText(std::current_exception())),
                         LogCategory::Player, tag);
    }
}

// Runs a started task to its end; its failure is logged instead of being lost.
QCoro::Task<void> logFailure(QCoro::Task<void> task, QString tag, const char *what);

// Shows the advertising interstitial (the desktop shows none) and completes.
QCoro::Task<void> runInterstitial(std::function<QCoro::Task<bool>()> show);

// After the next frame of `window`: pops the page `pageId` when it is on top and the router can
// pop, goes to "/home" when the router cannot pop. Nothing once `context` is gone.
void leaveRouteAfterFrame(QObject *context, AppRouter *router, int pageId, QQuickWindow *window,
                          const QString &logTag);

// Takes the keyboard focus from the item holding it in the window of the first node that is
// in one.
void clearFocus(const QHash<QString, QPointer<QQuickItem>> &nodes);

} // namespace PlayerScreenSupport

// The video view of a screen's player, placed in a layer of the page and filling it. A new
// player gets a new view; the fit changes in place.
class PlayerVideoSlot : public QObject {
    Q_OBJECT
public:
    explicit PlayerVideoSlot(QObject *parent = nullptr);
    ~PlayerVideoSlot() override;

    QQuickItem *item() const { return m_item; }
    // Shows `player`'s video with `fit` (null: no view).
    void update(UnifiedPlayer *player, VideoFit fit);
    void setLayer(QQuickItem *layer);

signals:
    void itemChanged();

private:
    void place();

    QPointer<QQuickItem> m_item;
    QPointer<UnifiedPlayer> m_player;
    QPointer<QQuickItem> m_layer;
    QList<QMetaObject::Connection> m_layerConnections;
};
