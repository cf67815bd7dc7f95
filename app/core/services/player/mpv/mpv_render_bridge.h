#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct mpv_handle;
struct mpv_render_context;

// The render side of one libmpv player, shared between the player (UI thread) and its video
// view (render thread). It owns the mpv render context: an OpenGL one created and freed on the
// render thread with the view's GL context current, or a software one. libmpv requires the
// render context to be freed before the player core is destroyed; the player asks for that with
// requestRelease() and destroys the core only once released() has been signalled.
class MpvRenderBridge {
public:
    enum class Api { None, OpenGL, Software };

    explicit MpvRenderBridge(mpv_handle *handle);
    ~MpvRenderBridge();

    MpvRenderBridge(const MpvRenderBridge &) = delete;
    MpvRenderBridge &operator=(const MpvRenderBridge &) = delete;

    // The view that repaints when libmpv has a new frame (its update() slot is invoked, queued).
    void setView(QObject *view);
    void clearView(const QObject *view);
    // The player that hears about the context's creation and release (queued to its thread).
    void setOwner(QObject *owner, std::function<void()> onCreated, std::function<void()> onReleased);
    void clearOwner();

    // Render thread, GL context current. False when the context cannot exist (released,
    // detached or creation failed; see lastError()).
    bool ensureOpenGl();
    // Draws the current frame into the framebuffer object `fbo` of the given size.
    bool renderOpenGl(int fbo, QSize size);
    // Any thread.
    bool ensureSoftware();
    // Draws the current frame into `image` (Format_RGB32, opaque).
    bool renderSoftware(QImage &image);
    // Frees the render context. OpenGL: on the render thread with the context current.
    void freeContext();

    Api api() const;
    bool hasContext() const;
    QString lastError() const;

    // Player side: no new context may be created after this. Returns true when no context
    // exists (released at once); otherwise the view frees it on its next frame and the owner's
    // onReleased runs. A software context is freed here directly.
    bool requestRelease();
    bool releaseRequested() const;
    // Cuts the link to the core once the context is gone; every later call fails.
    void detachHandle();
    // Called once with the handle when the context is freed after the player gave up waiting.
    void setDeferredDestroy(std::function<void()> destroy);

    // Frames drawn so far, and the steady-clock time (ns) of the first and the latest.
    quint64 frameCount() const { return m_frames.load(); }
    qint64 firstFrameNs() const { return m_firstFrameNs.load(); }
    qint64 lastFrameNs() const { return m_lastFrameNs.load(); }

private:
    static void onMpvUpdate(void *ctx);
    void notifyView();
    void notifyOwnerCreated();
    void afterFree();
    void countFrame();

    mutable std::mutex m_renderMutex; // guards the context and the handle
    mpv_handle *m_handle = nullptr;
    mpv_render_context *m_context = nullptr;
    Api m_api = Api::None;
    bool m_releaseRequested = false;
    bool m_failed = false;
    QString m_lastError;
    std::function<void()> m_deferredDestroy;

    std::mutex m_notifyMutex; // guards the listeners; never held while calling libmpv
    QPointer<QObject> m_view;
    QPointer<QObject> m_owner;
    std::function<void()> m_onCreated;
    std::function<void()> m_onReleased;

    std::atomic<quint64> m_frames{0};
    std::atomic<qint64> m_firstFrameNs{0};
    std::atomic<qint64> m_lastFrameNs{0};
};
