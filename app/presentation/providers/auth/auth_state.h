#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class PreferencesStore;

// The progress of the running sign-in.
namespace AuthStateNs {
Q_NAMESPACE
enum class AuthState { Idle, Loading, Success, Error };
Q_ENUM_NS(AuthState)
} // namespace AuthStateNs
using AuthStateNs::AuthState;

class AuthStateNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(AuthStateNs::AuthState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)

public:
    using QObject::QObject;
    AuthState state() const { return m_state; }
    bool isLoading() const { return m_state == AuthState::Loading; }
    void setState(AuthState state);

signals:
    void stateChanged();

private:
    AuthState m_state = AuthState::Idle;
};

// The text of the last sign-in failure, or none.
class AuthErrorNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)

public:
    using QObject::QObject;
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    // The text is redacted before it is kept.
    void setError(const std::optional<QString> &error);

signals:
    void errorChanged();

private:
    std::optional<QString> m_error;
};

// True once the start-up load of the active profile has finished (also when it failed).
class UserLoadedNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    using QObject::QObject;
    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded);

signals:
    void loadedChanged();

private:
    bool m_loaded = false;
};

// Own-media-only mode (no provider profile), persisted as "local_media_mode". The stored value
// is read when the notifier is made; a missing or malformed value counts as off.
class LocalMediaModeNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    static inline const QString kKey = QStringLiteral("local_media_mode");

    explicit LocalMediaModeNotifier(PreferencesStore *preferences, QObject *parent = nullptr);
    bool isEnabled() const { return m_enabled; }

    // Change the flag, then store it.
    Q_INVOKABLE void enable();
    Q_INVOKABLE void disable();

signals:
    void enabledChanged();

private:
    void set(bool enabled);

    QPointer<PreferencesStore> m_preferences;
    bool m_enabled = false;
};
