/*
 * Keeps two small states for QML. The first counts load attempts and sets a loaded flag once it
 * meets a ready service; attempts come from construction, from the enabled notifier and from
 * window size reports. The second turns key presses into a highlight move or a request signal and
 * leaves the action itself to whoever listens.
 */
#include "presentation/widgets/support/ad_views.h"

#include "core/logging/app_logger.h"
#include "core/services/ads/ad_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/providers/ads/ad_providers.h"
#include "presentation/providers/app_services.h"

AdViewState::AdViewState(QObject *parent)
    : AdViewState(AppServices::current() ? AppServices::current()->ads() : nullptr, parent)
{
}

AdViewState::AdViewState(AdServiceProvider *provider, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
{
    if (m_provider) {
        connect(m_provider->enabled(), &AdEnabledNotifier::enabledChanged, this, [this] {
            // With an advertisement already loaded, a change of the enabled flag only refreshes
            // the bindings and leaves the load count alone.
            if (isEnabled() && !m_loaded)
                load();
            emit changed();
        });
    }
    load();
}

bool AdViewState::isEnabled() const
{
    return m_provider && m_provider->enabled()->isEnabled();
}

void AdViewState::setWindowSize(qreal width, qreal height)
{
    // A square window counts as portrait: 800 x 800 gives 0, 1280 x 720 gives 1.
    const int orientation = width > height ? 1 : 0;
    // The first report finds -1 here and is not taken as a turn, so an advertisement loaded by the
    // constructor survives it.
    if (m_orientation >= 0 && orientation != m_orientation) {
        // Cleared first because load() only ever sets the flag; if the service is not ready now,
        // the state must read as not loaded.
        m_loaded = false;
        m_orientation = orientation;
        load();
        return;
    }
    m_orientation = orientation;
    if (!m_loaded)
        load();
}

void AdViewState::load()
{
    ++m_loads;
    // Only a ready service has an advertisement to give; the desktop's never is.
    if (m_provider && m_provider->service() && m_provider->service()->isReady())
        m_loaded = true;
    emit changed();
}

ConsentFallbackState::ConsentFallbackState(QObject *parent)
    : QObject(parent)
{
    AppLogger::info(QStringLiteral("[ConsentFallbackScreen] Showing consent fallback screen"), LogCategory::General,
                    u"ConsentFallbackScreen");
}

bool ConsentFallbackState::key(int key, bool autoRepeat, bool released)
{
    if (released || autoRepeat)
        return false;
    int step = 0;
    switch (KeyboardUtils::toDirection(key)) {
    case NavDirection::Down:
    case NavDirection::Right:
        step = 1;
        break;
    case NavDirection::Up:
    case NavDirection::Left:
        step = -1;
        break;
    case NavDirection::Select:
        activate(m_highlighted);
        return true;
    default:
        return false;
    }
    // Clamped, not wrapped: Down on 1 gives qBound(0, 2, 1) = 1, so no signal goes out, yet the
    // key still counts as handled.
    const int next = qBound(0, m_highlighted + step, 1);
    if (next != m_highlighted) {
        m_highlighted = next;
        emit highlightedChanged();
    }
    return true;
}

void ConsentFallbackState::activate(int index)
{
    if (index == 0) {
        AppLogger::info(QStringLiteral("[ConsentFallbackScreen] User clicked Retry"), LogCategory::General,
                        u"ConsentFallbackScreen");
        emit retryRequested();
    } else if (index == 1) {
        AppLogger::info(QStringLiteral("[ConsentFallbackScreen] User clicked Continue without ads"),
                        LogCategory::General, u"ConsentFallbackScreen");
        emit continueRequested();
    }
}
