// Schema creation, upgrades from older files, atomic creation and the file's location.

#include "db_test_support.h"
#include "multi_test.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <SQLiteCpp/Statement.h>

#include <unistd.h>

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

// Written out by hand from the table definitions (stored without IF NOT EXISTS and ";").
const char *const kUsersSql =
    "CREATE TABLE \"users\" (\"id\" TEXT NOT NULL, \"name\" TEXT NOT NULL, \"account_type\" INTEGER NOT NULL, "
    "\"username\" TEXT NULL, \"password\" TEXT NULL, \"server_url\" TEXT NULL, \"m3u_url\" TEXT NULL, "
    "\"m3u_file_path\" TEXT NULL, \"epg_url\" TEXT NULL, \"exp_date\" INTEGER NULL, "
    "\"is_trial\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_trial\" IN (0, 1)), "
    "\"max_connections\" INTEGER NOT NULL DEFAULT 1, \"active_connections\" INTEGER NOT NULL DEFAULT 0, "
    "\"created_at\" INTEGER NULL, \"last_sync_at\" INTEGER NULL, \"last_live_sync_at\" INTEGER NULL, "
    "\"last_vod_sync_at\" INTEGER NULL, \"last_series_sync_at\" INTEGER NULL, \"pin_hash\" TEXT NULL, "
    "\"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), PRIMARY KEY (\"id\"))";

// The tests compare this text with the sql column of sqlite_master character by character, so
// spacing, quoting and column order all count. A changed column definition needs the same change
// here by hand.
const char *const kChannelsSql =
    "CREATE TABLE \"channels\" (\"id\" TEXT NOT NULL, "
    "\"user_id\" TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE, \"stream_id\" INTEGER NOT NULL, "
    "\"name\" TEXT NOT NULL, \"category_id\" TEXT NOT NULL, \"stream_url\" TEXT NULL, \"icon_url\" TEXT NULL, "
    "\"epg_channel_id\" TEXT NULL, \"is_hd\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_hd\" IN (0, 1)), "
    "\"is_favorite\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_favorite\" IN (0, 1)), "
    "\"added_at\" INTEGER NULL, \"last_watched_at\" INTEGER NULL, "
    "\"order_index\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"id\"))";

const char *const kFavoritesSql =
    "CREATE TABLE \"favorites\" (\"id\" TEXT NOT NULL, "
    "\"user_id\" TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE, \"content_type\" INTEGER NOT NULL, "
    "\"content_id\" TEXT NOT NULL, \"added_at\" INTEGER NOT NULL, PRIMARY KEY (\"id\"))";

// A fragment is enough for vods: the test looks for it inside the stored text instead of comparing
// the whole statement.
const char *const kVodsWatchProgress = "\"watch_progress\" REAL NOT NULL DEFAULT 0.0";

// The catalogue file's tables; the programme guide of each profile is a file of its own.
const QStringList kTables = {
    "users", "live_categories", "vod_categories", "series_categories", "channels", "vods",
    "series", "episodes", "favorites", "watch_history", "sync_status",
};

// Listed in creation order, because masterNames sorts by rowid. The tests for new, interrupted and
// half-made files compare this list with the first six names found, so further indexes may follow
// but not come in between.
const QStringList kIndexes = {
    "channels_user_category", "channels_user_favorite", "vods_user_category", "vods_user_favorite",
    "series_user_category", "series_user_favorite",
};

const QMap<QString, QString> kIndexSql = {
    {"channels_user_category", "CREATE INDEX channels_user_category ON channels (user_id, category_id)"},
};

// A guide file's schema: the guide table and its indexes.
const QStringList kGuideObjects = {
    "table epg_programs", "index epg_user_channel", "index epg_time_range", "index epg_channel_time",
    "index epg_channel_start_title",
};

// SQLite keeps the statement as it was written, quotes included. The guide's index and table names
// are quoted here, while the catalogue index above is stored without quotes, and the exact
// comparison depends on that.
const QMap<QString, QString> kGuideIndexSql = {
    {"epg_time_range", "CREATE INDEX \"epg_time_range\" ON \"epg_programs\" (user_id, start_time, end_time)"},
    {"epg_channel_time", "CREATE INDEX \"epg_channel_time\" ON \"epg_programs\" (channel_epg_id, start_time)"},
};

