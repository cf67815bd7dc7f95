/*
 * Signs users in, switches, renames and removes profiles, and publishes the active one through
 * setState. Rows come from the database and secrets from protected storage; mapWithCredentials
 * joins the two. Work on existing profiles takes a turn at m_gate, so such operations run one
 * after another, while activate, activateNew, switchTo, remove and purgePending expect their
 * caller to hold that turn. A sign-in talks to the server outside the gate and enters it to write
 * its row and activate it. The notifier may be destroyed during a wait, so the coroutines keep a
 * QPointer to it.
 */
#include "presentation/providers/auth/active_user_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/records/user_mapping.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/datasources/remote/xtream/xtream_error.h"
#include "presentation/providers/auth/auth_state.h"

#include <QCoroSignal>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr auto kTag = u"AuthProvider";

void logInfo(const QString &message)
{
    QM_LOG(Info, Auth, "AuthProvider", message);
}

void logSwitch(const QString &message)
{
    QM_LOG(Info, Auth, "AuthProvider", QStringLiteral("[SWITCH_USER] ") + message);
}

// Rethrows the stored exception so that the catch clauses can choose the text by type. The
// specific types stand before std::exception, or the general clause would take those derived from
// it. The pointer must hold an exception: rethrowing a null one is undefined.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        return e.toString();
    } catch (const XtreamError &e) {
        return e.toString();
    } catch (const CredentialStoreError &e) {
        return e.message();
    } catch (const DatabaseError &e) {
        return e.safeMessage();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Blank texts count as absent.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString newProfileId()
{
    // A random UUID in its 36-character form, with hyphens but without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Marks the attempt finished however the coroutine leaves.
struct AttemptGuard {
    std::shared_ptr<SignInAttempt> attempt;
    ~AttemptGuard()
    {
        // finish() emits the signal that beginAttempt of the next sign-in waits for, so early
        // returns and exceptions must pass here too.
        if (attempt)
            attempt->finish();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

SignInAttempt::SignInAttempt(std::unique_ptr<HttpClient> client)
    : m_client(std::move(client))
{
}

SignInAttempt::~SignInAttempt()
{
    if (m_client) {
        // Requests still in flight resume through queued signals: keep the client until then.
        m_client->cancelAll();
        // release() takes the client from the unique_ptr, which would otherwise delete it on the
        // spot; deleteLater leaves that to the event loop.
        m_client.release()->deleteLater();
    }
}

// Marks the attempt and aborts its requests, no more. The sign-in coroutine notices the mark when
// it resumes, cleans up, and its guard calls finish(). A finished attempt cannot be cancelled
// afterwards.
void SignInAttempt::cancel()
{
    if (m_cancelled || m_finished)
        return;
    // Set before cancelAll, so that code reacting to the aborted requests already sees the attempt
    // as cancelled.
    m_cancelled = true;
    if (m_client)
        m_client->cancelAll();
}

void SignInAttempt::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

// ---------------------------------------------------------------------------------------------

ActiveUserNotifier::ActiveUserNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Absent factories get defaults here, so the later calls need no check for an empty function.
    if (!m_deps.signInClientFactory)
        m_deps.signInClientFactory = [] { return std::make_unique<HttpClient>(HttpClient::sharedTimeouts()); };
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    if (!m_deps.idGenerator)
        m_deps.idGenerator = newProfileId;
    connect(&m_gate, &SerialGate::busyChanged, this, &ActiveUserNotifier::busyChanged);
}

ActiveUserNotifier::~ActiveUserNotifier()
{
    if (m_attempt)
        m_attempt->cancel();
    // Gives back what setState registered for the active profile.
    for (const QString &secret : std::as_const(m_activeSecrets))
        Redaction::unregisterSecret(secret);
}

QDateTime ActiveUserNotifier::now() const
{
    return m_deps.clock();
}

// The one place that writes m_state; none means that no profile is active. stateChanged is emitted
// on each call, also when the same profile is published again.
void ActiveUserNotifier::setState(std::optional<User> user)
{
    QStringList secrets;
    if (user) {
        for (const auto &value : {user->username, user->password, user->m3uUrl}) {
            if (value && !value->isEmpty())
                secrets << *value;
        }
    }
    // New secrets are registered before old ones go, and those in both lists stay masked
    // throughout. From {u, p1} to {u, p2}, u and p2 are registered and then only p1 is
    // unregistered.
    for (const QString &secret : std::as_const(secrets))
        Redaction::registerSecret(secret);
    for (const QString &secret : std::as_const(m_activeSecrets)) {
        if (!secrets.contains(secret))
            Redaction::unregisterSecret(secret);
    }
    // Both members are replaced before the signal, so that a handler reads the new profile.
    m_activeSecrets = secrets;
    m_state = std::move(user);
    emit stateChanged();
}

void ActiveUserNotifier::registerAttemptSecrets(const QStringList &secrets)
{
    for (const QString &secret : secrets)
        Redaction::registerSecret(secret);
}

void ActiveUserNotifier::releaseAttemptSecrets(const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // A secret the active profile also uses must stay masked, for instance when a second
        // sign-in to the same account fails.
        if (!m_activeSecrets.contains(secret))
            Redaction::unregisterSecret(secret);
    }
}

QString ActiveUserNotifier::userFriendlyError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        switch (e.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
            return QStringLiteral("Connection timed out. Please try again.");
        case HttpErrorKind::BadResponse:
            // 401 and 403 both read as wrong credentials; another status is shown with its number,
            // so 502 gives "Server error (502)".
            if (e.statusCode() == 401 || e.statusCode() == 403)
                return QStringLiteral("Invalid credentials");
            return QStringLiteral("Server error (%1)").arg(e.statusCode());
        case HttpErrorKind::ConnectionError:
            return QStringLiteral("Could not connect to server. Check your internet.");
        case HttpErrorKind::BadCertificate:
        case HttpErrorKind::Cancelled:
        case HttpErrorKind::Unknown:
            return QStringLiteral("Network error. Please try again.");
        }
        return QStringLiteral("Network error. Please try again.");
    } catch (const CredentialStoreError &) {
        return kStorageUnavailable;
    } catch (...) {
        // Other failures, such as one from the database, get this general text; the detail goes to
        // the log in failSignIn.
        return QStringLiteral("Login failed. Please check your details.");
    }
}

