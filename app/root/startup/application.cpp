#include "root/startup/application.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/native_plugins/mpv_library.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/activation_service.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/trace/startup_trace.h"
#include "presentation/router/app_router.h"
#include "root/startup/lifecycle_background_source.h"
#include "root/startup/quillmere_app_state.h"
#include "root/startup/system_text_scale.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <exception>

namespace {

constexpr auto kTag = u"AppEntry";

void logStartError(const QString &message)
{
    AppLogger::error(QStringLiteral("[STARTUP] ") + message, LogCategory::General, kTag);
    // Start-up failures end the run with code 1; say why even when development logging is off.
    qWarning("%s", qPrintable(Redaction::redact(message)));
}

void traceRootSize(QQuickItem *root)
{
    if (!StartupTrace::enabled() || !root)
        return;
    const auto report = [root] {
        StartupTrace::mark(QStringLiteral("root-size %1x%2").arg(qRound(root->width())).arg(qRound(root->height())));
    };
    QObject::connect(root, &QQuickItem::widthChanged, root, report);
    QObject::connect(root, &QQuickItem::heightChanged, root, report);
    report();
}

// Fills the empty steps with the real ones.
StartupSequence::Steps completed(StartupSequence::Steps steps, QQuickWindow *window)
{
    const StartupSequence::Steps real = StartupSequence::defaults(window);
    if (!steps.installErrorFilter)
        steps.installErrorFilter = real.installErrorFilter;
    if (!steps.initializeFullscreen)
        steps.initializeFullscreen = real.initializeFullscreen;
    if (!steps.writePlayerConfiguration)
        steps.writePlayerConfiguration = real.writePlayerConfiguration;
    if (!steps.detectTvDevice)
        steps.detectTvDevice = real.detectTvDevice;
    if (!steps.registerNetworkProtocols)
        steps.registerNetworkProtocols = real.registerNetworkProtocols;
    if (!steps.openPreferences)
        steps.openPreferences = real.openPreferences;
    return steps;
}

} // namespace

Application::Application(QQuickView *view)
    : Application(view, Options{})
{
}

Application::Application(QQuickView *view, Options options)
    : m_view(view)
    , m_options(std::move(options))
{
}

Application::~Application()
{
    shutdown();
}

QCoro::Task<int> Application::start()
{
    QPointer<Application> self(this);
    int result = 1;
    try {
        QCoro::Task<std::unique_ptr<PreferencesStore>> sequence =
            StartupSequence::run(completed(m_options.steps, m_view.data()));
        std::unique_ptr<PreferencesStore> preferences = co_await sequence;
        if (!self)
            co_return 1;

        // The application's one supported locale, English (United States); numbers for libmpv
        // stay in the C locale (LC_NUMERIC, set by the host).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        StartupTrace::mark("services");
        m_services = std::make_unique<ServiceContainer>(std::move(preferences), m_options.services);
        ServiceContainer::registerQmlSingleton();

        result = loadRoot();
        if (result == 0)
            scheduleProfileLoad();
    } catch (const std::exception &e) {
        logStartError(QStringLiteral("start-up failed: ") + QString::fromUtf8(e.what()));
        result = 1;
    } catch (...) {
        logStartError(QStringLiteral("start-up failed"));
        result = 1;
    }
    if (self)
        m_result = result;
    co_return result;
}

int Application::loadRoot()
{
    QQuickView *view = m_view.data();
    if (!view) {
        logStartError(QStringLiteral("no window for the root view"));
        return 1;
    }
    QuillmereAppState::Dependencies deps;
    deps.activation = m_services->activation();
    deps.theme = m_services->theme();
    deps.animation = m_services->animation();
    m_rootState = new QuillmereAppState(deps, this);
    QQmlEngine::setObjectOwnership(m_rootState, QQmlEngine::CppOwnership);
    m_rootState->attach(view);
    // Players pause when the application goes to the background.
    new LifecycleBackgroundSource(&AppLifecycleService::instance(), m_rootState);
    // The desktop's text size, read without waiting (the host's portal connection is up).
    auto *textScale = new SystemTextScale(QDBusConnection::sessionBus(), m_rootState);
    m_rootState->followSystemTextScale(textScale);
    textScale->start();
    StartupTrace::mark("root-view");
    if (StartupTrace::enabled()) {
        // Where the router goes, for tests and measurements from outside the process.
        AppRouter *router = m_services->router();
        const auto traceRoute = [router] {
            try {
                StartupTrace::mark(QStringLiteral("route ") + router->location());
            } catch (...) {
                // Tracing only.
            }
        };
        connect(router, &AppRouter::stackChanged, this, traceRoute);
        traceRoute();
    }

    view->setInitialProperties({
        {QStringLiteral("router"), QVariant::fromValue(m_services->router())},
        {QStringLiteral("app"), QVariant::fromValue(static_cast<QObject *>(m_rootState))},
    });
    view->setSource(m_options.rootUrl);
    if (view->status() != QQuickView::Ready || !view->rootObject()) {
        QStringList errors;
        for (const QQmlError &error : view->errors())
            errors.append(error.toString());
        logStartError(QStringLiteral("the root component did not load: ") + errors.join(u"; "));
        return 1;
    }
    StartupTrace::mark("root-loaded");
    traceRootSize(view->rootObject());
    return 0;
}

void Application::scheduleProfileLoad()
{
    // The profile store's first load (the splash screen waits for it) starts once the first
    // frame is out, so the database thread and protected storage do not take the CPU from the
    // first frame; at the latest after kProfileLoadFallbackMs.
    const auto load = [this] {
        try {
            if (m_services)
                m_services->loadProfiles();
        } catch (const std::exception &e) {
            logStartError(QStringLiteral("loading the profiles failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            logStartError(QStringLiteral("loading the profiles failed"));
        }
    };
    connect(m_rootState, &QuillmereAppState::firstFrameSeenChanged, this, load);
    QTimer::singleShot(kProfileLoadFallbackMs, this, load);
}

void Application::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    try {
        if (m_rootState)
            m_rootState->finishPendingNotices(kEndNoticeGraceMs);
        // The root QML goes before the services it binds to.
        if (m_view)
            m_view->setSource(QUrl());
        delete m_rootState;
        m_rootState = nullptr;
        m_services.reset();
        MpvLibrary::finishBackgroundLoad();
    } catch (const std::exception &e) {
        logStartError(QStringLiteral("shutdown failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logStartError(QStringLiteral("shutdown failed"));
    }
}
