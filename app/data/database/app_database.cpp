#include "data/database/app_database.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>

std::unique_ptr<db::DatabaseConnection> AppDatabase::openConnection(db::ConnectionOptions options)
{
    return std::make_unique<db::DatabaseConnection>(std::move(options));
}

AppDatabase::AppDatabase(std::unique_ptr<db::DatabaseConnection> connection, QObject *parent)
    : QObject(parent), m_connection(std::move(connection))
{
    forwardChanges(*m_connection);
}

AppDatabase::~AppDatabase()
{
    if (m_bulk) {
        m_bulk->setChangeListener({});
        m_bulk->close();
    }
    m_connection->setChangeListener({});
    m_connection->close();
}

void AppDatabase::forwardChanges(db::DatabaseConnection &connection)
{
    QPointer<AppDatabase> self(this);
    connection.setChangeListener([self](db::TableSet tables) {
        // Called on the database thread; the notice is delivered on this object's thread,
        // before the result of the job that caused it.
        AppDatabase *target = self.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target, [target, tables] { emit target->tablesChanged(tables); }, Qt::QueuedConnection);
    });
}

db::DatabaseConnection &AppDatabase::bulkConnection()
{
    if (!m_bulk) {
        db::ConnectionOptions options = m_connection->options();
        options.filePath = m_connection->filePath();
        options.openSequence = false;
        options.creationHook = {};
        // Its work is appending rows and building indexes from them: a small page cache does
        // as well there (an index build sorts in runs of the cache's size, on a helper thread
        // while the table is read, and merges them), and keeps the process small.
        options.cacheSizeKiB = qMin(options.cacheSizeKiB, 8192);
        options.sorterThreads = 1;
        // In the write-ahead log the file stays whole after a power loss either way; a commit
        // made just before one may be lost (a guide not yet in place, still the current one).
        options.synchronous = qMin(options.synchronous, 1);
        // Its long writes take the processors the screens' queries leave.
        options.background = true;
        // Its log is copied back beside its writes; a guide load writes faster than that and
        // would leave a log of the guide's size.
        options.walLimitPages = 3 * std::max(options.walAutoCheckpointPages, 1000);
        m_bulk = std::make_unique<db::DatabaseConnection>(std::move(options));
        forwardChanges(*m_bulk);
    }
    return *m_bulk;
}

QCoro::Task<void> AppDatabase::runBatch(db::Batch batch)
{
    return db::awaitResult(m_connection->submit(
        [batch = std::move(batch)](db::Session &s) { batch.run(s); }, db::JobMode::Transaction));
}

QCoro::Task<qint64> AppDatabase::execute(QString sql, db::SqlArgs args, db::TableSet changes)
{
    return run([sql = std::move(sql), args = std::move(args), changes](db::Session &s) {
        return s.execute(sql, args, changes);
    });
}

QCoro::Task<QList<db::SqlRow>> AppDatabase::select(QString sql, db::SqlArgs args)
{
    return run([sql = std::move(sql), args = std::move(args)](db::Session &s) { return s.select(sql, args); });
}

void AppDatabase::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime AppDatabase::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}
