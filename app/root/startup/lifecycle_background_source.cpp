/*
 * Derives a background flag from the lifecycle service's shown state and registers itself as the
 * application-wide source until it is destroyed.
 */
#include "root/startup/lifecycle_background_source.h"

#include "core/services/lifecycle/app_lifecycle_service.h"

LifecycleBackgroundSource::LifecycleBackgroundSource(AppLifecycleService *lifecycle, QObject *parent)
    : AppBackgroundSource(parent), m_lifecycle(lifecycle)
{
    if (lifecycle)
        connect(lifecycle, &AppLifecycleService::stateChanged, this, &LifecycleBackgroundSource::update);
    update();
    setApplicationSource(this);
}

LifecycleBackgroundSource::~LifecycleBackgroundSource()
{
    // A source registered since then stays in place.
    if (applicationSource() == this)
        setApplicationSource(nullptr);
}

void LifecycleBackgroundSource::update()
{
    // Without a service the flag is false, which means foreground.
    const bool background = m_lifecycle && !m_lifecycle->isShown();
    if (background == m_background)
        return;
    m_background = background;
    emit backgroundChanged(background);
}