// A file as an old build wrote it: users without the per-section sync columns.
const char *const kOldUsers =
    "CREATE TABLE \"users\" (\"id\" TEXT NOT NULL, \"name\" TEXT NOT NULL, \"account_type\" INTEGER NOT NULL, "
    "\"username\" TEXT NULL, \"password\" TEXT NULL, \"server_url\" TEXT NULL, \"m3u_url\" TEXT NULL, "
    "\"m3u_file_path\" TEXT NULL, \"epg_url\" TEXT NULL, \"exp_date\" INTEGER NULL, "
    "\"is_trial\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_trial\" IN (0, 1)), "
    "\"max_connections\" INTEGER NOT NULL DEFAULT 1, \"active_connections\" INTEGER NOT NULL DEFAULT 0, "
    "\"created_at\" INTEGER NULL, \"last_sync_at\" INTEGER NULL, \"pin_hash\" TEXT NULL, "
    "\"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), PRIMARY KEY (\"id\"));";
// Writes a complete file with the layout of the given version, two profiles, one channel and one
// programme. The stamp sets user_version apart from the layout: with version 1 and stamp 5 the
// file has no named indexes but claims to be version 5. A negative stamp means the version itself
// is written.
void makeOldFile(const QString &path, int version, bool withVodColumn = false, int stamp = -1)
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(kOldUsers);
    // The users table exists already from the old text. The others take their current definitions,
    // so an old file differs from a new one in its users columns, its indexes and the guide table
    // lying in the catalogue.
    for (db::TableId id : db::creationOrder()) {
        if (id != db::TableId::Users)
            raw.exec(db::tableDef(id).createStatement().toStdString());
    }
    // ADD COLUMN appends, so this column lands at position 17, right after the 17 columns of
    // kOldUsers. The upgrade test relies on that position.
    if (withVodColumn)
        raw.exec("ALTER TABLE \"users\" ADD COLUMN \"last_vod_sync_at\" INTEGER NULL;");
    // The steps add up: a version 3 file gets these three guide indexes as well as the six below,
    // and a version 1 file gets none.
    if (version >= 2) {
        raw.exec("CREATE INDEX epg_user_channel ON epg_programs (user_id, channel_epg_id)");
        raw.exec("CREATE INDEX epg_time_range ON epg_programs (user_id, start_time, end_time)");
        raw.exec("CREATE INDEX epg_channel_time ON epg_programs (channel_epg_id, start_time)");
    }
    if (version >= 3) {
        raw.exec("CREATE INDEX channels_user_category ON channels (user_id, category_id)");
        raw.exec("CREATE INDEX channels_user_favorite ON channels (user_id, is_favorite)");
        raw.exec("CREATE INDEX vods_user_category ON vods (user_id, category_id)");
        raw.exec("CREATE INDEX vods_user_favorite ON vods (user_id, is_favorite)");
        raw.exec("CREATE INDEX series_user_category ON series (user_id, category_id)");
        raw.exec("CREATE INDEX series_user_favorite ON series (user_id, is_favorite)");
    }
    // One profile has a sync time and the other has NULL, so an upgrade can be checked both for
    // copying the value and for leaving NULL alone. The channel and the programme belong to u1,
    // which leaves u2 without a guide.
    raw.exec("INSERT INTO users (id, name, account_type, last_sync_at) VALUES ('u1', 'Home', 0, 1700000000)");
    raw.exec("INSERT INTO users (id, name, account_type, last_sync_at) VALUES ('u2', 'Office', 1, NULL)");
    raw.exec("INSERT INTO channels (id, user_id, stream_id, name, category_id) VALUES ('u1_ch_7', 'u1', 7, 'One', '3')");
    raw.exec("INSERT INTO epg_programs VALUES ('u1_epg_a_1000', 'u1', 'a', 'News', 1, 2, NULL, NULL, NULL)");
    raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(stamp < 0 ? version : stamp).toStdString());
}

QStringList masterNames(AppDatabase &db, const char *type)
{
    // Indexes that SQLite makes itself for the TEXT primary keys have no sql and drop out through
    // the NULL test. The name pattern removes tables such as sqlite_stat1, which do have sql; the
    // underscore is escaped because LIKE would otherwise match any character there. Sorting by
    // rowid gives the order of creation.
    return column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND sql IS NOT NULL "
                                     "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"),
                  {type});
}

