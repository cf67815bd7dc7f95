/*
 * Creates, draws with and frees the libmpv render context of one player, and passes signals
 * between libmpv, the view and the owner. ensureOpenGl() or ensureSoftware() must succeed before
 * the matching render call, and a bridge holds one context at a time. m_renderMutex covers the
 * context, the handle and the release state; m_notifyMutex covers the listeners, so an update
 * callback can reach the view while another thread is drawing. Teardown begins with
 * requestRelease(), which bars new contexts; freeContext() then frees an OpenGL one and either
 * runs the deferred destroy or tells the owner.
 */
#include "core/services/player/mpv/mpv_render_bridge.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <chrono>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace {

// libmpv looks up its OpenGL functions through this, so the view's context must be current on the
// calling thread; without one every lookup yields null.
void *getProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    return reinterpret_cast<void *>(context->getProcAddress(QByteArray(name)));
}

// The steady clock does not jump when the system time is changed, but its values only make sense
// compared with other steady-clock readings.
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

MpvRenderBridge::MpvRenderBridge(mpv_handle *handle) : m_handle(handle) {}

MpvRenderBridge::~MpvRenderBridge()
{
    // The last owner is normally the view's renderer, which frees the context first. A context
    // still alive here can only be a software one (no GL needed to free it).
    std::lock_guard lock(m_renderMutex);
    if (m_context && m_api == Api::Software) {
        mpv_render_context_free(m_context);
        m_context = nullptr;
    }
}

void MpvRenderBridge::setView(QObject *view)
{
    std::lock_guard lock(m_notifyMutex);
    m_view = view;
}

// The comparison protects a replacement: if view B was set after view A, a late clearView(A)
// leaves B attached.
void MpvRenderBridge::clearView(const QObject *view)
{
    std::lock_guard lock(m_notifyMutex);
    if (m_view == view)
        m_view = nullptr;
}

void MpvRenderBridge::setOwner(QObject *owner, std::function<void()> onCreated,
                               std::function<void()> onReleased)
{
    std::lock_guard lock(m_notifyMutex);
    m_owner = owner;
    m_onCreated = std::move(onCreated);
    m_onReleased = std::move(onReleased);
}

// A callback that is already queued is still delivered after this, unless the owner object is
// destroyed first.
void MpvRenderBridge::clearOwner()
{
    std::lock_guard lock(m_notifyMutex);
    m_owner = nullptr;
    m_onCreated = nullptr;
    m_onReleased = nullptr;
}

void MpvRenderBridge::onMpvUpdate(void *ctx)
{
    // Called on a libmpv thread: no libmpv call here, only a queued repaint request.
    static_cast<MpvRenderBridge *>(ctx)->notifyView();
}

void MpvRenderBridge::notifyView()
{
    std::lock_guard lock(m_notifyMutex);
    // Queued, so the repaint runs on the view's own thread; the QPointer turns null by itself once
    // the view is destroyed.
    if (m_view)
        QMetaObject::invokeMethod(m_view.data(), "update", Qt::QueuedConnection);
}

void MpvRenderBridge::notifyOwnerCreated()
{
    std::lock_guard lock(m_notifyMutex);
    if (m_owner && m_onCreated)
        QMetaObject::invokeMethod(m_owner.data(), m_onCreated, Qt::QueuedConnection);
}

