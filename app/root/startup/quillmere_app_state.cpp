#include "root/startup/quillmere_app_state.h"

#include "core/logging/app_logger.h"
#include "core/native_plugins/mpv_library.h"
#include "core/services/activation/activation_service.h"
#include "core/services/ads/ad_service.h"
#include "core/services/animation/animation_service.h"
#include "core/services/display/display_metrics.h"
#include "core/services/theme/theme_service.h"
#include "core/trace/startup_trace.h"
#include "presentation/behaviours/control_style.h"
#include "root/startup/system_text_scale.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace {

constexpr auto kTag = u"QuillmereApp";

template <typename F>
void guarded(const char *what, F &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[APP] %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Lifecycle, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[APP] %1 failed").arg(QLatin1String(what)), LogCategory::Lifecycle, kTag);
    }
}

} // namespace

QuillmereAppState::QuillmereAppState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_metrics(new DisplayMetrics(this))
{
    if (!m_deps.lifecycle)
        m_deps.lifecycle = &AppLifecycleService::instance();
    m_metrics->follow(m_deps.theme, m_deps.animation);
    connect(m_metrics, &DisplayMetrics::metricsChanged, this, &QuillmereAppState::displayChanged);
    ControlStyle::instance()->follow(m_deps.theme, m_metrics);
    connect(m_deps.lifecycle, &AppLifecycleService::stateChanged, this, &QuillmereAppState::onLifecycleChanged);
    if (m_deps.activation) {
        connect(m_deps.activation, &ActivationService::noticeFinished, this,
                [this](const QString &action, bool) {
                    if (action == u"end")
                        m_endPending = false;
                });
    }
}

QuillmereAppState::~QuillmereAppState()
{
    // The controls keep their last look, but no longer reach into this state's metrics.
    guarded("unfollow", [] { ControlStyle::instance()->follow(nullptr, nullptr); });
}

void QuillmereAppState::attach(QQuickWindow *window)
{
    m_window = window;
    m_metrics->trackWindow(window);
    m_deps.lifecycle->attach(window);
    if (!window || m_firstFrameSeen)
        return;
    // frameSwapped comes from the render thread; the notice is sent from this (UI) thread.
    auto fired = std::make_shared<std::atomic_bool>(false);
    QPointer<QuillmereAppState> self(this);
    m_frameConnection = connect(
        window, &QQuickWindow::frameSwapped, window,
        [self, fired] {
            if (fired->exchange(true))
                return;
            QMetaObject::invokeMethod(
                self.data(), [self] {
                    if (self)
                        self->onFirstFrame();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void QuillmereAppState::followSystemTextScale(SystemTextScale *scale)
{
    if (!scale)
        return;
    m_metrics->setSystemTextScale(scale->factor());
    connect(scale, &SystemTextScale::factorChanged, m_metrics, &DisplayMetrics::setSystemTextScale);
}

qreal QuillmereAppState::textScale() const
{
    return m_metrics->textScale();
}

qreal QuillmereAppState::interfaceScale() const
{
    return m_metrics->interfaceScale();
}

bool QuillmereAppState::animationsDisabled() const
{
    return m_metrics->animationsDisabled();
}

void QuillmereAppState::onFirstFrame()
{
    guarded("first frame", [this] {
        if (m_firstFrameSeen)
            return;
        m_firstFrameSeen = true;
        disconnect(m_frameConnection);
        StartupTrace::mark("first-frame-seen");
        emit firstFrameSeenChanged();
        requestStart();
        // The advertising-consent object (it holds and does nothing on the desktop).
        ConsentService::instance();
        // The media engine opens in the background a little later, so the first player does
        // not wait for it and the first screens do not share the CPU with it.
        QTimer::singleShot(kMediaEnginePreloadDelayMs, this, [] { MpvLibrary::preloadInBackground(); });
    });
}

void QuillmereAppState::onLifecycleChanged(AppLifecycleState state)
{
    guarded("lifecycle change", [this, state] {
        switch (state) {
        case AppLifecycleState::Resumed:
            // Before the first frame the start notice waits for it.
            if (m_firstFrameSeen)
                requestStart();
            break;
        case AppLifecycleState::Inactive:
            break;
        case AppLifecycleState::Detached:
        case AppLifecycleState::Hidden:
        case AppLifecycleState::Paused:
            requestEnd();
            break;
        }
    });
}

void QuillmereAppState::requestStart()
{
    StartupTrace::mark("run-start");
    emit runNoticeRequested(QStringLiteral("start"));
    if (!m_deps.activation)
        return;
    // One start at a time: while the service still closes a run the previous process left open,
    // a second start would close it again. A start asked for meanwhile follows afterwards (the
    // service skips it when the run is open by then).
    if (m_startInFlight) {
        m_startAgain = true;
        return;
    }
    m_startInFlight = true;
    QPointer<QuillmereAppState> self(this);
    // Not awaited: the service keeps its own open-run flag and never fails outward.
    m_deps.activation->notifyStart().then([self] {
        if (!self)
            return;
        self->m_startInFlight = false;
        if (std::exchange(self->m_startAgain, false))
            self->requestStart();
    });
}

void QuillmereAppState::requestEnd()
{
    StartupTrace::mark("run-end");
    emit runNoticeRequested(QStringLiteral("end"));
    if (!m_deps.activation)
        return;
    if (m_deps.activation->isRunOpen())
        m_endPending = true;
    m_deps.activation->notifyEnd();
}

void QuillmereAppState::finishPendingNotices(int timeoutMs)
{
    guarded("finishing run notices", [this, timeoutMs] {
        if (!m_endPending)
            return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (m_deps.activation) {
            connect(m_deps.activation, &ActivationService::noticeFinished, &loop, [&loop](const QString &action) {
                if (action == u"end")
                    loop.quit();
            });
        }
        timer.start(timeoutMs);
        if (m_endPending)
            loop.exec();
    });
}
