/*
 * Builds the main view from its spec and hands it to the caller still hidden, with the native
 * window already made.
 */
#include "host_window.h"

#include "x11_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QQuickView>

std::unique_ptr<QQuickView> createHostWindow(const HostWindowSpec &spec, QString *error)
{
    // Read as PNG by name: probing the format would load every image format plug-in first.
    const QIcon icon(QPixmap::fromImage(QImage(QStringLiteral(":/quillmere/icon.png"), "PNG")));
    QGuiApplication::setWindowIcon(icon);
    auto view = std::make_unique<QQuickView>();
    view->setTitle(spec.title);
    view->setIcon(icon);
    view->setColor(spec.clearColor);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setGeometry(QRect(spec.origin, spec.size));
    // Makes the native window without showing it, so that failure shows as a null handle and the X
    // background can be set before the first show.
    view->create();
    if (!view->handle()) {
        if (error)
            *error = QStringLiteral("the main window could not be created");
        return nullptr;
    }
    X11Window::setBackground(view.get(), spec.clearColor);
    return view;
}
