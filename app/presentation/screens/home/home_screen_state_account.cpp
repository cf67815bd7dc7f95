#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "data/database/app_database.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/screens/home/home_screen_log.h"

// The hub follows its account: the section counts, a switch to another account, completed
// syncs and the account check on resume.

using namespace HomeScreenLog;

QCoro::Task<void> HomeScreenState::loadCounts()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const std::optional<User> user = currentUser();
    if (!user || !m_deps.database)
        co_return;
    // The three counts are queued at once and run one after the other on the database thread.
    QCoro::Task<qint64> live = m_deps.database->getTotalChannelCount(user->id);
    QCoro::Task<qint64> vod = m_deps.database->getTotalVodCount(user->id);
    QCoro::Task<qint64> series = m_deps.database->getTotalSeriesCount(user->id);
    const qint64 liveCount = co_await live;
    const qint64 vodCount = co_await vod;
    const qint64 seriesCount = co_await series;
    // Counts of an account that is no longer the active one are not shown.
    if (!*mounted || !m_user || m_user->id != user->id)
        co_return;
    m_liveCount = liveCount;
    m_vodCount = vodCount;
    m_seriesCount = seriesCount;
    QM_LOG(Debug, Ui, "HomeScreen",
           QStringLiteral("[HOME_INIT] Counts: %1 channels, %2 movies, %3 series").arg(liveCount).arg(vodCount).arg(seriesCount));
    // A playlist is one download: nothing stored at all after a download means the catalogue
    // is gone (an empty playlist fails its sync and is never stamped).
    const bool stamped = m_user->lastSyncAt || m_user->lastLiveSyncAt || m_user->lastVodSyncAt || m_user->lastSeriesSyncAt;
    m_catalogueMissing =
        m_user->accountType == AccountType::M3u && stamped && liveCount + vodCount + seriesCount == 0;
    rebuildCards();
    if (m_catalogueMissing && m_redownloadStartedFor != m_user->id && m_deps.sync && !m_deps.sync->isRunning()) {
        m_redownloadStartedFor = m_user->id;
        AppLogger::info(QStringLiteral("[HOME] The playlist's catalogue is not stored: downloading it again"),
                        LogCategory::Sync, kTag);
        m_deps.sync->startFullSync();
    }
}

void HomeScreenState::onUserChanged()
{
    guarded(QStringLiteral("[HOME] Account change"), [&] {
        const std::optional<User> previous = m_user;
        m_user = currentUser();
        emit headerChanged();
        if (!m_user) {
            rebuildCards();
            return;
        }
        if (!previous || previous->id != m_user->id) {
            m_liveCount = 0;
            m_vodCount = 0;
            m_seriesCount = 0;
            m_catalogueMissing = false;
            m_downloadStateInitialized = false;
            rebuildCards();
            startLoadCounts();
            detached(initializeDownloadState(), QStringLiteral("[HOME] Section states"));
            return;
        }
        rebuildCards();
        if (previous->lastLiveSyncAt != m_user->lastLiveSyncAt || previous->lastVodSyncAt != m_user->lastVodSyncAt
            || previous->lastSeriesSyncAt != m_user->lastSeriesSyncAt)
            startLoadCounts();
    });
}

void HomeScreenState::onSyncChanged()
{
    const SyncStage previous = m_lastStage;
    m_lastStage = m_deps.sync ? m_deps.sync->stage() : SyncStage::Idle;
    if (m_lastStage == SyncStage::Complete && previous != SyncStage::Complete)
        startLoadCounts();
    rebuildCards();
}

void HomeScreenState::onLifecycleChanged(Lifecycle::AppLifecycleState state)
{
    if (state == Lifecycle::AppLifecycleState::Resumed)
        detached(validateOnResume(), QStringLiteral("[HOME] Resume check"));
}

QCoro::Task<void> HomeScreenState::validateOnResume()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (!m_deps.validation)
        co_return;
    QCoro::Task<std::optional<ValidationResult>> check = m_deps.validation->validateOnResume();
    const std::optional<ValidationResult> result = co_await check;
    // On resume only a result that blocks the account brings up a dialog.
    if (!result || !result->isBlockingError() || !*mounted)
        co_return;
    QCoro::Task<std::optional<ValidationDialogAction>> dialog = m_dialogs->showValidationDialog(*result);
    co_await dialog;
}

void HomeScreenState::startLoadCounts()
{
    detached(loadCounts(), QStringLiteral("[HOME] Counting"));
}
