// The connection: typed writes, batches and transactions, ordering, change notices, failures
// and the end of the run.

#include "db_test_support.h"
#include "multi_test.h"

#include <QSignalSpy>
#include <QtConcurrent>

#include <mutex>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <thread>
#include <time.h>

using namespace dbtest;
using db::SqlValue;
using namespace Qt::StringLiterals;

namespace {

ChannelsCompanion channel(const QString &id, const QString &name)
{
    return ChannelsCompanion::insert(id, "u", id.section('_', -1).toLongLong(), name, "3");
}

std::optional<Channel> channelById(AppDatabase &db, const QString &id)
{
    const auto rows = wait(db.selectRows<Channel>("WHERE \"id\" = ?", {id}));
    return rows.isEmpty() ? std::nullopt : std::optional<Channel>(rows.first());
}

} // namespace

class TestCatalogueConnection : public QObject {
    Q_OBJECT

private slots:
    // The catalogue holds provider data: its folder and files are the owner's alone, also a
    // file left readable by an earlier build.
    void fileAndFolderAreOwnerOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data/quillmere"));
        const QString path = folder + QStringLiteral("/quillmere.sqlite");
        const auto modeOf = [](const QString &file) {
            struct stat info {};
            return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
        };
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
        {
            AppDatabase db(AppDatabase::openConnection({.filePath = path}));
            wait(db.upsert(channel("u_ch_1", "One")));
            QCOMPARE(modeOf(folder), 0700);
            for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
                QVERIFY2(QFile::exists(file), qPrintable(file));
                QCOMPARE(modeOf(file), 0600);
            }
        }
        QFile::setPermissions(path, owner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(folder, owner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        QCOMPARE(wait(db.getTotalChannelCount("u")), 1);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);
    }

    // A catalogue kept in a shared sticky folder (a temporary folder) leaves that folder open to
    // the others: only the files are closed.
    void aSharedFolderIsLeftAsItIs()
    {
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString path = shared + QStringLiteral("/quillmere.sqlite");
        const auto modeOf = [](const QString &file) {
            struct stat info {};
            return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        wait(db.upsert(channel("u_ch_1", "One")));
        QCOMPARE(modeOf(shared), 01777);
        QCOMPARE(modeOf(path), 0600);
    }

    void requiredOnlyInsertReadsDefaults()
    {
        TempDatabase db;
        wait(db->insert(UsersCompanion::insert("p", "Home", 0)));
        wait(db->insert(channel("u_ch_1", "One")));
        wait(db->insert(VodsCompanion::insert("u_vod_1", "u", 1, "Film", "2")));
        const UserRow user = wait(db->selectRows<UserRow>()).first();
        QVERIFY(!user.isTrial);
        QVERIFY(user.isActive);
        QCOMPARE(user.maxConnections, 1);
        QCOMPARE(user.activeConnections, 0);
        QVERIFY(!user.expDate && !user.pinHash && !user.username);
        const Channel c = *channelById(*db, "u_ch_1");
        QVERIFY(!c.isHd && !c.isFavorite && !c.streamUrl && !c.addedAt);
        QCOMPARE(c.orderIndex, 0);
        const Vod v = wait(db->selectRows<Vod>()).first();
        QCOMPARE(v.watchProgress, 0.0);
        QVERIFY(!v.hasDetails && !v.rating);
    }

    void upsertWritesPresentColumnsOnly()
    {
        TempDatabase db;
        ChannelsCompanion first = channel("u_ch_1", "One");
        first.streamUrl = QStringLiteral("http://a/1");
        first.iconUrl = QStringLiteral("http://a/1.png");
        wait(db->upsert(first));
        wait(db->update(ChannelsCompanion{.isFavorite = true}, "\"id\" = ?", {"u_ch_1"}));

        ChannelsCompanion again = channel("u_ch_1", "One HD");
        again.iconUrl = std::nullopt; // present null clears
        wait(db->upsert(again));
        const Channel c = *channelById(*db, "u_ch_1");
        QCOMPARE(c.name, QStringLiteral("One HD"));
        QVERIFY(c.isFavorite);                                   // absent: kept
        QCOMPARE(*c.streamUrl, QStringLiteral("http://a/1"));    // absent: kept
        QVERIFY(!c.iconUrl);                                     // null: cleared

        ChannelsCompanion nullUrl = channel("u_ch_2", "Two");
        nullUrl.streamUrl = std::nullopt;
        wait(db->insert(nullUrl));
        QVERIFY(!channelById(*db, "u_ch_2")->streamUrl);
    }

    // An upsert that would store what the row holds already writes nothing (SQLite counts no
    // change); any difference in a present column, null against value included, is written.
    // A refresh (a row seen again) does the same, except that the stamp column alone is no
    // difference: the row keeps the date it came with, and takes the new one with a change.
    void upsertOfUnchangedRowWritesNothing()
    {
        for (const bool refresh : {false, true}) {
            TempDatabase db;
            auto changes = [&](const ChannelsCompanion &record) {
                return wait(db->run([record, refresh](db::Session &s) {
                    const qint64 before = s.selectValue("SELECT total_changes()")->toInteger();
                    if (refresh)
                        s.refresh(record);
                    else
                        s.upsert(record);
                    return s.selectValue("SELECT total_changes()")->toInteger() - before;
                }));
            };
            ChannelsCompanion base = channel("u_ch_1", "One");
            base.streamUrl = QStringLiteral("http://a/1");
            base.iconUrl = std::nullopt;
            base.isHd = true;
            base.addedAt = QDateTime::fromSecsSinceEpoch(1000);
            QCOMPARE(changes(base), 1); // new row
            QCOMPARE(channelById(*db, "u_ch_1")->addedAt, base.addedAt.toOptional());
            // Not the sync's: kept by every write of it.
            wait(db->update(ChannelsCompanion{.isFavorite = true}, "\"id\" = ?", {"u_ch_1"}));

            struct Case {
                const char *what;
                std::function<void(ChannelsCompanion &)> edit;
                qint64 expected;
                qint64 expectedByRefresh;
            };
            const QDateTime later = QDateTime::fromSecsSinceEpoch(2000);
            const QList<Case> cases = {
                {"same values", [](ChannelsCompanion &) {}, 0, 0},
                {"fewer columns, same values", [](ChannelsCompanion &c) { c.streamUrl = {}; }, 0, 0},
                {"same instant, other time spec",
                 [](ChannelsCompanion &c) { c.addedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC); }, 0, 0},
                {"the stamp alone", [&](ChannelsCompanion &c) { c.addedAt = later; }, 1, 0},
                {"text differs in case only", [&](ChannelsCompanion &c) { c.name = QStringLiteral("ONE"); c.addedAt = later; }, 1, 1},
                {"null over a value", [](ChannelsCompanion &c) { c.streamUrl = std::nullopt; }, 1, 1},
                {"value over a null", [](ChannelsCompanion &c) { c.iconUrl = QStringLiteral("http://a/1.png"); }, 1, 1},
                {"truth value", [](ChannelsCompanion &c) { c.isHd = false; }, 1, 1},
                {"integer", [](ChannelsCompanion &c) { c.orderIndex = 7; }, 1, 1},
                {"every column", [&](ChannelsCompanion &c) {
                     c.name = QStringLiteral("Один");
                     c.streamUrl = QStringLiteral("http://a/2");
                     c.iconUrl = QStringLiteral("http://a/2.png");
                     c.isHd = false;
                     c.orderIndex = 9;
                     c.addedAt = later.addSecs(1);
                 }, 1, 1},
            };
            for (const Case &c : cases) {
                ChannelsCompanion record = base;
                c.edit(record);
                const std::optional<QDateTime> stampBefore = channelById(*db, "u_ch_1")->addedAt;
                const qint64 written = changes(record);
                const qint64 expected = refresh ? c.expectedByRefresh : c.expected;
                QVERIFY2(written == expected,
                         qPrintable(QStringLiteral("%1 (%2): %3 changes").arg(c.what).arg(refresh).arg(written)));
                // Whatever was written, the row now holds the record's present columns.
                const Channel stored = *channelById(*db, "u_ch_1");
                QVERIFY2(stored.name == record.name.value() && stored.isHd == record.isHd.value()
                             && stored.iconUrl == record.iconUrl.toOptional()
                             && stored.orderIndex == (record.orderIndex.hasValue() ? record.orderIndex.value() : 0)
                             && (record.streamUrl.isAbsent() || stored.streamUrl == record.streamUrl.toOptional())
                             && stored.isFavorite,
                         c.what);
                // A refresh that changed nothing keeps the stamp; otherwise the record's.
                QVERIFY2(stored.addedAt == (refresh && written == 0 ? stampBefore : record.addedAt.toOptional()), c.what);
                QVERIFY2(changes(record) == 0, c.what); // the same again: nothing to write
            }
            // A refresh of a row that is not there inserts it.
            QCOMPARE(changes(channel("u_ch_2", "Two")), 1);
            QCOMPARE(channelById(*db, "u_ch_2")->name, QStringLiteral("Two"));

            VodsCompanion film = VodsCompanion::insert("u_vod_1", "u", 1, "Film", "2");
            film.rating = 7.0;
            wait(db->upsert(film));
            film.rating = 7.5;
            wait(db->run([film, refresh](db::Session &s) { refresh ? s.refresh(film) : s.upsert(film); }));
            QCOMPARE(wait(db->selectRows<Vod>()).first().rating, std::optional<double>(7.5));
        }
    }

    // Lists of upserts: guide rows given channel by channel are written in start order (their
    // row numbers follow the start); a list with a repeated id keeps its order, so the last row
    // of that id stays; an invalid record stops the list before anything is written.
    void upsertListsAndTheirOrder()
    {
        auto programme = [](const QString &id, const QString &channel, qint64 start, const QString &title) {
            return EpgProgramsCompanion::insert(id, "u", channel, title, QDateTime::fromSecsSinceEpoch(start, Qt::UTC),
                                                QDateTime::fromSecsSinceEpoch(start + 60, Qt::UTC));
        };
        QList<EpgProgramsCompanion> guide;
        QList<QPair<qint64, QString>> byStart;
        for (int c = 0; c < 3; ++c) {
            for (int slot = 0; slot < 4; ++slot) {
                const qint64 start = 1000 + slot * 60 + (2 - c); // later channels start a little earlier
                const QString id = QStringLiteral("u_epg_c%1_%2").arg(c).arg(slot);
                guide << programme(id, QStringLiteral("c%1").arg(c), start, id);
                byStart << qMakePair(start, id);
            }
        }
        std::stable_sort(byStart.begin(), byStart.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList expected;
        for (const auto &[start, id] : std::as_const(byStart))
            expected << id;

        for (int way = 0; way < 2; ++way) {
            TempDatabase db;
            if (way == 0) {
                db::Batch batch;
                batch.upsertAll(guide);
                wait(db->runBatch(std::move(batch)));
            } else {
                wait(db->transaction([guide](db::Session &s) { s.upsertAll(guide); }));
            }
            QCOMPARE(guideColumn(*db, "u", "SELECT id FROM epg_programs ORDER BY rowid"), expected);
            QCOMPARE(guideColumn(*db, "u", "SELECT id FROM epg_programs WHERE id = title ORDER BY id").size(), guide.size());
        }

        TempDatabase db;
        const QList<EpgProgramsCompanion> repeated = {programme("u_epg_a", "c", 3000, "first"),
                                                      programme("u_epg_b", "c", 2000, "other"),
                                                      programme("u_epg_a", "c", 1000, "last")};
        wait(db->transaction([repeated](db::Session &s) { s.upsertAll(repeated); }));
        QCOMPARE(guideColumn(*db, "u", "SELECT id || ':' || title FROM epg_programs ORDER BY rowid"),
                 QStringList({"u_epg_a:last", "u_epg_b:other"}));

        QList<ChannelsCompanion> channels = {channel("u_ch_1", "One"), channel("u_ch_2", "Two")};
        channels[1].name = std::nullopt;
        const DatabaseError error = failure(db->run([channels](db::Session &s) { s.upsertAll(channels); }));
        QCOMPARE(error.kind(), DatabaseError::Kind::InvalidData);
        QCOMPARE(wait(db->selectRows<Channel>()).size(), 0);
    }

    void plainInsertOfExistingKeyFails()
    {
        TempDatabase db;
        wait(db->insert(UsersCompanion::insert("p", "Home", 0)));
        const DatabaseError e = failure(db->insert(UsersCompanion::insert("p", "Other", 1)));
        QCOMPARE(e.kind(), DatabaseError::Kind::Sql);
        QVERIFY(e.message().contains("UNIQUE constraint failed"));
        QCOMPARE(column(*db, "SELECT name FROM users"), QStringList({"Home"}));
    }

    void invalidRecordRunsNoSql()
    {
        TempDatabase db;
        EpisodesCompanion e = EpisodesCompanion::insert("u_ep_1", "u", 1, 1, 1, 1, "Pilot");
        e.seasonNumber = db::Value<qint64>::absent();
        const DatabaseError error = failure(db->insert(e));
        QCOMPARE(error.kind(), DatabaseError::Kind::InvalidData);
        QVERIFY(error.message().endsWith(QChar(0x2022) + QStringLiteral(" seasonNumber: This value was required, "
                                                                        "but isn't present\n")));
        QCOMPARE(wait(db->selectRows<Episode>()).size(), 0);
    }

    void updateAndReplace()
    {
        TempDatabase db;
        UsersCompanion u = UsersCompanion::insert("p", "Home", 0);
        u.isTrial = true;
        u.maxConnections = 4;
        u.activeConnections = 2;
        u.m3uUrl = QStringLiteral("http://list");
        u.lastLiveSyncAt = QDateTime::fromSecsSinceEpoch(100);
        u.pinHash = QStringLiteral("old");
        wait(db->insert(u));

        QSignalSpy notices(db.db.get(), &AppDatabase::tablesChanged);
        QCOMPARE(wait(db->update(UsersCompanion{}, "\"id\" = ?", {"p"})), 0); // nothing present
        QCOMPARE(wait(db->update(UsersCompanion{.pinHash = std::nullopt}, "\"id\" = ?", {"p"})), 1);
        QCOMPARE(wait(db->update(UsersCompanion{.name = QStringLiteral("X")}, "\"id\" = ?", {"nobody"})), 0);
        UserRow row = wait(db->selectRows<UserRow>()).first();
        QVERIFY(!row.pinHash);
        QCOMPARE(row.name, QStringLiteral("Home"));
        QTRY_COMPARE(notices.size(), 1); // only the update that changed a row

        UsersCompanion replacement = UsersCompanion::insert("p", "Renamed", 1);
        replacement.m3uUrl = std::nullopt;
        QCOMPARE(wait(db->replace(replacement)), 1);
        row = wait(db->selectRows<UserRow>()).first();
        QCOMPARE(row.name, QStringLiteral("Renamed"));
        QCOMPARE(row.accountType, 1);
        QVERIFY(!row.isTrial);                     // absent with default: back to 0
        QCOMPARE(row.maxConnections, 1);           // ... 1
        QCOMPARE(row.activeConnections, 0);        // ... 0
        QVERIFY(!row.m3uUrl);                      // present null: cleared
        QCOMPARE(row.lastLiveSyncAt->toSecsSinceEpoch(), 100); // no default: kept
        QCOMPARE(wait(db->replace(UsersCompanion::insert("none", "n", 0))), 0);
    }

    void checkConstraintRefusesOtherValues()
    {
        TempDatabase db;
        const DatabaseError e = failure(db->execute(
            "INSERT INTO channels (id, user_id, stream_id, name, category_id, is_hd) VALUES (?, ?, ?, ?, ?, ?)",
            {"x", "u", 1, "n", "c", 2}));
        QVERIFY(e.message().contains("CHECK constraint failed"));
    }

    void dateTimesAreWholeSeconds()
    {
        TempDatabase db;
        UsersCompanion u = UsersCompanion::insert("p", "Home", 0);
        const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0, 0, 900));
        u.createdAt = noon;
        wait(db->insert(u));
        QCOMPARE(column(*db, "SELECT created_at FROM users").value(0).toLongLong(), noon.toSecsSinceEpoch());
        const UserRow row = wait(db->selectRows<UserRow>()).first();
        QCOMPARE(*row.createdAt, QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
        // Raw statements bind date-times the same way.
        QCOMPARE(wait(db->execute("UPDATE users SET last_sync_at = ?", {noon})), 1);
        QCOMPARE(column(*db, "SELECT last_sync_at = created_at FROM users").value(0), QStringLiteral("1"));
    }

    // A NULL in a non-null column (a file written by other means) fails the whole query.
    void nullInNonNullColumnFailsTheQuery()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        {
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            QString lax = db::tableDef(db::TableId::Vods).createStatement();
            lax.replace("\"watch_progress\" REAL NOT NULL DEFAULT 0.0", "\"watch_progress\" REAL NULL");
            raw.exec(lax.toStdString());
            raw.exec("INSERT INTO vods (id, user_id, stream_id, name, category_id, watch_progress) "
                     "VALUES ('a', 'u', 1, 'A', 'c', 0.5), ('b', 'u', 2, 'B', 'c', NULL)");
            raw.exec("PRAGMA user_version = 0");
        }
        AppDatabase db(AppDatabase::openConnection({.filePath = path}));
        const DatabaseError e = failure(db.selectRows<Vod>("ORDER BY \"id\""));
        QCOMPARE(e.kind(), DatabaseError::Kind::NullValue);
        QVERIFY(e.message().contains("watch_progress"));
        QCOMPARE(wait(db.selectRows<Vod>("WHERE \"id\" = 'a'")).size(), 1);
    }

    void statementsRunInIssueOrder()
    {
        TempDatabase db;
        auto order = std::make_shared<std::vector<int>>();
        std::vector<QCoro::Task<void>> tasks;
        // Two callers interleave their statements; each job notes when it runs.
        for (int i = 0; i < 40; ++i) {
            tasks.push_back(db->run([order, i](db::Session &s) {
                s.execute("INSERT INTO users (id, name, account_type) VALUES (?, 'n', 0)", {QString::number(i)});
                order->push_back(i);
            }));
            if (i % 10 == 0) {
                tasks.push_back(db->transaction([order, i](db::Session &s) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    order->push_back(1000 + i);
                    s.count(db::TableId::Users);
                }));
            }
        }
        for (auto &t : tasks)
            wait(std::move(t));
        std::vector<int> expected;
        for (int i = 0; i < 40; ++i) {
            expected.push_back(i);
            if (i % 10 == 0)
                expected.push_back(1000 + i);
        }
        QCOMPARE(*order, expected);
    }

    void batchHoldsTheConnectionUntilItEnds()
    {
        TempDatabase db;
        wait(db->select("SELECT 1"));
        db::Batch batch;
        for (int i = 0; i < 300; ++i)
            batch.upsert(channel(QStringLiteral("u_ch_%1").arg(i), "n"));
        batch.execute("SELECT 1"); // then hold the thread a little
        auto slowBatch = db->runBatch(std::move(batch));
        auto slow = db->transaction([](db::Session &) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
        auto count = db->run([](db::Session &s) { return s.count(db::TableId::Channels); });
        QCOMPARE(wait(std::move(count)), 300);
        wait(std::move(slowBatch));
        wait(std::move(slow));
    }

    void failedBatchLeavesNothing()
    {
        TempDatabase db;
        wait(db->insert(UsersCompanion::insert("p", "Home", 0)));
        QSignalSpy notices(db.db.get(), &AppDatabase::tablesChanged);
        db::Batch batch;
        batch.upsert(channel("u_ch_1", "One"));
        batch.upsert(channel("u_ch_2", "Two"));
        batch.deleteWhere(db::TableId::Users);
        batch.insert(channel("u_ch_1", "Again")); // repeated key: fails
        const DatabaseError e = failure(db->runBatch(std::move(batch)));
        QVERIFY(e.message().contains("UNIQUE"));
        QCOMPARE(wait(db->selectRows<Channel>()).size(), 0);
        QCOMPARE(column(*db, "SELECT id FROM users"), QStringList({"p"}));
        QCOMPARE(notices.size(), 0);

        // An invalid record stops the batch while it is collected.
        db::Batch invalid;
        invalid.upsert(channel("u_ch_3", "Three"));
        ChannelsCompanion bad = channel("u_ch_4", "Four");
        bad.name = std::nullopt;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, invalid.upsert(bad));
        QCOMPARE(invalid.size(), 1);
    }

    void failedTransactionRollsBack()
    {
        TempDatabase db;
        const DatabaseError e = failure(db->transaction([](db::Session &s) {
            s.insert(UsersCompanion::insert("a", "A", 0));
            s.insert(UsersCompanion::insert("b", "B", 0));
            throw std::runtime_error("stop");
        }));
        QCOMPARE(e.kind(), DatabaseError::Kind::Internal);
        QCOMPARE(e.message(), QStringLiteral("stop"));
        QCOMPARE(wait(db->selectRows<UserRow>()).size(), 0);
        // The connection is still usable.
        QCOMPARE(wait(db->insert(UsersCompanion::insert("a", "A", 0))) > 0, true);
    }

    void oneNoticePerBatch()
    {
        TempDatabase db;
        auto watched = db->watch<QList<UserRow>>(
            db::TableId::Users, [](db::Session &s) { return s.selectRows<UserRow>(); });
        QTRY_COMPARE(watched->deliveries(), 1);
        QCOMPARE(watched->value().size(), 0);

        QSignalSpy notices(db.db.get(), &AppDatabase::tablesChanged);
        db::Batch batch;
        QList<UsersCompanion> users;
        for (int i = 0; i < 500; ++i)
            users << UsersCompanion::insert(QString::number(i), "n", 0);
        batch.upsertAll(users);
        batch.upsert(channel("u_ch_1", "One"));
        wait(db->runBatch(std::move(batch)));
        // Queued to this thread: a job that ended before its caller awaited it returns first.
        QTRY_COMPARE(notices.size(), 1);
        const db::TableSet touched = notices.first().first().value<db::TableSet>();
        QCOMPARE(touched, db::TableSet({db::TableId::Users, db::TableId::Channels}));
        QTRY_COMPARE(watched->deliveries(), 2);
        QCOMPARE(watched->value().size(), 500);

        // A write to another table does not re-run it.
        wait(db->upsert(channel("u_ch_2", "Two")));
        wait(db->update(UsersCompanion{.name = QStringLiteral("x")}, "\"id\" = '7'"));
        QTRY_COMPARE(watched->deliveries(), 3);
        QTRY_COMPARE(notices.size(), 3);
    }

    void jobsMayComeFromWorkerThreads()
    {
        TempDatabase db;
        const int inserted = QtConcurrent::run([&db] {
                                 QList<ChannelsCompanion> rows;
                                 for (int i = 0; i < 100; ++i)
                                     rows << channel(QStringLiteral("u_ch_%1").arg(i), "n");
                                 db::Batch batch;
                                 batch.upsertAll(rows);
                                 auto future = db->submit([batch](db::Session &s) {
                                     batch.run(s);
                                     return int(s.count(db::TableId::Channels));
                                 });
                                 return future.result();
                             }).result();
        QCOMPARE(inserted, 100);
    }

    // The sync's writes hold the write gate the user's writes need: their thread runs at the
    // process's own priority (at a lowered one, busy processes would keep it from ever giving
    // the gate back), like the user's writes and the screens' reads.
    void gateHoldersRunAtTheProcessPriority()
    {
#ifdef __linux__
        TempDatabase db;
        const auto niceness = [](db::Session &) {
            errno = 0;
            return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        };
        const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        QCOMPARE(db->submit(niceness, db::JobMode::Plain).result(), own);
        QCOMPARE(db->submitBulk(niceness, db::JobMode::Plain).result(), own);
        QCOMPARE(wait(db->read(niceness)), own);
#else
        QSKIP("thread shares are set on Linux only");
#endif
    }

    // The sync's work gives way to waiting reads once it has worked at least as long as its last
    // pause, but not when it got less than two thirds of a processor meanwhile (others had it:
    // the pause would go to them; it is then measured afresh) unless a read has waited long.
    void pausesGoToReadsOnlyWhenTheWorkHadAProcessor()
    {
        using namespace std::chrono;
        static std::atomic<qint64> wallMs{1000};
        static std::atomic<qint64> cpuMs{0};
        const db::ReadDemand::Pause::Clocks fake{
            [] { return steady_clock::time_point(milliseconds(wallMs.load())); },
            [] { return nanoseconds(milliseconds(cpuMs.load())); }};
        const auto advance = [](qint64 wall, qint64 cpu) {
            wallMs += wall;
            cpuMs += cpu;
        };

        db::ReadDemand reads;
        db::ReadDemand::Pause idle(&reads, fake);
        advance(50, 50);
        QVERIFY(!idle.due()); // no read waits

        reads.add();
        struct Step {
            qint64 wall, cpu;
            bool due;
        };
        const QList<Step> steps = {
            {0, 0, false},   // the first look starts the work
            {1, 1, false},   // less than the least work
            {1, 1, true},    // 2 ms on a processor
            {8, 2, false},   // 2 of the next 8 ms: less than two thirds, measured afresh
            {3, 2, true},    // two thirds
            {10, 6, false},  // less than two thirds: afresh
            {2, 1, false},   // half
            {6, 6, true},    // six of eight
        };
        db::ReadDemand::Pause pause(&reads, fake);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            advance(steps[i].wall, steps[i].cpu);
            QVERIFY2(pause.due() == steps[i].due, qPrintable(u"step %1"_s.arg(i)));
        }

        // Having given way for 12 ms, it works 12 ms before it gives way again.
        int looks = 0;
        pause.giveWay([&looks] {
            if (++looks == 1)
                wallMs += 12;
            return looks > 1;
        });
        advance(6, 6);
        QVERIFY(!pause.due());
        advance(6, 6);
        QVERIFY(pause.due());

        // A read that has waited 40 ms gets the pause even from work that had little of a
        // processor: the reads' own thread is short of them.
        db::ReadDemand backlog;
        const auto queuedNow = [] { return steady_clock::time_point(milliseconds(wallMs.load())); };
        backlog.add(queuedNow());
        db::ReadDemand::Pause starved(&backlog, fake);
        QVERIFY(!starved.due()); // the first look starts the work
        advance(20, 2);
        QVERIFY(!starved.due()); // waited 20 ms; little processor: afresh
        advance(20, 2);
        QVERIFY(starved.due()); // waited 40 ms
        // Done in order: the read queued next is the oldest, and it has just come.
        backlog.add(queuedNow());
        backlog.done();
        QCOMPARE(backlog.oldest(), std::optional(queuedNow()));
        advance(10, 1);
        QVERIFY(!starved.due());
        backlog.done();
        QVERIFY(!backlog.oldest());
        advance(40, 1);
        QVERIFY(!starved.due()); // nothing waits

