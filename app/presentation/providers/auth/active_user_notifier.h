#pragma once

#include "domain/entities/user.h"
#include "presentation/providers/auth/serial_gate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class AppDatabase;
class AuthErrorNotifier;
class AuthStateNotifier;
class HttpClient;
class LocalMediaModeNotifier;
class PreferencesStore;
class SecureCredentialService;
class UserLoadedNotifier;
struct UserRow;
struct UsersCompanion;

// A removal of a profile that failed; the message is for the user (redacted, no secret).
class ProfileRemovalError : public std::runtime_error {
public:
    ProfileRemovalError(const QString &message, bool keptInactive);
    const QString &message() const { return m_message; }
    // The profile stays, but another one was made active before the failure.
    bool keptInactive() const { return m_keptInactive; }

private:
    QString m_message;
    bool m_keptInactive = false;
};

// What becomes the active profile when the removed one is active.
struct ProfileSuccessor {
    enum class Kind {
        // Switch to the first other profile in table order, or none.
        SwitchToFirst,
        // Publish the first remaining profile without marking or clearing it, or none (log out).
        ShowFirst,
        // Activate the given profile again without clearing its catalogue, or none when it is
        // gone (the removal of a failed import returns to the profile active before it).
        Restore,
    };
    Kind kind = Kind::SwitchToFirst;
    std::optional<QString> restoreId;

    static ProfileSuccessor switchToFirst() { return {}; }
    static ProfileSuccessor showFirst() { return {Kind::ShowFirst, std::nullopt}; }
    static ProfileSuccessor restore(std::optional<QString> userId) { return {Kind::Restore, std::move(userId)}; }
};

// One sign-in attempt: its own HTTP client (so a cancel aborts its request) and its cancel mark.
class SignInAttempt : public QObject {
    Q_OBJECT
public:
    explicit SignInAttempt(std::unique_ptr<HttpClient> client);
    ~SignInAttempt() override;

    HttpClient *client() const { return m_client.get(); }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    void cancel();
    void finish();

signals:
    void finished();

private:
    std::unique_ptr<HttpClient> m_client;
    bool m_cancelled = false;
    bool m_finished = false;
};