// ---- loading and mapping --------------------------------------------------------------------

QCoro::Task<User> ActiveUserNotifier::mapWithCredentials(UserRow row)
{
    // Starts from the row and lays the stored secrets over it. When protected storage has no entry
    // for the id, the values of the row stay.
    User user = userFromRow(row);
    // Service and id are copied before the first wait; after it nothing here touches a member, so
    // the notifier may go meanwhile.
    SecureCredentialService *credentials = m_deps.credentials;
    const QString id = user.id;
    try {
        if (user.accountType == AccountType::XtreamCodes) {
            const auto stored = co_await credentials->getXtreamCredentials(id);
            if (stored) {
                user.username = stored->username;
                user.password = stored->password;
                user.serverUrl = stored->serverUrl;
                user.epgUrl = stored->epgUrl;
            }
        } else {
            const auto stored = co_await credentials->getM3uCredentials(id);
            if (stored) {
                user.m3uUrl = stored->m3uUrl;
                user.epgUrl = stored->epgUrl;
            } else if (!user.epgUrl) {
                // A playlist profile made from a file keeps its guide URL alone.
                user.epgUrl = co_await credentials->getEpgUrl(id);
            }
        }
    } catch (const CredentialStoreError &e) {
        // Without protected storage the profile still loads, without its secrets; validation
        // then reports the credentials as missing.
        AppLogger::warning(QStringLiteral("[AUTH] Credentials of %1 unavailable: %2").arg(id, e.message()),
                           LogCategory::Auth, kTag);
    }
    // Fields of the other account type are emptied, wherever they came from. The guide URL stays,
    // since both types can have one.
    if (user.accountType == AccountType::XtreamCodes) {
        user.m3uUrl.reset();
    } else {
        user.username.reset();
        user.password.reset();
        user.serverUrl.reset();
    }
    co_return user;
}

// Picks and publishes the profile to start with. The choice is not written back: a row taken for
// lack of an active mark stays unmarked in the database. A failure is logged and leaves no profile
// published, but the start goes on.
QCoro::Task<void> ActiveUserNotifier::build()
{
    QPointer<ActiveUserNotifier> self(this);
    AppDatabase *database = m_deps.database;
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return;
    try {
        const QList<UserRow> rows = co_await database->getAllUsers();
        if (!self)
            co_return;
        if (!rows.isEmpty()) {
            QList<UserRow> active;
            for (const UserRow &row : rows) {
                if (row.isActive)
                    active << row;
            }
            // With no row marked active, the first row of the list is used.
            UserRow chosen = rows.first();
            if (!active.isEmpty()) {
                const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
                // The latest sync wins and rows without a sync time count as 1970, so they come
                // last: of none, March and May, May is chosen. The stable sort keeps the order of
                // the database among equal times.
                std::stable_sort(active.begin(), active.end(), [&epoch](const UserRow &a, const UserRow &b) {
                    return a.lastSyncAt.value_or(epoch) > b.lastSyncAt.value_or(epoch);
                });
                chosen = active.first();
            }
            User user = co_await mapWithCredentials(chosen);
            if (!self)
                co_return;
            setState(std::move(user));
            logInfo(QStringLiteral("[AUTH] Loaded active profile ") + chosen.id);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("[AUTH] Loading the active profile failed: ")
                               + failureText(std::current_exception()),
                           LogCategory::Auth, kTag);
    }
    if (!self)
        co_return;
    // Set also with an empty database or after a failure, so that whatever waits for the loading
    // can go on.
    if (m_deps.userLoaded)
        m_deps.userLoaded->setLoaded(true);
    // The turn ends here because retryPendingRemovals takes one of its own.
    turn.reset();
    // Protected entries of profiles removed in an earlier run go now, without holding up the
    // start (a storage that does not answer takes its whole time-out).
    if (!pendingRemovals().isEmpty()) {
        // Not awaited: the coroutine runs on after its task object is destroyed, and build()
        // returns without it.
        QCoro::Task<void> retrying = retryPendingRemovals();
        Q_UNUSED(retrying);
    }
}

