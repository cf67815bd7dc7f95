// Programme-guide queries, clearing a profile and compacting the file.

#include "core/logging/app_logger.h"
#include "db_test_support.h"
#include "multi_test.h"

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

// One fixed date anchors the guide tests, so their results do not depend on the day they run.
// Queries that ask for the current programme get their time through setClock instead of the wall
// clock.
const QDate kDay(2026, 3, 2);

// Gives a local-time instant on kDay. QTime takes hours 0 to 23 only, so anything past midnight
// has to be reached with addSecs or addDays on the result.
QDateTime at(int h, int m = 0, int s = 0, int ms = 0)
{
    return QDateTime(kDay, QTime(h, m, s, ms));
}

// The row id is made of profile, guide id and start in milliseconds, so programmes that share all
// three share one id. An empty title is filled from the channel and the start, so channel "busy"
// at 12:40 becomes "busy 12:40", which a test below relies on.
void addProgramme(AppDatabase &db, const QString &guideId, const QDateTime &start, const QDateTime &end,
                  const QString &title = {}, const QString &user = u"A"_s)
{
    wait(db.upsert(EpgProgramsCompanion::insert(
        user + u"_epg_"_s + guideId + u'_' + QString::number(start.toMSecsSinceEpoch()), user, guideId,
        title.isEmpty() ? guideId + u' ' + start.toString(u"HH:mm"_s) : title, start, end)));
}

// A dash stands for "no programme", so a missing half of a now/next pair can be compared as plain
// text, as in "-/A".
QString titleOf(const std::optional<EpgProgram> &p)
{
    return p ? p->title : u"-"_s;
}

} // namespace

// The tests pin four different time rules: now and next follow the injected clock, the window
// query selects by overlap, the search selects by start time, and pruning goes by end time. Each
// test fills a database of its own, so none depends on the order they run in.
class TestGuideQueries : public QObject {
    Q_OBJECT

private slots:
    // A programme covers its start but not its end. With A from 12:00 to 13:00 and B from 13:00 to
    // 14:00, the instant 13:00 belongs to B alone, so exactly one of two adjoining programmes is
    // current.
    void nowAndNextBoundaries()
    {
        TempDatabase db;
        addProgramme(*db, "g", at(12), at(13), "A");
        addProgramme(*db, "g", at(13), at(14), "B");
        QDateTime now = at(12, 30);
        // The lambda holds now by reference, so each assignment further down moves the database's
        // clock without installing it again.
        db->setClock([&now] { return now; });

        // Reads both halves from the multi-channel query. The single-channel queries are checked
        // beside it, because the two ways of asking have to agree at the same instant.
        auto pair = [&] {
            const auto map = wait(db->getNowNextForChannels("A", {"g"}));
            return titleOf(map.value("g").now) + u'/' + titleOf(map.value("g").next);
        };
        QCOMPARE(pair(), u"A/B"_s);
        QCOMPARE(titleOf(wait(db->getCurrentEpgForChannel("A", "g"))), u"A"_s);
        QCOMPARE(titleOf(wait(db->getNextEpgForChannel("A", "g"))), u"B"_s);

        now = at(12); // current from its first second
        QCOMPARE(pair(), u"A/B"_s);
        now = at(13); // the programme ending now is not current
        QCOMPARE(pair(), u"B/-"_s);
        QCOMPARE(titleOf(wait(db->getCurrentEpgForChannel("A", "g"))), u"B"_s);
        now = at(11, 59, 59, 500); // half a second before: next, not current
        QCOMPARE(pair(), u"-/A"_s);
        QCOMPARE(titleOf(wait(db->getCurrentEpgForChannel("A", "g"))), u"-"_s);
        QCOMPARE(titleOf(wait(db->getNextEpgForChannel("A", "g"))), u"A"_s);
        // One millisecond before its end A is still current. A clock rounded up to whole seconds
        // would read 13:00:00 here and give "B/-".
        now = at(12, 59, 59, 999);
        QCOMPARE(pair(), u"A/B"_s);
    }

