#pragma once

#include "core/services/player/unified_player.h"

#include <QPointer>
#include <QQuickItem>
#include <memory>

class MpvPlayerAdapter;
class MpvRenderBridge;
class QQuickWindow;

// The Qt Quick view of a libmpv player's video: black where there is no picture, the video laid
// out by the fill mode. It draws through the OpenGL render API when the window renders with
// OpenGL and through the software render API with the software scene graph (offscreen).
class MpvVideoOutput : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *player READ playerObject WRITE setPlayerObject NOTIFY playerChanged)
    Q_PROPERTY(FillMode fillMode READ qmlFillMode WRITE setQmlFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(QString renderApi READ renderApi NOTIFY renderApiChanged)
public:
    enum FillMode { Contain, Fill, Cover };
    Q_ENUM(FillMode)

    explicit MpvVideoOutput(QQuickItem *parent = nullptr);
    ~MpvVideoOutput() override;

    // Makes this the view that players build for their video (MpvPlayerAdapter::buildVideoWidget).
    // Player screens call it before they build a view; repeated calls do nothing more.
    static void installAsVideoView();

    QObject *playerObject() const;
    void setPlayerObject(QObject *player);
    void setPlayer(MpvPlayerAdapter *player);
    MpvPlayerAdapter *player() const;

    // For a libmpv client that is not an adapter: its render side and video size.
    void setRenderBridge(std::shared_ptr<MpvRenderBridge> bridge);
    void setVideoSize(QSize size);

    VideoFit fillMode() const { return m_fit; }
    void setFillMode(VideoFit fit);

    // "opengl", "software" or "" before the view is in a window.
    QString renderApi() const;
    // Frames of video drawn so far by this view's player.
    Q_INVOKABLE double framesRendered() const;
    // Where the picture lies inside the view, in item coordinates.
    QRectF videoRect() const;

signals:
    void playerChanged();
    void fillModeChanged();
    void renderApiChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    FillMode qmlFillMode() const { return FillMode(int(m_fit)); }
    void setQmlFillMode(FillMode mode) { setFillMode(VideoFit(int(mode))); }
    void refreshFromPlayer();
    void applyBridge(std::shared_ptr<MpvRenderBridge> bridge);
    void createSurface(QQuickWindow *window);
    void layoutSurface();

    QPointer<MpvPlayerAdapter> m_player;
    QMetaObject::Connection m_playerConnection;
    QMetaObject::Connection m_destroyedConnection;
    std::shared_ptr<MpvRenderBridge> m_bridge;
    QSize m_videoSize;
    VideoFit m_fit = VideoFit::Contain;
    QQuickItem *m_surface = nullptr;
    QString m_api;
};
