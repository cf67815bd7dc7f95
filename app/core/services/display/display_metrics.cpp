/*
 * Holds the inputs of the interface scale and computes the scales and layout answers afresh on
 * each read, so no derived value can go stale. Inputs come through the setters, from a tracked
 * window or from the followed services. A changed input emits metricsChanged(), the one signal
 * behind all the properties, so listeners re-read everything they use.
 */
#include "core/services/display/display_metrics.h"

#include "core/services/animation/animation_service.h"
#include "core/services/display/device_info_service.h"
#include "core/services/display/display_scale.h"
#include "core/services/theme/theme_extension.h"
#include "core/services/theme/theme_service.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>

DisplayMetrics::DisplayMetrics(QObject *parent)
    : QObject(parent)
{
}

void DisplayMetrics::setWindowSize(QSizeF size)
{
    if (size == m_windowSize)
        return;
    m_windowSize = size;
    emit metricsChanged();
}

void DisplayMetrics::setDevicePixelRatio(qreal ratio)
{
    if (ratio == m_devicePixelRatio)
        return;
    m_devicePixelRatio = ratio;
    emit metricsChanged();
}

void DisplayMetrics::setSystemTextScale(qreal scale)
{
    if (scale == m_systemTextScale)
        return;
    m_systemTextScale = scale;
    emit metricsChanged();
}

void DisplayMetrics::setInterfaceScale(qreal factor)
{
    // A factor that is not a number never compares equal, so it always counts as a change.
    if (factor == m_interfaceScale)
        return;
    m_interfaceScale = factor;
    emit metricsChanged();
}

void DisplayMetrics::setAnimationsDisabled(bool disabled)
{
    if (disabled == m_animationsDisabled)
        return;
    m_animationsDisabled = disabled;
    emit metricsChanged();
}

qreal DisplayMetrics::deviceScale() const
{
    // Until isTvDevice() has run, the cached flag is empty and counts as not a TV.
    return calculateDprScale(DeviceInfoService::cachedIsTvDevice().value_or(false), m_devicePixelRatio);
}

qreal DisplayMetrics::dprScale() const
{
    return deviceScale() * m_interfaceScale;
}

qreal DisplayMetrics::textScale() const
{
    // Takes deviceScale(), not dprScale(), because the interface scale is multiplied in separately
    // and would count twice. Ratio 2, interface scale 1.2 and system scale 1.5 give 0.75 x 1.2 x
    // 1.2 = 1.08.
    return calculateTextScale(deviceScale(), m_interfaceScale, m_systemTextScale);
}

qreal DisplayMetrics::shortestSide() const
{
    // A default QSizeF is -1 by -1, so this gives -1 until a size is set.
    return std::min(m_windowSize.width(), m_windowSize.height());
}

bool DisplayMetrics::isExpanded() const { return ThemeExtension::isExpanded(m_windowSize); }
bool DisplayMetrics::isPortrait() const { return ThemeExtension::isPortrait(m_windowSize); }
bool DisplayMetrics::isCompact() const { return ThemeExtension::isCompact(m_windowSize); }
bool DisplayMetrics::useMobileLayout() const { return ResponsiveLayoutService::shouldUseMobileLayout(m_windowSize); }

void DisplayMetrics::trackWindow(QWindow *window)
{
    for (const auto &c : std::as_const(m_windowConnections))
        disconnect(c);
    m_windowConnections.clear();
    // A null window ends the tracking but keeps the last size and ratio.
    m_window = window;
    if (!window)
        return;
    // A move to another screen can change the ratio while the size stays the same.
    m_windowConnections << connect(window, &QWindow::widthChanged, this, &DisplayMetrics::updateFromWindow)
                        << connect(window, &QWindow::heightChanged, this, &DisplayMetrics::updateFromWindow)
                        << connect(window, &QWindow::screenChanged, this, &DisplayMetrics::updateFromWindow);
    updateFromWindow();
}

void DisplayMetrics::updateFromWindow()
{
    if (!m_window)
        return;
    const QSizeF size = m_window->size();
    const qreal ratio = m_window->devicePixelRatio();
    if (size == m_windowSize && ratio == m_devicePixelRatio)
        return;
    // Both values are stored before the single signal, so no listener sees the new size with the
    // old ratio. Calling the two setters could emit twice.
    m_windowSize = size;
    m_devicePixelRatio = ratio;
    emit metricsChanged();
}

void DisplayMetrics::follow(const ThemeService *theme, const AnimationService *animation)
{
    // Both earlier links go, even when only one service is passed now. A null service leaves its
    // last value in place.
    for (const auto &c : std::as_const(m_storeConnections))
        disconnect(c);
    m_storeConnections.clear();
    if (theme) {
        // Read once at the start, since the signal reports only later changes.
        setInterfaceScale(theme->interfaceScaleFactor());
        m_storeConnections << connect(theme, &ThemeService::stateChanged, this,
                [this, theme] { setInterfaceScale(theme->interfaceScaleFactor()); });
    }
    if (animation) {
        setAnimationsDisabled(!animation->animationsEnabled());
        m_storeConnections << connect(animation, &AnimationService::settingsChanged, this,
                [this, animation] { setAnimationsDisabled(!animation->animationsEnabled()); });
    }
}
