#include "host_window.h"

#include "x11_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickView>

std::unique_ptr<QQuickView> createHostWindow(const HostWindowSpec &spec, QString *error)
{
    const QIcon icon(QStringLiteral(":/quillmere/icon.png"));
    QGuiApplication::setWindowIcon(icon);
    auto view = std::make_unique<QQuickView>();
    view->setTitle(spec.title);
    view->setIcon(icon);
    view->setColor(spec.clearColor);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setGeometry(QRect(spec.origin, spec.size));
    view->create();
    if (!view->handle()) {
        if (error)
            *error = QStringLiteral("the main window could not be created");
        return nullptr;
    }
    X11Window::setBackground(view.get(), spec.clearColor);
    return view;
}