    // The limit is per channel: a channel with many short programmes cannot take the next
    // programme of another one away.
    void everyChannelGetsItsNext()
    {
        TempDatabase db;
        db->setClock([] { return at(12, 30); });
        addProgramme(*db, "busy", at(12), at(12, 40), "busy now");
        // Thirty one-minute programmes start from 12:40 to 13:09, all ahead of the 18:00
        // programmes on the quiet channels. One limit shared by all channels could be used up here
        // and leave the quiet ones without a next programme.
        for (int i = 0; i < 30; ++i)
            addProgramme(*db, "busy", at(12, 40).addSecs(i * 60), at(12, 41).addSecs(i * 60));
        QStringList ids{"busy"};
        for (int c = 0; c < 9; ++c) {
            const QString id = u"quiet"_s + QString::number(c);
            addProgramme(*db, id, at(10), at(12, 45), id + u" now"_s);
            addProgramme(*db, id, at(18), at(19), id + u" later"_s);
            ids << id;
        }
        // The list now has twelve entries but eleven distinct ids: busy, nine quiet ones and
        // "none". The repeated "quiet0" must not add a second result, hence the size of 11 below.
        ids << "quiet0" << "none";
        const auto map = wait(db->getNowNextForChannels("A", ids));
        QCOMPARE(map.size(), 11);
        QCOMPARE(titleOf(map.value("busy").now), u"busy now"_s);
        QCOMPARE(titleOf(map.value("busy").next), u"busy 12:40"_s);
        for (int c = 0; c < 9; ++c) {
            const QString id = u"quiet"_s + QString::number(c);
            QCOMPARE(titleOf(map.value(id).now), id + u" now"_s);
            QCOMPARE(titleOf(map.value(id).next), id + u" later"_s);
        }
        // A channel that was asked for and has no programmes still gets an entry, with both halves
        // empty. The presence check matters because value() would also return an empty pair for a
        // missing key.
        QVERIFY(map.contains("none"));
        QVERIFY(!map.value("none").now && !map.value("none").next);
        QVERIFY(wait(db->getNowNextForChannels("A", {})).isEmpty());
        // Profile B asks for a guide id that only profile A has filled, and must get an empty pair
        // rather than A's programmes.
        QVERIFY(wait(db->getNowNextForChannels("B", {"busy"})).value("busy") == db::queries::NowNext());
    }

    // At 12:30 both programmes are running. The one that started later, at 12:15, wins over the
    // one from 11:00, in the single-channel and the multi-channel query alike.
    void overlappingProgrammes()
    {
        TempDatabase db;
        db->setClock([] { return at(12, 30); });
        addProgramme(*db, "g", at(11), at(13), "long");
        addProgramme(*db, "g", at(12, 15), at(12, 45), "short");
        QCOMPARE(titleOf(wait(db->getCurrentEpgForChannel("A", "g"))), u"short"_s);
        QCOMPARE(titleOf(wait(db->getNowNextForChannels("A", {"g"})).value("g").now), u"short"_s);
    }

    // A programme belongs to the window from 10:00 to 12:00 if it overlaps it: it ends after 10:00
    // and starts before 12:00. Merely touching an edge is not enough, which drops the programme
    // from 9:00 to 10:00 and the one from 12:00 to 13:00.
    void windowBoundaries()
    {
        TempDatabase db;
        addProgramme(*db, "g", at(9), at(10), "ends at start");
        addProgramme(*db, "g", at(9, 30), at(10, 30), "started before");
        addProgramme(*db, "g", at(11, 30), at(12, 30), "runs past end");
        addProgramme(*db, "g", at(12), at(13), "starts at end");
        addProgramme(*db, "h", at(10, 15), at(10, 45), "other channel");
        addProgramme(*db, "x", at(10, 15), at(10, 45), "not asked");
        QStringList titles;
        for (const EpgProgram &p : wait(db->getEpgForTimeWindow("A", at(10), at(12), {"h", "g"})))
            titles << p.title;
        // The rows are grouped by channel and then ordered by start, whatever the order of the ids
        // asked for: g's 11:30 programme comes before h's 10:15 one although h was named first.
        QCOMPARE(titles, QStringList({"started before", "runs past end", "other channel"}));
        QVERIFY(wait(db->getEpgForTimeWindow("A", at(10), at(12), {})).isEmpty());
        QVERIFY(wait(db->hasEpgForChannel("A", "g")));
        QVERIFY(!wait(db->hasEpgForChannel("A", "nothing")));
        QVERIFY(!wait(db->hasEpgForChannel("B", "g")));
    }

