/*
 * Runs the hub's start-up work once after a short delay: counts, download state, user validation,
 * automatic sync, last channel and the update step, strictly in that order. runStartupSteps awaits
 * the asynchronous steps one by one and asks before each step whether the hub still exists,
 * because a coroutine can resume after its object is gone. Steps that use members after a wait
 * make the same check themselves. An exception that leaves a step ends the chain and is only
 * logged.
 */
#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_screen_log.h"

#include <exception>

// The start-up work 100 ms after the hub's first frame, step by step.

using namespace HomeScreenLog;

// Later calls do nothing, because m_started is never taken back here. The grid asks for the focus
// at once, so keys need not wait for the delayed work.
void HomeScreenState::start()
{
    if (m_started || !*m_mounted)
        return;
    m_started = true;
    emit startedChanged();
    requestFocus(Grid);
    m_startTimer = clock().singleShot(kStartDelayMs, [this] {
        // The shot has fired, so its handle is dropped before the work begins.
        m_startTimer.reset();
        detached(runStartupSteps(), QStringLiteral("[HOME_INIT] Start-up work"));
    });
}

QCoro::Task<void> HomeScreenState::runStartupSteps()
{
    // This copy of the shared flag lives in the coroutine's own frame. After a wait, reading
    // m_mounted through a destroyed hub would be invalid, while the copy can still be read.
    const std::shared_ptr<bool> mounted = m_mounted;
    // Declared outside the try block so that the handlers can name the step that failed.
    QString step;
    // Names the step about to run; false when the hub went away meanwhile.
    const auto enter = [&](const QString &name) {
        step = name;
        if (!*mounted)
            return false;
        // m_startupSteps belongs to the hub, so it is touched only after the flag has been
        // checked.
        m_startupSteps << step;
        return true;
    };
    try {
        if (!enter(QStringLiteral("loadCounts")))
            co_return;
        QCoro::Task<void> counts = loadCounts();
        co_await counts;

        if (!enter(QStringLiteral("initializeDownloadState")))
            co_return;
        QCoro::Task<void> downloads = initializeDownloadState();
        co_await downloads;

        if (!enter(QStringLiteral("validateUser")))
            co_return;
        QCoro::Task<void> validation = validateUser();
        co_await validation;

        if (!enter(QStringLiteral("checkEpgAutoRefresh")))
            co_return;
        // A plain call: nothing here awaits the sync it may start, so the next step follows
        // directly.
        checkEpgAutoRefresh();

        if (!enter(QStringLiteral("checkStartOnLastChannel")))
            co_return;
        // Comes after validation on purpose of order: an open validation dialog is closed before a
        // channel can take the user to the player.
        QCoro::Task<void> lastChannel = checkStartOnLastChannel();
        co_await lastChannel;

        if (!enter(QStringLiteral("checkForUpdates")))
            co_return;
        checkForUpdates();
    } catch (const std::exception &e) {
        // The later steps do not run for this hub; nothing is shown.
        AppLogger::error(QStringLiteral("[HOME_INIT] Start-up work ended at %1: %2").arg(step, QString::fromUtf8(e.what())),
                         LogCategory::Ui, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[HOME_INIT] Start-up work ended at %1").arg(step), LogCategory::Ui, kTag);
    }
}

QCoro::Task<void> HomeScreenState::initializeDownloadState()
{
    if (m_downloadStateInitialized)
        co_return;
    // Set before the wait, so a second call made meanwhile returns at once. It also stays set when
    // there is no download service or the initialisation throws.
    m_downloadStateInitialized = true;
    if (!m_deps.downloads)
        co_return;
    QCoro::Task<void> init = m_deps.downloads->initializeForUser();
    co_await init;
}

QCoro::Task<void> HomeScreenState::validateUser()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (!m_deps.validation)
        co_return;
    QCoro::Task<std::optional<ValidationResult>> check =
        m_deps.validation->validateCurrentUser(QStringLiteral("home_init"), false);
    const std::optional<ValidationResult> result = co_await check;
    // The hub may have gone during the check, and m_dialogs with it. An empty result leaves
    // nothing to show.
    if (!*mounted || !result)
        co_return;
    if (result->status == ValidationStatus::Valid || result->status == ValidationStatus::NotApplicable)
        co_return;
    // The later start-up steps wait until the user has closed the dialog.
    QCoro::Task<std::optional<ValidationDialogAction>> dialog = m_dialogs->showValidationDialog(*result);
    // The user's choice is not looked at here; the wait only holds back the later steps.
    co_await dialog;
}

