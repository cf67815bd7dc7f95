/*
 * Draws libmpv's frames into the Qt Quick scene in two ways: GlRenderer renders into a framebuffer
 * object, and MpvSoftwareSurface renders into an image that becomes a texture. Each surface takes
 * the bridge and video size, registers itself as the bridge's view and asks for a repaint. Both
 * paths size their target with mpvRenderPixelSize() and show black when no frame could be drawn.
 * The GL renderer holds its own reference to the bridge, since it must free the GL context on the
 * render thread.
 */
#include "presentation/widgets/player/video/mpv_video_surfaces.h"

#include "core/logging/app_logger.h"
#include "core/services/player/mpv/mpv_render_bridge.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <cmath>

QSize mpvRenderPixelSize(QSize surfacePixels, QSize video)
{
    if (surfacePixels.isEmpty())
        return {};
    // Without a known video size the whole surface is rendered.
    if (video.isEmpty())
        return surfacePixels;
    // The smaller ratio fits both sides: a 1600x1000 video on 800x600 pixels gives 0.5, so
    // 800x500.
    const double scale = std::min(double(surfacePixels.width()) / video.width(),
                                  double(surfacePixels.height()) / video.height());
    // At least one pixel each way: a 4000x1 video on 100x100 would otherwise round to a height of
    // 0.
    return QSize(std::max(1, int(std::lround(video.width() * scale))),
                 std::max(1, int(std::lround(video.height() * scale))));
}

namespace {

void clearBlack()
{
    if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
        QOpenGLFunctions *gl = context->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
}

class GlRenderer : public QQuickFramebufferObject::Renderer {
public:
    ~GlRenderer() override
    {
        // Render thread, GL context current: the only place besides render() where the
        // context may be freed.
        if (m_bridge)
            m_bridge->freeContext();
    }

    // Runs on the render thread while the GUI thread is blocked, so the item may be read here.
    // render() works from the copies taken now.
    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *surface = static_cast<MpvGlSurface *>(item);
        const auto bridge = surface->bridge();
        if (bridge != m_bridge) {
            if (m_bridge)
                m_pendingFree = m_bridge; // freed in render(), where the context is current
            m_bridge = bridge;
        }
        const qreal dpr = item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
        // Item sizes are logical: 800x500 at a ratio of 1.5 needs 1200x750 pixels.
        const QSize pixels(int(std::lround(item->width() * dpr)), int(std::lround(item->height() * dpr)));
        const QSize target = mpvRenderPixelSize(pixels, surface->videoSize());
        if (target != m_target) {
            m_target = target;
            // Makes Qt call createFramebufferObject() again; done only on a real change, to spare
            // reallocating for each frame.
            invalidateFramebufferObject();
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        const QSize actual = m_target.isEmpty() ? size : m_target;
        // An empty size becomes 1x1, so that there is a buffer to clear.
        return new QOpenGLFramebufferObject(actual.isEmpty() ? QSize(1, 1) : actual);
    }

    void render() override
    {
        // The replaced bridge gives up its context before the new one sets up its own.
        if (m_pendingFree) {
            m_pendingFree->freeContext();
            m_pendingFree.reset();
        }
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (!m_bridge || !fbo) {
            clearBlack();
            return;
        }
        // The bridge's owner wants the context gone: it is freed here, on the thread where it is
        // current, and the reference dropped.
        if (m_bridge->releaseRequested()) {
            m_bridge->freeContext();
            m_bridge.reset();
            clearBlack();
            return;
        }
        // Rendering is tried only after the setup succeeded; a failure of either leaves a black
        // picture instead of old buffer contents.
        if (!m_bridge->ensureOpenGl() || !m_bridge->renderOpenGl(int(fbo->handle()), fbo->size()))
            clearBlack();
    }

private:
    std::shared_ptr<MpvRenderBridge> m_bridge;
    std::shared_ptr<MpvRenderBridge> m_pendingFree;
    QSize m_target;
};

} // namespace

MpvGlSurface::MpvGlSurface(QQuickItem *parent) : QQuickFramebufferObject(parent)
{
    // The buffer follows the video's aspect, so a resized item must not size it by itself;
    // synchronize() decides.
    setTextureFollowsItemSize(false);
}

MpvGlSurface::~MpvGlSurface()
{
    // The bridge must not keep a pointer to a destroyed item.
    if (m_bridge)
        m_bridge->clearView(this);
}

// Qt Quick owns the renderer and deletes it on the render thread.
QQuickFramebufferObject::Renderer *MpvGlSurface::createRenderer() const { return new GlRenderer; }

void MpvGlSurface::setBridge(std::shared_ptr<MpvRenderBridge> bridge)
{
    if (bridge == m_bridge)
        return;
    // Unregisters from the old bridge before the assignment, which may drop the last reference to
    // it.
    if (m_bridge)
        m_bridge->clearView(this);
    m_bridge = std::move(bridge);
    if (m_bridge)
        m_bridge->setView(this);
    update();
}

void MpvGlSurface::setVideoSize(QSize size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    update();
}

MpvSoftwareSurface::MpvSoftwareSurface(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

MpvSoftwareSurface::~MpvSoftwareSurface()
{
    if (m_bridge)
        m_bridge->clearView(this);
}

void MpvSoftwareSurface::setBridge(std::shared_ptr<MpvRenderBridge> bridge)
{
    if (bridge == m_bridge)
        return;
    if (m_bridge)
        m_bridge->clearView(this);
    m_bridge = std::move(bridge);
    if (m_bridge)
        m_bridge->setView(this);
    update();
}

void MpvSoftwareSurface::setVideoSize(QSize size)
{
    if (size == m_videoSize)
        return;
    m_videoSize = size;
    update();
}

QSGNode *MpvSoftwareSurface::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win || width() <= 0 || height() <= 0) {
        // Qt leaves deleting a node that is not returned to this method.
        delete oldNode;
        return nullptr;
    }
    const qreal dpr = win->effectiveDevicePixelRatio();
    const QSize pixels(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
    const QSize target = mpvRenderPixelSize(pixels, m_videoSize);
    bool drawn = false;
    // The software context is set up only once there is something to draw into.
    if (m_bridge && !m_bridge->releaseRequested() && !target.isEmpty() && m_bridge->ensureSoftware()) {
        // The image is reused from frame to frame and reallocated only when the target size
        // changes.
        if (m_image.size() != target)
            m_image = QImage(target, QImage::Format_RGB32);
        drawn = m_bridge->renderSoftware(m_image);
    }
    if (!drawn) {
        // The old node may be a rectangle or an image, depending on the last pass; the wrong kind
        // is deleted and replaced.
        auto *rect = dynamic_cast<QSGRectangleNode *>(oldNode);
        if (!rect) {
            delete oldNode;
            rect = win->createRectangleNode();
            rect->setColor(Qt::black);
        }
        rect->setRect(boundingRect());
        return rect;
    }
    auto *image = dynamic_cast<QSGImageNode *>(oldNode);
    if (!image) {
        delete oldNode;
        image = win->createImageNode();
        // The node deletes its old texture when the next one is set. Without this, each frame
        // would leak one.
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
    }
    image->setTexture(win->createTextureFromImage(m_image));
    // Stretches the picture over the surface, whatever its pixel size.
    image->setRect(boundingRect());
    return image;
}
