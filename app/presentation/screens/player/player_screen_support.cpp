/*
 * Lets a player screen leave its route, drop keyboard focus and log failed coroutines, and keeps a
 * player's video view inside a page layer. The view and its layer arrive separately: update()
 * builds or swaps the view, setLayer() names its place, and both end in place(), which does
 * nothing until it has the two. They can therefore be called in either order.
 */
#include "presentation/screens/player/player_screen_support.h"

#include "core/services/focus/focus_node.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/player/video/mpv_video_output.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace PlayerScreenSupport {

// Task and tag are taken by value so they live in the coroutine frame across suspension; `what` is
// only a pointer and must outlive the task, as a string literal does.
QCoro::Task<void> logFailure(QCoro::Task<void> task, QString tag, const char *what)
{
    try {
        co_await task;
    } catch (...) {
        AppLogger::error(QStringLiteral("[%1] %2 failed: %3")
                             .arg(tag, QLatin1String(what), exceptionText(std::current_exception())),
                         LogCategory::Player, tag);
    }
}

QCoro::Task<void> runInterstitial(std::function<QCoro::Task<bool>()> show)
{
    QCoro::Task<bool> interstitial = show();
    co_await interstitial;
}

void leaveRouteAfterFrame(QObject *context, AppRouter *router, int pageId, QQuickWindow *window,
                          const QString &logTag)
{
    QPointer<AppRouter> target(router);
    FrameScheduler::afterNextFrame(
        context,
        [target, pageId, logTag] {
            if (!target)
                return;
            const QList<RoutePage> &pages = target->pages();
            // Id 0 accepts whatever page is on top. With pages 3 and 7 and pageId 3, nothing is
            // popped, so the page above stays.
            const bool onTop = !pages.isEmpty() && (pageId == 0 || pages.constLast().id == pageId);
            if (onTop && target->canPop()) {
                target->pop();
            } else if (!target->canPop()) {
                if (AppLogger::wouldWrite(LogCategory::Navigation))
                    AppLogger::log(LogLevel::Info, QStringLiteral("[%1] _exitPlayer: Cannot pop, navigating to /home").arg(logTag),
                                   LogCategory::Navigation, logTag);
                target->go(QStringLiteral("/home"));
            }
        },
        window);
}

void clearFocus(const QHash<QString, QPointer<QQuickItem>> &nodes)
{
    for (const QPointer<QQuickItem> &item : nodes) {
        if (!item || !item->window())
            continue;
        // The focused item need not be one of `nodes`; a node only leads to the window.
        if (QQuickItem *focused = item->window()->activeFocusItem())
            focused->setFocus(false);
        return;
    }
}

} // namespace PlayerScreenSupport

PlayerVideoSlot::PlayerVideoSlot(QObject *parent)
    : QObject(parent)
{
}

PlayerVideoSlot::~PlayerVideoSlot()
{
    if (m_item) {
        m_item->setParentItem(nullptr);
        delete m_item.data();
    }
}

void PlayerVideoSlot::update(UnifiedPlayer *player, VideoFit fit)
{
    // The same player without a view falls through, so building one is tried again.
    if (m_player.data() == player && (m_item || !player)) {
        if (auto *view = qobject_cast<MpvVideoOutput *>(m_item.data()))
            view->setFillMode(fit);
        return;
    }
    if (m_item) {
        // Unparenting takes the old view out of the scene now; its deletion waits for the event
        // loop.
        m_item->setParentItem(nullptr);
        m_item->deleteLater();
        m_item = nullptr;
    }
    m_player = player;
    if (player) {
        m_item = player->buildVideoWidget(Qt::black, fit);
        // The slot deletes the view itself, so the QML engine must not garbage-collect it.
        if (m_item)
            QQmlEngine::setObjectOwnership(m_item, QQmlEngine::CppOwnership);
    }
    place();
    emit itemChanged();
}

void PlayerVideoSlot::setLayer(QQuickItem *layer)
{
    // Without this, resizing the former layer would still call place().
    for (const auto &c : std::as_const(m_layerConnections))
        disconnect(c);
    m_layerConnections.clear();
    m_layer = layer;
    if (layer) {
        m_layerConnections << connect(layer, &QQuickItem::widthChanged, this, [this] { place(); });
        m_layerConnections << connect(layer, &QQuickItem::heightChanged, this, [this] { place(); });
    }
    place();
}

void PlayerVideoSlot::place()
{
    if (!m_item || !m_layer)
        return;
    if (m_item->parentItem() != m_layer)
        m_item->setParentItem(m_layer);
    m_item->setPosition(QPointF(0, 0));
    m_item->setSize(m_layer->size());
}
