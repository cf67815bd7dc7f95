#pragma once

// The application as the host program starts it: the application library loaded from its file,
// the host's main window and engine, the native services registered in their order, the entry
// point called with the window, then the window shown.
#include "app_entry.h"
#include "app_library.h"
#include "host_window.h"
#include "native_service_registry.h"
#include "presentation/graphics/graphics_backend.h"
#include "system_theme.h"

#include <QDBusConnection>
#include <QQuickView>
#include <QString>

#include <memory>

namespace walk {

class RunningApp {
public:
    ~RunningApp() { stop(); }

    bool start(const QString &libraryPath, QString *error)
    {
        GraphicsBackend::configure();
        std::string loadError;
        if (!m_library.load(libraryPath.toStdString(), &loadError)) {
            *error = QString::fromStdString(loadError);
            return false;
        }
        const auto appMain = m_library.resolveAs<QuillmereAppMainFn>(kQuillmereAppMainSymbol);
        if (!appMain) {
            *error = QStringLiteral("no entry point");
            return false;
        }
        m_view = createHostWindow(HostWindowSpec{}, error);
        if (!m_view)
            return false;
        m_theme = std::make_unique<SystemTheme>(m_view.get(), QDBusConnection::sessionBus());
        m_theme->start();
        registerNativeServices(m_library, m_view->engine());
        const QuillmereHostContext context{QUILLMERE_HOST_ABI, 0, nullptr, m_view.get(), nullptr};
        if (appMain(&context) != 0) {
            *error = QStringLiteral("the application did not start");
            return false;
        }
        m_view->show();
        m_started = true;
        return true;
    }

    void stop()
    {
        if (m_started) {
            m_started = false;
            if (const auto shutdown = m_library.resolveAs<QuillmereAppShutdownFn>(kQuillmereAppShutdownSymbol))
                shutdown();
        }
        m_theme.reset();
        m_view.reset();
    }

    QQuickView *view() const { return m_view.get(); }

private:
    AppLibrary m_library;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<SystemTheme> m_theme;
    bool m_started = false;
};

} // namespace walk