    // The search ignores case and selects by start time, unlike the overlapping window above.
    // "Newsroom" starts exactly at the excluded end of 12:00 and is left out of the first search.
    void searchBoundaries()
    {
        TempDatabase db;
        addProgramme(*db, "g", at(8), at(9), "Morning News");
        addProgramme(*db, "g", at(10), at(11), "news at ten");
        addProgramme(*db, "g", at(12), at(13), "Newsroom");
        db::Batch batch;
        // 120 matches, one per minute from 14:00, exceed the limit of 100 rows. The search keeps
        // the earliest ones, Match 0 to Match 99, which the last title below confirms.
        for (int i = 0; i < 120; ++i) {
            const QDateTime start = at(14).addSecs(i * 60);
            batch.upsert(EpgProgramsCompanion::insert(u"A_epg_h_"_s + QString::number(i), "A", "h",
                                                      u"Match "_s + QString::number(i), start, start.addSecs(60)));
        }
        wait(db->runBatch(std::move(batch)));

        QStringList titles;
        for (const EpgProgram &p : wait(db->searchEpgPrograms("A", u"NEWS"_s, at(8), at(12))))
            titles << p.title;
        QCOMPARE(titles, QStringList({"Morning News", "news at ten"})); // from included, to excluded
        const QList<EpgProgram> many = wait(db->searchEpgPrograms("A", u"match"_s, at(0), at(23)));
        QCOMPARE(many.size(), 100);
        QCOMPARE(many.last().title, u"Match 99"_s);
        QCOMPARE(wait(db->searchEpgPrograms("A", u"n_ws"_s, at(0), at(23))).size(), 3); // "_" is a wildcard
    }

