/*
 * Runs write-ahead log checkpoints on a thread of its own, so a caller of request() only sets a
 * flag and goes on. The thread sleeps until that flag or the stop flag is set, and copies the log
 * back over a connection it keeps between requests. The mutex guards both flags and is not held
 * during a copy.
 */
#include "data/database/connection/aside_checkpointer.h"

#include "core/logging/app_logger.h"

#include <SQLiteCpp/Database.h>

#include <QFile>

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace db {

AsideCheckpointer::AsideCheckpointer(Options options) : m_options(std::move(options))
{
    // Started in the body, when every member the thread uses is already constructed.
    m_thread = std::thread([this] { threadMain(); });
}

AsideCheckpointer::~AsideCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AsideCheckpointer::request()
{
    {
        std::lock_guard lock(m_mutex);
        // Requests made before the thread wakes merge into one checkpoint.
        if (m_requested || m_stopping)
            return;
        m_requested = true;
    }
    m_wake.notify_one();
}

void AsideCheckpointer::threadMain()
{
    pthread_setname_np(pthread_self(), "quillmere-ckpt");
    // At the process's own priority: a copy holds the checkpoint lock, which the sync's
    // connection waits for when its log reaches its limit.
    std::unique_ptr<SQLite::Database> database;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_requested; });
            // Stopping wins over a pending request, which is then dropped.
            if (m_stopping)
                break;
            // Cleared before the copy, so a request arriving during it brings another round.
            m_requested = false;
        }
        try {
            if (!database) {
                database = std::make_unique<SQLite::Database>(QFile::encodeName(m_options.filePath).constData(),
                                                              SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
                database->exec("PRAGMA synchronous = " + std::to_string(std::clamp(m_options.synchronous, 0, 3)));
            }
            if (m_options.beforeCheckpoint)
                m_options.beforeCheckpoint();
            // PASSIVE: copies what no reader still needs, waits for nobody.
            const int rc = sqlite3_wal_checkpoint_v2(database->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                     nullptr, nullptr);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY)
                throw SQLite::Exception(database->getHandle(), rc);
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("[DB] Checkpoint failed: ") + QString::fromUtf8(e.what()),
                               LogCategory::Database, QStringLiteral("AsideCheckpointer"));
            // The next request opens a new connection; the failed checkpoint is not retried by
            // itself.
            database.reset();
        }
    }
    // An exception leaving the thread function would terminate the process.
    try {
        database.reset();
    } catch (...) {
    }
}

} // namespace db
