/*
 * Shows a libmpv player's video as a black rectangle with a child surface on top that draws the
 * frames. Player signals lead to refreshFromPlayer(), which hands the render bridge and video size
 * to the surface; changes of size, fit or geometry lead to layoutSurface(). Bridge and size are
 * also kept here, because the surface is made only once the view is in a window and must then
 * catch up.
 */
#include "presentation/widgets/player/video/mpv_video_output.h"

#include "core/logging/app_logger.h"
#include "core/services/player/adapters/mpv_player_adapter.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "presentation/widgets/player/video/mpv_video_surfaces.h"

#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRendererInterface>

void MpvVideoOutput::installAsVideoView()
{
    MpvPlayerAdapter::setVideoViewFactory([](MpvPlayerAdapter *player, VideoFit fit) -> QQuickItem * {
        // Made without a parent, so the view has no surface until it is placed in a window.
        auto *view = new MpvVideoOutput;
        view->setFillMode(fit);
        if (player)
            view->setPlayer(player);
        return view;
    });
}

MpvVideoOutput::MpvVideoOutput(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode(), and the black background would
    // be missing.
    setFlag(ItemHasContents, true);
    // A parent given here already placed the view in its window (itemChange did not reach us).
    if (QQuickWindow *win = window())
        createSurface(win);
}

MpvVideoOutput::~MpvVideoOutput()
{
    // QObject would drop these connections only in its own destructor, after this class's members
    // are gone.
    disconnect(m_playerConnection);
    disconnect(m_destroyedConnection);
}

QObject *MpvVideoOutput::playerObject() const { return m_player.data(); }

MpvPlayerAdapter *MpvVideoOutput::player() const { return m_player.data(); }

void MpvVideoOutput::setPlayerObject(QObject *player)
{
    // A null player clears the view silently; an object of another type is logged and clears it
    // too.
    auto *adapter = qobject_cast<MpvPlayerAdapter *>(player);
    if (player && !adapter)
        AppLogger::warning(QStringLiteral("[MpvVideoOutput] Not a libmpv player: ")
                               + QString::fromLatin1(player->metaObject()->className()),
                           LogCategory::Player, u"MpvVideoOutput");
    setPlayer(adapter);
}

void MpvVideoOutput::setPlayer(MpvPlayerAdapter *player)
{
    if (m_player == player)
        return;
    // The old player must go quiet first, or its signals would keep refreshing a view that belongs
    // to another player.
    disconnect(m_playerConnection);
    disconnect(m_destroyedConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &UnifiedPlayer::videoOutputChanged, this,
                                     &MpvVideoOutput::refreshFromPlayer);
        // destroyed() comes from the QObject destructor, when the adapter part no longer exists.
        // The pointer is therefore cleared first, so that refreshFromPlayer() drops the bridge and
        // size without asking the player.
        m_destroyedConnection = connect(player, &QObject::destroyed, this, [this] {
            m_player = nullptr;
            refreshFromPlayer();
        });
    }
    refreshFromPlayer();
    emit playerChanged();
}

void MpvVideoOutput::refreshFromPlayer()
{
    if (m_player) {
        applyBridge(m_player->renderBridge());
        setVideoSize(m_player->isDisposed() ? QSize() : m_player->videoDisplaySize());
    } else {
        applyBridge(nullptr);
        setVideoSize({});
    }
}

void MpvVideoOutput::setRenderBridge(std::shared_ptr<MpvRenderBridge> bridge)
{
    applyBridge(std::move(bridge));
}

void MpvVideoOutput::applyBridge(std::shared_ptr<MpvRenderBridge> bridge)
{
    m_bridge = std::move(bridge);
    // The surface interface is not a base of QQuickItem, so only a dynamic_cast can cross over. It
    // yields null while there is no surface, and m_bridge then waits for createSurface().
    if (auto *surface = dynamic_cast<MpvVideoSurface *>(m_surface))
        surface->setBridge(m_bridge);
}

void MpvVideoOutput::setVideoSize(QSize size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    if (auto *surface = dynamic_cast<MpvVideoSurface *>(m_surface))
        surface->setVideoSize(size);
    layoutSurface();
}

void MpvVideoOutput::setFillMode(VideoFit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    layoutSurface();
    emit fillModeChanged();
}

QString MpvVideoOutput::renderApi() const { return m_api; }

double MpvVideoOutput::framesRendered() const
{
    return m_bridge ? double(m_bridge->frameCount()) : 0.0;
}

QRectF MpvVideoOutput::videoRect() const
{
    const QRectF box = boundingRect();
    // An unknown video size takes the whole box, which also avoids dividing by zero below.
    if (m_videoSize.isEmpty() || m_fit == VideoFit::Fill || box.isEmpty())
        return box;
    const double sx = box.width() / m_videoSize.width();
    const double sy = box.height() / m_videoSize.height();
    // A 1600x1000 video in an 800x600 view has scales 0.5 and 0.6. Contain takes 0.5: 800x500 at
    // (0, 50). Cover takes 0.6: 960x600 at (-80, 0).
    const double scale = m_fit == VideoFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(m_videoSize.width() * scale, m_videoSize.height() * scale);
    return QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

void MpvVideoOutput::layoutSurface()
{
    // Only Cover makes the surface larger than the view, so only then must the overflow be cut
    // off.
    setClip(m_fit == VideoFit::Cover);
    if (!m_surface)
        return;
    const QRectF rect = videoRect();
    m_surface->setPosition(rect.topLeft());
    m_surface->setSize(rect.size());
    m_surface->update();
}

void MpvVideoOutput::createSurface(QQuickWindow *window)
{
    // One surface serves for the view's whole life, also when it moves to another window.
    if (m_surface || !window)
        return;
    const auto api = window->rendererInterface()->graphicsApi();
    MpvVideoSurface *surface = nullptr;
    if (api == QSGRendererInterface::OpenGL) {
        surface = new MpvGlSurface(this);
        m_api = QStringLiteral("opengl");
    } else if (api == QSGRendererInterface::Software) {
        surface = new MpvSoftwareSurface(this);
        m_api = QStringLiteral("software");
    } else {
        AppLogger::warning(QStringLiteral("[MpvVideoOutput] The window's graphics API cannot show video"),
                           LogCategory::Player, u"MpvVideoOutput");
        // The view stays black and renderApi stays empty; entering a window later tries again.
        return;
    }
    m_surface = surface->item();
    // Hands over what arrived before the surface existed.
    surface->setVideoSize(m_videoSize);
    surface->setBridge(m_bridge);
    layoutSurface();
    emit renderApiChanged();
}

void MpvVideoOutput::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The window is null when the view leaves its scene; the surface is kept.
    if (change == ItemSceneChange && value.window)
        createSurface(value.window);
}

void MpvVideoOutput::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layoutSurface();
    // layoutSurface() repaints only the child; the black rectangle needs its own update to take
    // the new size.
    update();
}

QSGNode *MpvVideoOutput::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win) {
        delete oldNode;
        return nullptr;
    }
    // The plain cast holds because this method returns no other kind of node.
    auto *rect = static_cast<QSGRectangleNode *>(oldNode);
    if (!rect) {
        rect = win->createRectangleNode();
        rect->setColor(Qt::black);
    }
    rect->setRect(boundingRect());
    return rect;
}
