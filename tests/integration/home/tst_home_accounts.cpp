// Two accounts with what a user makes in them: an account on the fake provider (provider API) and
// a playlist account, each downloaded, with favourites of every kind and watch progress.
// Switching, downloading again, deleting and logging out lose nothing of an account that stays,
// and the hub shows what is stored: counts, stamps, or the download to start.
#include "home_fixture.h"
#include "multi_test.h"
#include "presentation/screens/home/home_items.h"
#include "presentation/screens/player/vod_watch_progress.h"

using namespace HomeTest;

namespace {

const QString kX = QStringLiteral("x"); // provider API
const QString kM = QStringLiteral("m"); // playlist

QString rowsText(const QList<db::SqlRow> &rows)
{
    QString text;
    for (const db::SqlRow &row : rows) {
        QStringList cells;
        for (int i = 0; i < row.size(); ++i)
            cells << row.at(i).debugText();
        text += cells.join(u'|') + u'\n';
    }
    return text;
}

} // namespace

class TestHomeAccounts : public QObject {
    Q_OBJECT

    HomeFixture f;

    QString firstId(const QString &table, const QString &userId, int offset = 0)
    {
        return awaited(f.database->run([table, userId, offset](db::Session &s) {
            return s
                .selectValue(QStringLiteral("SELECT id FROM \"%1\" WHERE user_id = ? ORDER BY id LIMIT 1 OFFSET ?").arg(table),
                             {userId, qint64(offset)})
                ->toText();
        }));
    }