// ---- sign-in --------------------------------------------------------------------------------

bool ActiveUserNotifier::isSignInRunning() const
{
    // A cancelled attempt still counts as running until its clean-up is done and finish() was
    // called.
    return m_attempt && !m_attempt->isFinished();
}

QCoro::Task<std::shared_ptr<SignInAttempt>> ActiveUserNotifier::beginAttempt(bool needsClient)
{
    // Only a sign-in that talks to a server needs a client; the playlist sign-in passes false and
    // gets none.
    auto attempt = std::make_shared<SignInAttempt>(needsClient ? m_deps.signInClientFactory() : nullptr);
    std::shared_ptr<SignInAttempt> previous = m_attempt;
    // Stored before the wait below, so that cancelLogin or a further sign-in reaches the newest
    // attempt. With A running, B cancels A and waits for it; if C comes meanwhile, it cancels B,
    // which then gives up as soon as A has finished.
    m_attempt = attempt;
    // Never two attempts at once: a running one is cancelled and its clean-up awaited.
    if (previous && !previous->isFinished()) {
        previous->cancel();
        // The local shared pointer keeps the previous attempt alive while its signal is awaited.
        // The wait relies on finished() coming after cancel() has returned, since a signal emitted
        // earlier would be missed.
        co_await qCoro(previous.get(), &SignInAttempt::finished);
    }
    co_return attempt;
}

// Puts the shown state back to Idle at once, without waiting for the clean-up. The cancelled
// coroutine later checks its attempt before it reports, so it does not replace Idle with an error
// or a success.
void ActiveUserNotifier::cancelLogin()
{
    if (m_attempt)
        m_attempt->cancel();
    if (m_deps.authState)
        m_deps.authState->setState(AuthState::Idle);
    if (m_deps.authError)
        m_deps.authError->setError(std::nullopt);
}

QCoro::Task<void> ActiveUserNotifier::rollBack(QString userId, bool credentialsSaved, bool rowInserted,
                                               std::optional<QString> previouslyActive)
{
    // Runs also while the notifier goes: the database is checked after every wait.
    const QPointer<AppDatabase> database = m_deps.database;
    SecureCredentialService *credentials = m_deps.credentials;
    // Storage and database are undone in separate try blocks, so that a failure in one does not
    // keep the other from being cleaned.
    if (credentialsSaved) {
        try {
            co_await credentials->deleteCredentials(userId);
        } catch (...) {
            AppLogger::warning(QStringLiteral("[AUTH] Could not remove the credentials of an unfinished sign-in: ")
                                   + failureText(std::current_exception()),
                               LogCategory::Auth, kTag);
        }
    }
    if (rowInserted && database) {
        try {
            co_await database->deleteUser(userId);
            // Activating the new profile took the mark from the earlier one, so it is given back.
            // m_state needs no such step: the new profile is published only after the last check
            // for cancellation.
            if (previouslyActive && database)
                co_await database->markUserAsActive(*previouslyActive);
        } catch (...) {
            AppLogger::warning(QStringLiteral("[AUTH] Could not remove the row of an unfinished sign-in: ")
                                   + failureText(std::current_exception()),
                               LogCategory::Auth, kTag);
        }
    }
}

// Unlike activate(), this neither reads the row nor publishes it. completeSignIn does both itself,
// so that a cancellation during the marking can still be undone unseen.
QCoro::Task<void> ActiveUserNotifier::activateNew(QString userId)
{
    emit aboutToActivate(userId);
    co_await m_deps.database->markUserAsActive(userId);
}