#ifdef __linux__
        // The thread's own processor time: waiting for another thread's work is no work of its
        // own (the other thread's 10 ms of processor time take at least as long on the wall).
        const auto othersWork = [] {
            std::thread other([] {
                timespec now{};
                do {
                    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                } while (now.tv_sec == 0 && now.tv_nsec < 10'000'000);
            });
            other.join();
        };
        db::ReadDemand::Pause real(&reads);
        QVERIFY(!real.due());
        for (int i = 0; i < 2; ++i) {
            othersWork();
            QVERIFY(!real.due());
        }
#endif
    }

    void exceptionsStayOnTheDatabaseThread()
    {
        TempDatabase db;
        const DatabaseError e = failure(db->run([](db::Session &) -> int { throw 42; }));
        QCOMPARE(e.kind(), DatabaseError::Kind::Internal);
        QCOMPARE(wait(db->select("SELECT 1")).size(), 1);
    }

    // At exit the user's writes still queued run (the last progress of a player that quits),
    // the sync's write in hand stops at its next slice and its queued jobs are refused, reads
    // are refused, and the file is closed.
    void closeRunsTheQueuedUserWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("quillmere.sqlite");
        auto db = std::make_unique<AppDatabase>(AppDatabase::openConnection({.filePath = path}));
        wait(db->insert(UsersCompanion::insert("u", "User", 0)));
        std::atomic<bool> slicing{false};
        std::atomic<int> slices{0};
        QFuture<int> bulk = db->submitBulk([&](db::Session &s) {
            for (int i = 0;; ++i) {
                s.execute(u"UPDATE users SET name = ? WHERE id = 'u'"_s, {u"Bulk %1"_s.arg(i)});
                slicing = true;
                s.yieldSlice();
                ++slices;
            }
            return 0;
        });
        QFuture<int> bulkQueued = db->submitBulk([](db::Session &) { return 1; });
        std::atomic<bool> started{false};
        QFuture<int> inHand = db->submit([&started](db::Session &s) {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s.insert(UsersCompanion::insert("kept", "Kept", 0));
            return 1;
        });
        QFuture<int> queued = db->submit([](db::Session &s) {
            s.insert(UsersCompanion::insert("also-kept", "Also kept", 0));
            return 2;
        });
        while (!started || !slicing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        db->close();
        QCOMPARE(inHand.result(), 1);
        QCOMPARE(queued.result(), 2);
        for (QFuture<int> *refused : {&bulk, &bulkQueued}) {
            try {
                refused->result();
                QFAIL("a job of the sync ran to its end after close");
            } catch (const DatabaseError &e) {
                QCOMPARE(e.kind(), DatabaseError::Kind::Closed);
            }
        }
        const DatabaseError later = failure(db->select("SELECT 1"));
        QCOMPARE(later.kind(), DatabaseError::Kind::Closed);
        const DatabaseError laterWrite = failure(db->insert(UsersCompanion::insert("late", "Late", 0)));
        QCOMPARE(laterWrite.kind(), DatabaseError::Kind::Closed);
        db.reset();
        // The file was closed cleanly: the write-ahead log is folded back and removed.
        QVERIFY(!QFile::exists(path + "-wal"));
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(raw.execAndGet("SELECT group_concat(id, ',') FROM (SELECT id FROM users ORDER BY id)").getString(),
                 std::string("also-kept,kept,u"));
    }
};

QM_TEST_CLASS(TestCatalogueConnection)

#include "tst_connection.moc"