    qint64 count(const QString &table, const QString &userId)
    {
        return awaited(f.database->run([table, userId](db::Session &s) {
            return s.selectValue(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE user_id = ?").arg(table), {userId})
                ->toInteger();
        }));
    }

    // Everything the user made for the account: its favourite rows, the content flagged as
    // favourite, and the watch progress of its movies, episodes and channels.
    QString madeBy(const QString &userId)
    {
        return awaited(f.database->run([userId](db::Session &s) {
            const db::SqlArgs id{userId};
            QString text = QStringLiteral("favorites\n")
                + rowsText(s.select(QStringLiteral("SELECT id, content_id, content_type, added_at FROM favorites "
                                                   "WHERE user_id = ? ORDER BY id"),
                                    id));
            for (const QString &table : {QStringLiteral("channels"), QStringLiteral("vods"), QStringLiteral("series")})
                text += table + QStringLiteral(" flagged\n")
                    + rowsText(s.select(QStringLiteral("SELECT id FROM \"%1\" WHERE user_id = ? AND is_favorite = 1 "
                                                       "ORDER BY id")
                                            .arg(table),
                                        id));
            for (const QString &table : {QStringLiteral("vods"), QStringLiteral("episodes")})
                text += table + QStringLiteral(" progress\n")
                    + rowsText(s.select(QStringLiteral("SELECT id, watch_progress, last_watched_at FROM \"%1\" "
                                                       "WHERE user_id = ? AND (watch_progress <> 0 OR last_watched_at "
                                                       "IS NOT NULL) ORDER BY id")
                                            .arg(table),
                                        id));
            return text;
        }));
    }

    // The account's rows in every catalogue table (the active mark aside): equal texts, identical rows.
    QString stored(const QString &userId)
    {
        return testsupport::dumpProfile(*f.database, userId).replace(QStringLiteral("is_active=1"),
                                                                     QStringLiteral("is_active=0"));
    }

    // A favourite of each kind, two movies and an episode part watched, through the
    // application's writes.
    void makeThings(const QString &userId)
    {
        QCOMPARE(awaited(f.database->toggleChannelFavorite(firstId(QStringLiteral("channels"), userId))),
                 std::optional<bool>(true));
        QCOMPARE(awaited(f.database->toggleVodFavorite(firstId(QStringLiteral("vods"), userId))), std::optional<bool>(true));
        QCOMPARE(awaited(f.database->toggleSeriesFavorite(firstId(QStringLiteral("series"), userId))),
                 std::optional<bool>(true));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(awaited(VodWatchProgress::write(*f.database, VodPlayerType::Movie,
                                                     firstId(QStringLiteral("vods"), userId, i), 0.25 + 0.5 * i,
                                                     f.now().addSecs(-60 * (i + 1)))),
                     qint64(1));
        // Episodes come with a playlist's download (a provider account loads them on demand).
        if (count(QStringLiteral("episodes"), userId) > 0)
            QCOMPARE(awaited(VodWatchProgress::write(*f.database, VodPlayerType::Episodes,
                                                     firstId(QStringLiteral("episodes"), userId), 0.5, f.now())),
                     qint64(1));
        const QString made = madeBy(userId);
        QCOMPARE(made.count(QStringLiteral("_fav_")), 3);
        QVERIFY2(made.contains(QStringLiteral("|0.25|")) && made.contains(QStringLiteral("|0.75|")), qPrintable(made));
    }

    // The three section lines the hub must show for the account as stored now.
    QStringList expectedLines(const QString &userId)
    {
        const std::optional<UserRow> row = awaited(f.database->getUserById(userId));
        if (!row)
            return {};
        const bool xtream = row->accountType == 0;
        struct Section {
            QString table;
            QString unit;
            std::optional<QDateTime> stamp;
        };
        const QList<Section> sections{{QStringLiteral("channels"), QStringLiteral("Channels"), row->lastLiveSyncAt},
                                      {QStringLiteral("vods"), QStringLiteral("Movies"), row->lastVodSyncAt},
                                      {QStringLiteral("series"), QStringLiteral("Series"), row->lastSeriesSyncAt}};
        // A playlist is one download: with nothing stored, no section claims its stamp.
        qint64 total = 0;
        for (const Section &section : sections)
            total += count(section.table, userId);
        QStringList lines;
        for (const Section &section : sections) {
            const qint64 n = count(section.table, userId);
            if (xtream && n == 0)
                lines << QStringLiteral("Tap to download");
            else
                lines << QString::number(n) + u' ' + section.unit + QStringLiteral(" \u2022 ")
                        + HomeTexts::formatSyncDate(total == 0 ? std::optional<QDateTime>() : section.stamp, f.now());
        }
        return lines;
    }

    QStringList shownLines()
    {
        QStringList lines;
        for (int i = 0; i < 3 && i < f.home->cards()->rowCount(); ++i)
            lines << f.home->cards()->lineText(i);
        return lines;
    }

    // The hub names the account and shows what is stored for it.
    void hubShows(const QString &userId, const QString &name)
    {
        QTRY_COMPARE(f.home->userName(), name);
        QTRY_COMPARE_WITH_TIMEOUT(shownLines(), expectedLines(userId), 10000);
    }

    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync->isRunning(), 20000);
        f.drainDatabase();
    }

    // Both accounts downloaded, each with its favourites and progress; the provider account
    // active and the hub started on it.
    void makeTwoAccounts()
    {
        f.addXtreamProfile(kX, QStringLiteral("Provider"));
        QVERIFY(awaited(f.sync->fullSync()));
        f.addM3uProfile(kM, QStringLiteral("Playlist"));
        QVERIFY(awaited(f.sync->fullSync()));
        for (const QString &id : {kX, kM}) {
            QVERIFY(count(QStringLiteral("channels"), id) > 0);
            QVERIFY(count(QStringLiteral("vods"), id) > 0);
            QVERIFY(count(QStringLiteral("series"), id) > 0);
            makeThings(id);
            if (QTest::currentTestFailed())
                return;
        }
        const QString madeX = madeBy(kX);
        const QString madeM = madeBy(kM);
        const QString storedX = stored(kX);
        const QString storedM = stored(kM);
        // B -> A.
        awaited(f.users->switchUser(kX));
        QCOMPARE(madeBy(kX), madeX);
        QCOMPARE(madeBy(kM), madeM);
        QCOMPARE(stored(kX), storedX);
        QCOMPARE(stored(kM), storedM);
        f.makeHome();
        f.startHome();
        QTRY_COMPARE(f.home->startupSteps().size(), 6);
    }

