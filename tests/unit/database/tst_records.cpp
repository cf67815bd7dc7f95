// Insert records (validation, text, equality), row records (reading, JSON, text, column
// maps, copies) and the account entity.

#include "data/database/records/insert_records.h"
#include "data/database/records/row_records.h"
#include "data/database/records/user_mapping.h"
#include "domain/entities/user.h"
#include "multi_test.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using db::SqlRow;
using db::SqlValue;

namespace {

// Builds one line of the validation error as the user sees it: field "name" with text "x" gives a
// bullet, "name: x" and a line feed. The text is read as Latin-1.
QString bullet(const QString &field, const char *text)
{
    return QChar(0x2022) + QStringLiteral(" ") + field + QStringLiteral(": ") + QString::fromLatin1(text) + u'\n';
}

// The values stand as SQLite stores them: flags as 0 or 1 and times in whole seconds, so an
// addedAt of 1 means 1000 ms. By default added_at is null, like stream_url. The quotes in the name
// are there for the JSON escaping test.
SqlRow channelRow(SqlValue addedAt = {})
{
    return SqlRow::fromPairs({{"id", "u_ch_1"},
                              {"user_id", "u"},
                              {"stream_id", 1},
                              {"name", "One \"HD\""},
                              {"category_id", "3"},
                              {"stream_url", SqlValue()},
                              {"icon_url", "http://logo/1.png"},
                              {"epg_channel_id", "one.de"},
                              {"is_hd", 1},
                              {"is_favorite", 0},
                              {"added_at", addedAt},
                              {"last_watched_at", SqlValue()},
                              {"order_index", 4}});
}

// Two values lie outside the usual ones on purpose: account_type 2 and is_active 2 show how
// unexpected stored numbers are read.
SqlRow userRow()
{
    return SqlRow::fromPairs({{"id", "p1"},
                              {"name", "Home"},
                              {"account_type", 2},
                              {"username", "alice"},
                              {"password", "s3cr3t"},
                              {"exp_date", SqlValue()},
                              {"is_trial", 0},
                              {"max_connections", 1},
                              {"active_connections", 0},
                              {"is_active", 2}});
}

// Each call builds a fresh object with equal content, which the equality and hash checks need. No
// expiry date is set.
User sampleUser()
{
    User u;
    u.id = "p1";
    u.name = "Home";
    u.password = QStringLiteral("s3cr3t");
    u.pinHash = QStringLiteral("hash");
    u.maxConnections = 1;
    return u;
}

} // namespace

