/*
 * Talks to the X server directly over the connection Qt already holds, for window attributes Qt is
 * not asked to set. Both setters give up silently without a connection or window, then take the
 * native id from winId, queue their request and flush it. The connection belongs to Qt and is not
 * closed here.
 */
#include "x11_window.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 asks the server to create the atom if the name is new. Waiting for the reply costs a
    // round trip on each call.
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

} // namespace

namespace X11Window {

bool isX11()
{
    return connection() != nullptr;
}

void setBackground(QWindow *window, const QColor &color)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const QColor rgb = color.toRgb();
    // Packs the channels as 0xRRGGBB and drops alpha: red 0x12, green 0x34, blue 0x56 give
    // 0x123456.
    const uint32_t pixel = (uint32_t(rgb.red()) << 16) | (uint32_t(rgb.green()) << 8) | uint32_t(rgb.blue());
    const uint32_t values[] = {pixel};
    xcb_change_window_attributes(c, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, values);
    xcb_flush(c);
}

void setStringProperty(QWindow *window, const char *name, const std::optional<QByteArray> &value)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return;
    const auto id = xcb_window_t(window->winId());
    if (value) {
        const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, utf8, 8, uint32_t(value->size()),
                            value->constData());
    } else {
        xcb_delete_property(c, id, property);
    }
    // xcb buffers requests, so without the flush the change could stay unsent.
    xcb_flush(c);
}

} // namespace X11Window