    // Matches on several channels come back in start order, across the time slices the search
    // reads; another profile's programmes on the same guide channel ids never do.
    void searchAcrossChannelsAndProfiles()
    {
        TempDatabase db;
        db::Batch batch;
        QList<QPair<qint64, QString>> expected; // (start, id) of profile A's matches
        const QDateTime base = at(0);
        for (int c = 0; c < 5; ++c) {
            const QString guide = u"ch"_s + QString::number(c);
            // 150 starts at 40-minute steps spread each channel over about 100 hours, so a correct
            // search has to read well past the first day.
            for (int i = 0; i < 150; ++i) {
                // Every channel every 40 minutes, shifted per channel; every third title matches.
                const QDateTime start = base.addSecs(qint64(i) * 2400 + c * 300);
                // Since 150 is divisible by 3, each channel gets exactly 50 matches whatever its
                // shift. Five channels give profile A 250 matches, well over the limit of 100.
                const bool match = (i + c) % 3 == 0;
                // Both profiles get the same channels, times and titles, so only the profile can
                // tell their rows apart. A search that forgot the profile would return ids
                // starting with "B_".
                for (const QString &user : {u"A"_s, u"B"_s}) {
                    const QString id = user + u"_epg_"_s + guide + u'_' + QString::number(start.toMSecsSinceEpoch());
                    batch.upsert(EpgProgramsCompanion::insert(id, user, guide, match ? u"Late News"_s : u"Film"_s,
                                                              start, start.addSecs(2400)));
                    if (match && user == u"A")
                        expected.append({start.toSecsSinceEpoch(), id});
                }
            }
        }
        // Profile B also has a guide channel of its own, with a match before all of A's.
        batch.upsert(EpgProgramsCompanion::insert(u"B_epg_only_b"_s, u"B"_s, u"only-b"_s, u"News"_s,
                                                  base.addSecs(-60), base.addSecs(60)));
        wait(db->runBatch(std::move(batch)));
        // Pairs sort by start and then by id. The channel shifts reach 1200 seconds at most, less
        // than the 2400-second step, so no two of A's programmes start together and the order by
        // start is unambiguous.
        std::sort(expected.begin(), expected.end());

        auto ids = [](const QList<EpgProgram> &rows) {
            QStringList out;
            for (const EpgProgram &p : rows)
                out << p.id;
            return out;
        };
        // Works out the expected answer from the sorted list by the rules of the search: from
        // included, to excluded, and the first 100 in start order.
        auto expectedIds = [&](const QDateTime &from, const QDateTime &to) {
            QStringList out;
            for (const auto &[start, id] : std::as_const(expected)) {
                if (start >= from.toSecsSinceEpoch() && start < to.toSecsSinceEpoch() && out.size() < 100)
                    out << id;
            }
            return out;
        };
        struct Window {
            QDateTime from, to;
        };
        // The third window is built on the programmes with i = 14. Channel 1 starts at 14 * 2400 +
        // 300 = 33900 and matches since 14 + 1 = 15; channel 4 starts at 33600 + 1200 = 34800 and
        // matches since 14 + 4 = 18. The first sits on from and is kept, the second sits on to and
        // is dropped, so one row remains.
        const QList<Window> windows = {
            {base.addDays(-30), base.addDays(30)},             // far wider than the guide: the first 100
            {base.addSecs(3 * 3600), base.addSecs(20 * 3600)}, // inside the guide: fewer than 100
            {base.addSecs(33900), base.addSecs(34800)},        // matches start exactly at from and at to
            {base.addDays(10), base.addDays(11)},              // after the guide
        };
        for (const Window &w : windows) {
            const QList<EpgProgram> found = wait(db->searchEpgPrograms(u"A"_s, u"news"_s, w.from, w.to));
            QCOMPARE(ids(found), expectedIds(w.from, w.to));
            for (const EpgProgram &p : found)
                QCOMPARE(p.userId, u"A"_s);
        }
        // The limit is stated here as a plain number, because expectedIds applies its own limit
        // and the comparison above leans on it.
        QCOMPARE(wait(db->searchEpgPrograms(u"A"_s, u"news"_s, base.addDays(-30), base.addDays(30))).size(), 100);
        QVERIFY(wait(db->searchEpgPrograms(u"nobody"_s, u"news"_s, base.addDays(-30), base.addDays(30))).isEmpty());
        // An invalid start of the range gives no rows; it is not read as "from the beginning".
        QVERIFY(wait(db->searchEpgPrograms(u"A"_s, u"news"_s, QDateTime(), base.addDays(30))).isEmpty());
        // The window ends at base, where the shared channels begin, and to is excluded. That
        // leaves only the programme that starts 60 seconds earlier on B's own channel.
        QCOMPARE(wait(db->searchEpgPrograms(u"B"_s, u"news"_s, base.addSecs(-120), base)).first().id,
                 u"B_epg_only_b"_s);
    }

    // A programme that ends exactly at the cut is kept, as is one still running. Profile B's
    // programme ended an hour before the cut and stays too, because the pruning is asked for
    // profile A alone.
    void pruningKeepsTheCut()
    {
        TempDatabase db;
        addProgramme(*db, "g", at(11), at(11, 59, 59), "ended");
        addProgramme(*db, "g", at(11), at(12), "ends at the cut");
        addProgramme(*db, "g", at(12), at(13), "running");
        addProgramme(*db, "g", at(10), at(11), "other profile", u"B"_s);
        wait(db->clearOldEpg("A", at(12)));
        QCOMPARE(guideColumn(*db, u"A"_s, u"SELECT title FROM epg_programs ORDER BY title"_s),
                 QStringList({"ends at the cut", "running"}));
        QCOMPARE(guideColumn(*db, u"B"_s, u"SELECT title FROM epg_programs ORDER BY title"_s),
                 QStringList({"other profile"}));
    }
};

// The expected counts rest on fillProfile putting exactly one row into each of the eleven tables
// that rowsPerTable reads. A table added to the clearing order needs a row there and a new length
// in the lists compared below.
class TestClearing : public QObject {
    Q_OBJECT

