// Account queries, favourite toggles and the favourites service.

#include "data/favorites/favorites_service.h"
#include "db_test_support.h"

#include <QFileInfo>
#include "multi_test.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

// Ids of the users stored as active, read with raw SQL so that the tests see the column itself. A
// list keeps "nobody" (empty) and "two at once" apart from the expected single id.
QStringList activeIds(AppDatabase &db)
{
    return column(db, u"SELECT id FROM users WHERE is_active = 1 ORDER BY id"_s);
}

// Inserts one user per id, named "Profile " plus the id and with account type 0. The test of a
// duplicate insert relies on both values to see that the first row survived.
void addUsers(AppDatabase &db, const QStringList &ids)
{
    for (const QString &id : ids)
        wait(db.insertUser(UsersCompanion::insert(id, u"Profile "_s + id, 0)));
}

// Gives a profile three channels, three movies and three series in one batch. The ids follow from
// the profile and the number, such as "A_ch_1", "A_vod_2" and "A_series_3", and the tests spell
// them out. No users row is written, so the favourites tests below run on content whose profile
// has no account row.
void addContent(AppDatabase &db, const QString &user)
{
    db::Batch batch;
    for (int i = 1; i <= 3; ++i) {
        batch.upsert(ChannelsCompanion::insert(user + u"_ch_"_s + QString::number(i), user, i,
                                               u"Channel "_s + QString::number(i), u"1"_s));
        batch.upsert(VodsCompanion::insert(user + u"_vod_"_s + QString::number(i), user, i,
                                           u"Movie "_s + QString::number(i), u"1"_s));
        batch.upsert(SeriesTableCompanion::insert(user + u"_series_"_s + QString::number(i), user, i,
                                                  u"Series "_s + QString::number(i), u"1"_s));
    }
    wait(db.runBatch(std::move(batch)));
}

// Each favourites row as "id|content_type|content_id", so one comparison checks the exact set of
// rows and not just its size. Channel A_ch_1 gives "A_fav_0_A_ch_1|0|A_ch_1"; the types are 0 for
// a channel, 1 for a movie and 2 for a series. The order is fixed by id, because SQLite promises
// none without ORDER BY.
QStringList favouriteRows(AppDatabase &db)
{
    return column(db, u"SELECT id || '|' || content_type || '|' || content_id FROM favorites ORDER BY id"_s);
}

} // namespace

// Account rows: which profile is active, what an update or delete reports, and how a watched list
// follows the writes. Each test opens its own temporary database, so none depends on rows another
// one left behind.
class TestAccountQueries : public QObject {
    Q_OBJECT

private slots:
    // At most one profile is active after each call. Marking one clears the flag of the one
    // before, and marking the same one again leaves it active.
    void activeProfileMoves()
    {
        TempDatabase db;
        addUsers(*db, {"A", "B"});
        wait(db->markUserAsActive("A"));
        QCOMPARE(activeIds(*db), QStringList({"A"}));
        wait(db->markUserAsActive("B"));
        QCOMPARE(activeIds(*db), QStringList({"B"}));
        wait(db->markUserAsActive("B"));
        QCOMPARE(activeIds(*db), QStringList({"B"}));
        QVERIFY(wait(db->getUserById("B"))->isActive);
        // No row has this id, so only the clearing takes effect: B loses the flag, nobody gains
        // it, and no row is created for the unknown id.
        wait(db->markUserAsActive("nobody"));
        QCOMPARE(activeIds(*db), QStringList());
        QVERIFY(!wait(db->getUserById("nobody")));
    }

    // Republishing the active profile (after every sync step) changes no row, so its commit
    // adds nothing to the log (nothing to sync while a large copy is under way).
    void activatingTheActiveProfileWritesNothing()
    {
        TempDatabase db;
        addUsers(*db, {"A", "B"});
        wait(db->markUserAsActive("B"));
        // In write-ahead mode SQLite appends the pages a commit changed to the "-wal" file, so an
        // unchanged size stands for a commit that wrote nothing. The check that the size is above
        // zero matters: a missing file also reports size 0, and the comparison below would then
        // pass without proving anything.
        const qint64 log = QFileInfo(db.path() + u"-wal"_s).size();
        QVERIFY(log > 0);
        wait(db->markUserAsActive("B"));
        QCOMPARE(QFileInfo(db.path() + u"-wal"_s).size(), log);
        QCOMPARE(activeIds(*db), QStringList({"B"}));
    }

