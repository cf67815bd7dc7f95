#include "x11_auto_repeat.h"

#include "core/logging/app_logger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <cstdlib>
#include <xcb/xcb.h>

// xkb.h names a field `explicit`.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace {

enum class InstallState { NotTried, Running, Unavailable };
InstallState g_state = InstallState::NotTried;
QPointer<X11AutoRepeat> g_filter;

// Detectable auto-repeat for this client only: other programs on the display keep theirs.
bool enableDetectableAutoRepeat(xcb_connection_t *connection, QString *why)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present) {
        *why = QStringLiteral("the X server has no XKB");
        return false;
    }
    // Qt enabled XKB on this connection already; asking again is harmless.
    xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool usable = use && use->supported;
    std::free(use);
    if (!usable) {
        *why = QStringLiteral("XKB 1.0 refused");
        return false;
    }
    constexpr uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_generic_error_t *error = nullptr;
    xcb_xkb_per_client_flags_reply_t *reply = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), &error);
    const bool on = reply && (reply->supported & flag) && (reply->value & flag);
    if (!on)
        *why = error ? QStringLiteral("PerClientFlags failed with error %1").arg(error->error_code)
                     : QStringLiteral("detectable auto-repeat is not supported");
    std::free(reply);
    std::free(error);
    return on;
}

} // namespace

bool X11AutoRepeat::install()
{
    if (g_state != InstallState::NotTried)
        return g_state == InstallState::Running && g_filter;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false; // not X11 (yet): nothing to do
    QString why;
    if (!enableDetectableAutoRepeat(x11->connection(), &why)) {
        g_state = InstallState::Unavailable;
        AppLogger::warning(QStringLiteral("held keys keep X11's release and press pairs: ") + why,
                           LogCategory::Navigation, u"X11AutoRepeat");
        return false;
    }
    g_state = InstallState::Running;
    AppLogger::info(QStringLiteral("held keys arrive as auto-repeat presses"), LogCategory::Navigation, u"X11AutoRepeat");
    g_filter = new X11AutoRepeat(qGuiApp);
    qGuiApp->installEventFilter(g_filter);
    // Keys let go while another program has the keyboard send their release there.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, g_filter, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && g_filter)
            g_filter->clear();
    });
    return true;
}

bool X11AutoRepeat::isInstalled()
{
    return g_state == InstallState::Running && g_filter;
}

X11AutoRepeat::X11AutoRepeat(QObject *parent)
    : QObject(parent)
{
}

bool X11AutoRepeat::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key event reaches its window first, then the items: count it once, at the window. The
    // platform's events are spontaneous; ones the application sends itself are not.
    if (!watched || !watched->isWindowType() || !event->spontaneous())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const quint32 code = key->nativeScanCode();
    if (code == 0)
        return false; // no X key code: not from the server
    if (type == QEvent::KeyRelease) {
        m_down.remove(code);
        return false;
    }
    if (!m_down.contains(code)) {
        m_down.insert(code);
        stayFirst();
        return false;
    }
    if (key->isAutoRepeat())
        return false;
    QKeyEvent repeat(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), true, key->count(), key->device());
    repeat.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &repeat);
    event->setAccepted(repeat.isAccepted());
    return true;
}

// Qt calls the application's filters newest first: after each new key, move back in front of
// filters installed since (screens made by that key), before its first repeat comes.
void X11AutoRepeat::stayFirst()
{
    if (m_stayFirstQueued || g_filter != this)
        return;
    m_stayFirstQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_stayFirstQueued = false;
            if (QCoreApplication *app = QCoreApplication::instance())
                app->installEventFilter(this);
        },
        Qt::QueuedConnection);
}
