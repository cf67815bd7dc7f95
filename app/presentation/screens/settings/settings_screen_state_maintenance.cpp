/*
 * Measures the storage in use, empties the image cache while shrinking the database, and checks
 * for updates. The clean-up and the update check each have a busy flag that turns away a second
 * start, and rebuild() follows each change of it. The clean-up ends by running the measurement
 * again, so the figures shown match what is left. After a wait the page is touched only once the
 * copied mounted flag has been checked.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/update/update_service.h"
#include "data/database/app_database.h"
#include "data/database/connection/session.h"
#include "presentation/screens/settings/settings_screen_log.h"
#include "presentation/screens/settings/settings_storage.h"
#include "presentation/screens/settings/settings_texts.h"
#include "presentation/widgets/common/snack_bar_state.h"

// Storage and updates: the figures of "Clear Cache", the cache and database clean-up, and the
// update check.

using namespace SettingsScreenLog;

void SettingsScreenState::setStorageTexts(const QString &db, const QString &cache)
{
    m_dbText = db;
    m_cacheText = cache;
    rebuild();
}

QCoro::Task<void> SettingsScreenState::calculateStorageUsage()
{
    auto mounted = m_mounted;
    try {
        // Both paths are handed over before the wait, so the measurement's result is all that is
        // needed when it resumes.
        QCoro::Task<StorageFigures> measuring = m_deps.measure(m_deps.databasePath, m_deps.cacheDir);
        const StorageFigures figures = co_await measuring;
        if (*mounted)
            setStorageTexts(SettingsTexts::formatBytes(figures.database), SettingsTexts::formatBytes(figures.cache));
    } catch (...) {
        AppLogger::error(QStringLiteral("Error calculating storage: ") + exceptionText(std::current_exception()),
                         LogCategory::Database, kTag);
        // A failed measurement replaces both figures with a dash, so old numbers are not taken for
        // current ones.
        if (*mounted)
            setStorageTexts(QStringLiteral("\u2014"), QStringLiteral("\u2014"));
    }
}

QCoro::Task<void> SettingsScreenState::clearCache()
{
    if (m_clearing)
        co_return;
    auto mounted = m_mounted;
    m_clearing = true;
    rebuild();
    QString failure;
    try {
        // The files go first. If emptying the folder throws, the graphics are not released and the
        // database is left alone.
        QCoro::Task<void> emptying = SettingsStorage::emptyFolderOnWorker(m_deps.imageCacheDir);
        co_await emptying;
        if (!*mounted)
            co_return;
        if (m_deps.releaseGraphics)
            m_deps.releaseGraphics();
        // profile() belongs to the page, so it is called after the mounted check, and its result
        // is kept in a local for the database steps.
        const std::optional<User> user = profile();
        // The database outlives the page; nothing below reads the page until it is checked again.
        AppDatabase *database = m_deps.database;
        // Without a user or a database only the image files and graphics are cleared.
        if (user && database) {
            QCoro::Task<void> clearing = database->clearOldEpg(user->id, m_deps.clock());
            co_await clearing;
            // Deleting rows frees pages inside the database file without making it smaller. VACUUM
            // rebuilds the file without those pages, so it has to come after the delete.
            QCoro::Task<void> vacuum = database->runVacuum();
            co_await vacuum;
            // VACUUM's pages wait in the write-ahead log until a checkpoint moves them.
            QCoro::Task<void> checkpoint = database->truncateLog();
            co_await checkpoint;
        }
        if (!*mounted)
            co_return;
        // Measured last, once all the space has been given back. calculateStorageUsage catches its
        // own errors, so a failed measurement does not make the clean-up count as failed.
        QCoro::Task<void> measuring = calculateStorageUsage();
        co_await measuring;
    } catch (...) {
        // An empty text means success further down; the fixed prefix keeps this one from being
        // empty even if the exception carries no message.
        failure = QStringLiteral("Failed to clear cache: ") + Redaction::redact(exceptionText(std::current_exception()));
    }
    if (!*mounted)
        co_return;
    if (failure.isEmpty())
        showSnack(QStringLiteral("Cache cleared and database optimized"), SnackBarState::kSuccess);
    else
        showSnack(failure, SnackBarState::kError);
    m_clearing = false;
    rebuild();
}

QCoro::Task<void> SettingsScreenState::checkForUpdates()
{
    if (m_checkingUpdates)
        co_return;
    auto mounted = m_mounted;
    m_checkingUpdates = true;
    rebuild();
    // The service is a local of the coroutine, so it stays alive across the wait without depending
    // on the page.
    UpdateService service;
    QCoro::Task<std::optional<AppUpdate>> checking = service.checkForUpdates();
    const std::optional<AppUpdate> update = co_await checking;
    if (!*mounted)
        co_return;
    m_checkingUpdates = false;
    rebuild();
    // Without an update source "none" says nothing about the version: no success is claimed.
    if (!UpdateService::checksForUpdates())
        showSnack(UpdateService::kNotChecked, SnackBarState::kInfo);
    else if (!update)
        showSnack(QStringLiteral("You're running the latest version!"), SnackBarState::kSuccess);
}
