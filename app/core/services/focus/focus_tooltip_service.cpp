/*
 * Keeps one pending tooltip request and one shown tooltip, each with a single-shot timer.
 * showTooltip() fills the pending fields, onShowTimer() copies them to the shown ones and starts
 * the hide timer, and hideTooltip() cancels both stages.
 */
#include "core/services/focus/focus_tooltip_service.h"

#include "core/logging/app_logger.h"

#include <QJSEngine>

FocusTooltipService *FocusTooltipService::instance()
{
    static auto *service = new FocusTooltipService;
    return service;
}

FocusTooltipService *FocusTooltipService::create(QQmlEngine *, QJSEngine *)
{
    auto *service = instance();
    // The instance is shared and must outlive the QML engine, so the engine must not take
    // ownership and delete it.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

FocusTooltipService::FocusTooltipService()
{
    // Qt timers run on the monotonic clock.
    m_showTimer.setSingleShot(true);
    m_showTimer.setTimerType(Qt::PreciseTimer);
    m_showTimer.setInterval(kShowDelayMs);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        try {
            onShowTimer();
        } catch (...) {
            AppLogger::error(QStringLiteral("Showing the focus tooltip failed"),
                             LogCategory::Focus, u"FocusTooltipService");
        }
    });
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        try {
            hideTooltip();
        } catch (...) {
            AppLogger::error(QStringLiteral("Hiding the focus tooltip failed"),
                             LogCategory::Focus, u"FocusTooltipService");
        }
    });
}

void FocusTooltipService::showTooltip(const QString &message, TooltipPositions::Value position,
                                      const QRectF &targetRect)
{
    m_pendingMessage = message;
    m_pendingRect = targetRect;
    m_pendingPosition = position;
    // Read before start(), which makes the timer active. A new request replaces the pending one
    // and restarts the wait: with the default delay, requests at 0 and 300 ms show only the
    // second, at 800 ms.
    const bool wasPending = m_showTimer.isActive();
    m_showTimer.start();
    if (!wasPending)
        emit pendingChanged();
}

void FocusTooltipService::onShowTimer()
{
    m_message = m_pendingMessage;
    m_targetRect = m_pendingRect;
    m_position = m_pendingPosition;
    // Restarting gives a replacing tooltip its full time: one shown at 500 ms hides at 3500 ms by
    // default.
    m_hideTimer.start(m_hideAfterMs);
    // The single-shot timer is already inactive here, so isPending() now reads false.
    emit pendingChanged();
    emit tooltipChanged();
}

void FocusTooltipService::hideTooltip()
{
    const bool wasPending = m_showTimer.isActive();
    m_showTimer.stop();
    m_hideTimer.stop();
    if (wasPending)
        emit pendingChanged();
    // Signals are sent only for what changed, so hiding when nothing is shown or pending emits
    // nothing.
    if (m_message) {
        m_message.reset();
        m_targetRect.reset();
        emit tooltipChanged();
    }
}

void FocusTooltipService::setDelaysForTests(int showDelayMs, int hideAfterMs)
{
    m_showTimer.setInterval(showDelayMs);
    m_hideAfterMs = hideAfterMs;
}

void FocusTooltipService::resetForTests()
{
    // Stops both timers first, so no earlier request fires after the defaults are back.
    hideTooltip();
    setDelaysForTests(kShowDelayMs, kHideAfterMs);
    m_position = TooltipPosition::Left;
}
