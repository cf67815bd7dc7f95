#pragma once

#include "domain/entities/user.h"
#include "presentation/providers/auth/validation_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class ActiveUserNotifier;

// Decides when the active provider-API profile is checked again and remembers the last
// outcome: a cool-down of 300 s after each check, 120 s on resume, 30 s before a download.
// Time comes from an injectable clock. UI thread only; never fails outward.
class UserValidationNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool validating READ isValidating NOTIFY stateChanged)

public:
    using Clock = std::function<QDateTime()>;
    using Checker = std::function<QCoro::Task<ValidationResult>(User)>;

    static constexpr qint64 kCooldownSeconds = 300;
    static constexpr qint64 kResumeFreshSeconds = 120;
    static constexpr qint64 kBeforeActionFreshSeconds = 30;

    // What the notifier needs of the active profile.
    struct ProfileAccess {
        std::function<std::optional<User>()> current;
        // Reloads the profile (activation); resets this notifier on the way.
        std::function<QCoro::Task<void>(QString)> reactivate;
    };
    static ProfileAccess accessTo(ActiveUserNotifier *users);

    UserValidationNotifier(ProfileAccess profile, Checker checker, Clock clock = {}, QObject *parent = nullptr);

    // Resets this notifier whenever the notifier activates a profile.
    void bindTo(ActiveUserNotifier *users);

    const UserValidationState &state() const { return m_state; }
    bool isValidating() const { return m_state.isValidating; }
    QDateTime now() const { return m_clock(); }

    // Puts the initial state back.
    void clear();

    // None without an active profile; notApplicable for a playlist profile (state untouched);
    // the last outcome while in cool-down (unless forced) or while a check runs.
    QCoro::Task<std::optional<ValidationResult>> validateCurrentUser(QString reason, bool force = false);
    // The last outcome when at most 120 s old, else a forced check ("app_resume").
    QCoro::Task<std::optional<ValidationResult>> validateOnResume();
    // The last outcome when at most 30 s old, else a forced check ("content_download").
    QCoro::Task<std::optional<ValidationResult>> validateBeforeAction();

signals:
    void stateChanged();

private:
    void setState(UserValidationState state);
    bool lastCheckWithin(qint64 seconds) const;

    ProfileAccess m_profile;
    Checker m_checker;
    Clock m_clock;
    UserValidationState m_state;
    // Bumped by clear(): a check that started before a reset does not write its outcome.
    quint64 m_generation = 0;
};
