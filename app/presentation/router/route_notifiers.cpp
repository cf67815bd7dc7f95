/*
 * Keeps the last profile and flag it was given and emits changed() after storing, so directly
 * connected slots read the new value.
 */
#include "presentation/router/route_notifiers.h"

namespace RouteNotifiers {

bool AuthNotifier::update(const std::optional<QString> &profileId)
{
    if (profileId == m_profileId)
        return false;
    m_profileId = profileId;
    emit changed();
    return true;
}

bool LocalMediaNotifier::update(bool enabled)
{
    if (enabled == m_enabled)
        return false;
    m_enabled = enabled;
    emit changed();
    return true;
}

} // namespace RouteNotifiers