    static void fillProfile(AppDatabase &db, const QString &user)
    {
        // The rows for the eleven profile tables and the users row go in as one batch. The ids
        // carry the profile as a prefix, so two profiles can be filled side by side without
        // replacing each other's rows.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(100);
        db::Batch batch;
        batch.upsert(ChannelsCompanion::insert(user + u"_ch_1"_s, user, 1, "c", "1"));
        batch.upsert(VodsCompanion::insert(user + u"_vod_1"_s, user, 1, "v", "1"));
        batch.upsert(SeriesTableCompanion::insert(user + u"_series_1"_s, user, 1, "s", "1"));
        batch.upsert(EpisodesCompanion::insert(user + u"_ep_1"_s, user, 1, 1, 1, 1, "e"));
        batch.upsert(EpgProgramsCompanion::insert(user + u"_epg_g_1"_s, user, "g", "p", t, t));
        batch.upsert(LiveCategoriesCompanion::insert(user + u"_live_1"_s, user, "1", "l"));
        batch.upsert(VodCategoriesCompanion::insert(user + u"_vod_1"_s, user, "1", "v"));
        batch.upsert(SeriesCategoriesCompanion::insert(user + u"_series_1"_s, user, "1", "s"));
        batch.upsert(FavoritesCompanion::insert(user + u"_fav_0_"_s + user + u"_ch_1"_s, user, 0, user + u"_ch_1"_s, t));
        // The values are given by position with no column list, so they must match the column
        // count and order of the table. A column added to watch_history or sync_status needs a
        // value here as well.
        batch.execute(u"INSERT INTO watch_history VALUES (?, ?, 0, 'x', 0.5, 10, 100, NULL)"_s,
                      {user + u"_wh"_s, user}, db::TableId::WatchHistory);
        batch.execute(u"INSERT INTO sync_status VALUES (?, ?, 'live', 100, 1, NULL)"_s, {user + u"_ss"_s, user},
                      db::TableId::SyncStatus);
        batch.upsert(UsersCompanion::insert(user, u"Profile "_s + user, 0));
        wait(db.runBatch(std::move(batch)));
    }

    // The counts come in the clearing order, so a position in the result identifies a table. The
    // users table is not among them; the tests check the profile's own row separately.
    static QList<int> rowsPerTable(AppDatabase &db, const QString &user)
    {
        QList<int> out;
        for (db::TableId table : db::queries::profileTablesInClearingOrder()) {
            // SQL cannot bind a table name as a parameter, so the name comes from the table
            // definition and is quoted, while the profile id is bound.
            const QString sql = u"SELECT COUNT(*) FROM \""_s + db::tableDef(table).sqlName() + u"\" WHERE user_id = ?"_s;
            // The profile's guide is read from its own file.
            out << int(wait(db.read([sql, user](db::Session &s) {
                s.useGuideOf(user);
                return s.selectValue(sql, {user})->toInteger();
            })));
        }
        return out;
    }

    // The message handler is a plain function pointer without any state of its own, so the
    // captured lines have to live in a static member. A test clears it before installing the
    // handler.
    static QStringList s_log;
    static void capture(QtMsgType, const QMessageLogContext &, const QString &message) { s_log << message; }

private slots:
    void sectionDeletesKeepOthers()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        fillProfile(*db, "B");
        QCOMPARE(wait(db->deleteAllChannelsForUser("A")), 1);
        // Each delete returns the number of rows it removed, so repeating it gives 0.
        QCOMPARE(wait(db->deleteAllChannelsForUser("A")), 0);
        QCOMPARE(wait(db->getTotalChannelCount("B")), 1);
        QCOMPARE(wait(db->getFavoriteContentIds("A")).size(), 1); // favourites survive
        QCOMPARE(wait(db->deleteAllLiveCategoriesForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllEpgForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllVodsForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllVodCategoriesForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllSeriesForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllSeriesCategoriesForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllEpisodesForUser("A")), 1);
        // The first eight places are the sections deleted above. The last three, favourites, watch
        // history and sync status, are untouched by the section deletes and go only when the whole
        // profile is cleared.
        QCOMPARE(rowsPerTable(*db, "A"), QList<int>({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    }

    // Clearing empties all eleven tables for A, leaves B's rows alone and keeps A's own users row
    // unchanged, so the profile itself still exists afterwards.
    void clearUserDataEmptiesOneProfile()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        fillProfile(*db, "B");
        const UserRow before = *wait(db->getUserById("A"));
        s_log.clear();
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Database, true);
        const QtMessageHandler previous = qInstallMessageHandler(&TestClearing::capture);
        wait(db->clearUserData("A"));
        // The handler and the log switches are put back before anything is compared. A failing
        // QCOMPARE returns from the function at once and would otherwise leave them set for the
        // tests that follow.
        qInstallMessageHandler(previous);
        AppLogger::setCategoryOverride(LogCategory::Database, false);
        AppLogger::setOutputEnabled(false);

        QCOMPARE(rowsPerTable(*db, "A"), QList<int>(11, 0));
        QCOMPARE(rowsPerTable(*db, "B"), QList<int>(11, 1));
        QCOMPARE(*wait(db->getUserById("A")), before);
        QCOMPARE(s_log.size(), 3);
        QVERIFY(s_log[0].endsWith(u"[DB_CLEAR] Clearing all data for user: A"_s));
        QVERIFY(s_log[1].endsWith(u"[DB_CLEAR] Tables to clear: channels, vods, series, episodes, epg, categories, "
                                  "favorites, history, sync"_s));
        QVERIFY(s_log[2].endsWith(u"[DB_CLEAR] \u2713 All data cleared for user: A"_s));
        wait(db->clearUserData("nobody"));
    }