private slots:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void switchingDeletingAndLoggingOutKeepWhatTheUserMade_data()
    {
        QTest::addColumn<bool>("deleteFirst");
        QTest::newRow("delete, then log out") << true;
        QTest::newRow("log out, then delete") << false;
    }
    void switchingDeletingAndLoggingOutKeepWhatTheUserMade()
    {
        QFETCH(bool, deleteFirst);
        makeTwoAccounts();
        if (QTest::currentTestFailed())
            return;
        hubShows(kX, QStringLiteral("Provider"));
        QString madeX = madeBy(kX);
        QString madeM = madeBy(kM);
        QString storedX = stored(kX);
        QString storedM = stored(kM);

        // A -> B (after B -> A above): both keep every row; the hub shows the playlist as stored.
        awaited(f.users->switchUser(kM));
        QCOMPARE(f.users->userId(), kM);
        hubShows(kM, QStringLiteral("Playlist"));
        QCOMPARE(stored(kX), storedX);
        QCOMPARE(stored(kM), storedM);

        // The playlist downloaded again: its favourites and progress attach to the new rows.
        QVERIFY(awaited(f.sync->fullSync()));
        settle();
        QCOMPARE(madeBy(kM), madeM);
        QCOMPARE(madeBy(kX), madeX);
        QCOMPARE(stored(kX), storedX);
        hubShows(kM, QStringLiteral("Playlist"));
        storedM = stored(kM);

        // B -> A: the same, and the provider account's sections downloaded again (one refresh,
        // then the whole account).
        awaited(f.users->switchUser(kX));
        hubShows(kX, QStringLiteral("Provider"));
        QCOMPARE(stored(kX), storedX);
        QCOMPARE(stored(kM), storedM);
        QVERIFY(awaited(f.sync->syncMovies()));
        settle();
        QCOMPARE(madeBy(kX), madeX);
        QVERIFY(awaited(f.sync->fullSync()));
        settle();
        QCOMPARE(madeBy(kX), madeX);
        QCOMPARE(madeBy(kM), madeM);
        QCOMPARE(stored(kM), storedM);
        hubShows(kX, QStringLiteral("Provider"));

        if (deleteFirst) {
            // Deleting the active account: the other one becomes active with all it had.
            QVERIFY(awaited(f.users->deleteUserById(kX)));
            QCOMPARE(f.users->userId(), kM);
            QCOMPARE(madeBy(kM), madeM);
            QCOMPARE(stored(kM), storedM);
            QCOMPARE(testsupport::profileRowCount(*f.database, kX), 0);
            QVERIFY(!awaited(f.credentials->getXtreamCredentials(kX)));
            hubShows(kM, QStringLiteral("Playlist"));
            // Logging out of the last one removes it: nothing is left, the hub offers no section.
            awaited(f.users->logout());
            QVERIFY(!f.users->hasUser());
            QCOMPARE(testsupport::profileRowCount(*f.database, kM), 0);
            QVERIFY(!awaited(f.credentials->getM3uCredentials(kM)));
        } else {
            // Logging out of the active account: the other one is shown with all it had.
            awaited(f.users->logout());
            QCOMPARE(f.users->userId(), kM);
            QCOMPARE(madeBy(kM), madeM);
            QCOMPARE(stored(kM), storedM);
            QCOMPARE(testsupport::profileRowCount(*f.database, kX), 0);
            QVERIFY(!awaited(f.credentials->getXtreamCredentials(kX)));
            hubShows(kM, QStringLiteral("Playlist"));
            // Deleting the last one leaves none.
            QVERIFY(awaited(f.users->deleteUserById(kM)));
            QVERIFY(!f.users->hasUser());
            QCOMPARE(testsupport::profileRowCount(*f.database, kM), 0);
        }
        QTRY_COMPARE(f.home->cards()->rowCount(), 2);
        QCOMPARE(f.home->cards()->cards().at(0).item.title, HomeTexts::kMyMedia);
    }

    void aCatalogueRemovedEarlierIsNotClaimed()
    {
        // Both catalogues removed as an earlier build's switch left them: the users rows still
        // carry the stamps of their downloads.
        makeTwoAccounts();
        if (QTest::currentTestFailed())
            return;
        f.drainDatabase();
        awaited(f.users->switchUser(kM));
        QTRY_COMPARE(f.home->userName(), QStringLiteral("Playlist"));
        settle();
        f.home.reset();
        awaited(f.database->clearUserData(kX));
        awaited(f.database->clearUserData(kM));
        QVERIFY(awaited(f.database->getUserById(kM))->lastLiveSyncAt);

        // The playlist: no stamp is shown for what is not stored, and its download starts again
        // as after a sign-in.
        QStringList whenStarted;
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [&] {
            if (whenStarted.isEmpty() && f.home)
                whenStarted = shownLines();
        });
        f.makeHome();
        f.startHome();
        QTRY_VERIFY_WITH_TIMEOUT(!whenStarted.isEmpty(), 10000);
        QCOMPARE(whenStarted.at(1), QStringLiteral("0 Movies \u2022 Never synced"));
        QCOMPARE(whenStarted.at(2), QStringLiteral("0 Series \u2022 Never synced"));
        settle();
        QVERIFY(count(QStringLiteral("channels"), kM) > 0);
        hubShows(kM, QStringLiteral("Playlist"));

        // The provider account: each section offers its download; a tap brings it back.
        awaited(f.users->switchUser(kX));
        QTRY_COMPARE(shownLines(), QStringList(3, QStringLiteral("Tap to download")));
        f.clock->advance(1000);
        f.home->cardTapped(0);
        settle();
        QTRY_VERIFY(count(QStringLiteral("channels"), kX) > 0);
        QTRY_COMPARE(f.home->cards()->lineText(0), expectedLines(kX).at(0));
        QCOMPARE(f.home->cards()->lineText(1), QStringLiteral("Tap to download"));
    }
};

QM_TEST_CLASS(TestHomeAccounts)
#include "tst_home_accounts.moc"
