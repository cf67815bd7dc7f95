#include "host_window.h"

#include "x11_window.h"

#include <QIcon>
#include <QQuickView>

std::unique_ptr<QQuickView> createHostWindow(const HostWindowSpec &spec, QString *error)
{
    auto view = std::make_unique<QQuickView>();
    view->setTitle(spec.title);
    view->setIcon(QIcon(QStringLiteral(":/quillmere/icon.png")));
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
