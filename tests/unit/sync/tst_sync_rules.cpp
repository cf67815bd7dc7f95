// Pure rules of the synchronisation: title hash and the ids of playlist rows, guide URL
// derivation, year rules, state records and their texts.
#include "multi_test.h"
#include "playlist_support.h"

#include "data/database/queries/category_loader.h"
#include "data/database/queries/year_parser.h"
#include "data/sync/m3u_rows.h"
#include "data/sync/row_workers.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_state.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Sets just the fields that decide an entry's number: kind, name, group and address. Series name,
// season, episode and logo keep their defaults until a test sets them.
M3uItem entry(M3uItemType type, const QString &name, const QString &group, const QString &url)
{
    M3uItem item;
    item.type = type;
    item.name = name;
    item.group = group;
    item.url = url;
    return item;
}

// Two different names with an equal title hash. idPlanTellsEntriesApartWhateverTheOrder checks
// that equality before it relies on it.
QPair<QString, QString> collidingTitles()
{
    return testsupport::collidingTitles(QStringLiteral("t"));
}

} // namespace

class TestSyncRules : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls the function ending in _data first and then runs the test of the same name once
    // for each row; QFETCH reads the columns by name.
    void titleHash_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("hash");
        // The exact number matters because row ids contain it, as in "u_ch_" plus the hash. A hash
        // with other results would give the same playlist entries other ids.
        QTest::newRow("abc") << QStringLiteral("abc") << qint64(756227931);
        // Empty text gives 1, so the rule that a hash is above zero holds here too.
        QTest::newRow("empty") << QString() << qint64(1);
    }
    void titleHash()
    {
        QFETCH(QString, text);
        QFETCH(qint64, hash);
        QCOMPARE(M3uRows::titleHash(text), hash);
    }

    void titleHashStaysBelow2Pow30()
    {
        // Running numbers and a letter outside ASCII vary the input. Every result must lie between
        // 1 and 1073741823, which is 2^30 - 1.
        for (int i = 0; i < 2000; ++i) {
            const qint64 h = M3uRows::titleHash(QStringLiteral("Channel %1 ü").arg(i));
            QVERIFY(h > 0);
            QVERIFY(h < (qint64(1) << 30));
        }
    }

    // Entries that share a name, exact repeats and two names with one title hash: each entry
    // with a group or address of its own has its own number, whatever the playlist's order.
    void idPlanTellsEntriesApartWhateverTheOrder()
    {
        // This is the precondition for the last two live entries below. If the names no longer
        // collided, there would be no clash for the plan to settle.
        const auto [a, b] = collidingTitles();
        QCOMPARE(M3uRows::titleHash(a), M3uRows::titleHash(b));
        const QList<M3uItem> items{
            entry(M3uItemType::Live, u"Alone"_s, u"A"_s, u"l0"_s),
            entry(M3uItemType::Live, u"News"_s, u"UK"_s, u"l1"_s),
            entry(M3uItemType::Live, u"News"_s, u"US"_s, u"l2"_s),
            entry(M3uItemType::Live, u"Twice"_s, u"G"_s, u"l3"_s),
            entry(M3uItemType::Live, u"Twice"_s, u"G"_s, u"l4"_s),
            entry(M3uItemType::Live, u"Twice"_s, u"H"_s, u"l5"_s),
            entry(M3uItemType::Live, u"Copy"_s, u"C"_s, u"l6"_s),
            entry(M3uItemType::Live, u"Copy"_s, u"C"_s, u"l6"_s),
            entry(M3uItemType::Live, a, u"C"_s, u"l7"_s),
            entry(M3uItemType::Live, b, u"C"_s, u"l8"_s),
            entry(M3uItemType::Vod, u"News"_s, u"M"_s, u"v1"_s), // another kind: its own numbers
        };
        // The plan reads the whole list before any number is given, because an entry's key depends
        // on the others: "News" needs its group only since a second "News" is in another group.
        const M3uRows::IdPlan plan = M3uRows::IdPlan::of(items);
        // The second argument is the entry's position in the list. It does not affect the number,
        // so 0 will do here.
        const auto number = [&plan](const M3uItem &item) { return plan.assign(item, 0).number; };
        using M3uRows::titleHash;
        // A name found once keeps the hash of the name; a name in several groups is told apart
        // by its group, and by its address where the group repeats too.
        QCOMPARE(number(items[0]), titleHash(u"Alone"));
        // The longer key is the name, a line break and the group, hashed like a plain name.
        QCOMPARE(number(items[1]), titleHash(u"News\nUK"));
        QCOMPARE(number(items[2]), titleHash(u"News\nUS"));
        // "Twice" is in group G at two addresses, so name and group are not enough and the address
        // joins the key. In group H it occurs once, so the group suffices there.
        QCOMPARE(number(items[3]), titleHash(u"Twice\nG\nl3"));
        QCOMPARE(number(items[4]), titleHash(u"Twice\nG\nl4"));
        QCOMPARE(number(items[5]), titleHash(u"Twice\nH"));
        // Exact repeats share one number, listed at the first one's position.
        QCOMPARE(number(items[7]), number(items[6]));
        // Two entries equal in name, group and address count as one, so "Copy" is not a shared
        // name and keeps the plain hash.
        QCOMPARE(number(items[6]), titleHash(u"Copy"));
        // Asked with its own position 7, the repeat answers 6, where the first copy stands. An
        // entry without repeats gets back the position passed in, such as 42.
        QCOMPARE(plan.assign(items[7], 7).position, 6);
        QCOMPARE(plan.assign(items[0], 42).position, 42);
        // Films are counted apart from channels. Among the films "News" occurs once, so its group
        // is not needed although two channels have the name.
        QCOMPARE(number(items[10]), titleHash(u"News"));
        // Of the two names with one hash, one keeps it and the other gets a number of its own.
        const qint64 na = number(items[8]);
        const qint64 nb = number(items[9]);
        QVERIFY(na != nb);
        // Either name may keep the hash; the test does not fix which. The shuffles below require
        // that the choice does not depend on the order.
        QVERIFY(na == titleHash(a) || nb == titleHash(a));
        // One number was derived to settle the clash of hashes.
        QCOMPARE(plan.derivedCount(), 1);
        // The shared names are "News" and "Twice", each with entries that differ in group or
        // address. "Copy" is not among them.
        QCOMPARE(plan.sharedNameCount(), 2);

        // The same playlist in other orders gives the same numbers.
        QHash<QString, qint64> expected;
        for (int i = 0; i < items.size(); ++i)
            expected.insert(items[i].name + u'|' + items[i].group + u'|' + items[i].url, number(items[i]));
        QList<M3uItem> shuffled = items;
        // The fixed seed repeats the same shuffles on each run, so a failure can be reproduced.
        QRandomGenerator random(7);
        for (int round = 0; round < 20; ++round) {
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            // A new plan is built for each order, and the lookup key of name, group and address
            // finds the number from the first plan. Both copies of "Copy" share one key, which
            // works because they share one number.
            const M3uRows::IdPlan again = M3uRows::IdPlan::of(shuffled);
            for (const M3uItem &item : std::as_const(shuffled))
                QCOMPARE(again.assign(item, 0).number, expected.value(item.name + u'|' + item.group + u'|' + item.url));
        }
    }

    void idPlanOfSeries()
    {
        // "Show" in two groups: two series, each episode under its own group's.
        M3uItem first = entry(M3uItemType::Series, u"Show S01E01"_s, u"EN"_s, u"e1"_s);
        // The series name is separate from the entry's name: the first gives the series number,
        // the second the episode's own number.
        first.seriesName = u"Show"_s;
        M3uItem second = entry(M3uItemType::Series, u"Show S01E01"_s, u"FR"_s, u"e2"_s);
        second.seriesName = u"Show"_s;
        M3uItem third = entry(M3uItemType::Series, u"Other S01E01"_s, u"EN"_s, u"e3"_s);
        third.seriesName = u"Other"_s;
        const M3uRows::IdPlan plan = M3uRows::IdPlan::of({first, second, third});
        // Series follow the same rule as entries: "Show" is in EN and FR, so the group joins the
        // key, while "Other" is in one group and needs only its name.
        QCOMPARE(plan.assign(first, 0).seriesNumber, M3uRows::titleHash(u"Show\nEN"));
        QCOMPARE(plan.assign(second, 1).seriesNumber, M3uRows::titleHash(u"Show\nFR"));
        QCOMPARE(plan.assign(third, 2).seriesNumber, M3uRows::titleHash(u"Other"));
        // The episode title is also found in both groups, so its number is told apart by group in
        // the same way.
        QCOMPARE(plan.assign(first, 0).number, M3uRows::titleHash(u"Show S01E01\nEN"));
        QCOMPARE(plan.assign(third, 2).number, M3uRows::titleHash(u"Other S01E01"));
        // Without a first pass every entry is keyed by its name.
        const M3uRows::IdPlan none;
        // The same entry that had "FR" in its key above now gets the hash of the bare name, since
        // an empty plan knows of no other entries. The position passes through unchanged.
        QCOMPARE(none.assign(second, 5).number, M3uRows::titleHash(u"Show S01E01"));
        QCOMPARE(none.assign(second, 5).seriesNumber, M3uRows::titleHash(u"Show"));
        QCOMPARE(none.assign(second, 5).position, 5);
    }

    void playlistRowsOfAGroup()
    {
        M3uItem first = entry(M3uItemType::Series, QStringLiteral("Show S01 E01"), QStringLiteral("S"), QStringLiteral("u1"));
        first.seriesName = QStringLiteral("Show");
        first.season = 1;
        first.episode = 1;
        // Copying keeps series name, group and season equal, so both episodes belong to one
        // series; just the fields set below differ.
        M3uItem second = first;
        second.name = QStringLiteral("Show S01 E02");
        second.episode = 2;
        second.url = QStringLiteral("u2");
        second.logo = QStringLiteral("logo2");
        // The batches are built in one call and positions run on across them: starting from 10,
        // the first holds 10 and 11, the second 12 to 14.
        const QList<QList<M3uItem>> batches{
            {entry(M3uItemType::Live, QStringLiteral("Same"), QStringLiteral("A"), QStringLiteral("l1")), first},
            {entry(M3uItemType::Live, QStringLiteral("Same"), QString(), QStringLiteral("l2")), second,
             entry(M3uItemType::Vod, QStringLiteral("Film"), QStringLiteral("M"), QStringLiteral("v1"))}};
        // The plan must cover both batches. Planned alone, each "Same" would look unique, get the
        // plain hash and end up with the same row id as the other.
        const M3uRows::IdPlan plan = M3uRows::IdPlan::of(batches[0] + batches[1]);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1000);
        const M3uRows::BatchRows rows = M3uRows::buildBatch(QStringLiteral("u"), batches, plan, now, 10);
        // "Same" in two groups: two channel rows, in playlist order (an empty group is
        // "Uncategorized").
        QCOMPARE(rows.channels.size(), 2);
        QCOMPARE(rows.channels[0].categoryId.value(), QStringLiteral("A"));
        QCOMPARE(rows.channels[0].orderIndex.value(), 10);
        QCOMPARE(rows.channels[1].categoryId.value(), QStringLiteral("Uncategorized"));
        QCOMPARE(rows.channels[1].streamUrl.value(), QStringLiteral("l2"));
        // 10 plus 2: the episode between the two channels uses up position 11, so the channel
        // positions have a gap.
        QCOMPARE(rows.channels[1].orderIndex.value(), 12);
        // The replacement name "Uncategorized" goes into the key, not the empty group text, so the
        // number agrees with the stored category.
        QCOMPARE(rows.channels[1].id.value(), QStringLiteral("u_ch_%1").arg(M3uRows::titleHash(u"Same\nUncategorized")));
        // Both live groups get a category row, once each.
        QCOMPARE(rows.liveCategories.size(), 2);
        // The order of this category row is 999, not the position 10 of the entry it came from.
        QCOMPARE(rows.liveCategories[0].orderIndex.value(), 999);
        // Two episodes, one series row holding the later entry's values.
        QCOMPARE(rows.episodes.size(), 2);
        QCOMPARE(rows.series.size(), 1);
        // The first episode has no logo, so this value can only come from the second one.
        QCOMPARE(rows.series[0].coverUrl.value(), QStringLiteral("logo2"));
        QCOMPARE(rows.series[0].seriesId.value(), M3uRows::titleHash(u"Show"));
        // Episode rows are not in reading order, so the second episode is found by its number and
        // the other one is at 1 - e2.
        const qsizetype e2 = rows.episodes[0].episodeNumber.value() == 2 ? 0 : 1;
        QCOMPARE(rows.episodes[e2].episodeNumber.value(), 2);
        QCOMPARE(rows.episodes[e2].streamUrl.value(), QStringLiteral("u2"));
        // The episode holds the same number as seriesId of the series row above; this is the link
        // between the two.
        QCOMPARE(rows.episodes[e2].seriesId.value(), M3uRows::titleHash(u"Show"));
        QCOMPARE(rows.episodes[1 - e2].episodeNumber.value(), 1);
        QCOMPARE(rows.vods.size(), 1);
        QCOMPARE(rows.vods[0].streamUrl.value(), QStringLiteral("v1"));
        QCOMPARE(rows.vods[0].addedAt.value(), now);
        QVERIFY(rows.vods[0].isFavorite.isAbsent());
    }

    // A batch's rows go to the database in the order of their ids (neighbouring index pages),
    // but the copies of a title listed several times in one group (numbered by address) stay
    // together in reading order: rows replaced at the next read are paired with their successors
    // in the order written.
    void playlistRowsAreWrittenByIdWithCopiesInReadingOrder()
    {
        QList<M3uItem> items;
        // Different scripts plus a running number give 60 distinct titles whose ids do not follow
        // the reading order, for example "Film3" for i = 3.
        const QStringList names{QStringLiteral("Фильм"), QStringLiteral("映画"), QStringLiteral("फ़िल्म"),
                                QStringLiteral("Film"), QStringLiteral("Ταινία"), QStringLiteral("ภาพยนตร์")};
        for (int i = 0; i < 60; ++i) {
            // "Copy" three times in group G, between the others.
            if (i % 20 == 7)
                items << entry(M3uItemType::Vod, QStringLiteral("Copy"), QStringLiteral("G"), QStringLiteral("copy%1").arg(i));
            // The copies come before entries 7, 27 and 47, far enough apart that they can only end
            // up side by side if the builder groups them.
            items << entry(M3uItemType::Vod, names[i % names.size()] + QString::number(i), QStringLiteral("G"),
                           QStringLiteral("v%1").arg(i));
        }
        // The same title in another group is a place of its own.
        items << entry(M3uItemType::Vod, QStringLiteral("Copy"), QStringLiteral("H"), QStringLiteral("copyH"));
        // "Copy" is in G at three addresses, so each copy's number comes from its address. Sorted
        // by id alone, the copies could fall in any order and between other rows.
        const M3uRows::IdPlan plan = M3uRows::IdPlan::of(items);
        const M3uRows::BatchRows rows = M3uRows::buildBatch(QStringLiteral("u"), items, plan, QDateTime::currentDateTimeUtc());
        // 60 titles, 3 copies in G and 1 in H make 64 rows; none may be merged.
        QCOMPARE(rows.vods.size(), items.size());

        QStringList copies;
        QStringList leads; // the id of each place, where its rows start
        qsizetype firstCopy = -1;
        for (qsizetype i = 0; i < rows.vods.size(); ++i) {
            const VodsCompanion &row = rows.vods[i];
            // The test of the group leaves out the "Copy" in H, which counts as a place of its own
            // and adds its own id below.
            if (row.name.value() == QStringLiteral("Copy") && row.categoryId.value() == QStringLiteral("G")) {
                // Only the first copy's id stands for the place. The ids of the other two may be
                // lower or higher than their neighbours', so including them would make the order
                // check fail on correct rows.
                if (firstCopy < 0) {
                    firstCopy = i;
                    leads << row.id.value();
                }
                copies << row.streamUrl.value();
                continue;
            }
            leads << row.id.value();
        }
        QCOMPARE(copies, (QStringList{QStringLiteral("copy7"), QStringLiteral("copy27"), QStringLiteral("copy47")}));
        QVERIFY(firstCopy >= 0);
        // The list of copies has shown their order; this shows that no other title stands between
        // them.
        for (qsizetype i = firstCopy; i < firstCopy + 3; ++i)
            QCOMPARE(rows.vods[i].name.value(), QStringLiteral("Copy"));
        // Places in id order, a place at the id of its first row.
        const QStringList byId = [&] {
            // The ids are compared as text, not as numbers, so "10" comes before "9". The builder
            // has to use the same comparison.
            QStringList sorted = leads;
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        }();
        QCOMPARE(leads, byId);
    }

    void guideUrlFromStreamUrl_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("guide");
        // The path is read as user, password and stream number. The first two move into the query
        // of xmltv.php, and host and port are kept.
        QTest::newRow("ts") << QStringLiteral("http://host.example:8080/user/pass/123.ts")
                            << QStringLiteral("http://host.example:8080/xmltv.php?username=user&password=pass");
        // Scheme and extension match in upper case too, and the scheme is copied as written. The
        // percent codes are copied untouched; encoding them again would turn %20 into %2520.
        QTest::newRow("https m3u8 upper case") << QStringLiteral("HTTPS://h.example/u%20x/p%2B1/9.M3U8")
                                               << QStringLiteral("HTTPS://h.example/xmltv.php?username=u%20x&password=p%2B1");
        QTest::newRow("mkv") << QStringLiteral("http://h/u/p/1.mkv") << QStringLiteral("http://h/xmltv.php?username=u&password=p");
        // A fourth path segment does not fit the pattern of user, password and number, so nothing
        // is derived. An empty guide column stands for that outcome in this table.
        QTest::newRow("live segment") << QStringLiteral("http://h/live/u/p/1.ts") << QString();
        QTest::newRow("no extension") << QStringLiteral("http://h/u/p/1") << QString();
        QTest::newRow("other extension") << QStringLiteral("http://h/u/p/1.avi") << QString();
        // The last segment has to be digits only, followed by a known extension.
        QTest::newRow("letters in number") << QStringLiteral("http://h/u/p/1a.ts") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://h/u/p/1.ts") << QString();
    }
    void guideUrlFromStreamUrl()
    {
        QFETCH(QString, stream);
        QFETCH(QString, guide);
        const std::optional<QString> derived = M3uRows::tryAutoFillEpg(stream);
        if (guide.isEmpty())
            QVERIFY(!derived);
        else
            QCOMPARE(derived, std::optional<QString>(guide));
    }

    void strictYear_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("clean");
        QTest::newRow("2019") << QStringLiteral("Movie (2019)") << QStringLiteral("2019") << QStringLiteral("Movie");
        QTest::newRow("trailing blank") << QStringLiteral("Movie (2019)  ") << QStringLiteral("2019") << QStringLiteral("Movie");
        // The range limits the year, not the cleaning: 1899 and 2100 give no year, yet the
        // parentheses are still removed from the title.
        QTest::newRow("1899") << QStringLiteral("Old (1899)") << QString() << QStringLiteral("Old");
        QTest::newRow("2100") << QStringLiteral("Future (2100)") << QString() << QStringLiteral("Future");
        QTest::newRow("1850") << QStringLiteral("Film (1850)") << QString() << QStringLiteral("Film");
        // Only a year at the end counts, apart from blanks after it. Here the title stays
        // complete.
        QTest::newRow("not at end") << QStringLiteral("Movie (2019) Remastered") << QString()
                                    << QStringLiteral("Movie (2019) Remastered");
        // Square brackets and dots are not accepted by this parser, while the bulk parser in
        // bulkYear takes both.
        QTest::newRow("brackets") << QStringLiteral("Movie [2019]") << QString() << QStringLiteral("Movie [2019]");
        QTest::newRow("dots") << QStringLiteral("Movie.2019.") << QString() << QStringLiteral("Movie.2019.");
    }
    void strictYear()
    {
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(QString, clean);
        // The unqualified functions are the strict pair. bulkYear tests functions of the same
        // names in RowWorkers with other rules, so bringing that namespace into scope here would
        // make these calls ambiguous.
        QCOMPARE(extractYearFromTitle(title), year.isEmpty() ? std::nullopt : std::optional<QString>(year));
        QCOMPARE(cleanTitleFromYear(title), clean);
    }

    void bulkYear_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("clean");
        QTest::newRow("parentheses") << QStringLiteral("Movie (2019)") << QStringLiteral("2019") << QStringLiteral("Movie");
        // The bulk rule finds a year anywhere in the title, and the blank left behind at the edge
        // is trimmed as well.
        QTest::newRow("brackets first") << QStringLiteral("[1999] Title") << QStringLiteral("1999") << QStringLiteral("Title");
        // Both dots go with the year, so no separator remains between "Title" and "720p".
        QTest::newRow("dots") << QStringLiteral("Title.2021.720p") << QStringLiteral("2021") << QStringLiteral("Title720p");
        QTest::newRow("two digits") << QStringLiteral("Title (99)") << QString() << QStringLiteral("Title (99)");
        // Any four digits in parentheses pass, so 1066 is returned as a year. The strict parser
        // gives no year for the similar "Film (1850)".
        QTest::newRow("no range check") << QStringLiteral("Saga (1066)") << QStringLiteral("1066") << QStringLiteral("Saga");
    }
    void bulkYear()
    {
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(QString, clean);
        QCOMPARE(RowWorkers::extractYearFromTitle(title), year.isEmpty() ? std::nullopt : std::optional<QString>(year));
        QCOMPARE(RowWorkers::cleanTitleFromYear(title), clean);
    }

    void syncStateStartsIdle()
    {
        const SyncState state;
        QCOMPARE(state.stage, SyncStage::Idle);
        QCOMPARE(state.progress, 0.0);
        QCOMPARE(state.message, QString());
        QVERIFY(!state.error);
        QVERIFY(!state.isInProgress());
        QCOMPARE(syncStageText(SyncStage::LoadingEpg), QStringLiteral("SyncStage.loadingEpg"));
        // A loading stage counts as in progress. Error does not, just like Idle, so a failed
        // synchronisation is not taken for a running one.
        QVERIFY((SyncState{SyncStage::LoadingVod, 0.3, QStringLiteral("x"), std::nullopt, {}}.isInProgress()));
        QVERIFY(!(SyncState{SyncStage::Error, 0.0, QString(), QStringLiteral("e"), {}}.isInProgress()));
    }

    void downloadStateCopyClearsTheErrorUnlessGiven()
    {
        ContentDownloadState state;
        QCOMPARE(state.liveStatus, ContentDownloadStatus::NotDownloaded);
        QVERIFY(!state.errorMessage);
        // The arguments after the status are progress, message and error text. withSection returns
        // a changed copy, so the result has to be assigned.
        state = state.withSection(SyncSection::Vod, ContentDownloadStatus::Error, std::nullopt, std::nullopt,
                                  QStringLiteral("Download failed: x"));
        QCOMPARE(state.vodStatus, ContentDownloadStatus::Error);
        QCOMPARE(state.errorMessage, std::optional<QString>(QStringLiteral("Download failed: x")));
        // Another section's progress keeps the movie fields and clears the error.
        state = state.withSection(SyncSection::Live, ContentDownloadStatus::Downloaded, 1.0, QStringLiteral("Downloaded 3 channels"));
        // The film section still has status Error although the message is gone. An empty
        // errorMessage therefore does not mean that no section failed; the section's status tells
        // that.
        QCOMPARE(state.vodStatus, ContentDownloadStatus::Error);
        QCOMPARE(state.liveProgress, 1.0);
        QCOMPARE(state.liveMessage, QStringLiteral("Downloaded 3 channels"));
        QVERIFY(!state.errorMessage);
        QCOMPARE(contentDownloadStatusText(ContentDownloadStatus::NotDownloaded),
                 QStringLiteral("ContentDownloadStatus.notDownloaded"));
    }

    void validationRefusalTexts_data()
    {
        // The status travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired") << int(ValidationStatus::Expired)
                                 << QStringLiteral("Subscription expired. Please renew to download content.");
        QTest::newRow("revoked") << int(ValidationStatus::Revoked) << QStringLiteral("Access revoked. Please contact your provider.");
        QTest::newRow("invalid") << int(ValidationStatus::CredentialsInvalid)
                                 << QStringLiteral("Invalid credentials. Please update your account.");
        QTest::newRow("missing") << int(ValidationStatus::CredentialsMissing)
                                 << QStringLiteral("Credentials not found. Please re-enter your account details.");
        QTest::newRow("network") << int(ValidationStatus::NetworkError) << QStringLiteral("Network error. Please check your connection.");
        QTest::newRow("server") << int(ValidationStatus::ServerError) << QStringLiteral("Server error. Please try again later.");
        // A status without a text of its own gets the general one.
        QTest::newRow("other") << int(ValidationStatus::NotApplicable) << QStringLiteral("Download failed.");
    }
    void validationRefusalTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        ValidationResult result;
        // Nothing but the status is filled in, so the text must depend on it alone.
        result.status = ValidationStatus(status);
        QCOMPARE(ContentDownloadNotifier::validationErrorMessage(result), text);
    }

    void specialCategoriesComeFirst_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("allName");
        QTest::newRow("live") << int(ContentType::Live) << QStringLiteral("All Channels");
        QTest::newRow("vod") << int(ContentType::Vod) << QStringLiteral("All Movies");
        QTest::newRow("series") << int(ContentType::Series) << QStringLiteral("All Series");
    }
    void specialCategoriesComeFirst()
    {
        QFETCH(int, type);
        QFETCH(QString, allName);
        // 4 and 99 differ so that swapped favourite and total counts would be noticed.
        const QList<SpecialCategory> list = CategoryLoader::createSpecialCategories(ContentType(type), 4, 99);
        QCOMPARE(list.size(), 2);
        // Whole records are compared, and the order is part of the rule: favourites at index 0,
        // all content at index 1. Just the second name depends on the content type.
        QCOMPARE(list[0], (SpecialCategory{QStringLiteral("favourites"), QStringLiteral("Favourites"), 4, true}));
        QCOMPARE(list[1], (SpecialCategory{QStringLiteral("all"), allName, 99, true}));
        // A field not named in the argument keeps its value: the count becomes 7 and the name
        // stays. The original is const and still holds 99.
        QCOMPARE(list[1].copyWith({.itemCount = 7}).itemCount, 7);
        QCOMPARE(list[1].copyWith({.itemCount = 7}).name, allName);
    }
};

QM_TEST_CLASS(TestSyncRules)
#include "tst_sync_rules.moc"