    // A profile's guide is a file of its own: clearing the profile, or deleting its guide,
    // deletes that file (once no connection reads it), and the other profile's stays.
    void guideFilesGoWithTheirProfile()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        fillProfile(*db, "B");
        const std::shared_ptr<db::GuideFiles> guides = db->guideFiles();
        // The paths are noted before the clearing, because afterwards current() has no value for
        // the profile and the test could not tell which file to look for.
        const QString a = guides->current(u"A"_s).value_or(QString());
        const QString b = guides->current(u"B"_s).value_or(QString());
        QVERIFY(QFile::exists(a));
        QVERIFY(QFile::exists(b));
        QCOMPARE(wait(db->getNowNextForChannels("B", {"g"})).size(), 1); // read: attached
        wait(db->clearUserData("A"));
        QVERIFY(!guides->current(u"A"_s));
        // The file goes only once no connection reads it any more, which may be after
        // clearUserData has ended, so the check is repeated for a while instead of made once.
        QTRY_VERIFY(!QFile::exists(a));
        QVERIFY(QFile::exists(b));
        QCOMPARE(wait(db->deleteAllEpgForUser("B")), 1);
        QCOMPARE(wait(db->deleteAllEpgForUser("B")), 0);
        // With its guide deleted, a profile can still be queried: the answer is false, not an
        // error.
        QCOMPARE(wait(db->hasEpgForChannel("B", "g")), false);
        QTRY_VERIFY(!QFile::exists(b));
    }

    // The ninth of the eleven deletes fails: all eleven tables stay as they were.
    void failedClearingLeavesEverything()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        // Pins the position that gives this test its meaning: eight deletes have already run when
        // favourites fails. If the order changes so that favourites comes first, there would be
        // nothing left to roll back.
        QCOMPARE(db::queries::profileTablesInClearingOrder().at(8), db::TableId::Favorites);
        // The trigger makes any delete on favourites fail inside SQLite, and its text must reach
        // the caller in the DatabaseError.
        wait(db->execute(u"CREATE TRIGGER keep_favourites BEFORE DELETE ON favorites "
                         "BEGIN SELECT RAISE(ABORT, 'favourites are kept'); END"_s));
        const DatabaseError e = failure(db->clearUserData("A"));
        QVERIFY(e.message().contains("favourites are kept"));
        // The count includes the guide, which is a file of its own, so it too must still be there
        // and readable after the failure.
        QCOMPARE(rowsPerTable(*db, "A"), QList<int>(11, 1));
    }

    // A profile alone in the file: its tables are emptied whole, with the same counts.
    void loneProfileIsEmptiedWhole()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        // The guide is emptied first, so clearUserData then also has to cope with a section that
        // is already gone.
        QCOMPARE(wait(db->deleteAllEpgForUser("A")), 1);
        QCOMPARE(wait(db->deleteAllEpgForUser("A")), 0);
        wait(db->clearUserData("A"));
        QCOMPARE(rowsPerTable(*db, "A"), QList<int>(11, 0));
        QCOMPARE(wait(db->getAllUsers()).size(), 1);
    }

    // Inserts all movies in one transaction, since committing 40000 rows one by one would be far
    // slower. Stream ids start at 1000, away from the single movie of fillProfile, and the
    // categories repeat from c0 to c49.
    static void fillMovies(AppDatabase &db, const QString &user, int movies)
    {
        wait(db.transaction([user, movies](db::Session &s) {
            for (int i = 0; i < movies; ++i) {
                VodsCompanion row = VodsCompanion::insert(user + u"_vod_m"_s + QString::number(i), user, 1000 + i,
                                                          u"Movie "_s + QString::number(i), u"c"_s + QString::number(i % 50));
                // The plot gives the file its bulk: 40000 rows of 200 characters are about 8 MB of
                // text, or some 1950 pages at SQLite's default page size of 4096 bytes.
                row.plot = QString(200, QChar(u'a' + i % 26));
                s.upsert(row);
            }
        }));
    }

    // (In a transaction: outside one, a connection that stays open tells the compaction mode it
    // read at its last one, and the compaction runs on another connection.)
    static qint64 pragma(AppDatabase &db, const QString &name)
    {
        return wait(db.transaction([name](db::Session &s) { return s.selectValue(u"PRAGMA "_s + name)->toInteger(); }));
    }

    // Adds the write-ahead log to the main file, because recent changes may still sit in the log.
    // A missing log counts as 0 bytes.
    static qint64 fileBytes(const TempDatabase &db)
    {
        return QFileInfo(db.path()).size() + QFileInfo(db.path() + u"-wal"_s).size();
    }

    // The file gives the space of deleted rows back in short steps: a query issued during the
    // compaction is answered before it ends.
    void compactionGivesTheSpaceBackInSteps()
    {
        TempDatabase db;
        fillProfile(*db, "A");
        fillMovies(*db, "A", 40000);
        // Mode 2 is SQLite's incremental auto-vacuum: freed pages stay on a free list until they
        // are asked back, which is what allows the work to be split into steps.
        QCOMPARE(pragma(*db, u"auto_vacuum"_s), 2);
        // The log is emptied before measuring, or pages present in both the log and the main file
        // would be counted twice and inflate the starting size.
        wait(db->truncateLog());
        const qint64 before = fileBytes(db);
        wait(db->deleteAllVodsForUser("A"));
        // Deleting alone only moves pages to the free list. More than 1000 of them leave the
        // compaction enough to do for a query to be answered in between.
        QVERIFY(pragma(*db, u"freelist_count"_s) > 1000);

        QStringList order;
        QEventLoop loop;
        // Database and list are passed as parameters, not captured. Parameters are copied into the
        // coroutine's frame, while captures would live in the temporary lambda, which is gone by
        // the time the coroutine resumes.
        auto vacuum = [](AppDatabase *d, QStringList *o) -> QCoro::Task<> {
            co_await d->runVacuum();
            *o << u"vacuum"_s;
        }(db.db.get(), &order);
        auto query = [](AppDatabase *d, QStringList *o) -> QCoro::Task<> {
            co_await d->getTotalChannelCount(u"A"_s);
            *o << u"query"_s;
        }(db.db.get(), &order);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 30000);
        // The compaction was started first, yet the query finishes first. A compaction in one
        // piece on the connection the query needs would reverse the two.
        QCOMPARE(order, QStringList({u"query"_s, u"vacuum"_s}));
        QCOMPARE(pragma(*db, u"freelist_count"_s), 0);
        QVERIFY2(fileBytes(db) < before / 4, qPrintable(u"%1 -> %2"_s.arg(before).arg(fileBytes(db))));
        // The log is copied back and cut to nothing.
        QCOMPARE(QFileInfo(db.path() + u"-wal"_s).size(), 0);
        // Compaction moves pages about, so the surviving channel, the empty movie table and the
        // structure of the file are all checked afterwards.
        QCOMPARE(wait(db->getTotalChannelCount("A")), 1);
        QCOMPARE(wait(db->getTotalVodCount("A")), 0);
        QCOMPARE(wait(db->select(u"PRAGMA integrity_check"_s)).first().at(0).toText(), u"ok"_s);
    }

    // A file of an earlier build (no stepwise compaction): a small one is rebuilt while
    // opening, a large one by its first compaction (once, whole).
    void anEarlierFileIsRebuiltForStepwiseCompaction_data()
    {
        QTest::addColumn<int>("movies");
        QTest::addColumn<bool>("atOpen");
        // The second column serves twice below: as the expected convertedToIncremental in the
        // report and as whether mode 2 is already in force right after opening.
        QTest::newRow("small") << 10 << true;
        QTest::newRow("large") << 40000 << false;
    }
    void anEarlierFileIsRebuiltForStepwiseCompaction()
    {
        QFETCH(int, movies);
        QFETCH(bool, atOpen);
        TempDatabase made;
        fillProfile(*made, "A");
        fillMovies(*made, "A", movies);
        // The database is closed before the raw connection opens the same file, since VACUUM
        // cannot work while another connection is busy with it.
        made.db.reset();
        {
            SQLite::Database raw(made.path().toStdString(), SQLite::OPEN_READWRITE);
            // On a file that already has tables, changing auto_vacuum from or to NONE takes effect
            // only with the next VACUUM, so both statements are needed, in this order.
            raw.exec("PRAGMA auto_vacuum = NONE");
            raw.exec("VACUUM");
            QCOMPARE(raw.execAndGet("PRAGMA auto_vacuum").getInt(), 0);
        }
        AppDatabase db(AppDatabase::openConnection({.filePath = made.path()}));
        QCOMPARE(wait(db.getTotalChannelCount("A")), 1);
        const db::MigrationReport report = db.connection().migrationReport();
        QCOMPARE(report.convertedToIncremental, atOpen);
        QCOMPARE(pragma(db, u"auto_vacuum"_s) == 2, atOpen);
        wait(db.deleteAllVodsForUser("A"));
        // For the large file this is the call that brings mode 2; the small one already has it.
        // Both must end in the same state, with an empty free list.
        wait(db.runVacuum());
        QCOMPARE(pragma(db, u"auto_vacuum"_s), 2);
        QCOMPARE(pragma(db, u"freelist_count"_s), 0);
        QCOMPARE(wait(db.getTotalChannelCount("A")), 1);
    }

    // Work of several steps whose database closes after its first step ended (a profile's data
    // cleared, the compaction after it, the application quitting meanwhile): the rest of it
    // touches nothing of the closed database. (The sanitizer build reports any touch.)
    void workOutlivedByItsDatabaseStops_data()
    {
        // The number selects the branch of the conditional chain in the test, so the rows and that
        // chain have to be changed together.
        QTest::addColumn<int>("work");
        QTest::newRow("log cut back") << 0;
        QTest::newRow("profile's data cleared") << 1;
        QTest::newRow("profile deleted") << 2;
        QTest::newRow("compaction") << 3;
    }
    void workOutlivedByItsDatabaseStops()
    {
        QFETCH(int, work);
        TempDatabase db;
        fillProfile(*db, "A");
        fillMovies(*db, "A", 2000);
        wait(db->deleteAllVodsForUser("A"));
        AppDatabase *d = db.db.get();
        bool ended = false;
        // Takes the task by value so that the coroutine's frame owns it. An exception is
        // swallowed, because work cut off by the closing may end normally or with an error; what
        // counts is that it ends.
        auto run = [](QCoro::Task<void> task, bool *ended) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (const std::exception &) {
            }
            *ended = true;
        };
        QCoro::Task<void> task = work == 0   ? d->truncateLog()
                                 : work == 1 ? d->clearUserData(u"A"_s)
                                 : work == 2 ? d->deleteProfile(u"A"_s)
                                             : d->runVacuum();
        auto running = run(std::move(task), &ended);
        // Jobs on the sync's connection run in the order issued: once this one has ended, the
        // first step has too, and its end waits in the event queue to resume the work.
        d->submitBulk([](db::Session &) { return 0; }, db::JobMode::Aside).waitForFinished();
        // waitForFinished blocks without running the event loop, so the work cannot have resumed
        // yet. This makes sure the database closes exactly between the first step and the rest.
        QVERIFY(!ended);
        db.db.reset();
        // The repeated check runs the event loop, which lets the work resume against the closed
        // database. It also keeps the local flag alive until the coroutine has written to it.
        QTRY_VERIFY(ended);
    }
};

QStringList TestClearing::s_log;

QM_TEST_CLASS(TestGuideQueries)
QM_TEST_CLASS(TestClearing)

#include "tst_guide_clearing.moc"
