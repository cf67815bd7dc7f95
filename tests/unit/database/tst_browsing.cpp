// Browsing queries: selectors, filters, sort keys with their id tie-break, counts, searches.

#include "core/utils/text/case_folding.h"
#include "data/database/connection/text_functions.h"
#include "data/database/models/row_list_model.h"
#include "db_test_support.h"
#include "multi_test.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace dbtest;
using namespace Qt::StringLiterals;
using db::queries::ChannelPageQuery;
using db::queries::ContentPageQuery;

namespace {

// One movie row for addMovies. The defaults let a test name only the columns it is about; rating
// and added time stay empty unless given.
struct MovieSpec {
    // Must be decimal digits, as it is used both as text and as a number: "00012" gives the row id
    // "A_vod_00012" and the number 12.
    QString id;
    QString name;
    QString category = u"1"_s;
    std::optional<double> rating{};
    QString releaseDate{}; // null: none
    std::optional<qint64> addedAt{};
    bool favourite = false;
};

void addMovies(AppDatabase &db, const QList<MovieSpec> &movies, const QString &user = u"A"_s)
{
    db::Batch batch;
    for (const MovieSpec &m : movies) {
        VodsCompanion v = VodsCompanion::insert(user + u"_vod_"_s + m.id, user, m.id.toLongLong(), m.name, m.category);
        v.rating = m.rating;
        // A missing date is left out of the companion and not written as empty text, so the tests
        // on sorting and year ranges see a movie without a date.
        if (!m.releaseDate.isNull())
            v.releaseDate = m.releaseDate;
        if (m.addedAt)
            v.addedAt = QDateTime::fromSecsSinceEpoch(*m.addedAt);
        v.isFavorite = m.favourite;
        batch.upsert(v);
    }
    wait(db.runBatch(std::move(batch)));
}

// Derives the other columns from the position i, counted from 0: id number and guide id use i + 1,
// the category is "1" for even i and "2" for odd, and even positions are HD. With {"One", "Two",
// "Three"}, "Two" is A_ch_2 with guide id "g2", category "2" and no HD.
void addChannels(AppDatabase &db, const QStringList &names, const QString &user = u"A"_s)
{
    db::Batch batch;
    for (int i = 0; i < names.size(); ++i) {
        ChannelsCompanion c = ChannelsCompanion::insert(user + u"_ch_"_s + QString::number(i + 1), user, i + 1,
                                                        names[i], QString::number(1 + i % 2));
        // Counts down, so the first name gets the highest value: three names get 3, 2 and 1. The
        // order by order_index is thereby the reverse of the insertion order, and neither can be
        // taken for the other.
        c.orderIndex = names.size() - i;
        c.isHd = i % 2 == 0;
        c.epgChannelId = u"g"_s + QString::number(i + 1);
        batch.upsert(c);
    }
    wait(db.runBatch(std::move(batch)));
}

// Names in the order of the rows, so that a comparison checks the sorting as well as the
// selection.
template<typename Row>
QStringList names(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out << r.name;
    return out;
}

// The same for row ids, needed where all names are equal.
template<typename Row>
QStringList ids(const QList<Row> &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out << r.id;
    return out;
}

// One page of movies, for profile "A" unless the query names another. The query is taken by value,
// so filling in the profile does not change the caller's copy.
QList<Vod> vodPage(AppDatabase &db, ContentPageQuery q)
{
    if (q.userId.isEmpty())
        q.userId = u"A"_s;
    return wait(db.getPagedVods(q));
}

// The channel counterpart of vodPage, with the same default profile.
QList<Channel> channelPage(AppDatabase &db, ChannelPageQuery q)
{
    if (q.userId.isEmpty())
        q.userId = u"A"_s;
    return wait(db.getPagedChannels(q));
}

} // namespace