void HomeScreenState::checkEpgAutoRefresh()
{
    if (!m_deps.settings || !m_deps.sync)
        return;
    const Settings::EpgRefreshInterval interval = m_deps.settings->settings().epgRefreshInterval;
    const std::optional<User> user = currentUser();
    // A user who has never synced has no age to measure, so no automatic sync starts for them.
    if (interval == Settings::EpgRefreshInterval::Never || !user || !user->lastSyncAt || !user->lastSyncAt->isValid())
        return;
    const qint64 ageMs = user->lastSyncAt->toLocalTime().msecsTo(clock().now());
    constexpr qint64 kHourMs = 60LL * 60 * 1000;
    // Whole hours and whole days count, rounded down: 23 h 59 min gives 23 and is not yet due
    // daily, 24 h is. For the weekly setting 6 days 23 h gives 6 and waits. A last sync in the
    // future gives a negative age and is never due.
    const bool due = (interval == Settings::EpgRefreshInterval::Daily && ageMs / kHourMs >= 24)
        || (interval == Settings::EpgRefreshInterval::Weekly && ageMs / (24 * kHourMs) >= 7);
    if (!due)
        return;
    AppLogger::info(QStringLiteral("[HOME_INIT] Last sync %1 h ago: starting the automatic full sync").arg(ageMs / kHourMs),
                    LogCategory::Sync, kTag);
    m_deps.sync->startFullSync();
}

QCoro::Task<void> HomeScreenState::checkStartOnLastChannel()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (m_lastChannelChecked)
        co_return;
    // One try for each hub: the flag is set before the conditions below, so a refusal is not tried
    // again later.
    m_lastChannelChecked = true;
    if (!m_deps.settings || !m_deps.database)
        co_return;
    // A copy, so the values checked before the database wait are the same ones used after it.
    const AppSettings settings = m_deps.settings->settings();
    const std::optional<User> user = currentUser();
    if (!settings.startOnLastChannel || !user || !settings.lastChannelId || settings.lastChannelId->isEmpty())
        co_return;
    const bool xtream = user->accountType == AccountType::XtreamCodes;
    // An Xtream account needs its live catalogue downloaded first; other accounts go straight to
    // the lookup.
    if (xtream && (!m_deps.downloads || m_deps.downloads->liveStatus() != ContentDownloadStatus::Downloaded))
        co_return;
    // Every account keeps its catalogue: the last channel counts only when it is this account's.
    QCoro::Task<QList<Channel>> select = m_deps.database->selectRows<Channel>(
        QStringLiteral("WHERE \"id\" = ? AND \"user_id\" = ? LIMIT 1"), {*settings.lastChannelId, user->id});
    const QList<Channel> rows = co_await select;
    // No row means the channel is gone or belongs to another account. The flag is checked here
    // because the settings and the router are reached through the hub below.
    if (rows.isEmpty() || !*mounted)
        co_return;
    const Channel &channel = rows.first();
    const bool adult = SettingsService::isAdultContent(channel.name);
    // Tested before the PIN, so a hidden adult channel stays closed even while the parental
    // session is unlocked.
    if (settings.hideAdultChannels && adult) {
        AppLogger::info(QStringLiteral("[HOME_INIT] Last channel hidden as adult content"), LogCategory::Player, kTag);
        co_return;
    }
    // The same rule as the parental gate: a locked adult channel never starts by itself.
    const bool hasPin = user->pinHash && !user->pinHash->isEmpty();
    if (settings.parentalControlEnabled && adult && hasPin && !m_deps.settings->parentalSessionUnlocked()) {
        AppLogger::info(QStringLiteral("[HOME_INIT] Last channel needs the parental PIN: not started"), LogCategory::Player,
                        kTag);
        co_return;
    }
    // The stream format belongs to provider-API live URLs; a playlist entry plays as listed.
    const QString url = channel.streamUrl.value_or(QString());
    const QString playUrl = xtream ? m_deps.settings->applyStreamFormat(url) : url;
    if (!m_router)
        co_return;
    m_router->goToLivePlayer(playUrl, channel.name, channel.iconUrl);
}

// The last step writes two log lines and does nothing else.
void HomeScreenState::checkForUpdates()
{
    QM_LOG(Debug, Utility, "HomeScreen", QStringLiteral("[UPDATE] This build is not eligible for updates"));
    QM_LOG(Debug, Utility, "HomeScreen", QStringLiteral("[UPDATE] No update check runs"));
}