QString masterSql(AppDatabase &db, const QString &name)
{
    // Tables and indexes share one set of names in SQLite, so the name alone finds the row. An
    // unknown name gives an empty string, which then fails the comparison in the test.
    const QStringList rows = column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name});
    return rows.value(0);
}

int userVersion(AppDatabase &db)
{
    // This goes through the AppDatabase, so on one that has run nothing yet it also opens the file
    // and brings it up to date. Several tests call it first and read the migration report
    // afterwards.
    return column(db, QStringLiteral("PRAGMA user_version")).value(0).toInt();
}

bool hasStatistics(const QString &path)
{
    // A separate read-only connection looks at the file directly, so the check neither opens an
    // AppDatabase nor sets off its upgrade. ANALYZE is what creates sqlite_stat1.
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    return raw.tableExists("sqlite_stat1");
}

// "<type> <name>" of a guide file's objects, and the SQL of one of them.
QStringList guideObjects(const QString &path)
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    // The same filter as in masterNames, with the type put before the name. Creation order puts
    // the table ahead of its indexes, as kGuideObjects expects.
    SQLite::Statement st(raw, "SELECT type || ' ' || name FROM sqlite_master WHERE sql IS NOT NULL "
                              "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    QStringList out;
    while (st.executeStep())
        out << QString::fromStdString(st.getColumn(0).getString());
    return out;
}

QString guideSql(const QString &path, const QString &name)
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(raw, "SELECT sql FROM sqlite_master WHERE name = ?");
    st.bind(1, name.toStdString());
    // A name that is not in the file yields a null string instead of an error.
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests make their own files and share no fixture, so none depends on
// what another left behind.
class TestCatalogueSchema : public QObject {
    Q_OBJECT

private slots:
    // Opening is put off until the first statement: the path and the state can be read without
    // creating the file, and the SELECT then creates it.
    void constructionTouchesNothing()
    {
        TempDatabase db;
        QVERIFY(!QFile::exists(db.path()));
        QCOMPARE(db->connection().state(), db::DatabaseConnection::State::NotOpened);
        wait(db->select(QStringLiteral("SELECT 1")));
        QVERIFY(QFile::exists(db.path()));
    }

    void newFileHoldsTablesAndIndexes()
    {
        TempDatabase db;
        QCOMPARE(masterNames(*db, "table"), kTables);
        const QStringList indexes = masterNames(*db, "index");
        // The remaining names are left unchecked on purpose: the query indexes on catalogue tables
        // stand in the same list.
        QCOMPARE(indexes.mid(0, kIndexes.size()), kIndexes);

        QCOMPARE(masterSql(*db, "users"), QString::fromLatin1(kUsersSql));
        QCOMPARE(masterSql(*db, "channels"), QString::fromLatin1(kChannelsSql));
        QCOMPARE(masterSql(*db, "favorites"), QString::fromLatin1(kFavoritesSql));
        QVERIFY(masterSql(*db, "vods").contains(QLatin1String(kVodsWatchProgress)));
        for (auto it = kIndexSql.cbegin(); it != kIndexSql.cend(); ++it)
            QCOMPARE(masterSql(*db, it.key()), it.value());

        QCOMPARE(userVersion(*db), 4);
        QCOMPARE(column(*db, "PRAGMA journal_mode").value(0), QStringLiteral("wal"));
        // The report describes the opening, so it is read after the statements above have caused
        // one.
        const db::MigrationReport report = db->connection().migrationReport();
        QVERIFY(report.created);
        QVERIFY(report.analyzed);
        QVERIFY(hasStatistics(db.path()));

        // A profile's first programme makes its guide file: the guide table and its indexes,
        // with the same declarations, in the write-ahead log like the catalogue.
        QVERIFY(!db->guideFiles()->current("u1"));
        // The file starts without any users row, and none is added for u1. Storing the programme
        // is enough to make the guide file.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(100);
        wait(db->upsert(EpgProgramsCompanion::insert("u1_epg_a_100000", "u1", "a", "News", t, t.addSecs(60))));
        const QString guide = db->guideFiles()->current("u1").value_or(QString());
        QVERIFY(QFileInfo(guide).fileName().startsWith("quillmere-guide-"));
        QCOMPARE(guideObjects(guide), kGuideObjects);
        // The expected text is derived from the table definition as SQLite would store it: "CREATE
        // TABLE IF NOT EXISTS ...;" becomes "CREATE TABLE ...", with the closing semicolon cut off
        // by chopped(1).
        QCOMPARE(guideSql(guide, "epg_programs"),
                 db::tableDef(db::TableId::EpgPrograms)
                     .createStatement()
                     .replace("CREATE TABLE IF NOT EXISTS", "CREATE TABLE")
                     .chopped(1));
        for (auto it = kGuideIndexSql.cbegin(); it != kGuideIndexSql.cend(); ++it)
            QCOMPARE(guideSql(guide, it.key()), it.value());
        // Write-ahead logging is recorded in the file itself, so a foreign connection reports it
        // too. A per-connection setting could not be checked this way.
        SQLite::Database raw(guide.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(raw.execAndGet("PRAGMA journal_mode").getString(), std::string("wal"));
        QCOMPARE(raw.execAndGet("PRAGMA user_version").getInt(), db::kGuideFileVersion);
        QCOMPARE(guideColumn(*db, "u1", "SELECT title FROM epg_programs"), QStringList({"News"}));
    }

    void upgradesKeepRows_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("withVodColumn");
        QTest::newRow("v1") << 1 << false;
        QTest::newRow("v2") << 2 << false;
        QTest::newRow("v3") << 3 << false;
        // This file already has one of the three sync columns, so the upgrade has to add just the
        // other two. Adding a column twice is an error in SQLite.
        QTest::newRow("v3 with last_vod_sync_at") << 3 << true;
    }

