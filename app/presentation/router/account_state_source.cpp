/*
 * Stores each value before emitting its signal, so a directly connected listener reads the new
 * one; the two flags stay silent when nothing changes.
 */
#include "presentation/router/account_state_source.h"

void ManualAccountState::setActiveProfileId(std::optional<QString> id)
{
    m_profileId = std::move(id);
    emit activeProfileChanged();
}

void ManualAccountState::setLocalMediaMode(bool on)
{
    if (m_localMediaMode == on)
        return;
    m_localMediaMode = on;
    emit localMediaModeChanged();
}

void ManualAccountState::setUserLoaded(bool loaded)
{
    if (m_userLoaded == loaded)
        return;
    m_userLoaded = loaded;
    emit userLoadedChanged();
}