    // A failure of the second update (a trigger here) leaves the previous active row active.
    void activationIsOneTransaction()
    {
        TempDatabase db;
        addUsers(*db, {"A", "B"});
        wait(db->markUserAsActive("A"));
        // The trigger refuses only B's flag turning to 1, so clearing A's flag still goes through.
        // ABORT undoes just the statement that failed; A can therefore be active afterwards only
        // if the whole transaction was rolled back.
        wait(db->execute(u"CREATE TRIGGER refuse_b BEFORE UPDATE OF is_active ON users "
                         "WHEN NEW.id = 'B' AND NEW.is_active = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
        const DatabaseError e = failure(db->markUserAsActive("B"));
        QVERIFY(e.message().contains("refused"));
        QCOMPARE(activeIds(*db), QStringList({"A"}));
    }

    // Inserting an id that exists fails with an SQL error and does not replace the row. The second
    // insert uses another name and account type, so an overwrite would show in either field.
    void duplicateInsertChangesNothing()
    {
        TempDatabase db;
        addUsers(*db, {"A"});
        const DatabaseError e = failure(db->insertUser(UsersCompanion::insert("A", "Other", 1)));
        QCOMPARE(e.kind(), DatabaseError::Kind::Sql);
        const UserRow row = *wait(db->getUserById("A"));
        QCOMPARE(row.name, u"Profile A"_s);
        QCOMPARE(row.accountType, 0);
        QCOMPARE(wait(db->getAllUsers()).size(), 1);
    }

    // The update calls return the number of rows changed: 1 for a known id and 0 for an unknown
    // one, which is not an error. Passing std::nullopt as the pin removes the stored hash; it does
    // not mean "leave as it is".
    void pinAndName()
    {
        TempDatabase db;
        addUsers(*db, {"A"});
        QCOMPARE(wait(db->updateUserPin("A", u"h1"_s)), 1);
        QCOMPARE(*wait(db->getUserById("A"))->pinHash, u"h1"_s);
        QCOMPARE(wait(db->updateUserPin("A", std::nullopt)), 1);
        QVERIFY(!wait(db->getUserById("A"))->pinHash);
        QCOMPARE(wait(db->updateUserName("A", u"Home"_s)), 1);
        QCOMPARE(wait(db->getUserById("A"))->name, u"Home"_s);
        QCOMPARE(wait(db->updateUserName("nobody", u"x"_s)), 0);
        // Only two fields of the companion are set. Both times are second 50 of the epoch, and the
        // unset lastVodSyncAt must still read as empty after the update.
        UsersCompanion stamps{.lastSyncAt = QDateTime::fromSecsSinceEpoch(50),
                              .lastLiveSyncAt = QDateTime::fromSecsSinceEpoch(50)};
        QCOMPARE(wait(db->updateUser("A", stamps)), 1);
        const UserRow row = *wait(db->getUserById("A"));
        QCOMPARE(row.lastLiveSyncAt->toSecsSinceEpoch(), 50);
        QVERIFY(!row.lastVodSyncAt);
    }

    // Deleting a profile removes its users row alone: the three channels from addContent are still
    // counted under its id. A second delete finds nothing and returns 0 instead of failing.
    void deletingAProfileLeavesItsRows()
    {
        TempDatabase db;
        addUsers(*db, {"A"});
        addContent(*db, "A");
        QCOMPARE(wait(db->deleteUser("A")), 1);
        QCOMPARE(wait(db->deleteUser("A")), 0);
        QCOMPARE(wait(db->getTotalChannelCount("A")), 3);
    }

    // A watched query delivers the current list once, then a new list after a write that changes
    // it. Deliveries arrive through the event loop, so the test polls with QTRY_COMPARE and reads
    // the value only after the count is reached.
    void watchingAllUsers()
    {
        TempDatabase db;
        addUsers(*db, {"A"});
        auto watched = db->watchAllUsers();
        QTRY_COMPARE(watched->deliveries(), 1);
        QCOMPARE(watched->value().size(), 1);
        wait(db->updateUserName("A", u"Renamed"_s));
        QTRY_COMPARE(watched->deliveries(), 2);
        QCOMPARE(watched->value().first().name, u"Renamed"_s);
        wait(db->markUserAsActive("A")); // one transaction, one new list
        QTRY_COMPARE(watched->deliveries(), 3);
        // QTRY_COMPARE returns as soon as the count is 3, so a surplus fourth delivery could still
        // be on its way. The extra 50 ms gives it time to arrive and fail the check below.
        QTest::qWait(50);
        QCOMPARE(watched->deliveries(), 3);
    }
};

// A favourite is kept in two places, the is_favorite flag of the content row and a row in the
// favorites table, and a toggle must change both or neither. The first tests toggle through the
// database; the later ones go through FavoritesService, which holds the set of ids of one profile,
// and check that either side sees the changes of the other.
class TestFavourites : public QObject {
    Q_OBJECT

private slots:
    void togglingTwiceEndsAsItStarted()
    {
        TempDatabase db;
        addContent(*db, "A");
        // The lambda captures the clock by reference, so assigning the variable later moves the
        // time that the database stamps on new rows.
        QDateTime clock = QDateTime::fromSecsSinceEpoch(1000);
        db->setClock([&clock] { return clock; });

        // The result is the new state: true when the item became a favourite, false when it
        // stopped being one. An empty optional is kept for a row that does not exist.
        QCOMPARE(wait(db->toggleChannelFavorite("A_ch_1")), std::optional<bool>(true));
        QCOMPARE(favouriteRows(*db), QStringList({"A_fav_0_A_ch_1|0|A_ch_1"}));
        QVERIFY(wait(db->isFavorite("A", 0, "A_ch_1")));
        QCOMPARE(wait(db->toggleChannelFavorite("A_ch_1")), std::optional<bool>(false));
        QCOMPARE(favouriteRows(*db), QStringList());
        QCOMPARE(column(*db, u"SELECT is_favorite FROM channels WHERE id = 'A_ch_1'"_s), QStringList({"0"}));

        // A favourite toggled twice stays a favourite, with a fresh time.
        QCOMPARE(wait(db->toggleVodFavorite("A_vod_2")), std::optional<bool>(true));
        // The movie was added at second 1000. The next toggle removes it and the one after adds it
        // again, so an added_at of 2000 proves that a new row was written and the old one was not
        // kept.
        clock = QDateTime::fromSecsSinceEpoch(2000);
        wait(db->toggleVodFavorite("A_vod_2"));
        QCOMPARE(wait(db->toggleVodFavorite("A_vod_2")), std::optional<bool>(true));
        QCOMPARE(column(*db, u"SELECT added_at FROM favorites"_s), QStringList({"2000"}));
        QCOMPARE(wait(db->toggleSeriesFavorite("A_series_3")), std::optional<bool>(true));
        QCOMPARE(favouriteRows(*db),
                 QStringList({"A_fav_1_A_vod_2|1|A_vod_2", "A_fav_2_A_series_3|2|A_series_3"}));
        QCOMPARE(wait(db->getFavoriteVodCount("A")), 1);
        QCOMPARE(wait(db->getFavoriteSeriesCount("A")), 1);
        QCOMPARE(wait(db->getFavoriteChannelCount("A")), 0);
    }

    // An unknown id gives an empty optional, which differs from false ("no longer a favourite"),
    // and leaves no favorites row behind.
    void missingRowChangesNothing()
    {
        TempDatabase db;
        addContent(*db, "A");
        QCOMPARE(wait(db->toggleChannelFavorite("A_ch_99")), std::optional<bool>());
        QCOMPARE(favouriteRows(*db), QStringList());
    }

    // The favourites row cannot be written: the flag stays as it was.
    void failedRowWriteLeavesTheFlag()
    {
        TempDatabase db;
        addContent(*db, "A");
        // The trigger lets the channel's own update through but stops the insert into favorites.
        // The flag can read 0 afterwards only because both writes share one transaction.
        wait(db->execute(u"CREATE TRIGGER no_favourites BEFORE INSERT ON favorites "
                         "BEGIN SELECT RAISE(ABORT, 'favourites are read-only'); END"_s));
        const DatabaseError e = failure(db->toggleChannelFavorite("A_ch_1"));
        QVERIFY(e.message().contains("read-only"));
        QCOMPARE(column(*db, u"SELECT is_favorite FROM channels WHERE id = 'A_ch_1'"_s), QStringList({"0"}));
        QCOMPARE(wait(db->getFavoriteChannelCount("A")), 0);
    }

    // Removal goes by the content and not by the canonical row id: the row "A_A_ch_1" must go
    // together with "A_fav_0_A_ch_1", or the item would keep a favourites row while its flag is
    // off.
    void clearingRemovesEveryRowOfTheContent()
    {
        TempDatabase db;
        addContent(*db, "A");
        wait(db->toggleChannelFavorite("A_ch_1"));
        // A row in the form an older favourites service wrote.
        wait(db->upsert(FavoritesCompanion::insert("A_A_ch_1", "A", 0, "A_ch_1", QDateTime::fromSecsSinceEpoch(5))));
        wait(db->toggleChannelFavorite("A_ch_1"));
        QCOMPARE(favouriteRows(*db), QStringList());
    }

    void countsFollowTheFlags()
    {
        TempDatabase db;
        addContent(*db, "A");
        wait(db->toggleChannelFavorite("A_ch_1"));
        wait(db->toggleChannelFavorite("A_ch_2"));
        // Deleting the channel with raw SQL bypasses the toggle, so its favorites row stays
        // behind. That leaves two favorites rows but one flagged channel, and the count and the
        // list must both give 1.
        wait(db->execute(u"DELETE FROM channels WHERE id = 'A_ch_2'"_s, {}, db::TableId::Channels));
        QCOMPARE(wait(db->getFavoriteChannelCount("A")), 1);
        QCOMPARE(favouriteRows(*db).size(), 2); // the orphan favourites row does not count
        const QList<Channel> favourites = wait(db->getFavoriteChannels("A"));
        QCOMPARE(favourites.size(), 1);
        QCOMPARE(favourites.first().id, u"A_ch_1"_s);
    }

    // Without a profile the service knows no favourites, and a toggle returns false without
    // writing, although channel A_ch_1 exists in the database.
    void serviceWithoutProfile()
    {
        TempDatabase db;
        addContent(*db, "A");
        FavoritesService service(db.db.get());
        QVERIFY(!service.isFavorite("A_ch_1"));
        QCOMPARE(wait(service.toggleFavorite("A_ch_1")), false);
        QCOMPARE(favouriteRows(*db), QStringList());
    }

    // A toggle through the service is the database toggle: flag and canonical row together.
    void serviceTogglesShowInTheDatabase()
    {
        TempDatabase db;
        addContent(*db, "A");
        FavoritesService service(db.db.get());
        service.setProfile("A");
        wait(service.initialize());
        QVERIFY(service.isInitialized());
        QSignalSpy changes(&service, &FavoritesService::favoritesChanged);

        QCOMPARE(wait(service.toggleFavorite("A_ch_2")), true);
        QVERIFY(service.isFavorite("A_ch_2"));
        // Only a minimum is checked, because the number of notifications for one toggle is not
        // part of what this test fixes.
        QVERIFY(changes.size() >= 1);
        const QList<Channel> favourites = wait(db->getFavoriteChannels("A"));
        QCOMPARE(favourites.size(), 1);
        QCOMPARE(favourites.first().id, u"A_ch_2"_s);
        const QList<Channel> page = wait(db->getPagedChannels({.userId = "A", .category = u"favourites"_s}));
        QCOMPARE(page.size(), 1);
        QCOMPARE(favouriteRows(*db), QStringList({"A_fav_0_A_ch_2|0|A_ch_2"}));

        // Movies and series go through the same path.
        QCOMPARE(wait(service.toggleFavorite("A_vod_1")), true);
        QCOMPARE(wait(db->getFavoriteVodCount("A")), 1);
        QCOMPARE(wait(service.toggleFavorite("A_vod_1")), false);
        QCOMPARE(wait(db->getFavoriteVodCount("A")), 0);
        QVERIFY(!service.isFavorite("A_vod_1"));

        // Unknown ids and other profiles' rows change nothing.
        QCOMPARE(wait(service.toggleFavorite("B_ch_1")), false);
        QCOMPARE(wait(service.toggleFavorite("nothing")), false);
    }

    // A sync writes a section on its own connection for seconds, in slices. A favourite
    // toggled through the service meanwhile is written at the next slice, not after the
    // section: it returns while the sync's write still runs; pages still read.
    void serviceToggleGoesBetweenSlicesOfASyncWrite()
    {
        TempDatabase db;
        addContent(*db, "A");
        FavoritesService service(db.db.get());
        service.setProfile("A");
        wait(service.initialize());

        // Both values are shared between the test's thread and the bulk job, hence atomic. The job
        // ends only when stop is set.
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        // Plays the part of a long sync: one update per round, then yieldSlice, where other writes
        // get their turn. It renames channel 3 while the test toggles channel 1, so the two never
        // write the same row.
        QFuture<void> bulk = db->submitBulk([&stop, &written](db::Session &s) {
            for (int i = 0; !stop; ++i) {
                s.execute(u"UPDATE channels SET name = ? WHERE id = 'A_ch_3'"_s, {u"Renamed %1"_s.arg(i)},
                          db::TableSet{});
                ++written;
                s.yieldSlice();
            }
        });
        // The job refers to stop and written on this stack frame, and a failed QCOMPARE returns
        // from the function at once. The guard is declared after both, so it runs before they are
        // destroyed, and it ends the job and waits for it.
        const auto stopOnExit = qScopeGuard([&] {
            stop = true;
            bulk.waitForFinished();
        });
        // Waiting for more than 100 rounds makes sure that the job is well under way, with many
        // slices behind it, before the toggle is tried.
        QTRY_VERIFY(written.load() > 100);

        QCOMPARE(wait(db->getFavoriteChannelCount("A")), 0);
        QCOMPARE(wait(service.toggleFavorite("A_ch_1")), true);
        // The job runs until stop is set, so a toggle queued behind the whole of it would not
        // return and wait() would report a timeout. The check also rules out that the job ended
        // early, for example through an error, which would have made the toggle easy.
        QVERIFY(!bulk.isFinished());
        QVERIFY(service.isFavorite("A_ch_1"));
        QCOMPARE(favouriteRows(*db), QStringList({"A_fav_0_A_ch_1|0|A_ch_1"}));
        QCOMPARE(wait(db->getFavoriteChannelCount("A")), 1);
        QVERIFY(!bulk.isFinished());
        stop = true;
        bulk.waitForFinished();
        QVERIFY(column(*db, u"SELECT name FROM channels WHERE id = 'A_ch_3'"_s).value(0).startsWith(u"Renamed"_s));
    }

    // Toggles made directly in the database reach the service later, through the event loop, so
    // its set is polled here and not read straight after the write.
    void databaseTogglesShowInTheService()
    {
        TempDatabase db;
        addContent(*db, "A");
        FavoritesService service(db.db.get());
        service.setProfile("A");
        wait(service.initialize());
        QVERIFY(!service.isFavorite("A_series_1"));
        wait(db->toggleSeriesFavorite("A_series_1"));
        QTRY_VERIFY(service.isFavorite("A_series_1"));
        wait(db->toggleSeriesFavorite("A_series_1"));
        QTRY_VERIFY(!service.isFavorite("A_series_1"));
        // A cleared profile empties the set too.
        wait(db->toggleChannelFavorite("A_ch_3"));
        QTRY_VERIFY(service.isFavorite("A_ch_3"));
        wait(db->clearUserData("A"));
        QTRY_VERIFY(service.favorites().isEmpty());
    }

    void serviceFollowsTheProfile()
    {
        TempDatabase db;
        addContent(*db, "A");
        addContent(*db, "B");
        wait(db->toggleChannelFavorite("A_ch_1"));
        wait(db->toggleChannelFavorite("B_ch_2"));
        FavoritesService service(db.db.get());
        service.setProfile("A");
        // Setting the profile is enough to start loading: initialize() is not called in this test,
        // and the service must still become initialized with A's single favourite.
        QTRY_VERIFY(service.isInitialized());
        QCOMPARE(service.favorites(), QSet<QString>({"A_ch_1"}));
        // The old profile's set is dropped before the new one's arrives. The new load may
        // complete inside setProfile when the database thread is quick, so the order of the
        // notifications is what is checked.
        QSignalSpy changes(&service, &FavoritesService::favoritesChanged);
        service.setProfile("B");
        QTRY_COMPARE(service.favorites(), QSet<QString>({"B_ch_2"}));
        QCOMPARE(changes.size(), 2);
        QVERIFY(changes.at(0).at(0).value<QSet<QString>>().isEmpty());
        QCOMPARE(changes.at(1).at(0).value<QSet<QString>>(), QSet<QString>({"B_ch_2"}));
        // An empty profile drops the set at once, so no polling is needed here. After that even
        // the id of a real favourite toggles to false.
        service.setProfile(QString());
        QVERIFY(service.favorites().isEmpty());
        QCOMPARE(wait(service.toggleFavorite("B_ch_2")), false);
    }
};

QM_TEST_CLASS(TestAccountQueries)
QM_TEST_CLASS(TestFavourites)

#include "tst_accounts_favourites.moc"