// A slot of an insert record has three states: absent, present with null, and present with a
// value. Validation, column map, equality and text each have to keep them apart, and several tests
// below turn on just one of these differences.
class TestCatalogueRecords : public QObject {
    Q_OBJECT

private slots:
    // Only seasonNumber is left unset. The argument true means the record is to be inserted, when
    // a required slot may not be absent; the failure names the record's field, not the database
    // column.
    void missingRequiredFieldIsNamed()
    {
        EpisodesCompanion e;
        e.id = QStringLiteral("u_ep_1");
        e.userId = QStringLiteral("u");
        e.seriesId = 5;
        e.episodeId = 1;
        e.episodeNumber = 1;
        e.name = QStringLiteral("Pilot");
        const auto failures = e.validateIntegrity(true);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].field, QStringLiteral("seasonNumber"));
        QCOMPARE(failures[0].message, QStringLiteral("This value was required, but isn't present"));
        try {
            // requireValid makes the same check but throws. Its message joins the text of the
            // whole record with one bullet line per failure, so the record's text form ends up in
            // error messages.
            db::requireValid(e, true);
            QFAIL("validation passed");
        } catch (const DatabaseError &error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::InvalidData);
            QCOMPARE(error.message(), u"Sorry, "_s + e.toString() + u" cannot be used for that because: \n"_s
                                          + bullet("seasonNumber", db::kRequiredMessage));
        }
    }

    // Leaving isFavorite absent would be fine, since insert() does so and passes validation.
    // Setting it to null is an explicit request to store null, and no default steps in for that.
    void nullInNotNullColumnIsRefusedEvenWithDefault()
    {
        ChannelsCompanion c = ChannelsCompanion::insert("u_ch_1", "u", 1, "One", "3");
        c.isFavorite = std::nullopt;
        const auto failures = c.validateIntegrity(true);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].field, QStringLiteral("isFavorite"));
        QCOMPARE(failures[0].message,
                 QStringLiteral("This column is not nullable and doesn't have a default value. Null fields "
                                "thus can't be inserted."));
        // Also when not inserting.
        QCOMPARE(ChannelsCompanion{.isFavorite = std::nullopt}.validateIntegrity(false).size(), 1);
    }

    void allFailuresAreListedInColumnOrder()
    {
        FavoritesCompanion f;
        // One slot is null while the others are absent, so the two kinds of failure mix. userId
        // still comes second, in column order, and carries the message for null rather than the
        // one for a missing value.
        f.userId = std::nullopt;
        const auto failures = f.validateIntegrity(true);
        QStringList fields;
        for (const auto &x : failures)
            fields << x.field;
        QCOMPARE(fields, QStringList({"id", "userId", "contentType", "contentId", "addedAt"}));
        QCOMPARE(failures[1].message, QString::fromLatin1(db::kNotNullableMessage));
    }

    // With false only the slots that are present are checked, so an update may carry a single
    // field. As an insert the same record lacks id, name and accountType, the three that
    // UsersCompanion::insert takes.
    void updateRecordNeedsNothing()
    {
        QVERIFY(UsersCompanion{.pinHash = QStringLiteral("h")}.validateIntegrity(false).isEmpty());
        QCOMPARE(UsersCompanion{.pinHash = QStringLiteral("h")}.validateIntegrity(true).size(), 3);
    }

    // Each insert() must ask for every column that is required on insert. If a table gains such a
    // column and its insert() does not, the matching line here fails.
    void insertConstructorsCarryEveryRequiredField()
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1000);
        QVERIFY(UsersCompanion::insert("a", "b", 0).validateIntegrity(true).isEmpty());
        QVERIFY(LiveCategoriesCompanion::insert("a", "u", "c", "n").validateIntegrity(true).isEmpty());
        QVERIFY(VodCategoriesCompanion::insert("a", "u", "c", "n").validateIntegrity(true).isEmpty());
        QVERIFY(SeriesCategoriesCompanion::insert("a", "u", "c", "n").validateIntegrity(true).isEmpty());
        QVERIFY(ChannelsCompanion::insert("a", "u", 1, "n", "c").validateIntegrity(true).isEmpty());
        QVERIFY(VodsCompanion::insert("a", "u", 1, "n", "c").validateIntegrity(true).isEmpty());
        QVERIFY(SeriesTableCompanion::insert("a", "u", 1, "n", "c").validateIntegrity(true).isEmpty());
        QVERIFY(EpisodesCompanion::insert("a", "u", 1, 2, 3, 4, "n").validateIntegrity(true).isEmpty());
        QVERIFY(EpgProgramsCompanion::insert("a", "u", "e", "t", t, t).validateIntegrity(true).isEmpty());
        const FavoritesCompanion fav = FavoritesCompanion::insert("a", "u", 0, "c", t);
        QVERIFY(fav.validateIntegrity(true).isEmpty());
        // Five arguments give five columns; slots left absent add nothing to the map.
        QCOMPARE(fav.toColumns().size(), size_t(5));
    }

    void columnMapHoldsPresentSlotsOnly()
    {
        ChannelsCompanion c = ChannelsCompanion::insert("u_ch_1", "u", 1, "One", "3");
        // A slot set to null stays in the map and writes null, while an absent one such as iconUrl
        // is left out altogether. The indexes 5 to 7 below follow the column order of the table.
        c.streamUrl = std::nullopt;
        c.isHd = true;
        // Times are stored in whole seconds, so 1700000000900 ms is written as 1700000000 and not
        // rounded up to 1700000001.
        c.addedAt = QDateTime::fromMSecsSinceEpoch(1700000000900);
        const auto columns = db::namedColumns(c.toColumns());
        QStringList names;
        for (const auto &p : columns)
            names << p.first;
        QCOMPARE(names, QStringList({"id", "user_id", "stream_id", "name", "category_id", "stream_url", "is_hd",
                                     "added_at"}));
        QVERIFY(columns[5].second.isNull());
        QCOMPARE(columns[6].second, SqlValue(1));
        QCOMPARE(columns[7].second, SqlValue(1700000000)); // the fraction is dropped
    }

    void recordEqualityFollowsPresentSlots()
    {
        const auto a = LiveCategoriesCompanion::insert("u_live_1", "u", "1", "News");
        const auto b = LiveCategoriesCompanion::insert("u_live_1", "u", "1", "News");
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        auto c = b;
        c.itemCount = 0; // the default value, but present
        QVERIFY(!(a == c));
        // a and b are equal and share one entry, while c stays apart because of its extra slot,
        // which leaves two. This works only if the hash agrees with the equality.
        QSet<LiveCategoriesCompanion> set{a, b, c};
        QCOMPARE(set.size(), 2);
    }

    void recordTextMasksCredentials()
    {
        UsersCompanion u = UsersCompanion::insert("p1", "Home", 1);
        u.username = QStringLiteral("alice");
        u.password = QStringLiteral("s3cr3t");
        // The addresses carry the login in their query part, so they are masked as a whole, like
        // the password itself.
        u.m3uUrl = QStringLiteral("http://host/get.php?username=alice&password=s3cr3t");
        u.epgUrl = QStringLiteral("http://host/xmltv.php?token=abc");
        const QString text = u.toString();
        // A masked slot still shows that it is set, since an absent one prints Value.absent(). The
        // text stays useful for finding errors without giving the content away.
        QVERIFY(text.startsWith("UsersCompanion(id: Value(p1), name: Value(Home), accountType: Value(1), "
                                "username: Value(***), password: Value(***), serverUrl: Value.absent(), "
                                "m3uUrl: Value(***), m3uFilePath: Value.absent(), epgUrl: Value(***), "));
        QVERIFY(text.endsWith(", isActive: Value.absent(), rowid: Value.absent())"));
        for (const char *secret : {"alice", "s3cr3t", "token=abc"})
            QVERIFY2(!text.contains(secret), secret);

        // The same masking inside the invalid-data error.
        u.name = std::nullopt;
        // The error message contains the record's text, so a rejected record could otherwise carry
        // its password into whatever displays or logs the error.
        try {
            db::requireValid(u, true);
            QFAIL("validation passed");
        } catch (const DatabaseError &e) {
            QVERIFY(!e.message().contains("s3cr3t"));
            QVERIFY(!e.message().contains("alice"));
            QVERIFY(e.message().endsWith(bullet("name", db::kNotNullableMessage)));
        }
    }

    void rowReadingByName()
    {
        const Channel c = Channel::fromRow(channelRow());
        QCOMPARE(c.id, QStringLiteral("u_ch_1"));
        QCOMPARE(c.streamId, 1);
        QVERIFY(!c.streamUrl);
        QCOMPARE(*c.iconUrl, QStringLiteral("http://logo/1.png"));
        QVERIFY(c.isHd);
        QVERIFY(!c.isFavorite);
        QVERIFY(!c.addedAt);
        QCOMPARE(c.orderIndex, 4);

        const UserRow u = UserRow::fromRow(userRow());
        QVERIFY(u.isActive); // 2 reads as true
        QVERIFY(!u.expDate);
        QCOMPARE(userFromRow(u).accountType, AccountType::M3u); // 2 is not xtreamCodes

        // With a prefix the reader looks for "f.id" instead of "id", which lets a row from a join
        // hold the columns of several tables without a clash.
        const SqlRow prefixed = SqlRow::fromPairs({{"f.id", "x"}, {"f.user_id", "u"}, {"f.content_type", 0},
                                                   {"f.content_id", "c"}, {"f.added_at", 1}});
        const Favorite f = Favorite::fromRow(prefixed, u"f"_s);
        QCOMPARE(f.addedAt.toMSecsSinceEpoch(), 1000);
        // The time comes back as local time, not UTC. That matters because row equality also
        // compares the kind of time, as a later test shows.
        QCOMPARE(f.addedAt.timeSpec(), Qt::LocalTime);
    }

    // The column list starts without account_type, which is then appended last. The later cases
    // rely on that position: each replaces pairs.back() and reads the same row with another value.
    void rowReadingFailures()
    {
        // A users row without account_type cannot be read.
        auto pairs = std::vector<std::pair<QString, SqlValue>>{{"id", "p"}, {"name", "n"}, {"is_trial", 0},
                                                               {"max_connections", 1}, {"active_connections", 0},
                                                               {"is_active", 1}};
        try {
            UserRow::fromRow(SqlRow::fromPairs(pairs));
            QFAIL("read succeeded");
        } catch (const DatabaseError &e) {
            // A required column that is missing from the row is reported as a null value, and the
            // message names the column.
            QCOMPARE(e.kind(), DatabaseError::Kind::NullValue);
            QVERIFY(e.message().contains("account_type"));
        }
        // Text that is no number in an integer column.
        pairs.push_back({"account_type", "zero"});
        try {
            UserRow::fromRow(SqlRow::fromPairs(pairs));
            QFAIL("read succeeded");
        } catch (const DatabaseError &e) {
            // Text that cannot be parsed is an error of its own kind and is not read as 0, which
            // would be a valid account type.
            QCOMPARE(e.kind(), DatabaseError::Kind::Format);
        }
        // A real is truncated toward zero, numeric text is parsed.
        pairs.back() = {"account_type", 1.9};
        QCOMPARE(UserRow::fromRow(SqlRow::fromPairs(pairs)).accountType, 1);
        pairs.back() = {"account_type", " 0"};
        // The leading space is tolerated, so " 0" reads as 0.
        QCOMPARE(UserRow::fromRow(SqlRow::fromPairs(pairs)).accountType, 0);
    }

    // Keys use the field names in camel case and keep the field order, and empty values are
    // written as null instead of being left out. The comparison is on exact bytes, so changing the
    // order of the fields breaks it.
    void jsonInFieldOrder()
    {
        const Channel c = Channel::fromRow(channelRow());
        QCOMPARE(c.toJson(),
                 QByteArray("{\"id\":\"u_ch_1\",\"userId\":\"u\",\"streamId\":1,\"name\":\"One \\\"HD\\\"\",\"categoryId\":\"3\","
                            "\"streamUrl\":null,\"iconUrl\":\"http://logo/1.png\",\"epgChannelId\":\"one.de\",\"isHd\":true,"
                            "\"isFavorite\":false,\"addedAt\":null,\"lastWatchedAt\":null,\"orderIndex\":4}"));
        const Channel dated = Channel::fromRow(channelRow(1));
        // JSON carries times in milliseconds while the database holds seconds, so the stored 1
        // appears as 1000.
        QVERIFY(dated.toJson().contains("\"addedAt\":1000,"));

        WatchHistoryData w;
        w.id = "w";
        w.userId = "u";
        w.progress = 0.5;
        w.watchedAt = QDateTime::fromSecsSinceEpoch(2);
        QCOMPARE(w.toJson(), QByteArray("{\"id\":\"w\",\"userId\":\"u\",\"contentType\":0,\"contentId\":\"\","
                                        "\"progress\":0.5,\"duration\":0,\"watchedAt\":2000,\"episodeId\":null}"));

        Vod v;
        v.rating = 7.0;
        // A whole-numbered real keeps its ".0", so it stays recognisable as a real and is not
        // mistaken for an integer.
        QVERIFY(v.toJson().contains("\"rating\":7.0,"));
    }

    void passwordIsNeverShown()
    {
        const UserRow u = UserRow::fromRow(userRow());
        // The field itself keeps the password, as callers need it to log in; only the text, JSON
        // and debug forms and the column map hold it back.
        QCOMPARE(*u.password, QStringLiteral("s3cr3t"));
        QVERIFY(u.toString().startsWith("User(id: p1, name: Home, accountType: 2, username: alice, password: ***,"));
        QVERIFY(!u.toString().contains("s3cr3t"));
        // JSON gives null and not the mask, so a reader cannot take "***" for a real password.
        QVERIFY(u.toJson().contains("\"password\":null"));
        QVERIFY(!u.toJson().contains("s3cr3t"));
        QString debugText;
        // The temporary QDebug writes its text out when it is destroyed at the end of this
        // statement, so debugText is complete on the next line.
        QDebug(&debugText) << u;
        QVERIFY(!debugText.contains("s3cr3t"));
        // The column map never writes the credentials.
        for (const auto &p : db::namedColumns(u.toColumns()))
            QVERIFY(p.first != "username" && p.first != "password");

        const User entity = userFromRow(u);
        QVERIFY(!entity.toString().contains("s3cr3t"));
        QString entityDebug;
        QDebug(&entityDebug) << entity;
        QVERIFY(!entityDebug.contains("s3cr3t"));
        QVERIFY(entityDebug.contains("password: ***"));
    }

    // The time is printed as local time with three digits of milliseconds and no zone offset.
    void textForm()
    {
        Favorite f;
        f.id = "u_fav_0_c";
        f.userId = "u";
        f.contentId = "c";
        f.addedAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
        QCOMPARE(f.toString(),
                 QStringLiteral("Favorite(id: u_fav_0_c, userId: u, contentType: 0, contentId: c, "
                                "addedAt: 2024-05-01 12:00:00.000)"));
    }

    // A row's map drops null fields, unlike the insert record above, which keeps a slot explicitly
    // set to null. A false flag is a value and stays, so is_favorite is present with 0.
    void rowColumnMapSkipsNulls()
    {
        const auto columns = db::namedColumns(Channel::fromRow(channelRow()).toColumns());
        QStringList names;
        for (const auto &p : columns)
            names << p.first;
        QVERIFY(!names.contains("added_at"));
        QVERIFY(!names.contains("stream_url"));
        QVERIFY(names.contains("is_favorite"));
        QCOMPARE(columns[names.indexOf("is_hd")].second, SqlValue(1));
    }

    void equalityAndHashOfRows()
    {
        const Channel a = Channel::fromRow(channelRow(5));
        Channel b = Channel::fromRow(channelRow(5));
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // QDateTime's own comparison calls these two equal because they name the same instant. The
        // row's equality is stricter and tells UTC from local time.
        b.addedAt = QDateTime::fromSecsSinceEpoch(5, Qt::UTC); // same instant, other kind
        QVERIFY(!(a == b));
        const SyncStatusData s1{.id = "s", .userId = "u", .syncType = "live"};
        SyncStatusData s2 = s1;
        QCOMPARE(s1, s2);
        s2.isComplete = true;
        QVERIFY(!(s1 == s2));
    }

    void copies()
    {
        LiveCategory cat;
        cat.itemCount = 12;
        // Fields not named in the argument keep their value, so two partial copies in a row add
        // up: first isLoaded, then itemCount.
        const LiveCategory loaded = cat.copyWith({.isLoaded = true});
        QVERIFY(loaded.isLoaded);
        QCOMPARE(loaded.itemCount, 12);
        const LiveCategory counted = loaded.copyWith({.itemCount = 40});
        QVERIFY(counted.isLoaded);
        QCOMPARE(counted.itemCount, 40);

        const Channel c = Channel::fromRow(channelRow());
        // Naming a nullable field with null clears it, while leaving it out, as on the next line,
        // keeps the old value.
        QVERIFY(!c.copyWith({.iconUrl = std::nullopt}).iconUrl);
        QCOMPARE(c.copyWith({}).iconUrl, c.iconUrl);
        QCOMPARE(*c.copyWith({.streamUrl = QStringLiteral("http://s")}).streamUrl, QStringLiteral("http://s"));
        QVERIFY(c.copyWith({.isFavorite = true}).isFavorite);
        QCOMPARE(c.copyWith({.isFavorite = true}).name, c.name);
    }

    void userEntity()
    {
        const User u = sampleUser();
        // Without an expiry date the account never expires, not even at a moment near the end of
        // this century.
        QVERIFY(!u.isExpiredAt(QDateTime::fromSecsSinceEpoch(4000000000)));
        User expiring = u;
        const QDateTime now = QDateTime::currentDateTime();
        // The expiry is tested one millisecond to either side of a fixed now, so the result does
        // not hinge on how long the test takes.
        expiring.expDate = now.addMSecs(1);
        QVERIFY(!expiring.isExpiredAt(now));
        expiring.expDate = now.addMSecs(-1);
        QVERIFY(expiring.isExpiredAt(now));
        // isExpired() reads the clock itself. That clock has moved on from now, so a date already
        // past then is still past.
        QVERIFY(expiring.isExpired());

        // Unlike the row records above, null here means "keep the old value", so this copyWith
        // cannot be used to remove a PIN hash.
        QCOMPARE(*u.copyWith({.pinHash = std::nullopt}).pinHash, QStringLiteral("hash"));
        QCOMPARE(*u.copyWith({.pinHash = QStringLiteral("new")}).pinHash, QStringLiteral("new"));
        QCOMPARE(u.copyWith({.name = QStringLiteral("Other")}).name, QStringLiteral("Other"));

        User other = u;
        other.activeConnections = 1;
        QVERIFY(!(u == other));
        // Equality covers the sync times too, so a user differs from its earlier self as soon as
        // one section has been synced.
        User sameButVod = u;
        sameButVod.lastVodSyncAt = QDateTime::fromSecsSinceEpoch(1);
        QVERIFY(!(u == sameButVod));
        QCOMPARE(qHash(u), qHash(sampleUser()));
        QCOMPARE(u, sampleUser());

        QCOMPARE(accountTypeFromStored(0), AccountType::XtreamCodes);
        QCOMPARE(accountTypeFromStored(1), AccountType::M3u);
        // Stored 0 gives XtreamCodes; both 1 and the unexpected 2 fall to M3u and raise no error.
        QCOMPARE(accountTypeFromStored(2), AccountType::M3u);
        QCOMPARE(accountTypeText(AccountType::XtreamCodes), QStringLiteral("AccountType.xtreamCodes"));
        QCOMPARE(accountTypeText(AccountType::M3u), QStringLiteral("AccountType.m3u"));
    }

    void storedSecondsDropTheFraction()
    {
        const QDateTime t(QDate(2024, 5, 1), QTime(12, 0, 0, 900));
        QCOMPARE(db::fromStoredSeconds(db::toStoredSeconds(t)), QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
        // The conversion cuts toward zero, so -1500 ms gives -1, where rounding down would give
        // -2.
        QCOMPARE(db::toStoredSeconds(QDateTime::fromMSecsSinceEpoch(-1500)), -1); // toward zero
    }
};

QM_TEST_CLASS(TestCatalogueRecords)

#include "tst_records.moc"
