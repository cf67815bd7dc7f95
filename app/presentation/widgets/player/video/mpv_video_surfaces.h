#pragma once

#include <QQuickFramebufferObject>
#include <QImage>
#include <QQuickItem>
#include <memory>
#include <mutex>

class MpvRenderBridge;

// What the view needs of either drawing surface.
class MpvVideoSurface {
public:
    virtual ~MpvVideoSurface() = default;
    virtual QQuickItem *item() = 0;
    virtual void setBridge(std::shared_ptr<MpvRenderBridge> bridge) = 0;
    virtual void setVideoSize(QSize size) = 0;
};

// The picture size to render for a surface of `surfacePixels`: the video's aspect, as large as
// fits (the scene graph then stretches it over the surface).
QSize mpvRenderPixelSize(QSize surfacePixels, QSize video);

// OpenGL render API into a framebuffer object on the render thread.
class MpvGlSurface : public QQuickFramebufferObject, public MpvVideoSurface {
    Q_OBJECT
public:
    explicit MpvGlSurface(QQuickItem *parent = nullptr);
    ~MpvGlSurface() override;

    Renderer *createRenderer() const override;
    QQuickItem *item() override { return this; }
    void setBridge(std::shared_ptr<MpvRenderBridge> bridge) override;
    void setVideoSize(QSize size) override;

    std::shared_ptr<MpvRenderBridge> bridge() const { return m_bridge; }
    QSize videoSize() const { return m_videoSize; }

private:
    std::shared_ptr<MpvRenderBridge> m_bridge;
    QSize m_videoSize;
};

// Software render API into an image, for the software scene graph.
class MpvSoftwareSurface : public QQuickItem, public MpvVideoSurface {
    Q_OBJECT
public:
    explicit MpvSoftwareSurface(QQuickItem *parent = nullptr);
    ~MpvSoftwareSurface() override;

    QQuickItem *item() override { return this; }
    void setBridge(std::shared_ptr<MpvRenderBridge> bridge) override;
    void setVideoSize(QSize size) override;

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    std::shared_ptr<MpvRenderBridge> m_bridge;
    QSize m_videoSize;
    QImage m_image;
};