// The active profile: the User whose catalogue the application shows, or none. Loads it at
// start, creates profiles from a provider-API or playlist sign-in, activates, switches,
// renames, sets the PIN hash, deletes and logs out. The only writer of users rows and the only
// caller of the credential store.
//
// Secrets: a provider-API profile's user name, password and guide address, and a playlist
// profile's playlist and guide URLs, live only in protected storage; the users row keeps NULL
// there. The active profile's user name, password and playlist URL are registered with the
// redaction helper while it is active.
//
// Sign-ins never fail outward (an error text, the error state, false). The other operations
// pass database and protected-storage failures to their caller. UI thread only.
//
// Switch, removal, log out, rename, PIN, activation, the start-up load and the end of a
// sign-in run one at a time, in the order they were asked for: a later one waits until the
// earlier has finished (busy is true meanwhile), so no two clear or activate at once.
class ActiveUserNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY stateChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY stateChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY stateChanged)
    Q_PROPERTY(bool isXtreamCodes READ isXtreamCodes NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    struct Dependencies {
        AppDatabase *database = nullptr;
        SecureCredentialService *credentials = nullptr;
        AuthStateNotifier *authState = nullptr;
        AuthErrorNotifier *authError = nullptr;
        UserLoadedNotifier *userLoaded = nullptr;
        LocalMediaModeNotifier *localMediaMode = nullptr;
        // Keeps the ids of removed profiles whose protected entries still wait for removal
        // (null: kept in memory for the run only).
        PreferencesStore *preferences = nullptr;
        // Makes the HTTP client of one provider-API sign-in (default: the shared client's
        // time-outs). Tests add their CA here.
        std::function<std::unique_ptr<HttpClient>()> signInClientFactory;
        // "Now" for created_at and the expiry test (default: the system clock).
        std::function<QDateTime()> clock;
        // Ids of new profiles (default: a random version-4 UUID, lower case).
        std::function<QString()> idGenerator;
    };

    // Texts of the sign-in.
    static inline const QString kNotActive = QStringLiteral("Account is not active");
    static inline const QString kExpired = QStringLiteral("Account has expired");
    static inline const QString kNoPlaylist = QStringLiteral("Please provide M3U URL or file");
    // The preference that lists removed profiles whose protected entries are still to go.
    static inline const QString kPendingRemovalsKey = QStringLiteral("pending_profile_removals");
    static inline const QString kStorageUnavailable =
        QStringLiteral("Secure storage is not available, so your account details cannot be saved. "
                       "Unlock your keyring (Secret Service) and try again.");

    explicit ActiveUserNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~ActiveUserNotifier() override;

    const std::optional<User> &state() const { return m_state; }
    bool hasUser() const { return m_state.has_value(); }
    QString userId() const { return m_state ? m_state->id : QString(); }
    QString userName() const { return m_state ? m_state->name : QString(); }
    bool isXtreamCodes() const { return m_state && m_state->accountType == AccountType::XtreamCodes; }
    // An account operation runs or waits.
    bool isBusy() const { return m_gate.isBusy(); }

    // The start-up load; sets the user-loaded flag at its end whatever happened.
    QCoro::Task<void> build();

    QCoro::Task<bool> loginWithXtreamCodes(QString name, QString serverUrl, QString username, QString password);
    QCoro::Task<bool> loginWithM3u(QString name, std::optional<QString> m3uUrl, std::optional<QString> epgUrl,
                                   std::optional<QString> m3uFilePath);
    // Aborts the running sign-in: it creates nothing and removes what it saved.
    Q_INVOKABLE void cancelLogin();
    bool isSignInRunning() const;

    QCoro::Task<void> setActiveUser(QString userId);
    // Makes the profile the active one. Every profile keeps its catalogue, favourites and watch
    // progress: the work of the profile left (its sync, its loads) stops first.
    QCoro::Task<void> switchUser(QString userId);
    // Removes the profile (see removeProfile), switching to the first other one when it is
    // active. True when it is gone; a failure throws ProfileRemovalError.
    QCoro::Task<bool> deleteUserById(QString userId);
    // Removes the active profile; the first remaining one becomes the state without being
    // marked active or cleared. Without an active profile nothing happens.
    QCoro::Task<void> logout();

    // The one removal of a profile, in this order:
    //  1. protected storage must answer (one entry read) or nothing changes;
    //  2. when the profile is active, the successor takes over (a switch, or the profile to
    //     restore), or none is planned;
    //  3. its id joins the pending removals in the preferences;
    //  4. one transaction deletes its catalogue rows and its users row (aboutToLeaveProfile
    //     first); a failure keeps all of it and drops the id again;
    //  5. a planned "none" or first remaining profile is published only now;
    //  6. its protected entries go; if that fails the id stays pending and is retried at the
    //     next start and before the next removal;
    //  7. the database is compacted (a failure is only logged).
    // True when the profile is gone; failures of 1, 2 and 4 throw ProfileRemovalError.
    QCoro::Task<bool> removeProfile(QString userId, ProfileSuccessor successor = {});
    // Removes the protected entries of pending removals; an id that has a users row again is
    // only dropped from the list. Never throws.
    QCoro::Task<void> retryPendingRemovals();
    QStringList pendingRemovals() const;
    QCoro::Task<void> updateUserName(QString userId, QString name);
    QCoro::Task<void> updateUserPin(QString pinHash);

    // The row as the active profile sees it: credentials from protected storage when present
    // (else from the row). An unavailable storage counts as no credentials.
    QCoro::Task<User> mapWithCredentials(UserRow row);

    // The user-facing text of a sign-in failure.
    static QString userFriendlyError(std::exception_ptr error);

signals:
    // After every change of the state (also a republished equal profile).
    void stateChanged();
    // Before an activation marks a profile active: the validation state resets.
    void aboutToActivate(const QString &userId);
    // Before a profile stops being worked on: another one becomes active (switch), or it is
    // removed (delete, logout). Handlers run before anything is issued, so they can stop work
    // that would write that profile's rows.
    void aboutToLeaveProfile(const QString &userId);
    void busyChanged();

private:
    // The operations without taking a turn (callers hold one).
    QCoro::Task<void> activate(QString userId);
    QCoro::Task<void> switchTo(QString userId);
    QCoro::Task<bool> remove(QString userId, ProfileSuccessor successor);
    QCoro::Task<void> purgePending();
    void setPendingRemovals(const QStringList &ids);

    void setState(std::optional<User> user);
    QDateTime now() const;
    QCoro::Task<std::shared_ptr<SignInAttempt>> beginAttempt(bool needsClient);
    // Removes what a failed or cancelled attempt wrote; never throws.
    QCoro::Task<void> rollBack(QString userId, bool credentialsSaved, bool rowInserted,
                               std::optional<QString> previouslyActive);
    QCoro::Task<void> activateNew(QString userId);

    // What a sign-in attempt has done so far: the new profile's id, what a roll-back removes,
    // the profile active before it, and the secrets masked while it runs.
    struct NewProfile {
        QString id;
        std::optional<QString> previouslyActive;
        QStringList secrets;
        bool credentialsSaved = false;
        bool rowInserted = false;
    };
    // The end of a sign-in whose credentials are stored: the row (secret columns NULL, stamped
    // now, active) is inserted, the profile activated and published; a cancelled attempt is
    // rolled back. Failures reach the caller.
    QCoro::Task<bool> completeSignIn(std::shared_ptr<SignInAttempt> attempt, NewProfile &profile, UsersCompanion row,
                                     QString operation);
    // A sign-in that threw: logged (unless cancelled), rolled back, its error published. Reaches
    // the notifier through `self` only: it may be gone.
    static QCoro::Task<bool> failSignIn(QPointer<ActiveUserNotifier> self, std::shared_ptr<SignInAttempt> attempt,
                                        NewProfile profile, std::exception_ptr failure, QString operation);
    void registerAttemptSecrets(const QStringList &secrets);
    void releaseAttemptSecrets(const QStringList &secrets);

    Dependencies m_deps;
    std::optional<User> m_state;
    QStringList m_activeSecrets;
    std::shared_ptr<SignInAttempt> m_attempt;
    SerialGate m_gate;
    // The pending removals when there is no preferences store.
    QStringList m_pendingInMemory;
};