bool MpvRenderBridge::ensureOpenGl()
{
    {
        std::lock_guard lock(m_renderMutex);
        // An existing context is answered first, so calling this before each frame is cheap, and
        // it keeps returning true after a release request until the context is freed.
        if (m_context)
            return m_api == Api::OpenGL;
        if (!m_handle || m_releaseRequested || m_failed)
            return false;
        // Unlike a failed creation, this does not set m_failed, so a later call with a current
        // context can still succeed.
        if (!QOpenGLContext::currentContext()) {
            m_lastError = QStringLiteral("no current OpenGL context");
            return false;
        }
        mpv_opengl_init_params glInit{&getProcAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int rc = mpv_render_context_create(&m_context, m_handle, params);
        if (rc < 0) {
            m_context = nullptr;
            // Creation is tried once: with this flag set, both ensure methods return false from
            // here on.
            m_failed = true;
            m_lastError = QString::fromUtf8(mpv_error_string(rc));
            return false;
        }
        m_api = Api::OpenGL;
        // libmpv keeps the bare `this` pointer, so the bridge must outlive the context.
        mpv_render_context_set_update_callback(m_context, &MpvRenderBridge::onMpvUpdate, this);
    }
    notifyOwnerCreated();
    return true;
}

bool MpvRenderBridge::renderOpenGl(int fbo, QSize size)
{
    std::lock_guard lock(m_renderMutex);
    if (!m_context || m_api != Api::OpenGL || size.isEmpty())
        return false;
    // The flags tell a new video frame from a mere redraw; a repaint of the same picture is drawn
    // but not counted.
    const uint64_t flags = mpv_render_context_update(m_context);
    mpv_opengl_fbo target{fbo, size.width(), size.height(), 0};
    int flipY = 0;
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const bool ok = mpv_render_context_render(m_context, params) >= 0;
    if (ok && (flags & MPV_RENDER_UPDATE_FRAME))
        countFrame();
    return ok;
}

// Follows the same steps as ensureOpenGl(), but needs no current GL context. It returns false
// while an OpenGL context exists.
bool MpvRenderBridge::ensureSoftware()
{
    {
        std::lock_guard lock(m_renderMutex);
        if (m_context)
            return m_api == Api::Software;
        if (!m_handle || m_releaseRequested || m_failed)
            return false;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int rc = mpv_render_context_create(&m_context, m_handle, params);
        if (rc < 0) {
            m_context = nullptr;
            m_failed = true;
            m_lastError = QString::fromUtf8(mpv_error_string(rc));
            return false;
        }
        m_api = Api::Software;
        mpv_render_context_set_update_callback(m_context, &MpvRenderBridge::onMpvUpdate, this);
    }
    notifyOwnerCreated();
    return true;
}

bool MpvRenderBridge::renderSoftware(QImage &image)
{
    std::lock_guard lock(m_renderMutex);
    if (!m_context || m_api != Api::Software || image.isNull())
        return false;
    // The conversion replaces the caller's image, which therefore stays in the new format even if
    // drawing fails. On little-endian machines Format_RGB32 has the byte order of "bgr0".
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const uint64_t flags = mpv_render_context_update(m_context);
    int size[2] = {image.width(), image.height()};
    // Counted in bytes, not pixels: a row 1920 pixels wide at 4 bytes each gives 7680.
    size_t stride = size_t(image.bytesPerLine());
    int block = 0; // the default waits for the frame's display time and stalls the caller
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("bgr0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_context, params) < 0)
        return false;
    // libmpv writes 0 into the pad byte; Qt would treat the picture as transparent.
    for (int y = 0; y < image.height(); ++y) {
        // Sets the top byte of each pixel and leaves the colour alone: 0x00123456 becomes
        // 0xff123456.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    if (flags & MPV_RENDER_UPDATE_FRAME)
        countFrame();
    return true;
}

void MpvRenderBridge::countFrame()
{
    const qint64 now = steadyNowNs();
    qint64 expected = 0;
    // Succeeds only while the value is still 0, so the first time sticks: frames at 100 and 140
    // leave first = 100 and last = 140.
    m_firstFrameNs.compare_exchange_strong(expected, now);
    m_lastFrameNs.store(now);
    // Raised last, so a reader that sees a count of 1 also finds both times set.
    m_frames.fetch_add(1);
}

void MpvRenderBridge::freeContext()
{
    bool freed = false;
    {
        std::lock_guard lock(m_renderMutex);
        if (m_context) {
            mpv_render_context_free(m_context);
            m_context = nullptr;
            freed = true;
        }
        // A view that goes away frees its context for good: nothing may draw on this core again
        // once disposal has begun.
    }
    // Runs after the lock is dropped, because afterFree() takes the same non-recursive mutex
    // again.
    if (freed)
        afterFree();
}

// Ends a release in one of two ways: a stored destroy runs here, on the freeing thread, and the
// owner is not told; otherwise onReleased is queued to the owner.
void MpvRenderBridge::afterFree()
{
    std::function<void()> destroy;
    {
        std::lock_guard lock(m_renderMutex);
        if (m_releaseRequested && m_deferredDestroy) {
            // Moved out under the lock so that it runs at most once, and called only after
            // unlocking.
            destroy = std::move(m_deferredDestroy);
            m_deferredDestroy = nullptr;
            m_handle = nullptr;
        }
    }
    if (destroy) {
        destroy();
        return;
    }
    std::lock_guard lock(m_notifyMutex);
    if (m_owner && m_onReleased)
        QMetaObject::invokeMethod(m_owner.data(), m_onReleased, Qt::QueuedConnection);
}

// Keeps naming the last kind created even after the context is freed; hasContext() tells whether
// one exists now.
MpvRenderBridge::Api MpvRenderBridge::api() const
{
    std::lock_guard lock(m_renderMutex);
    return m_api;
}

bool MpvRenderBridge::hasContext() const
{
    std::lock_guard lock(m_renderMutex);
    return m_context != nullptr;
}

QString MpvRenderBridge::lastError() const
{
    std::lock_guard lock(m_renderMutex);
    return m_lastError;
}

// When this returns true, no onReleased follows, so the caller carries on with teardown itself.
bool MpvRenderBridge::requestRelease()
{
    bool softwareFreed = false;
    {
        std::lock_guard lock(m_renderMutex);
        m_releaseRequested = true;
        if (!m_context)
            return true;
        if (m_api == Api::Software) {
            mpv_render_context_free(m_context);
            m_context = nullptr;
            softwareFreed = true;
        }
    }
    if (softwareFreed)
        return true;
    notifyView(); // the view frees an OpenGL context on its next frame
    return false;
}

bool MpvRenderBridge::releaseRequested() const
{
    std::lock_guard lock(m_renderMutex);
    return m_releaseRequested;
}

void MpvRenderBridge::detachHandle()
{
    std::lock_guard lock(m_renderMutex);
    m_handle = nullptr;
}

// Checking and storing under one lock closes the gap with freeContext(): either the context is
// still there and afterFree() will find the callback, or it is gone and the callback runs here.
// afterFree() uses it only once a release has been requested.
void MpvRenderBridge::setDeferredDestroy(std::function<void()> destroy)
{
    bool runNow = false;
    {
        std::lock_guard lock(m_renderMutex);
        if (!m_context) {
            runNow = true;
            m_handle = nullptr;
        } else {
            m_deferredDestroy = std::move(destroy);
        }
    }
    if (runNow && destroy)
        destroy();
}