// Builds small sets of rows whose right order or selection can be worked out by hand, then
// compares whole result lists. Most tests go through the paged queries; the rest cover the counts,
// the lookups, the searches and the list model that shows rows to views.
class TestBrowsingQueries : public QObject {
    Q_OBJECT

private slots:
    // 2,500 rows that tie on every sort key, inserted shuffled: page k is the k-th thousand
    // ids in order, in the direction of the main key.
    void tiesComeInIdOrder()
    {
        TempDatabase db;
        QList<MovieSpec> movies;
        QStringList expected;
        for (int i = 0; i < 2500; ++i) {
            // Padding to five digits makes text order equal number order: "00009" comes before
            // "00010", while "9" would sort after "10".
            const QString id = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            movies << MovieSpec{.id = id, .name = u"Same"_s};
            expected << u"A_vod_"_s + id;
        }
        // Shuffled, so rows returned in insertion order would not pass for rows sorted by id.
        std::shuffle(movies.begin(), movies.end(), *QRandomGenerator::global());
        addMovies(*db, movies);
        std::sort(expected.begin(), expected.end());
        QStringList descending = expected;
        std::reverse(descending.begin(), descending.end());

        // Once walking the sort indexes, once sorting without them (only the id term orders
        // the ties then).
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                // The indexes stay dropped for the rest of this database, so the category checks
                // after the loop run without them too.
                for (const db::IndexDef &index : db::queryIndexes())
                    wait(db->execute(u"DROP INDEX IF EXISTS "_s + QLatin1String(index.name)));
            }
            for (const char *key : {"name", "added_date_asc", "year_asc"}) {
                // With 2500 rows the pages at offsets 0 and 1000 are full and the one at 2000
                // holds 500. mid() cuts the expected list in the same way, so the short last page
                // needs no special case.
                for (int page = 0; page < 3; ++page)
                    QCOMPARE(ids(vodPage(*db, {.offset = page * 1000, .sortKey = QString::fromLatin1(key)})),
                             expected.mid(page * 1000, 1000));
            }
            // These keys sort downwards, and the id tie-break turns with them: the first page
            // starts at A_vod_02499, not at A_vod_00000.
            for (const char *key : {"name_desc", "added", "rating", "year"}) {
                for (int page = 0; page < 3; ++page)
                    QCOMPARE(ids(vodPage(*db, {.offset = page * 1000, .sortKey = QString::fromLatin1(key)})),
                             descending.mid(page * 1000, 1000));
            }
        }
        // The same through the category and favourites selectors (sorted without an index).
        for (int page = 0; page < 3; ++page) {
            QCOMPARE(ids(vodPage(*db, {.category = u"1"_s, .offset = page * 1000, .sortKey = u"name"_s})),
                     expected.mid(page * 1000, 1000));
            QCOMPARE(ids(vodPage(*db, {.category = u"1"_s, .offset = page * 1000, .sortKey = u"year"_s})),
                     descending.mid(page * 1000, 1000));
        }
        // No key: newest first, which ties here too.
        QCOMPARE(ids(vodPage(*db, {.offset = 2000})), descending.mid(2000));
        // An offset equal to the number of rows gives an empty page, not an error.
        QCOMPARE(vodPage(*db, {.offset = 2500}).size(), 0);
    }

    void sortKeys()
    {
        TempDatabase db;
        // Movie 3 has no rating, release date or added time and shows where empty values go.
        // SQLite ranks NULL below all other values, so "a" comes last in the descending orders and
        // first in the ascending ones.
        addMovies(*db, {{.id = "1", .name = "b", .rating = 7.5, .releaseDate = u"2001-05-01"_s, .addedAt = 300},
                        {.id = "2", .name = "C", .rating = 9.0, .releaseDate = u"1999"_s, .addedAt = 100},
                        {.id = "3", .name = "a", .addedAt = std::nullopt},
                        {.id = "4", .name = u"\u00e9t\u00e9"_s, .rating = 2.0, .releaseDate = u"2020-01-01"_s,
                         .addedAt = 200}});
        // A null key stands for a query without any sort key, which is a different case from an
        // unknown key.
        auto order = [&](const char *key) {
            return names(vodPage(*db, {.sortKey = key ? std::optional<QString>(QString::fromLatin1(key)) : std::nullopt}));
        };
        const QString ete = u"\u00e9t\u00e9"_s;
        QCOMPARE(order(nullptr), QStringList({"b", ete, "C", "a"}));       // newest first, no date last
        QCOMPARE(order("added_date"), order(nullptr));
        QCOMPARE(order("added"), order(nullptr));
        QCOMPARE(order("added_date_asc"), QStringList({"a", "C", ete, "b"}));
        // Names compare by their UTF-8 bytes: "C" is 0x43, "a" is 0x61 and "é" starts with 0xC3,
        // so capitals come before small letters and accented letters after both.
        QCOMPARE(order("name"), QStringList({"C", "a", "b", ete}));        // byte order
        QCOMPARE(order("name_desc"), QStringList({ete, "b", "a", "C"}));
        QCOMPARE(order("rating"), QStringList({"C", "b", ete, "a"}));
        QCOMPARE(order("year"), QStringList({ete, "b", "C", "a"}));
        QCOMPARE(order("year_asc"), QStringList({"a", "C", "b", ete}));
        // An unknown key falls back to the name for movies, whereas for channels it falls back to
        // order_index, as checked below.
        QCOMPARE(order("unknown"), order("name"));

        addChannels(*db, {"Zed", "alpha", "Beta"});
        auto channels = [&](const char *key) {
            return names(channelPage(*db, {.sortKey = key ? std::optional<QString>(QString::fromLatin1(key)) : std::nullopt}));
        };
        QCOMPARE(channels(nullptr), QStringList({"Beta", "alpha", "Zed"})); // order_index
        QCOMPARE(channels("channel_num"), channels(nullptr));
        QCOMPARE(channels("whatever"), channels(nullptr));
        QCOMPARE(channels("name"), QStringList({"Beta", "Zed", "alpha"}));
        QCOMPARE(channels("name_desc"), QStringList({"alpha", "Zed", "Beta"}));
    }

    void selectorsAndFlags()
    {
        TempDatabase db;
        addMovies(*db, {{.id = "1", .name = "One", .category = "1", .favourite = true},
                        {.id = "2", .name = "Two", .category = "2"},
                        {.id = "3", .name = "Three", .category = "2", .favourite = true}});
        // A favourite in category "1" of another profile. If a selector forgot the profile, the
        // counts below would rise, for example from 3 to 4 for all movies.
        addMovies(*db, {{.id = "9", .name = "Other profile", .category = "1", .favourite = true}}, u"B"_s);
        auto count = [&](ContentPageQuery q) { return vodPage(*db, q).size(); };
        QCOMPARE(count({}), 3);
        QCOMPARE(count({.category = u"all"_s}), 3);
        QCOMPARE(count({.category = u"favourites"_s}), 2);
        QCOMPARE(count({.category = u"Favourites"_s}), 0); // a category id, case kept
        QCOMPARE(count({.category = u"2"_s}), 2);
        // The conditions add up: category "2" holds Two and Three, and only Three is a favourite.
        QCOMPARE(count({.category = u"2"_s, .favoritesOnly = true}), 1);
        QCOMPARE(count({.favoritesOnly = true}), 2);

        addChannels(*db, {"One", "Two", "Three", "Four"});
        wait(db->upsert(EpgProgramsCompanion::insert("A_epg_g2_0", "A", "g2", "Show", QDateTime::fromSecsSinceEpoch(0),
                                                     QDateTime::fromSecsSinceEpoch(60))));
        // The guide has to match by profile as well as by guide id. This programme belongs to B,
        // so A's channel "Three" with guide id "g3" must stay out of the result.
        wait(db->upsert(EpgProgramsCompanion::insert("B_epg_g3_0", "B", "g3", "Show", QDateTime::fromSecsSinceEpoch(0),
                                                     QDateTime::fromSecsSinceEpoch(60))));
        QCOMPARE(names(channelPage(*db, {.withGuideOnly = true})), QStringList({"Two"}));
        // One and Three, at positions 0 and 2, are HD. Both are also in category "1", which is why
        // adding the category below still gives 2.
        QCOMPARE(channelPage(*db, {.hdOnly = true}).size(), 2);
        QCOMPARE(channelPage(*db, {.category = u"1"_s, .hdOnly = true}).size(), 2);
    }

    void hideAdultAndNameFilter()
    {
        TempDatabase db;
        addChannels(*db, {"XXX Movies", "Adult Cartoons", "Film 18+", "EROTICA", u"\u00c0dult Swim"_s, "News 50",
                          "Sport 500", "Kids"});
        // Four names are hidden whatever their case. "Àdult Swim" stays, because "À" is another
        // letter than "A" for the filter, and "News 50" and "Sport 500" show that digits alone
        // hide nothing.
        const QStringList kept = names(channelPage(*db, {.hideAdult = true, .sortKey = u"name"_s}));
        QCOMPARE(kept, QStringList({"Kids", "News 50", "Sport 500", u"\u00c0dult Swim"_s}));
        // The filter matches anywhere in the name, and a "%" typed by the user still acts as a
        // wildcard. "50%" therefore finds "Sport 500" too, although neither name contains a
        // percent sign.
        QCOMPARE(names(channelPage(*db, {.nameFilter = u"50%"_s, .sortKey = u"name"_s})),
                 QStringList({"News 50", "Sport 500"}));
        QCOMPARE(names(channelPage(*db, {.nameFilter = u"sport"_s})), QStringList({"Sport 500"}));
        // An empty filter is no filter: all eight channels come back, including the adult ones,
        // since hideAdult is off here.
        QCOMPARE(channelPage(*db, {.nameFilter = u""_s}).size(), 8);
    }

    // Both ends of a range are inclusive, and a row without a value drops out as soon as its range
    // has a bound. With minRating 7.0, "b" (6.9) and "c" (no rating) go. Years compare by the year
    // alone, so "2020-12-31" still fits toYear 2020, while "d" without a date misses even toYear
    // 2025.
    void ratingAndYearRanges()
    {
        TempDatabase db;
        addMovies(*db, {{.id = "1", .name = "a", .rating = 7.0, .releaseDate = u"2020"_s},
                        {.id = "2", .name = "b", .rating = 6.9, .releaseDate = u"2020-12-31"_s},
                        {.id = "3", .name = "c", .releaseDate = u"2021-01-01"_s},
                        {.id = "4", .name = "d", .rating = 8.0}});
        auto found = [&](ContentPageQuery q) {
            q.sortKey = u"name"_s;
            return names(vodPage(*db, q));
        };
        QCOMPARE(found({.minRating = 7.0}), QStringList({"a", "d"}));
        QCOMPARE(found({.maxRating = 7.0}), QStringList({"a", "b"}));
        QCOMPARE(found({.fromYear = 2020, .toYear = 2020}), QStringList({"a", "b"}));
        QCOMPARE(found({.fromYear = 2021}), QStringList({"c"}));
        QCOMPARE(found({.toYear = 2025}), QStringList({"a", "b", "c"}));

        QList<SeriesTableData> series = wait(db->getPagedSeries({.userId = u"A"_s}));
        QCOMPARE(series.size(), 0);
    }

    void countsAndLists()
    {
        TempDatabase db;
        addChannels(*db, {"One", "Two", "Three"});
        addMovies(*db, {{.id = "1", .name = "a", .category = "7"}});
        QCOMPARE(wait(db->getTotalChannelCount("A")), 3);
        QCOMPARE(wait(db->getTotalVodCount("A")), 1);
        QCOMPARE(wait(db->getTotalSeriesCount("A")), 0);
        QCOMPARE(wait(db->getTotalChannelCount("nobody")), 0);
        const QHash<QString, qint64> counts = wait(db->getAllChannelCountsForUser("A"));
        // One, Two and Three fall into categories "1", "2" and "1". A category without rows has no
        // entry, so a profile without series gives an empty hash and not zeros.
        QCOMPARE(counts, (QHash<QString, qint64>{{"1", 2}, {"2", 1}}));
        QCOMPARE(wait(db->getAllVodCountsForUser("A")), (QHash<QString, qint64>{{"7", 1}}));
        QVERIFY(wait(db->getAllSeriesCountsForUser("A")).isEmpty());

        db::Batch batch;
        // Inserted as 3, 1, 2 with a matching order_index, so the expected 1, 2, 3 can only come
        // from sorting.
        for (int i : {3, 1, 2}) {
            LiveCategoriesCompanion c = LiveCategoriesCompanion::insert(u"A_live_"_s + QString::number(i), "A",
                                                                        QString::number(i), u"Cat"_s);
            c.orderIndex = i;
            batch.upsert(c);
        }
        // The episodes go in as S2E1, S1E2, S1E1, the reverse of the expected order by season and
        // then by episode.
        EpisodesCompanion e1 = EpisodesCompanion::insert("A_ep_1", "A", 5, 1, 2, 1, "S2E1");
        EpisodesCompanion e2 = EpisodesCompanion::insert("A_ep_2", "A", 5, 2, 1, 2, "S1E2");
        EpisodesCompanion e3 = EpisodesCompanion::insert("A_ep_3", "A", 5, 3, 1, 1, "S1E1");
        batch.upsertAll(QList<EpisodesCompanion>{e1, e2, e3});
        wait(db->runBatch(std::move(batch)));
        QStringList categoryIds;
        for (const LiveCategory &c : wait(db->getLiveCategoriesForUser("A")))
            categoryIds << c.categoryId;
        QCOMPARE(categoryIds, QStringList({"1", "2", "3"}));
        QCOMPARE(names(wait(db->getEpisodesForSeries("A", 5))), QStringList({"S1E1", "S1E2", "S2E1"}));

        // Stream ids are unique only within a profile: number 2 is "Two" for A and nothing for B.
        QCOMPARE(wait(db->getChannelByStreamId("A", 2))->name, u"Two"_s);
        QVERIFY(!wait(db->getChannelByStreamId("B", 2)));
        QCOMPARE(wait(db->getVodById("A_vod_1"))->name, u"a"_s);
        QVERIFY(!wait(db->getSeriesById("A_series_1")));
        // Both are in category "1"; order_index is 1 for Three and 3 for One, hence the reversed
        // order.
        QCOMPARE(names(wait(db->getChannelsForCategory("A", "1"))), QStringList({"Three", "One"}));
        QCOMPARE(wait(db->getAllChannelsForUser("A")).size(), 3);
    }

    // Every name and title search ignores case in every script (full default case folding,
    // not the Turkish rules); accents still count.
    void searchFoldsCaseInEveryScript_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("cyrillic lower") << u"Суспільне Новини"_s << u"суспільне"_s << true;
        QTest::newRow("cyrillic upper") << u"суспільне новини"_s << u"НОВИНИ"_s << true;
        // The stored name ends in the final sigma "ς". Case folding maps it, like "Σ", to "σ", so
        // both sides become the same text.
        QTest::newRow("greek final sigma") << u"Κόσμος FM"_s << u"ΚΌΣΜΟΣ"_s << true;
        QTest::newRow("greek other accent") << u"Κόσμος FM"_s << u"κοσμος"_s << false;
        QTest::newRow("accented latin") << u"Élysée Actu"_s << u"ÉLYSÉE"_s << true;
        QTest::newRow("accents count") << u"Élysée Actu"_s << u"elysee"_s << false;
        // Full folding turns "ß" and "ẞ" into "ss", so one letter may match two and the folded
        // text can be longer than the stored one.
        QTest::newRow("sharp s as ss") << u"Straße TV"_s << u"STRASSE"_s << true;
        QTest::newRow("ss as sharp s") << u"Strasse TV"_s << u"straße"_s << true;
        QTest::newRow("capital sharp s") << u"STRAẞE TV"_s << u"strasse"_s << true;
        // "İ" folds to "i" followed by a combining dot above. That mark stands between "i" and
        // "s", so plain "istanbul" is not contained, while "İSTANBUL" folds to the same sequence
        // and is found.
        QTest::newRow("dotted capital I") << u"İstanbul Haber"_s << u"istanbul"_s << false;
        QTest::newRow("dotted capital I itself") << u"İstanbul Haber"_s << u"İSTANBUL"_s << true;
        // "I" folds to the dotted "i" and "ı" stays as it is, so the two never meet. Turkish rules
        // would give the opposite result here and in the next row.
        QTest::newRow("dotless i") << u"Irmak TV"_s << u"ırmak"_s << false;
        QTest::newRow("plain I") << u"Irmak TV"_s << u"irmak"_s << true;
        QTest::newRow("mixed case") << u"SkY NeWs HD"_s << u"sKy nEWS"_s << true;
        QTest::newRow("no match") << u"Sky News"_s << u"Skai"_s << false;
    }

    void searchFoldsCaseInEveryScript()
    {
        QFETCH(QString, stored);
        QFETCH(QString, query);
        QFETCH(bool, found);
        TempDatabase db;
        // The unrelated second row shows that a hit means exactly one row. A search that ignored
        // its text would return two.
        addChannels(*db, {stored, u"Other"_s});
        addMovies(*db, {{.id = "1", .name = stored}, {.id = "2", .name = u"Other"_s}});
        wait(db->upsert(SeriesTableCompanion::insert(u"A_series_1"_s, u"A"_s, 1, stored, u"1"_s)));
        // The search window below reaches one day to either side of this start, so the time always
        // fits and only the title decides.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1800000000);
        wait(db->upsert(EpgProgramsCompanion::insert(u"A_epg_g1_0"_s, u"A"_s, u"g1"_s, stored, start,
                                                     start.addSecs(3600))));
        const qsizetype n = found ? 1 : 0;
        QCOMPARE(channelPage(*db, {.nameFilter = query}).size(), n);
        QCOMPARE(vodPage(*db, {.nameFilter = query}).size(), n);
        QCOMPARE(wait(db->getPagedSeries({.userId = u"A"_s, .nameFilter = query})).size(), n);
        QCOMPARE(wait(db->searchChannels(u"A"_s, query)).size(), n);
        QCOMPARE(wait(db->searchVods(u"A"_s, query)).size(), n);
        QCOMPARE(wait(db->searchSeries(u"A"_s, query)).size(), n);
        QCOMPARE(wait(db->searchEpgPrograms(u"A"_s, query, start.addDays(-1), start.addDays(1))).size(), n);
        // The category overlay's filter folds the same way.
        QCOMPARE(CaseFolding::contains(stored, query), found);
    }

    // LIKE's own rules stay: "%" and "_" are wildcards ("_" one character, also a non-ASCII one).
    void foldedLikeKeepsItsWildcards_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("match");
        QTest::newRow("anywhere") << u"%ews%"_s << u"NEWS 24"_s << true;
        QTest::newRow("prefix") << u"new%"_s << u"News 24"_s << true;
        QTest::newRow("prefix only") << u"ews%"_s << u"News 24"_s << false;
        QTest::newRow("suffix") << u"%24"_s << u"News 24"_s << true;
        QTest::newRow("whole") << u"news 24"_s << u"NEWS 24"_s << true;
        // "É" takes two bytes in UTF-8 but is one character, so a single "_" must cover it. In the
        // next row "_" would have to cover "ÉW", two characters, and fails.
        QTest::newRow("one char") << u"n_ws"_s << u"NÉWS"_s << true;
        QTest::newRow("one char, not two") << u"n_s"_s << u"NÉWS"_s << false;
        QTest::newRow("inner percent") << u"%s%2%"_s << u"News 24"_s << true;
        // Starting at the first letter, "aa" fits but the third "a" is not "b". The match has to
        // start again further on, at the third letter, to find "aab".
        QTest::newRow("backtracking") << u"%aab%"_s << u"aaaab"_s << true;
        // Without wildcards the pattern must cover the whole text, so an empty pattern matches
        // empty text only, while "%" alone matches that as well.
        QTest::newRow("empty pattern") << QString() << u"x"_s << false;
        QTest::newRow("empty both") << QString() << QString() << true;
        QTest::newRow("only percent") << u"%"_s << QString() << true;
        QTest::newRow("cyrillic one char") << u"ново_"_s << u"НОВОЇ"_s << true;
    }

    void foldedLikeKeepsItsWildcards()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, match);
        // The function takes the pattern first, while SQL writes the text first, hence the swapped
        // arguments in the select below. Running both shows that LIKE on the database connection
        // follows the same rules as the function.
        QCOMPARE(db::likeFolded(pattern.toUtf8().constData(), text.toUtf8().constData()), match);
        TempDatabase db;
        const QList<db::SqlRow> rows = wait(db->select(u"SELECT ? LIKE ?"_s, {text, pattern}));
        QCOMPARE(rows.first().at(0).toInteger(), qint64(match));
    }

    // Searches keep LIKE (wildcards, no limit) and reach views as a list model.
    void searchesAsListModel()
    {
        TempDatabase db;
        addChannels(*db, {"News 24", "news", "Sport", "100% Hits"});
        const QList<Channel> found = wait(db->searchChannels("A", u"NEWS"_s));
        QCOMPARE(found.size(), 2);
        // A lone "%" matches every name, and not only "100% Hits", which contains the sign itself.
        QCOMPARE(wait(db->searchChannels("A", u"%"_s)).size(), 4);

        RowListModel model;
        model.setRows(found);
        QCOMPARE(model.count(), 2);
        const QHash<int, QByteArray> roles = model.roleNames();
        QVERIFY(roles.values().contains("name"));
        QVERIFY(roles.values().contains("iconUrl"));
        // Role numbers are looked up by name, so the test does not depend on how the model assigns
        // them.
        const int nameRole = roles.key("name");
        QStringList shown{model.data(model.index(0), nameRole).toString(), model.data(model.index(1), nameRole).toString()};
        // Sorted because the order of search results is not what is checked here.
        shown.sort();
        QCOMPARE(shown, QStringList({"News 24", "news"}));
        QCOMPARE(model.get(0).value("userId").toString(), u"A"_s);
        // A column without a value gives an invalid QVariant, not a zero date.
        QVERIFY(!model.get(0).value("addedAt").isValid());

        RowListModel users;
        // The row gets a real password, so its absence from the roles and from get() shows that
        // the model withholds the field and not that it was empty.
        wait(db->insertUser([] {
            UsersCompanion u = UsersCompanion::insert("p", "Home", 0);
            u.password = u"secret"_s;
            return u;
        }()));
        users.setRows(wait(db->getAllUsers()));
        QVERIFY(!users.roleNames().values().contains("password"));
        QVERIFY(!users.get(0).contains("password"));
    }
};

QM_TEST_CLASS(TestBrowsingQueries)

#include "tst_browsing.moc"
