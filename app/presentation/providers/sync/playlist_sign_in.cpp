/*
 * Runs an import as one coroutine: a synchronisation in progress is stopped, the profile is
 * created, then its first synchronisation is awaited. Each wait lets the form set the shared
 * cancelled flag or a notifier be destroyed, which turns its QPointer null, so these are tested
 * again before the next step relies on them.
 */
#include "presentation/providers/sync/playlist_sign_in.h"

#include "core/logging/app_logger.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <QCoroSignal>

namespace PlaylistSignIn {

namespace {

// The profile of an import that did not finish goes again (rows, row, credentials); the
// profile active before it is active again.
QCoro::Task<void> discard(QPointer<ActiveUserNotifier> users, QString userId, std::optional<QString> previous)
{
    if (!users)
        co_return;
    QM_LOG(Info, Auth, "PlaylistSignIn", QStringLiteral("[M3U] the first import did not finish; removing its account"));
    try {
        QCoro::Task<bool> removing = users->removeProfile(userId, ProfileSuccessor::restore(previous));
        co_await removing;
    } catch (const ProfileRemovalError &e) {
        // Ends here after logging, so the import still returns its own outcome although the
        // account stays.
        QM_LOG(Warning, Auth, "PlaylistSignIn",
               QStringLiteral("[M3U] the account of an unfinished import stays: ") + e.message());
    }
}

} // namespace

QCoro::Task<Outcome> run(QPointer<ActiveUserNotifier> users, QPointer<SyncNotifier> sync, QString name,
                         std::optional<QString> m3uUrl, std::optional<QString> epgUrl,
                         std::optional<QString> m3uFilePath, std::shared_ptr<Control> control)
{
    if (!users)
        co_return Outcome{Result::NotSignedIn, {}};
    if (sync && sync->isRunning()) {
        QM_LOG(Info, Auth, "PlaylistSignIn", QStringLiteral("[M3U] waiting for the running synchronisation to stop"));
        sync->cancelSync();
        // The signal tells of a change, not of its direction, so the state is read again after
        // each one; the notifier may also be gone by then.
        while (sync && sync->isRunning())
            co_await qCoro(sync.data(), &SyncNotifier::runningChanged);
    }
    if (control->cancelled || !users)
        co_return Outcome{Result::Cancelled, {}};

    // Read before the login, because afterwards the active id is the new profile's. It is nullopt
    // when nobody was signed in.
    const std::optional<QString> previous = users->state() ? std::optional<QString>(users->state()->id) : std::nullopt;
    QCoro::Task<bool> login = users->loginWithM3u(name, m3uUrl, epgUrl, m3uFilePath);
    const bool created = co_await login;
    if (!created)
        co_return Outcome{control->cancelled ? Result::Cancelled : Result::NotSignedIn, {}};
    if (!users)
        co_return Outcome{Result::Cancelled, {}};
    const QString profileId = users->userId();
    // The cancel came while the login was finishing. firstSync does not hold the discard callback
    // yet, so the new account is removed here.
    if (control->cancelled) {
        QCoro::Task<void> discarding = discard(users, profileId, previous);
        co_await discarding;
        co_return Outcome{Result::Cancelled, {}};
    }
    if (!sync)
        co_return Outcome{Result::Imported, {}};

    if (control->onSyncStarted)
        control->onSyncStarted();
    // The lambda is no coroutine itself: it copies its captures into discard's parameters, which
    // live in that coroutine's own frame, so the removal does not depend on the lambda staying
    // alive.
    QCoro::Task<bool> syncing =
        sync->firstSync([users, profileId, previous] { return discard(users, profileId, previous); });
    const bool synced = co_await syncing;
    // Tested before the cancelled flag, so a cancel that comes too late to stop the
    // synchronisation still reports Imported.
    if (synced)
        co_return Outcome{Result::Imported, {}};
    if (control->cancelled)
        co_return Outcome{Result::Cancelled, {}};
    QString error;
    // errorText wins over message; if both are empty, the stage is not Error or the notifier is
    // gone, kNotImported is used below.
    if (sync && sync->stage() == SyncStage::Error)
        error = sync->errorText().isEmpty() ? sync->message() : sync->errorText();
    co_return Outcome{Result::ImportFailed, error.isEmpty() ? kNotImported : error};
}

} // namespace PlaylistSignIn