    void upgradesKeepRows()
    {
        QFETCH(int, version);
        QFETCH(bool, withVodColumn);
        // Declared before the database so that it is destroyed after it; otherwise the folder
        // would be removed under a database still in use.
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        makeOldFile(path, version, withVodColumn);

        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        const db::MigrationReport report = db.connection().migrationReport();
        // The report keeps the version found in the file before the upgrade, while user_version
        // already reads 4.
        QCOMPARE(report.storedVersion, version);
        QVERIFY(report.upgraded);
        QVERIFY(report.analyzed);

        for (const QString &index : kIndexes)
            QVERIFY2(masterNames(db, "index").contains(index), qPrintable(index));
        // The guide moved into a file of its own, with its indexes.
        QVERIFY(!masterNames(db, "table").contains("epg_programs"));
        // The number counts guides and not profiles: of the two users, just u1 has a programme.
        QCOMPARE(report.guidesMovedOut, 1);
        QCOMPARE(guideObjects(db.guideFiles()->current("u1").value_or(QString())), kGuideObjects);
        // The three columns come after the columns the file had, and hold last_sync_at.
        const QStringList columns = column(db, "SELECT name FROM pragma_table_info('users')");
        // The 17 old columns and the three sync columns make 20. In the usual case positions 17 to
        // 19 are live, vod, series; with the vod column already present it keeps position 17 and
        // live and series follow it.
        QCOMPARE(columns.size(), 20);
        if (withVodColumn)
            QCOMPARE(columns.mid(17), QStringList({"last_vod_sync_at", "last_live_sync_at", "last_series_sync_at"}));
        else
            QCOMPARE(columns.mid(17), QStringList({"last_live_sync_at", "last_vod_sync_at", "last_series_sync_at"}));

        // Sorting by id fixes the indexes used below: users[0] is u1 with a sync time, users[1] is
        // u2 without one.
        const QList<UserRow> users = wait(db.selectRows<UserRow>("ORDER BY \"id\""));
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0].lastSyncAt->toSecsSinceEpoch(), 1700000000);
        QCOMPARE(users[0].lastLiveSyncAt, users[0].lastSyncAt);
        QCOMPARE(users[0].lastVodSyncAt, users[0].lastSyncAt);
        QCOMPARE(users[0].lastSeriesSyncAt, users[0].lastSyncAt);
        // A profile that was never synced must not gain a section time through the upgrade; NULL
        // is carried over as NULL.
        QVERIFY(!users[1].lastLiveSyncAt);
        QCOMPARE(column(db, "SELECT name FROM channels"), QStringList({"One"}));
        QCOMPARE(guideColumn(db, "u1", "SELECT title FROM epg_programs"), QStringList({"News"}));
    }

    void versionFourOpensWithoutChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        makeOldFile(path, 3);
        {
            // Bring it to 4 once, then remove the statistics to see whether ANALYZE runs again.
            AppDatabase db(AppDatabase::openConnection({.filePath = path}));
            // Dropping the table leaves a mark that can be seen later: if the second opening ran
            // ANALYZE, sqlite_stat1 would be back. The block ends the first AppDatabase before the
            // file is looked at from outside.
            wait(db.execute("DROP TABLE sqlite_stat1"));
        }
        // Confirms the starting point. Without it, the same check at the end could not tell a
        // skipped ANALYZE from a failed DROP.
        QVERIFY(!hasStatistics(path));
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        const db::MigrationReport report = db.connection().migrationReport();
        QVERIFY(!report.created);
        QVERIFY(!report.upgraded);
        QVERIFY(!report.analyzed);
        QCOMPARE(report.journalMode, QStringLiteral("wal"));
        QVERIFY(!hasStatistics(path));
    }

    // A file of an earlier build keeps its rows; its retired guide title index goes and the
    // current query indexes come, without a version change; its guide then moves into a file
    // of its own.
    void retiredQueryIndexIsDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        makeOldFile(path, 3);
        {
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
            // With 4 already stored no version step applies, and the report below must say so. The
            // index changes seen here therefore come from the upkeep of query indexes and not from
            // an upgrade.
            raw.exec("PRAGMA user_version = 4");
            raw.exec("CREATE INDEX epg_user_start_title ON epg_programs (user_id, start_time, title)");
        }
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        const QStringList indexes = masterNames(db, "index");
        QVERIFY(!indexes.contains("epg_user_start_title"));
        const QString guide = db.guideFiles()->current("u1").value_or(QString());
        // Each query index is looked for where its table now lives: those on epg_programs in the
        // guide file of u1, the others in the catalogue.
        for (const db::IndexDef &index : db::queryIndexes()) {
            if (index.table == db::TableId::EpgPrograms)
                QVERIFY2(guideObjects(guide).contains(u"index "_s + QLatin1String(index.name)), index.name);
            else
                QVERIFY2(indexes.contains(QLatin1String(index.name)), index.name);
        }
        const db::MigrationReport report = db.connection().migrationReport();
        QVERIFY(!report.upgraded);
        // The dropped list must match exactly, so an index removed by mistake fails the test. The
        // created list is checked just for the index named below and may hold others.
        QCOMPARE(report.queryIndexesDropped, QStringList({"epg_user_start_title"}));
        QVERIFY(report.queryIndexesCreated.contains("epg_channel_start_title"));
        QCOMPARE(report.guidesMovedOut, 1);
        QCOMPARE(guideColumn(db, "u1", "SELECT title FROM epg_programs"), QStringList({"News"}));
        // The other profile had no guide: it has no file.
        QVERIFY(!db.guideFiles()->current("u2"));
    }

    // The log and sync settings of the user's writing connection, by default and as given.
    void connectionSettings()
    {
        auto settings = [](AppDatabase &db) {
            return wait(db.run([](db::Session &s) {
                QStringList out;
                for (const char *pragma : {"wal_autocheckpoint", "journal_size_limit", "synchronous"})
                    out << s.selectValue(u"PRAGMA "_s + QLatin1String(pragma))->toText();
                return out;
            }));
        };
        {
            // The log is copied back by the connection's own checkpoint thread: SQLite's
            // automatic checkpoint is off. A commit reaches the log at once and is synced with
            // the log's next checkpoint (NORMAL): a user's write never waits for the disk.
            TempDatabase db;
            // 67108864 bytes are 64 MiB, and synchronous 1 is NORMAL.
            QCOMPARE(settings(*db), QStringList({"0", "67108864", "1"}));
        }
        // Here SQLite's automatic checkpoint is on at 1000 pages and the separate checkpointing is
        // off. A limit of -1 means that the log file is not cut back.
        TempDatabase db(
            {.walAutoCheckpointPages = 1000, .journalSizeLimitBytes = -1, .checkpointAside = false, .synchronous = 1});
        QCOMPARE(settings(*db), QStringList({"1000", "-1", "1"}));
    }

    void newerVersionIsStampedFour()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        makeOldFile(path, 1, false, 5); // an old layout stamped with a newer version
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        const db::MigrationReport report = db.connection().migrationReport();
        // The report counts the new stamp as an upgrade although the version went down from 5 to 4
        // and the layout stayed as it was.
        QVERIFY(report.upgraded);
        QVERIFY(report.analyzed);
        // No upgrade sub-step ran: neither the guide indexes nor the sync columns were added.
        QVERIFY(!masterNames(db, "index").contains("epg_user_channel"));
        QVERIFY(!column(db, "SELECT name FROM pragma_table_info('users')").contains("last_live_sync_at"));
    }

    // A first run stopped abruptly after the fifth index: the next open completes the file.
    void interruptedCreationIsRepairedByNextOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        QProcess child;
        // The child gets a copy of the whole environment with one variable added, so it still
        // finds what this process needed to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QM_DB_TEST_CRASH_FILE", path);
        child.setProcessEnvironment(env);
        // The test program starts itself again; the variable makes runCrashChildIfAsked create the
        // file instead of leaving the tests to run.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // Code 7 comes from the creation hook alone. A 1 would mean that creation ran to its end
        // without stopping, and the rest of the test would prove nothing.
        QCOMPARE(child.exitCode(), 7);
        QVERIFY(QFile::exists(path));

        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        QCOMPARE(masterNames(db, "table"), kTables);
        QCOMPARE(masterNames(db, "index").mid(0, kIndexes.size()), kIndexes);
        // The stopped creation was never committed, so SQLite discards it when the file is next
        // opened. The file then counts as new, and the report says created although the file was
        // there before.
        QVERIFY(db.connection().migrationReport().created);
    }

    // A half-made file of a build that created the schema without a transaction (tables and
    // five indexes, version 0) opens too, thanks to IF NOT EXISTS.
    void halfMadeLegacyFileOpens()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        {
            // No transaction is begun, so each statement is committed by itself and stays in the
            // file. The version is never written and keeps SQLite's initial 0.
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (db::TableId id : db::creationOrder())
                raw.exec(db::tableDef(id).createStatement().toStdString());
            int n = 0;
            // The counter is raised before it is tested: indexes 1 to 5 are created, and the loop
            // stops at the sixth.
            for (const db::IndexDef &index : db::schemaIndexes()) {
                if (++n > 5)
                    break;
                raw.exec(index.createStatement(false).toStdString());
            }
        }
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(userVersion(db), 4);
        // The order holds because the five indexes made above keep their places and what was
        // missing is added behind them.
        QCOMPARE(masterNames(db, "index").mid(0, kIndexes.size()), kIndexes);
    }

    void fileLivesInTheDataFolder()
    {
        // The standard data path is built from these two names, so they must be set before the
        // folder is worked out and before the connection is opened without a path.
        QCoreApplication::setOrganizationName("QuillmereTests");
        QCoreApplication::setApplicationName("catalogue");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The folder has to be absent at the start, so that its appearance can be put down to the
        // opening. Removing it at the end restores this for the next run.
        QVERIFY(!QFileInfo::exists(folder));
        {
            AppDatabase db(AppDatabase::openConnection());
            wait(db.select("SELECT 1"));
            QCOMPARE(db.connection().filePath(), QDir(folder).filePath("quillmere.sqlite"));
        }
        QVERIFY(QFile::exists(QDir(folder).filePath("quillmere.sqlite")));
        QDir(folder).removeRecursively();
    }

    // A regular file where the data folder should be: the first statement fails, every later
    // one fails with the same error, and no second opening is attempted.
    void unusableFolderFailsForTheRun()
    {
        QCoreApplication::setOrganizationName("QuillmereTests");
        QCoreApplication::setApplicationName("blocked");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Just the parent is created. The last part of the path must stay free, because an
        // ordinary file is about to take that name.
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        AppDatabase db(AppDatabase::openConnection());
        const DatabaseError first = failure(db.select("SELECT 1"));
        QCOMPARE(first.kind(), DatabaseError::Kind::OpenFailed);
        QVERIFY(first.message().contains("Cannot create the data folder"));
        // Raw query, typed query and insert are all tried, since the remembered failure has to
        // reach each of these ways in. The attempt count of 1 below shows that the later errors
        // did not come from trying again.
        const DatabaseError second = failure(db.selectRows<UserRow>());
        const DatabaseError third = failure(db.insert(UsersCompanion::insert("a", "b", 0)));
        QCOMPARE(second.message(), first.message());
        QCOMPARE(third.message(), first.message());
        QCOMPARE(db.connection().openAttempts(), 1);
        QCOMPARE(db.connection().state(), db::DatabaseConnection::State::Failed);
        QFile::remove(folder);
    }

    void statementsBeforeOpeningShareOneOpening()
    {
        TempDatabase db;
        // Both statements are handed over before either is waited for, so the second arrives while
        // the opening may still be under way. They are then awaited in reverse order, which must
        // not matter.
        auto a = db->select("SELECT 1");
        auto b = db->selectRows<UserRow>();
        QCOMPARE(wait(std::move(b)).size(), 0);
        QCOMPARE(wait(std::move(a)).size(), 1);
        QCOMPARE(db->connection().openAttempts(), 1);
    }

    // A second process holding the write lock makes a statement wait, not fail.
    void busyFileIsWaitedFor()
    {
        TempDatabase db;
        // Opens the file and creates the schema first. The other connection needs the users table,
        // and the time measured below should cover the wait for the lock and not the opening.
        wait(db->select("SELECT 1"));
        SQLite::Database other(db.path().toStdString(), SQLite::OPEN_READWRITE);
        // IMMEDIATE takes the write lock at once instead of at the first write. SQLite locks
        // between connections, so a second one in this process can stand for another process.
        other.exec("BEGIN IMMEDIATE");
        other.exec("INSERT INTO users (id, name, account_type) VALUES ('other', 'Other', 0)");
        // The timer fires in this thread's event loop, so the commit depends on wait() keeping
        // events running. If the thread were simply blocked, the lock would never be released and
        // the insert could not succeed.
        QTimer::singleShot(300, [&other] { other.exec("COMMIT"); });
        QElapsedTimer timer;
        timer.start();
        wait(db->insert(UsersCompanion::insert("mine", "Mine", 0)));
        // The lock is held for about 300 ms. The bound of 250 leaves room for the clock starting
        // slightly after the timer, yet an insert that did not wait would finish far below it.
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(column(*db, "SELECT id FROM users ORDER BY id"), QStringList({"mine", "other"}));
    }

    void withoutBusyTimeoutTheLockFails()
    {
        // The counterpart of the test above: with a timeout of 0 SQLite reports the lock at once
        // instead of retrying, and the error code must reach the caller.
        TempDatabase db({.busyTimeoutMs = 0});
        wait(db->select("SELECT 1"));
        SQLite::Database other(db.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        const DatabaseError error = failure(db->insert(UsersCompanion::insert("mine", "Mine", 0)));
        QCOMPARE(error.sqliteCode(), 5); // SQLITE_BUSY
        other.exec("ROLLBACK");
    }
};

