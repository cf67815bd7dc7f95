/*
 * Runs the playlist refresh, the logout and the connection diagnosis of the settings page. The
 * refresh and the logout are coroutines that copy the shared m_mounted flag before they wait, so
 * that they can tell afterwards whether the page is still there. Failures are shown in a snack bar
 * with the exception text redacted, and a completed logout moves on to the login route.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

// The account's actions: refresh the playlist, log out, diagnose the connection.

void SettingsScreenState::closeLogout()
{
    if (!m_logoutOpen)
        return;
    m_logoutOpen = false;
    emit dialogChanged();
}

void SettingsScreenState::confirmLogout()
{
    // Closing first means the keys no longer go to the logout dialog while the logout is still
    // running.
    closeLogout();
    runDetached(logout(), "logout");
}

QCoro::Task<void> SettingsScreenState::refreshPlaylist()
{
    if (refreshBusy() || !m_deps.sync)
        co_return;
    // The copy lives in the coroutine's frame, so it can still be read after the wait when the
    // page, and m_mounted with it, is gone.
    auto mounted = m_mounted;
    m_refreshing = true;
    rebuild();
    QString failure;
    bool ok = false;
    try {
        QCoro::Task<bool> syncing = m_deps.sync->fullSync();
        ok = co_await syncing;
        if (!ok && *mounted)
            failure = m_deps.sync->errorText();
    } catch (...) {
        failure = Redaction::redact(exceptionText(std::current_exception()));
    }
    if (!*mounted)
        co_return;
    // A sync that reports failure without throwing is a failure too.
    if (ok)
        showSnack(QStringLiteral("Playlist refreshed successfully"), SnackBarState::kSuccess);
    else
        showSnack(QStringLiteral("Refresh failed: ") + failure, SnackBarState::kError);
    m_refreshing = false;
    rebuild();
}

QCoro::Task<void> SettingsScreenState::logout()
{
    if (!m_deps.users)
        co_return;
    auto mounted = m_mounted;
    try {
        QCoro::Task<void> leaving = m_deps.users->logout();
        co_await leaving;
    } catch (...) {
        showSnack(QStringLiteral("Logout failed: ") + Redaction::redact(exceptionText(std::current_exception())),
                  SnackBarState::kError);
        co_return;
    }
    if (*mounted && m_deps.router)
        m_deps.router->go(QStringLiteral("/login"));
}

void SettingsScreenState::openDiagnosis()
{
    const std::optional<User> user = profile();
    if (!user)
        return;
    ConnectionTarget target;
    // An account with no serverUrl but with an m3uUrl is checked against the m3uUrl; with neither,
    // the address is empty.
    target.serverUrl = user->serverUrl.value_or(user->m3uUrl.value_or(QString()));
    target.username = user->username;
    target.password = user->password;
    target.isXtream = user->accountType == AccountType::XtreamCodes;
    // A playlist read from a file has no server: only the internet is checked, and said so.
    target.hasServer = target.isXtream || !target.serverUrl.trimmed().isEmpty();
    // Read before the call below, because target is moved from there.
    const bool internetOnly = !target.hasServer;
    m_diagnosis->openConnection(std::move(target), internetOnly);
}
