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
    m_guides = m_connection->guides();
    if (!m_guides)
        m_guides = std::make_shared<db::GuideFiles>(m_connection->filePath());
    // SQLite's page cache per connection, as the options give it (each connection takes its share).
    const int cacheKiB = m_connection->options().cacheSizeKiB;
    // The user's writes: first at the gate, numbered for the reads that follow them, and run
    // to the end when the application quits. Each commit reaches the log at once (a process
    // killed right after keeps it); the log is synced at its checkpoints, so a write does not
    // wait for the disk to take the sync's pages.
    m_connection->configure([this, cacheKiB](db::ConnectionOptions &options) {
        options.writeGate = m_gate;
        options.gateKind = db::WriteGate::Kind::User;
        options.numbersJobsIn = m_userWrites;
        options.drainOnClose = true;
        options.synchronous = qMin(options.synchronous, 1);
        options.guides = m_guides;
        options.attachGuides = false;
        // It writes a few rows at a time (and reads them first): the screens read elsewhere.
        options.cacheSizeKiB = qMin(cacheKiB, 8192);
    });
    const db::ConnectionOptions &base = m_connection->options();
    db::DatabaseConnection *first = m_connection.get();
    // Opens the file only once the first connection has (created or upgraded it); fails as that
    // opening failed.
    const auto afterFirst = [first] {
        // (Rethrows the failure of that opening.)
        first->submit([](db::Session &) {}, db::JobMode::Aside).waitForFinished();
    };

    db::ConnectionOptions reading = base;
    reading.filePath = m_connection->filePath();
    reading.openSequence = false;
    reading.creationHook = {};
    reading.beforeAsideCheckpoint = {};
    reading.checkpointAside = false;
    reading.walAutoCheckpointPages = 0;
    reading.readOnly = true;
    reading.writeGate = {};
    reading.numbersJobsIn = {};
    reading.readsAfter = m_userWrites;
    reading.drainOnClose = false;
    reading.beforeOpen = afterFirst;
    reading.guides = m_guides;
    reading.attachGuides = true;
    reading.readDemand = m_readDemand;
    // The deep pages of a large catalogue and the guide's lookups stay in memory (half as fast
    // with SQLite's default 2 MiB); the process stays within its memory budget during a sync.
    reading.cacheSizeKiB = qMin(cacheKiB, 32768);
    m_reader = std::make_unique<db::DatabaseConnection>(std::move(reading));

    db::ConnectionOptions bulk = base;
    bulk.filePath = m_connection->filePath();
    bulk.openSequence = false;
    bulk.creationHook = {};
    // Its work is appending rows and building indexes from them: a small page cache does as
    // well there for a section and keeps the process small; a playlist widens it (see
    // widenSyncCache).
    bulk.cacheSizeKiB = qMin(cacheKiB, kSyncCacheKiB);
    // In the write-ahead log the file stays whole after a power loss either way; a commit made
    // just before one may be lost (a section not yet stamped, written again by the next sync).
    bulk.synchronous = qMin(base.synchronous, 1);
    bulk.writeGate = m_gate;
    bulk.gateKind = db::WriteGate::Kind::Bulk;
    bulk.sliceMs = kSliceMs;
    bulk.numbersJobsIn = {};
    // After the user's writes issued before each job (a profile's removal after its last toggle).
    bulk.readsAfter = m_userWrites;
    bulk.drainOnClose = false;
    bulk.beforeOpen = afterFirst;
    bulk.guides = m_guides;
    bulk.attachGuides = false;
    bulk.readDemand = m_readDemand;
    // Its log is copied back beside its writes; a section or a vacuum writes faster than that
    // and would leave a log of its size. Between two slices it copies the rest back itself.
    bulk.walLimitPages = 3 * std::max(base.walAutoCheckpointPages, 1000);
    m_bulk = std::make_unique<db::DatabaseConnection>(std::move(bulk));

    forwardChanges(*m_connection);
    forwardChanges(*m_bulk);
}

AppDatabase::~AppDatabase()
{
    m_bulk->setChangeListener({});
    m_connection->setChangeListener({});
    close();
}

void AppDatabase::close()
{
    // The sync stops at its next slice; the user's queued writes still run.
    m_bulk->close();
    m_reader->close();
    m_connection->close();
}

void AppDatabase::forwardChanges(db::DatabaseConnection &connection)
{
    QPointer<AppDatabase> self(this);
    connection.setChangeListener([self](db::TableSet tables) {
        // Called on the database thread; the notice is queued to this object's thread before
        // the job's result is set (a caller that awaits a job already ended reads the result
        // first).
        AppDatabase *target = self.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target, [target, tables] { emit target->tablesChanged(tables); }, Qt::QueuedConnection);
    });
}

db::DatabaseConnection &AppDatabase::bulkConnection()
{
    return *m_bulk;
}

void AppDatabase::widenSyncCache(bool wide)
{
    const int kib = wide ? kPlaylistCacheKiB : m_bulk->options().cacheSizeKiB;
    m_bulk->submit(
        [kib, wide](db::Session &s) {
            s.database().exec("PRAGMA cache_size = -" + std::to_string(kib));
            if (!wide)
                s.database().exec("PRAGMA shrink_memory");
        },
        db::JobMode::Aside);
}

void AppDatabase::dropGuideOf(const QString &userId)
{
    const std::shared_ptr<db::GuideFiles> guides = m_guides;
    m_bulk->submit([](db::Session &s) { s.closeGuide(); }, db::JobMode::Aside);
    m_connection->submit([](db::Session &s) { s.closeGuide(); }, db::JobMode::Aside);
    guides->remove(userId);
    emit tablesChanged(db::TableSet(db::TableId::EpgPrograms));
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
    return read([sql = std::move(sql), args = std::move(args)](db::Session &s) { return s.select(sql, args); });
}

void AppDatabase::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime AppDatabase::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}