// Nothing is stored until the server has accepted the account. Then the credentials are saved
// under a new id and completeSignIn writes and activates the row. An exception on the way ends in
// failSignIn, which removes what the profile record says was begun.
QCoro::Task<bool> ActiveUserNotifier::loginWithXtreamCodes(QString name, QString serverUrl, QString username,
                                                           QString password)
{
    QPointer<ActiveUserNotifier> self(this);
    const std::shared_ptr<SignInAttempt> attempt = co_await beginAttempt(true);
    AttemptGuard guard{attempt};
    if (!self || attempt->isCancelled())
        co_return false;

    SecureCredentialService *credentials = m_deps.credentials;
    NewProfile profile;
    profile.secrets = QStringList{username, password};
    // Registered before the first request, so that log lines about this attempt are masked as
    // well.
    registerAttemptSecrets(profile.secrets);
    m_deps.authError->setError(std::nullopt);
    m_deps.authState->setState(AuthState::Loading);

    // Remembered now, for rollBack to mark this profile active again if the sign-in fails after
    // the new one took over.
    profile.previouslyActive = m_state ? std::optional<QString>(m_state->id) : std::nullopt;
    // co_await is not allowed inside a catch clause, so the exception is kept here and the
    // clean-up awaited below it.
    std::exception_ptr failure;
    try {
        // Uses the attempt's own client, so SignInAttempt::cancel() can abort these requests
        // without touching other traffic.
        XtreamCodesClient api(attempt->client());
        const XtreamAuthResponse auth = co_await api.authenticate(serverUrl, username, password);
        if (!self || attempt->isCancelled()) {
            releaseAttemptSecrets(profile.secrets);
            co_return false;
        }
        const XtreamUserInfo &info = auth.userInfo;
        // Compared exactly, including case. This return and the one for an expired account need no
        // rollback, because nothing has been stored yet.
        if (info.status != QLatin1String("Active")) {
            m_deps.authError->setError(kNotActive);
            m_deps.authState->setState(AuthState::Error);
            releaseAttemptSecrets(profile.secrets);
            co_return false;
        }
        // An account without an expiry date passes, and so does one that expires at exactly this
        // moment.
        if (info.expDate && *info.expDate < now()) {
            m_deps.authError->setError(kExpired);
            m_deps.authState->setState(AuthState::Error);
            releaseAttemptSecrets(profile.secrets);
            co_return false;
        }

        profile.id = m_deps.idGenerator();
        // Built with the username and password, so it is saved with the credentials and
        // completeSignIn leaves the guide URL of the row empty.
        const QString guideUrl = XtreamCodesClient::getXmltvUrl(serverUrl, username, password);
        profile.credentialsSaved = true; // a partial save is removed as well
        co_await credentials->saveXtreamCredentials(profile.id, serverUrl, username, password, guideUrl);
        if (!self)
            co_return false;
        UsersCompanion row = UsersCompanion::insert(profile.id, name, accountTypeToStored(AccountType::XtreamCodes));
        row.serverUrl = serverUrl;
        row.m3uFilePath = std::nullopt;
        row.expDate = info.expDate;
        row.isTrial = info.isTrial;
        row.maxConnections = info.maxConnections;
        row.activeConnections = info.activeConnections;
        // Awaited inside the try block, so that an exception from completeSignIn reaches the catch
        // clause here. The profile goes by reference: completeSignIn sets rowInserted on it, and
        // failSignIn reads that flag afterwards.
        QCoro::Task<bool> completing =
            completeSignIn(attempt, profile, std::move(row), QStringLiteral("loginWithXtreamCodes"));
        co_return co_await completing;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<bool> failing =
        failSignIn(self, attempt, std::move(profile), failure, QStringLiteral("loginWithXtreamCodes"));
    co_return co_await failing;
}

// Sends no request: the playlist is neither fetched nor checked here. Needs a playlist URL or a
// file path; when both are given, the URL goes to protected storage and the path to the row.
QCoro::Task<bool> ActiveUserNotifier::loginWithM3u(QString name, std::optional<QString> m3uUrl,
                                                   std::optional<QString> epgUrl, std::optional<QString> m3uFilePath)
{
    QPointer<ActiveUserNotifier> self(this);
    const std::shared_ptr<SignInAttempt> attempt = co_await beginAttempt(false);
    AttemptGuard guard{attempt};
    if (!self || attempt->isCancelled())
        co_return false;

    const std::optional<QString> playlistUrl = trimmedOrNone(m3uUrl);
    const std::optional<QString> guideUrl = trimmedOrNone(epgUrl);
    const std::optional<QString> filePath = trimmedOrNone(m3uFilePath);
    // A guide URL alone is not enough for a profile. Texts of spaces only were turned into none
    // above, so they are refused as well.
    if (!playlistUrl && !filePath) {
        m_deps.authError->setError(kNoPlaylist);
        m_deps.authState->setState(AuthState::Error);
        co_return false;
    }

    SecureCredentialService *credentials = m_deps.credentials;
    NewProfile profile;
    if (playlistUrl)
        profile.secrets << *playlistUrl;
    registerAttemptSecrets(profile.secrets);
    m_deps.authState->setState(AuthState::Loading);
    m_deps.authError->setError(std::nullopt);

    profile.previouslyActive = m_state ? std::optional<QString>(m_state->id) : std::nullopt;
    profile.id = m_deps.idGenerator();
    std::exception_ptr failure;
    try {
        // Playlist and guide URLs usually carry the account's credentials: protected storage only.
        if (playlistUrl) {
            // With a playlist URL the guide URL is saved beside it; with a file, the guide URL is
            // saved alone, where mapWithCredentials looks when it finds no playlist entry. A file
            // without a guide stores nothing, so the flag stays false and rollBack leaves
            // protected storage alone.
            profile.credentialsSaved = true;
            co_await credentials->saveM3uCredentials(profile.id, *playlistUrl, guideUrl);
        } else if (guideUrl) {
            profile.credentialsSaved = true;
            co_await credentials->saveEpgUrl(profile.id, *guideUrl);
        }
        if (!self)
            co_return false;
        UsersCompanion row = UsersCompanion::insert(profile.id, name, accountTypeToStored(AccountType::M3u));
        row.serverUrl = std::nullopt;
        row.m3uFilePath = filePath;
        row.expDate = std::nullopt;
        QCoro::Task<bool> completing = completeSignIn(attempt, profile, std::move(row), QStringLiteral("loginWithM3u"));
        co_return co_await completing;
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<bool> failing = failSignIn(self, attempt, std::move(profile), failure, QStringLiteral("loginWithM3u"));
    co_return co_await failing;
}

// The common second half of both sign-ins: inserts the row, activates it, reads it back with its
// credentials and publishes it. Cancellation is checked again after the waits; a cancelled attempt
// is rolled back here while the turn is still held. Exceptions pass to the calling sign-in, which
// hands them to failSignIn.
QCoro::Task<bool> ActiveUserNotifier::completeSignIn(std::shared_ptr<SignInAttempt> attempt, NewProfile &profile,
                                                     UsersCompanion row, QString operation)
{
    QPointer<ActiveUserNotifier> self(this);
    AppDatabase *database = m_deps.database;
    // The activation waits for a switch or removal in progress and holds others off.
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return false;
    // The wait for the turn can be long, so the user may have cancelled by now; then no row is
    // written.
    if (!attempt->isCancelled()) {
        // The secrets live in protected storage only: the row keeps NULL there.
        row.username = std::nullopt;
        row.password = std::nullopt;
        row.m3uUrl = std::nullopt;
        row.epgUrl = std::nullopt;
        row.createdAt = now();
        row.isActive = true;
        // Set before the insertion, so that a failure part-way is rolled back too.
        profile.rowInserted = true;
        QCoro::Task<qint64> inserting = database->insertUser(row);
        co_await inserting;
    }
    if (!self)
        co_return false;
    std::optional<User> user;
    if (!attempt->isCancelled()) {
        // The new profile is the only active one.
        QCoro::Task<void> activating = activateNew(profile.id);
        co_await activating;
        if (!self)
            co_return false;
        QCoro::Task<std::optional<UserRow>> reading = database->getUserById(profile.id);
        const std::optional<UserRow> stored = co_await reading;
        if (stored) {
            QCoro::Task<User> mapping = mapWithCredentials(*stored);
            user = co_await mapping;
        }
    }
    if (!self)
        co_return false;
    // The last look at the cancellation. No wait follows on the path to success, so the profile is
    // published and Success reported in one go.
    if (attempt->isCancelled()) {
        QCoro::Task<void> rolling =
            rollBack(profile.id, profile.credentialsSaved, profile.rowInserted, profile.previouslyActive);
        co_await rolling;
        if (self)
            releaseAttemptSecrets(profile.secrets);
        co_return false;
    }
    // Comes before the release below: setState makes the new secrets those of the active profile,
    // and releaseAttemptSecrets then leaves them masked.
    if (user)
        setState(std::move(user));
    releaseAttemptSecrets(profile.secrets);
    if (m_deps.localMediaMode)
        m_deps.localMediaMode->disable();
    m_deps.authState->setState(AuthState::Success);
    logInfo(QStringLiteral("[AUTH] ") + operation + QStringLiteral(" created profile ") + profile.id);
    co_return true;
}

// Logs the failure, rolls back, releases the secrets and reports the error, in that order, and
// returns false in each case. It reaches members through self, since the notifier may be gone by
// the time a sign-in fails.
QCoro::Task<bool> ActiveUserNotifier::failSignIn(QPointer<ActiveUserNotifier> self,
                                                 std::shared_ptr<SignInAttempt> attempt, NewProfile profile,
                                                 std::exception_ptr failure, QString operation)
{
    // Nothing of the attempt stays behind. (Logged while the attempt's secrets are still masked.)
    if (!attempt->isCancelled())
        AppLogger::warning(QStringLiteral("[AUTH] ") + operation + QStringLiteral(" FAILED: ") + failureText(failure),
                           LogCategory::Auth, kTag);
    if (self && (profile.credentialsSaved || profile.rowInserted)) {
        // Declared outside the inner block so that the turn lasts until the rollback is done. It
        // stays empty when only credentials were saved: they lie under a new id that no other
        // operation uses.
        SerialGate::Turn turn;
        if (profile.rowInserted) {
            // The row and the active mark go back while no other account operation runs.
            QCoro::Task<SerialGate::Turn> entering = self->m_gate.enter();
            // No wait on itself: completeSignIn gave up its own turn when the exception left it.
            turn = co_await entering;
        }
        if (self) {
            QCoro::Task<void> rolling =
                self->rollBack(profile.id, profile.credentialsSaved, profile.rowInserted, profile.previouslyActive);
            co_await rolling;
        }
    }
    if (!self)
        co_return false;
    // Only after the rollback, whose own log lines may still need the masking.
    self->releaseAttemptSecrets(profile.secrets);
    // A cancelled attempt reports nothing: cancelLogin has already set Idle, or a newer sign-in
    // now owns the shown state.
    if (attempt->isCancelled())
        co_return false;
    self->m_deps.authError->setError(userFriendlyError(failure));
    self->m_deps.authState->setState(AuthState::Error);
    co_return false;
}

// ---- activation, switching, removal ---------------------------------------------------------

ProfileRemovalError::ProfileRemovalError(const QString &message, bool keptInactive)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_keptInactive(keptInactive)
{
}

// Activates without announcing that the earlier profile is left; switchUser is the variant that
// emits aboutToLeaveProfile.
QCoro::Task<void> ActiveUserNotifier::setActiveUser(QString userId)
{
    QPointer<ActiveUserNotifier> self(this);
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return;
    QCoro::Task<void> activating = activate(userId);
    co_await activating;
}

// Marks the profile in the database first and publishes it last, so listeners to stateChanged find
// the mark already written. aboutToActivate goes out before either.
QCoro::Task<void> ActiveUserNotifier::activate(QString userId)
{
    QPointer<ActiveUserNotifier> self(this);
    AppDatabase *database = m_deps.database;
    emit aboutToActivate(userId);
    co_await database->markUserAsActive(userId);
    if (!self)
        co_return;
    const std::optional<UserRow> row = co_await database->getUserById(userId);
    // An id without a row publishes nothing, and m_state keeps the earlier profile.
    if (!self || !row)
        co_return;
    User user = co_await mapWithCredentials(*row);
    if (self)
        setState(std::move(user));
}

// Takes the turn and leaves the work to switchTo, which remove() calls directly because its caller
// already holds one.
QCoro::Task<void> ActiveUserNotifier::switchUser(QString userId)
{
    QPointer<ActiveUserNotifier> self(this);
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return;
    QCoro::Task<void> switching = switchTo(userId);
    co_await switching;
}

QCoro::Task<void> ActiveUserNotifier::switchTo(QString userId)
{
    QPointer<ActiveUserNotifier> self(this);
    // Switching to the profile that is already active announces no leaving, yet activate() still
    // reads it again and publishes it.
    const std::optional<QString> previous = m_state ? std::optional<QString>(m_state->id) : std::nullopt;
    logSwitch(QStringLiteral("Switching from %1 to %2").arg(previous.value_or(QStringLiteral("none")), userId));
    // Both catalogues stay (with the favourites and watch progress in them): switching back
    // needs no new download. Only the work of the profile left stops.
    if (previous && *previous != userId)
        emit aboutToLeaveProfile(*previous);
    // Signal handlers run inside the emit, so the notifier is checked again although nothing was
    // awaited.
    if (!self)
        co_return;
    QCoro::Task<void> activating = activate(userId);
    co_await activating;
    logSwitch(QStringLiteral("Active profile is now ") + userId);
}

QCoro::Task<bool> ActiveUserNotifier::deleteUserById(QString userId)
{
    // The first other profile becomes the active one, in the database too. logout() only shows the
    // first remaining profile and leaves its mark as it is.
    QCoro::Task<bool> removing = removeProfile(userId, ProfileSuccessor::switchToFirst());
    co_return co_await removing;
}

QCoro::Task<void> ActiveUserNotifier::logout()
{
    if (!m_state)
        co_return;
    // Copied because the removal replaces m_state, and the id is needed again for the log.
    const QString id = m_state->id;
    QCoro::Task<bool> removing = removeProfile(id, ProfileSuccessor::showFirst());
    co_await removing;
    logInfo(QStringLiteral("[AUTH] Logged out profile ") + id);
}

QCoro::Task<bool> ActiveUserNotifier::removeProfile(QString userId, ProfileSuccessor successor)
{
    QPointer<ActiveUserNotifier> self(this);
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return false;
    QCoro::Task<bool> removing = remove(userId, std::move(successor));
    co_return co_await removing;
}

// The order of the steps decides what a failure leaves behind. Until the rows are deleted, a
// refusal ends in ProfileRemovalError and the profile stays. Once they are gone the result is
// true, even if the stored credentials or the compaction fail; those failures are only logged.
// False means that the notifier went before the deletion.
QCoro::Task<bool> ActiveUserNotifier::remove(QString userId, ProfileSuccessor successor)
{
    QPointer<ActiveUserNotifier> self(this);
    AppDatabase *database = m_deps.database;
    SecureCredentialService *credentials = m_deps.credentials;

    // Earlier removals whose entries could not go are retried first.
    QCoro::Task<void> purging = purgePending();
    co_await purging;
    if (!self)
        co_return false;

    // 1. Protected storage must answer, or nothing changes.
    try {
        QCoro::Task<void> probing = credentials->probe(userId);
        co_await probing;
    } catch (const CredentialStoreError &e) {
        AppLogger::warning(QStringLiteral("[AUTH] Removal of %1 refused: %2").arg(userId, e.message()),
                           LogCategory::Auth, kTag);
        throw ProfileRemovalError(e.message(), false);
    }
    if (!self)
        co_return false;

    // 2. The successor of an active profile.
    const bool wasActive = m_state && m_state->id == userId;
    // activatedOther says that a successor is already active and published. publishFirstRemaining
    // puts the choice off to step 5. With neither set, as when no other profile exists, step 5
    // publishes none.
    bool activatedOther = false;
    bool publishFirstRemaining = false;
    if (wasActive) {
        try {
            if (successor.kind == ProfileSuccessor::Kind::SwitchToFirst) {
                QCoro::Task<QList<UserRow>> reading = database->getAllUsers();
                const QList<UserRow> rows = co_await reading;
                std::optional<QString> next;
                // The first row other than the one removed: of A, B and C, removing A picks B and
                // removing C picks A.
                for (const UserRow &row : rows) {
                    if (row.id != userId) {
                        next = row.id;
                        break;
                    }
                }
                if (next && self) {
                    QCoro::Task<void> switching = switchTo(*next);
                    co_await switching;
                    activatedOther = true;
                }
            } else if (successor.kind == ProfileSuccessor::Kind::Restore && successor.restoreId
                       && *successor.restoreId != userId) {
                // The profile to restore may no longer exist. Without its row nothing is activated
                // here, and step 5 publishes none.
                QCoro::Task<std::optional<UserRow>> reading = database->getUserById(*successor.restoreId);
                const std::optional<UserRow> row = co_await reading;
                if (row && self) {
                    QCoro::Task<void> activating = activate(*successor.restoreId);
                    co_await activating;
                    activatedOther = true;
                }
            } else if (successor.kind == ProfileSuccessor::Kind::ShowFirst) {
                publishFirstRemaining = true;
            }
        } catch (...) {
            const QString reason = failureText(std::current_exception());
            AppLogger::warning(QStringLiteral("[AUTH] Removal of %1: the successor failed: %2").arg(userId, reason),
                               LogCategory::Auth, kTag);
            throw ProfileRemovalError(QStringLiteral("Could not switch to another account: ") + reason, false);
        }
        if (!self)
            co_return false;
    }

    // 3. Remembered until its protected entries are gone.
    QStringList pending = pendingRemovals();
    // Written before the rows go. If the run ends between the two deletions, the next start finds
    // the id and removes the credentials; if it ends before the rows are deleted, purgePending
    // sees that the profile exists and drops the mark.
    if (!pending.contains(userId)) {
        pending << userId;
        setPendingRemovals(pending);
    }

    // 4. Its rows, whole or not at all; the work that writes them stops first.
    emit aboutToLeaveProfile(userId);
    try {
        QCoro::Task<void> deleting = database->deleteProfile(userId);
        co_await deleting;
    } catch (...) {
        const QString reason = failureText(std::current_exception());
        AppLogger::warning(QStringLiteral("[AUTH] Removal of %1 failed: %2").arg(userId, reason), LogCategory::Auth,
                           kTag);
        // The profile still exists, so it must not stay listed as removed. The list is read anew
        // because it may have changed during the wait.
        if (self) {
            QStringList ids = pendingRemovals();
            ids.removeAll(userId);
            setPendingRemovals(ids);
        }
        // A switch made in step 2 is not taken back, so the message and the flag tell the caller
        // that the profile was kept without being active.
        QString message = QStringLiteral("Could not delete the account: ") + reason;
        if (activatedOther)
            message += QStringLiteral(" The account was kept, but it is no longer the active account.");
        throw ProfileRemovalError(message, activatedOther);
    }
    // The rows are gone, so the removal counts as done; the credentials are left to the mark from
    // step 3.
    if (!self)
        co_return true;
    logInfo(QStringLiteral("[AUTH] Deleted profile ") + userId);

    // 5. No active profile, or the first remaining one, is published only now.
    if (wasActive && !activatedOther) {
        // Read after the deletion, so the first row cannot be the removed profile. If the reading
        // fails or no row is left, this stays empty and the state becomes no active profile.
        std::optional<User> next;
        if (publishFirstRemaining) {
            try {
                QCoro::Task<QList<UserRow>> reading = database->getAllUsers();
                const QList<UserRow> rows = co_await reading;
                if (!rows.isEmpty() && self) {
                    QCoro::Task<User> mapping = mapWithCredentials(rows.first());
                    next = co_await mapping;
                }
            } catch (...) {
                AppLogger::warning(QStringLiteral("[AUTH] Reading the remaining profiles failed: ")
                                       + failureText(std::current_exception()),
                                   LogCategory::Auth, kTag);
            }
        }
        if (!self)
            co_return true;
        setState(std::move(next));
    }

    // 6. Its protected entries; on failure the id stays pending.
    try {
        QCoro::Task<void> forgetting = credentials->deleteCredentials(userId);
        co_await forgetting;
        // The mark goes only after the credentials did; an exception above skips this block.
        if (self) {
            QStringList ids = pendingRemovals();
            ids.removeAll(userId);
            setPendingRemovals(ids);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("[AUTH] The stored credentials of %1 stay until the next attempt: %2")
                               .arg(userId, failureText(std::current_exception())),
                           LogCategory::Auth, kTag);
    }

    // 7. Compaction.
    try {
        // The profile is already removed, so a failure here does not change the result.
        QCoro::Task<void> compacting = database->runVacuum();
        co_await compacting;
    } catch (...) {
        AppLogger::warning(QStringLiteral("[AUTH] Compaction after a removal failed: ")
                               + failureText(std::current_exception()),
                           LogCategory::Auth, kTag);
    }
    co_return true;
}

QStringList ActiveUserNotifier::pendingRemovals() const
{
    // Without a preferences store the list lives in memory and is lost with the notifier.
    if (!m_deps.preferences)
        return m_pendingInMemory;
    try {
        return m_deps.preferences->getStringList(kPendingRemovalsKey).value_or(QStringList());
    } catch (const PreferencesStore::KindError &) {
        // A value of another type under this key reads as an empty list, so it does not stop a
        // start or a removal.
        return {};
    }
}

void ActiveUserNotifier::setPendingRemovals(const QStringList &ids)
{
    if (!m_deps.preferences) {
        m_pendingInMemory = ids;
        return;
    }
    // An empty list deletes the key, and pendingRemovals() reads a missing key as an empty list
    // again.
    if (ids.isEmpty())
        m_deps.preferences->remove(kPendingRemovalsKey);
    else
        m_deps.preferences->setStringList(kPendingRemovalsKey, ids);
}

QCoro::Task<void> ActiveUserNotifier::retryPendingRemovals()
{
    QPointer<ActiveUserNotifier> self(this);
    // Avoids taking a turn for nothing. purgePending reads the list again once the turn is there,
    // since another operation may have changed it meanwhile.
    if (pendingRemovals().isEmpty())
        co_return;
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return;
    QCoro::Task<void> purging = purgePending();
    co_await purging;
}

QCoro::Task<void> ActiveUserNotifier::purgePending()
{
    QPointer<ActiveUserNotifier> self(this);
    // The loop runs over this copy while the stored list shrinks entry by entry. Each id has its
    // own try block: with a and b listed, a failure on a still lets b go, and a alone stays for
    // the next attempt.
    const QStringList ids = pendingRemovals();
    AppDatabase *database = m_deps.database;
    SecureCredentialService *credentials = m_deps.credentials;
    for (const QString &id : ids) {
        try {
            QCoro::Task<std::optional<UserRow>> reading = database->getUserById(id);
            const std::optional<UserRow> row = co_await reading;
            if (!self)
                co_return;
            // A profile that exists keeps its entries: only the stale mark goes.
            if (!row) {
                QCoro::Task<void> forgetting = credentials->deleteCredentials(id);
                co_await forgetting;
                logInfo(QStringLiteral("[AUTH] Removed the stored credentials of deleted profile ") + id);
            }
            if (!self)
                co_return;
            // Read again and not taken from the copy, which would bring back ids already dealt
            // with.
            QStringList left = pendingRemovals();
            left.removeAll(id);
            setPendingRemovals(left);
        } catch (...) {
            AppLogger::warning(QStringLiteral("[AUTH] Pending removal of %1 still fails: %2")
                                   .arg(id, failureText(std::current_exception())),
                               LogCategory::Auth, kTag);
        }
        if (!self)
            co_return;
    }
}

// The name is checked before the turn is taken, so a blank one fails without waiting; the caller
// receives the exception when it awaits the task. Surrounding spaces are not stored.
QCoro::Task<void> ActiveUserNotifier::updateUserName(QString userId, QString name)
{
    QPointer<ActiveUserNotifier> self(this);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw std::invalid_argument("The profile name cannot be empty.");
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self)
        co_return;
    QCoro::Task<qint64> writing = m_deps.database->updateUserName(userId, trimmed);
    co_await writing;
    // Only the active profile is held in memory. A rename of another one reaches the database
    // alone and emits no stateChanged.
    if (self && m_state && m_state->id == userId)
    {
        User::Changes changes;
        changes.name = trimmed;
        setState(m_state->copyWith(changes));
    }
}

QCoro::Task<void> ActiveUserNotifier::updateUserPin(QString pinHash)
{
    QPointer<ActiveUserNotifier> self(this);
    QCoro::Task<SerialGate::Turn> entering = m_gate.enter();
    SerialGate::Turn turn = co_await entering;
    if (!self || !m_state)
        co_return;
    // Read after the turn is there, so the PIN goes to the profile active at that moment, which
    // may differ from the one active at the call.
    const QString id = m_state->id;
    QCoro::Task<qint64> writing = m_deps.database->updateUserPin(id, pinHash);
    co_await writing;
    // The state is compared again after the write, so that the PIN is never put on a profile
    // published meanwhile.
    if (self && m_state && m_state->id == id)
    {
        User::Changes changes;
        changes.pinHash = pinHash;
        setState(m_state->copyWith(changes));
    }
}
