#pragma once

#include <QByteArray>
#include <QColor>
#include <optional>

class QWindow;

// Small X11 operations on a Qt window; each does nothing on other platforms.
namespace X11Window {

bool isX11();
// The colour the X server fills the window with before the first frame is drawn.
void setBackground(QWindow *window, const QColor &color);
// Sets (or, with no value, deletes) a UTF8_STRING property of the window.
void setStringProperty(QWindow *window, const char *name, const std::optional<QByteArray> &value);

} // namespace X11Window
