/*
 * Holds the setters behind the sign-in state, error text, start-up and local-media flags. Each
 * setter compares before it assigns and emits its signal only on a real change, so repeated calls
 * don't wake bound views.
 */
#include "presentation/providers/auth/auth_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/preferences/preferences_store.h"

void AuthStateNotifier::setState(AuthState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void AuthErrorNotifier::setError(const std::optional<QString> &error)
{
    // Redaction comes before the comparison because m_error holds redacted text; comparing the raw
    // text would signal a repeated error as new. No value clears the error.
    std::optional<QString> next;
    if (error)
        next = Redaction::redact(*error);
    if (next == m_error)
        return;
    m_error = next;
    emit errorChanged();
}

void UserLoadedNotifier::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

LocalMediaModeNotifier::LocalMediaModeNotifier(PreferencesStore *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    if (!m_preferences)
        return;
    try {
        m_enabled = m_preferences->getBool(kKey).value_or(false);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[AUTH] local_media_mode is not a flag: ") + QString::fromUtf8(e.what()),
                           LogCategory::Auth, u"AuthProvider");
        m_enabled = false;
    }
}

void LocalMediaModeNotifier::enable()
{
    set(true);
}

void LocalMediaModeNotifier::disable()
{
    set(false);
}

void LocalMediaModeNotifier::set(bool enabled)
{
    if (m_enabled != enabled) {
        m_enabled = enabled;
        emit enabledChanged();
    }
    // Written even when the flag did not change, so disable() also replaces a malformed stored
    // value that was read as off.
    if (m_preferences)
        m_preferences->setBool(kKey, enabled);
}
