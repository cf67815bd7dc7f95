/*
 * Builds the service on the first service() call and returns that same object from then on;
 * callers borrow the pointer, which this object owns.
 */
#include "presentation/screens/auth/activation_code_service_provider.h"

#include "core/preferences/preferences_store.h"
#include "core/services/provider_code/activation_code_service.h"

ActivationCodeServiceProvider::ActivationCodeServiceProvider(PreferencesStore *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

ActivationCodeServiceProvider::~ActivationCodeServiceProvider()
{
    // No service exists when service() was never called.
    if (m_service)
        m_service->dispose();
}

ActivationCodeService *ActivationCodeServiceProvider::service()
{
    if (!m_service)
        m_service = std::make_unique<ActivationCodeService>(m_preferences.data());
    return m_service.get();
}