QM_TEST_CLASS(TestCatalogueSchema)

// Child mode of interruptedCreationIsRepairedByNextOpen: creates the file and exits abruptly
// right after the fifth index, mid-transaction.
int runCrashChildIfAsked()
{
    // Returns -1 when the variable is not set, which tells the caller that this is an ordinary
    // test run. Otherwise the process ends in the hook with code 7, or the function returns 1 if
    // creation completed.
    const QByteArray path = qgetenv("QM_DB_TEST_CRASH_FILE");
    if (path.isEmpty())
        return -1;
    db::DatabaseConnection connection({.filePath = QString::fromLocal8Bit(path),
                                       .creationHook = [](const QString &stage, int number) {
                                           // _exit ends the process without running destructors or
                                           // exit handlers, so SQLite gets no chance to roll back
                                           // or close the file. That leaves it as a killed process
                                           // would; a normal exit could tidy it up first.
                                           if (stage == QLatin1String("index") && number == 5)
                                               ::_exit(7);
                                       }});
    // Any statement will do, since the first one triggers the opening and with it the creation.
    // Waiting keeps the process alive until the hook has been reached.
    connection.submit([](db::Session &s) { return s.count(db::TableId::Users); }).waitForFinished();
    return 1; // not reached when the hook fired
}

#include "tst_schema.moc"
