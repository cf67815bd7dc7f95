/*
 * Opening runs in two parts. Creation or upgrade happens inside one transaction, with the new
 * user_version as its last write, so the stored number and the schema change together or not at
 * all. After it, outside any transaction because SQLite refuses VACUUM and a switch to WAL inside
 * one, come the steps for every opening: compaction mode, journal mode, query indexes, leftovers
 * and statistics. MigrationReport is both the result and the shared state: later steps read
 * created, upgraded and queryIndexesCreated to decide what is left to do.
 */
#include "data/database/connection/migration.h"

#include "data/database/schema/catalogue_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace Qt::StringLiterals;

namespace db {

namespace {

void exec(SQLite::Database &database, const QString &sql)
{
    database.exec(sql.toStdString());
}

// Used inside the upgrade's transaction: for an error such as a duplicate column, SQLite undoes
// that one statement and the transaction goes on. Exceptions other than SQLite's still get out.
void execIgnoringFailure(SQLite::Database &database, const QString &sql)
{
    try {
        exec(database, sql);
    } catch (const SQLite::Exception &) {
        // e.g. a column that exists already
    }
}

// Asked beforehand, although the statements carry IF EXISTS or IF NOT EXISTS, so that the report
// names only the indexes really dropped or made.
bool indexExists(SQLite::Database &database, const char *name)
{
    SQLite::Statement st(database, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    st.bind(1, name);
    return st.executeStep();
}

class TransactionGuard {
public:
    explicit TransactionGuard(SQLite::Database &database) : m_database(database)
    {
        // IMMEDIATE takes the write lock here and not at the first write. If this throws, the
        // destructor does not run, so no ROLLBACK is sent for a transaction that never began.
        m_database.exec("BEGIN IMMEDIATE");
    }
    ~TransactionGuard()
    {
        if (!m_done) {
            try {
                m_database.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit()
    {
        // A COMMIT that throws leaves m_done false, and the destructor then rolls back.
        m_database.exec("COMMIT");
        m_done = true;
    }

private:
    SQLite::Database &m_database;
    bool m_done = false;
};

void createQueryIndexes(SQLite::Database &database, MigrationReport &report)
{
    for (const char *name : retiredQueryIndexes()) {
        if (!indexExists(database, name))
            continue;
        exec(database, u"DROP INDEX IF EXISTS "_s + QLatin1String(name));
        report.queryIndexesDropped << QString::fromLatin1(name);
    }
    for (const IndexDef &index : queryIndexes()) {
        // The guide's index is wanted only where the file still has an epg_programs table; one
        // created here has none.
        if (indexExists(database, index.name) || (index.table == TableId::EpgPrograms && !database.tableExists("epg_programs")))
            continue;
        exec(database, index.createStatement(true));
        report.queryIndexesCreated << QString::fromLatin1(index.name);
    }
}

} // namespace

MigrationReport runOpenSequence(SQLite::Database &database, const CreationHook &hook)
{
    MigrationReport report;
    report.storedVersion = database.execAndGet("PRAGMA user_version").getInt();

    if (report.storedVersion == 0) {
        // Only possible before the first table exists (outside a transaction).
        if (!database.tableExists("users"))
            exec(database, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
        TransactionGuard tx(database);
        int number = 0;
        for (TableId id : creationOrder()) {
            // The guides live in files of their own (GuideFiles).
            if (id == TableId::EpgPrograms)
                continue;
            // The hook is called inside the transaction, so one that throws undoes everything
            // created so far.
            exec(database, tableDef(id).createStatement());
            if (hook)
                hook(QStringLiteral("table"), ++number);
        }
        number = 0;
        for (const IndexDef &index : schemaIndexes()) {
            if (index.table == TableId::EpgPrograms)
                continue;
            exec(database, index.createStatement(true));
            if (hook)
                hook(QStringLiteral("index"), ++number);
        }
        createQueryIndexes(database, report);
        // user_version is stored in the database header, so it is rolled back like any other
        // write.
        exec(database, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        tx.commit();
        report.created = true;
    } else if (report.storedVersion != kSchemaVersion) {
        // The sub-steps add up: version 1 passes through all three, version 3 only through the
        // last.
        const int from = report.storedVersion;
        TransactionGuard tx(database);
        if (from < 2) {
            // (The guide's move to files of their own follows.)
            for (const IndexDef &index : schemaIndexes()) {
                if (index.sinceVersion == 2 && database.tableExists(tableDef(index.table).name))
                    exec(database, index.createStatement(true));
            }
        }
        if (from < 3) {
            for (const IndexDef &index : schemaIndexes()) {
                if (index.sinceVersion == 3)
                    exec(database, index.createStatement(true));
            }
        }
        if (from < 4) {
            const TableDef &users = tableDef(TableId::Users);
            for (const char *name : {"last_live_sync_at", "last_vod_sync_at", "last_series_sync_at"}) {
                // The names must exist in the users definition: indexOfColumn's result is used as
                // an index unchecked.
                const ColumnDef &column = users.columns[size_t(users.indexOfColumn(QString::fromLatin1(name)))];
                execIgnoringFailure(database, u"ALTER TABLE \"users\" ADD COLUMN "_s + column.declaration() + u';');
            }
            execIgnoringFailure(database,
                                QStringLiteral("UPDATE \"users\" SET \"last_live_sync_at\" = \"last_sync_at\", "
                                               "\"last_vod_sync_at\" = \"last_sync_at\", "
                                               "\"last_series_sync_at\" = \"last_sync_at\""));
        }
        exec(database, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        tx.commit();
        report.upgraded = true;
    }

    // Before-open step, at every opening.
    report.incrementalCompaction = database.execAndGet("PRAGMA auto_vacuum").getInt() == 2;
    // SQLite reports 2 for INCREMENTAL. The limit counts pages in use: 3000 pages with 1200 free
    // make 1800 and are rebuilt now, while 3000 with 100 free make 2900 and wait.
    if (!report.incrementalCompaction) {
        const qint64 pages = database.execAndGet("PRAGMA page_count").getInt64();
        const qint64 free = database.execAndGet("PRAGMA freelist_count").getInt64();
        if (pages - free <= kConvertAtOpenPages) {
            exec(database, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
            // On a file that has tables already, the new auto_vacuum setting takes effect only
            // through a VACUUM; the mode is then read back, not assumed.
            exec(database, QStringLiteral("VACUUM"));
            report.incrementalCompaction = database.execAndGet("PRAGMA auto_vacuum").getInt() == 2;
            report.convertedToIncremental = report.incrementalCompaction;
        }
    }
    report.journalMode = QString::fromStdString(database.execAndGet("PRAGMA journal_mode=WAL").getString());
    if (!report.created)
        createQueryIndexes(database, report);
    if (database.tableExists(kGuideStagingTable)) {
        // Its pages are freed without being overwritten first (hundreds of MiB for a large
        // guide): provider data, given back to the file system by the next compaction.
        const int secureDelete = database.execAndGet("PRAGMA secure_delete").getInt();
        exec(database, QStringLiteral("PRAGMA secure_delete = FAST"));
        exec(database, u"DROP TABLE \""_s + QLatin1String(kGuideStagingTable) + u'"');
        exec(database, secureDelete == 2 ? QStringLiteral("PRAGMA secure_delete = FAST")
                                         : QStringLiteral("PRAGMA secure_delete = %1").arg(secureDelete));
        report.droppedGuideStaging = true;
    }
    if (report.created || report.upgraded) {
        exec(database, QStringLiteral("ANALYZE"));
        report.analyzed = true;
    } else {
        // Statistics for indexes added to an existing file, without a full ANALYZE.
        for (const QString &name : std::as_const(report.queryIndexesCreated))
            exec(database, u"ANALYZE "_s + name);
    }
    return report;
}

} // namespace db
