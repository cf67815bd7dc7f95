// Playlist profiles: read from URL or file, guide precedence, merged duplicates, hash
// collisions, progress, stamps, failures.
#include "multi_test.h"
#include "playlist_support.h"

#include "data/sync/m3u_rows.h"
#include "presentation/screens/player/vod_watch_progress.h"
#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using fake::FaultKind;
using namespace Qt::StringLiterals;

namespace {

fake::ProviderOptions playlistProvider()
{
    fake::ProviderOptions options;
    options.liveCount = 20;
    options.vodCount = 30;
    options.seriesCount = 3;
    options.categoriesPerSection = 4;
    options.programmesPerChannel = 4;
    options.guideStart = QDateTime::currentDateTime().addSecs(3600);
    options.password = QStringLiteral("pl4y+list");
    return options;
}

QPair<QString, QString> collidingTitles()
{
    return testsupport::collidingTitles(QStringLiteral("Channel "));
}

} // namespace

class TestM3uSync : public QObject {
    Q_OBJECT

    SyncFixture f;

    QString guideUrl(const QString &marker = {}) const
    {
        return f.base() + QStringLiteral("/xmltv.php?username=%1&password=%2%3")
                              .arg(f.provider->username(), QString::fromLatin1(QUrl::toPercentEncoding(f.provider->password())),
                                   marker.isEmpty() ? QString() : QStringLiteral("&") + marker);
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = f.dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QList<fake::RecordedRequest> guideRequests() { return f.provider->requests(QStringLiteral("/xmltv.php")); }

    // A playlist of links that expire (`token` changes at every download): `twice` listed with
    // two addresses in one group (a.mp4, b.mp4), `once` listed once (c.mp4).
    static QByteArray expiringPlaylist(const QByteArray &token, const QByteArray &group, const QByteArray &twice,
                                       const QByteArray &once)
    {
        QByteArray out = "#EXTM3U\n";
        const QByteArray entry = "#EXTINF:-1 group-title=\"" + group + "\",";
        for (const char *file : {"a.mp4", "b.mp4"})
            out += entry + twice + "\nhttp://h.example/movie/u/p/" + token + file + "\n";
        out += entry + once + "\nhttp://h.example/movie/u/p/" + token + "c.mp4\n";
        return out;
    }

    // The id of the movie row whose address ends in `file`; empty unless exactly one.
    QString vodIdOfFile(const QString &file)
    {
        const QList<db::SqlRow> rows = awaited(f.database->select(QStringLiteral("SELECT id FROM vods WHERE stream_url LIKE ?"),
                                                                  {QStringLiteral("%/") + file}));
        return rows.size() == 1 ? rows[0].at(0).toText() : QString();
    }

    qint64 guidedChannels()
    {
        qint64 n = 0;
        for (int id = 1; id <= f.provider->options().liveCount; ++id)
            n += f.provider->data().epgChannelId(id).isEmpty() ? 0 : 1;
        return n;
    }

private slots:
    void init()
    {
        f.playlistEntriesPerWrite = 25000;
        f.start(playlistProvider());
    }
    void cleanup() { f.stop(); }

    void urlPlaylistWithItsOwnGuide()
    {
        f.addM3uProfile(QStringLiteral("p1"), f.base() + QStringLiteral("/playlist.m3u"), std::nullopt,
                        guideUrl(QStringLiteral("own=1")));
        QVERIFY(awaited(f.sync->fullSync()));
        const fake::ProviderData &data = f.provider->data();

        QCOMPARE(f.rows(QStringLiteral("channels")), 20);
        // Every movie has an address of its own: a row each, also where names repeat.
        QCOMPARE(f.rows(QStringLiteral("vods")), 30);
        QCOMPARE(f.rows(QStringLiteral("series")), 3);
        qint64 episodes = 0;
        for (int id = 1; id <= 3; ++id) {
            for (int s = 1; s <= data.seasonCount(id); ++s)
                episodes += data.episodeCount(id, s);
        }
        QCOMPARE(f.rows(QStringLiteral("episodes")), episodes);
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), guidedChannels() * 4);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM live_categories WHERE order_index = 999 AND is_loaded = 1")),
                 f.rows(QStringLiteral("live_categories")));

        // A channel row: hashed id, the entry's URL and guide id.
        const QString name = data.liveName(1);
        const qint64 hash = M3uRows::titleHash(name);
        const QList<db::SqlRow> channel = awaited(f.database->select(
            QStringLiteral("SELECT stream_id, stream_url, epg_channel_id FROM channels WHERE id = ?"),
            {QStringLiteral("p1_ch_%1").arg(hash)}));
        QCOMPARE(channel.size(), 1);
        QCOMPARE(channel[0].at(0).toInteger(), hash);
        QVERIFY(channel[0].at(1).toText().contains(QStringLiteral("/live/")));
        QCOMPARE(channel[0].at(2).toText(), data.epgChannelId(1));

        // The profile's own guide URL won over the playlist header's.
        QCOMPARE(guideRequests().size(), 1);
        QCOMPARE(guideRequests().first().queryValue(QStringLiteral("own")), QStringLiteral("1"));

        // States and stamps.
        const QStringList trail = f.trail();
        QCOMPARE(trail.first(), QStringLiteral("SyncStage.loadingCategories 0.050 Starting playlist stream..."));
        QVERIFY(trail.contains(QStringLiteral("SyncStage.loadingEpg 0.900 Downloading EPG...")));
        QVERIFY(trail.contains(QStringLiteral("SyncStage.loadingEpg 1.000 Saving EPG (100%)...")));
        QCOMPARE(trail.last(), QStringLiteral("SyncStage.complete 1.000 Sync complete!"));
        const UserRow row = f.userRow();
        QVERIFY(row.lastSyncAt && row.lastLiveSyncAt && row.lastVodSyncAt && row.lastSeriesSyncAt);
        QCOMPARE(row.lastLiveSyncAt, row.lastSyncAt);
        QCOMPARE(row.lastSeriesSyncAt, row.lastSyncAt);
        QVERIFY(!row.m3uUrl);
        QCOMPARE(f.republished, 1);

        // A second read gives the same ids: a favourite stays one.
        const QString channelId = QStringLiteral("p1_ch_%1").arg(hash);
        QVERIFY(awaited(f.database->toggleChannelFavorite(channelId)).value_or(false));
        QVERIFY(awaited(f.sync->syncMovies()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 20);
        QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM channels WHERE id = ?"), {channelId}), 1);
        // A refresh of a playlist profile is the whole synchronisation and stays complete.
        QCOMPARE(f.sync->state().message, QStringLiteral("Sync complete!"));
        QTest::qWait(300);
        QCOMPARE(f.sync->state().stage, SyncStage::Complete);
    }

    void headerGuideWhenTheOwnOneIsEmpty()
    {
        f.addM3uProfile(QStringLiteral("p1"), f.base() + QStringLiteral("/playlist.m3u"), std::nullopt, QString());
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(guideRequests().size(), 1);
        QVERIFY(!guideRequests().first().hasQuery(QStringLiteral("own")));
        QCOMPARE(f.rows(QStringLiteral("epg_programs")), guidedChannels() * 4);
    }

    void fileWithADerivedGuide()
    {
        // Short stream URLs without a header guide: the guide is derived from the first live entry.
        const QString host = f.base();
        const QByteArray playlist = "#EXTM3U\n"
            "#EXTINF:-1 tvg-id=\"" + f.provider->data().epgChannelId(1).toUtf8() + "\" group-title=\"News\",First\n"
            + host.toUtf8() + "/" + f.provider->username().toUtf8() + "/" + QUrl::toPercentEncoding(f.provider->password())
            + "/1.ts\n"
            "#EXTINF:-1 group-title=\"\",Second\n" + host.toUtf8() + "/x/y/2.ts\n";
        const QString path = writeFile(QStringLiteral("short.m3u"), playlist);
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 2);
        QCOMPARE(guideRequests().size(), 1);
        QCOMPARE(guideRequests().first().queryValue(QStringLiteral("username")), f.provider->username());
        QCOMPARE(guideRequests().first().queryValue(QStringLiteral("password")), f.provider->password());
        QVERIFY(f.rows(QStringLiteral("epg_programs")) > 0);
        // An empty group is filed under "Uncategorized".
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE category_id = 'Uncategorized'")), 1);
        // The derived guide URL is used, never stored.
        QVERIFY(!f.userRow().epgUrl);
        QVERIFY(QFile::exists(path));
    }

    // A re-read of the playlist stamps only what is new or changed: the newest-first order of
    // movies shows what the playlist added, not the playlist backwards.
    void aTitleKeepsTheDateItCameWith()
    {
        const auto movie = [](const char *name, const char *file) {
            return QByteArray("#EXTINF:-1 group-title=\"Films\",") + name + "\nhttp://h.example/movie/u/p/" + file + "\n";
        };
        const QString path = writeFile(QStringLiteral("films.m3u"),
                                       "#EXTM3U\n" + movie("Старый фильм", "1.mp4") + movie("旧电影", "2.mp4"));
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        const auto addedAt = [this](const QString &name) {
            const QList<Vod> rows = awaited(f.database->selectRows<Vod>(QStringLiteral("WHERE name = ?"), {name}));
            return rows.size() == 1 ? rows[0].addedAt.value_or(QDateTime()) : QDateTime();
        };
        const QDateTime kept = addedAt(QStringLiteral("Старый фильм"));
        const QDateTime before = addedAt(QStringLiteral("旧电影"));
        QVERIFY(kept.isValid() && before.isValid());

        // The second title moved to another address; a third came.
        writeFile(QStringLiteral("films.m3u"),
                  "#EXTM3U\n" + movie("Старый фильм", "1.mp4") + movie("旧电影", "22.mp4") + movie("नई फ़िल्म", "3.mp4"));
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.rows(QStringLiteral("vods")), 3);
        QCOMPARE(addedAt(QStringLiteral("Старый фильм")), kept);
        QVERIFY(addedAt(QStringLiteral("旧电影")) > before);
        QVERIFY(addedAt(QStringLiteral("नई फ़िल्म")) > kept);
        const QList<Vod> newest = awaited(f.database->getPagedVods({QStringLiteral("p1")}));
        QCOMPARE(newest.size(), 3);
        QCOMPARE(newest.last().name, QStringLiteral("Старый фильм"));
    }

    // The same name in two groups, the same name twice in one group with two addresses, an
    // exact repeat and two names with one title hash: a row per entry that has a group or
    // address of its own, right counts per group, and favourites that survive a re-read of the
    // playlist in another order.
    void everyEntryWithAGroupOrAddressOfItsOwnIsARow()
    {
        const auto [a, b] = collidingTitles();
        QVERIFY(a != b);
        const QList<QByteArray> entries{
            "#EXTINF:-1 group-title=\"A\",Same\nhttp://h.example/live/u/p/1.ts\n",
            "#EXTINF:-1 group-title=\"B\",Same\nhttp://h.example/live/u/p/2.ts\n",
            "#EXTINF:-1 group-title=\"B\",Twice\nhttp://h.example/live/u/p/3.ts\n",
            "#EXTINF:-1 group-title=\"B\",Twice\nhttp://h.example/live/u/p/4.ts\n",
            "#EXTINF:-1 group-title=\"C\",Copy\nhttp://h.example/live/u/p/5.ts\n",
            "#EXTINF:-1 group-title=\"C\",Copy\nhttp://h.example/live/u/p/5.ts\n",
            "#EXTINF:-1 group-title=\"C\"," + a.toUtf8() + "\nhttp://h.example/live/u/p/6.ts\n",
            "#EXTINF:-1 group-title=\"C\"," + b.toUtf8() + "\nhttp://h.example/live/u/p/7.ts\n",
        };
        const auto playlistOf = [](const QList<QByteArray> &list) { return QByteArray("#EXTM3U\n") + list.join(); };
        const QString path = writeFile(QStringLiteral("dups.m3u"), playlistOf(entries));
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 7);
        const QHash<QString, qint64> counts = awaited(f.database->getAllChannelCountsForUser(QStringLiteral("p1")));
        QCOMPARE(counts, (QHash<QString, qint64>{{"A", 1}, {"B", 3}, {"C", 3}}));
        // Every address is stored; the collision got two numbers.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(DISTINCT stream_url) FROM channels")), 7);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(DISTINCT stream_id) FROM channels")), 7);

        // A favourite on each row, by its row id.
        const QList<db::SqlRow> before = awaited(f.database->select(
            QStringLiteral("SELECT id, name, category_id, stream_url FROM channels ORDER BY id")));
        for (const db::SqlRow &row : before)
            QCOMPARE(awaited(f.database->toggleChannelFavorite(row.at(0).toText())), std::optional<bool>(true));

        // The same playlist in other orders: the same rows, favourites still on.
        QRandomGenerator random(11);
        for (int round = 0; round < 3; ++round) {
            QList<QByteArray> shuffled = entries;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            writeFile(QStringLiteral("dups.m3u"), playlistOf(shuffled));
            QVERIFY(awaited(f.sync->fullSync()));
            const QList<db::SqlRow> after = awaited(f.database->select(
                QStringLiteral("SELECT id, name, category_id, stream_url, is_favorite FROM channels ORDER BY id")));
            QCOMPARE(after.size(), before.size());
            for (int i = 0; i < after.size(); ++i) {
                for (int column = 0; column < 4; ++column)
                    QCOMPARE(after[i].at(column).toText(), before[i].at(column).toText());
                QCOMPARE(after[i].at(4).toInteger(), 1);
            }
        }
        // No guide URL anywhere: no guide step.
        QVERIFY(guideRequests().isEmpty());
        QVERIFY(!f.trail().join(u'\n').contains(QStringLiteral("loadingEpg")));
    }

    // Providers whose links expire give every entry a new address at each download: a title
    // listed twice in one group gets new numbers each time, and what the user set on each copy
    // goes to the copy in the same place.
    void linksThatChangeKeepWhatTheUserSet()
    {
        const auto playlist = [](const QByteArray &token) { return expiringPlaylist(token, "Films", "Близнецы", "ひとり"); };
        const QString path = writeFile(QStringLiteral("expiring.m3u"), playlist("t1/"));
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(awaited(f.database->toggleVodFavorite(vodIdOfFile(QStringLiteral("a.mp4")))), std::optional<bool>(true));
        const QDateTime watched = QDateTime::fromSecsSinceEpoch(1700000000);
        awaited(f.database->execute(QStringLiteral("UPDATE vods SET last_watched_at = ?, watch_progress = 0.25 WHERE id = ?"),
                                    {watched, vodIdOfFile(QStringLiteral("b.mp4"))}));

        for (const char *token : {"t2/", "t3/"}) {
            writeFile(QStringLiteral("expiring.m3u"), playlist(token));
            QVERIFY(awaited(f.sync->fullSync()));
            QCOMPARE(f.rows(QStringLiteral("vods")), 3);
            const QString a = vodIdOfFile(QStringLiteral("a.mp4"));
            const QString b = vodIdOfFile(QStringLiteral("b.mp4"));
            QVERIFY(!a.isEmpty() && !b.isEmpty());
            QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM vods WHERE id = ?"), {a}), 1);
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM favorites WHERE content_id = ?"), {a}), 1);
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM favorites")), 1);
            QCOMPARE(f.count(QStringLiteral("SELECT is_favorite FROM vods WHERE id = ?"), {b}), 0);
            const QList<Vod> watchedRows =
                awaited(f.database->selectRows<Vod>(QStringLiteral("WHERE last_watched_at IS NOT NULL")));
            QCOMPARE(watchedRows.size(), 1);
            QCOMPARE(watchedRows[0].id, b);
            QCOMPARE(watchedRows[0].watchProgress, 0.25);
        }
    }

    // A title playing while the sync replaces its row (its link changed): the player's progress
    // writes to the id it opened go to the row that replaced it, through several syncs, the last
    // one on quit too; a title not opened in the player is not followed.
    void progressOfATitlePlayingWhileItsRowIsReplacedIsKept()
    {
        const auto playlist = [](const QByteArray &token) { return expiringPlaylist(token, "Фильмы", "映画", "चलचित्र"); };
        const QString path = writeFile(QStringLiteral("playing.m3u"), playlist("t1/"));
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        const QString opened = vodIdOfFile(QStringLiteral("b.mp4"));
        const QString notOpened = vodIdOfFile(QStringLiteral("a.mp4"));
        QVERIFY(!opened.isEmpty() && !notOpened.isEmpty());
        QCOMPARE(awaited(VodWatchProgress::read(*f.database, VodPlayerType::Movie, opened)).value_or(0), 0.0);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000);

        const double fractions[] = {0.3, 0.6};
        QStringList seen{opened};
        for (int round = 0; round < 2; ++round) {
            writeFile(QStringLiteral("playing.m3u"), playlist(round == 0 ? "t2/" : "t3/"));
            QVERIFY(awaited(f.sync->fullSync()));
            const QString now = vodIdOfFile(QStringLiteral("b.mp4"));
            QVERIFY(!seen.contains(now));
            seen << now;
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE id = ?"), {opened}), 0);
            const double fraction = fractions[round];
            const qint64 rows = round == 0
                ? awaited(VodWatchProgress::write(*f.database, VodPlayerType::Movie, opened, fraction, at))
                : VodWatchProgress::submitWrite(*f.database, VodPlayerType::Movie, opened, fraction, at).result();
            QCOMPARE(rows, 1);
            QCOMPARE(awaited(VodWatchProgress::read(*f.database, VodPlayerType::Movie, now)), std::optional<double>(fraction));
            QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE watch_progress > 0")), 1);
        }
        QCOMPARE(awaited(VodWatchProgress::write(*f.database, VodPlayerType::Movie, notOpened, 0.5, at)), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM vods WHERE watch_progress > 0")), 1);
    }

    // A name that gains a twin in another group gets a new number: its old row goes (no entry is
    // listed twice) and hands its favourite mark and last-watched time to the new row of the
    // same group and address; the same when the twin leaves again, and for the merged rows an
    // earlier build left.
    void aNameThatGainsATwinIsListedOnce()
    {
        const QByteArray uk = "#EXTINF:-1 group-title=\"UK\",News\nhttp://h.example/uk/news.ts\n"
                              "#EXTINF:-1 group-title=\"UK\",Other\nhttp://h.example/uk/other.ts\n";
        const QByteArray us = "#EXTINF:-1 group-title=\"US\",News\nhttp://h.example/us/news.ts\n";
        const QString path = writeFile(QStringLiteral("twin.m3u"), "#EXTM3U\n" + uk);
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        const QString plain = QStringLiteral("p1_ch_%1").arg(M3uRows::titleHash(u"News"));
        QCOMPARE(awaited(f.database->toggleChannelFavorite(plain)), std::optional<bool>(true));
        const QDateTime watched = QDateTime::fromSecsSinceEpoch(1700000000);
        awaited(f.database->execute(QStringLiteral("UPDATE channels SET last_watched_at = ? WHERE id = ?"),
                                    {watched, plain}));

        const auto names = [this] {
            QStringList out;
            for (const db::SqlRow &row : awaited(f.database->select(
                     QStringLiteral("SELECT name, category_id, is_favorite FROM channels ORDER BY order_index"))))
                out << QStringLiteral("%1/%2/%3").arg(row.at(0).toText(), row.at(1).toText()).arg(row.at(2).toInteger());
            return out;
        };
        writeFile(QStringLiteral("twin.m3u"), "#EXTM3U\n" + uk + us);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(names(), (QStringList{"News/UK/1", "Other/UK/0", "News/US/0"}));
        const QString ukId = QStringLiteral("p1_ch_%1").arg(M3uRows::titleHash(u"News\nUK"));
        QCOMPARE(f.count(QStringLiteral("SELECT last_watched_at FROM channels WHERE id = ?"), {ukId}),
                 watched.toSecsSinceEpoch());
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM favorites WHERE content_id = ?"), {plain}), 0);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM favorites WHERE content_id = ?"), {ukId}), 1);

        // The twin leaves: the plain number again, the mark still on.
        writeFile(QStringLiteral("twin.m3u"), "#EXTM3U\n" + uk);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(names(), (QStringList{"News/UK/1", "Other/UK/0"}));

        // An earlier build kept "Same" of two groups as one row (the later one's group).
        const QString merged = QStringLiteral("p1_ch_%1").arg(M3uRows::titleHash(u"Same"));
        ChannelsCompanion old = ChannelsCompanion::insert(merged, QStringLiteral("p1"), M3uRows::titleHash(u"Same"),
                                                          QStringLiteral("Same"), QStringLiteral("B"));
        old.streamUrl = QStringLiteral("http://h.example/b/same.ts");
        awaited(f.database->upsert(old));
        QCOMPARE(awaited(f.database->toggleChannelFavorite(merged)), std::optional<bool>(true));
        writeFile(QStringLiteral("twin.m3u"),
                  "#EXTM3U\n" + uk + "#EXTINF:-1 group-title=\"A\",Same\nhttp://h.example/a/same.ts\n"
                  "#EXTINF:-1 group-title=\"B\",Same\nhttp://h.example/b/same.ts\n");
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(names(), (QStringList{"News/UK/1", "Other/UK/0", "Same/A/0", "Same/B/1"}));
    }

    // Several countries' groups with names repeated across them, a name twice in one group
    // and an exact repeat: each group lists its channels in playlist order.
    void eachGroupInPlaylistOrder()
    {
        const QString path = QStringLiteral(QUILLMERE_TEST_DATA_DIR "/fixtures/world_news.m3u");
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, path, std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));

        // The entries in file order, and what each group should list.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QMap<QString, QStringList> expected; // group -> "name url" in order, repeats once
        static const QRegularExpression groupPattern(QStringLiteral("group-title=\"([^\"]*)\""));
        for (int i = 1; i + 1 < lines.size(); i += 2) {
            const QString group = groupPattern.match(lines[i]).captured(1);
            const QString key = lines[i].section(u',', -1) + u' ' + lines[i + 1];
            if (!expected[group].contains(key))
                expected[group] << key;
        }
        QCOMPARE(expected.size(), 7);
        qint64 total = 0;
        const QHash<QString, qint64> counts = awaited(f.database->getAllChannelCountsForUser(QStringLiteral("p1")));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            total += it.value().size();
            QCOMPARE(counts.value(it.key()), qint64(it.value().size()));
            // The browser's default ("Channel Number") page and the guide's list of the group.
            for (const std::optional<QString> &sort : {std::optional<QString>(), std::optional<QString>(u"channel_num"_s)}) {
                db::queries::ChannelPageQuery query;
                query.userId = QStringLiteral("p1");
                query.category = it.key();
                query.sortKey = sort;
                QStringList listed;
                for (const Channel &channel : awaited(f.database->getPagedChannels(query)))
                    listed << channel.name + u' ' + channel.streamUrl.value_or(QString());
                QCOMPARE(listed, it.value());
            }
            QStringList guideList;
            for (const Channel &channel : awaited(f.database->getChannelsForCategory(QStringLiteral("p1"), it.key())))
                guideList << channel.name + u' ' + channel.streamUrl.value_or(QString());
            QCOMPARE(guideList, it.value());
        }
        QCOMPARE(f.rows(QStringLiteral("channels")), total);
        QCOMPARE(total, 22);
        // "All channels" in playlist order too.
        db::queries::ChannelPageQuery all;
        all.userId = QStringLiteral("p1");
        const QList<Channel> everything = awaited(f.database->getPagedChannels(all));
        QCOMPARE(everything.first().name, QStringLiteral("BBC News"));
        QCOMPARE(everything.first().categoryId, QStringLiteral("UK | News"));
        QCOMPARE(everything.last().name, QStringLiteral("Euronews"));
        QCOMPARE(everything.last().categoryId, QStringLiteral("TR | Haber"));
    }

    // A cancel ends a playlist download that waits on a silent server at once (the request is
    // aborted, the run ends), and the next synchronisation downloads.
    void cancelEndsASilentDownloadAndTheNextSyncDownloads()
    {
        f.addM3uProfile(QStringLiteral("p1"), f.base() + QStringLiteral("/playlist.m3u"), std::nullopt, std::nullopt);
        f.addFault(QStringLiteral("/playlist.m3u"), QString(), FaultKind::Silence, 0, 1);
        std::optional<bool> first;
        [](SyncNotifier *sync, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await sync->fullSync();
        }(f.sync.get(), &first);
        QVERIFY(testsupport::spinUntil([&] { return !f.provider->requests(QStringLiteral("/playlist.m3u")).isEmpty(); },
                                       5000));
        QVERIFY(f.sync->isRunning());
        QElapsedTimer cancelled;
        cancelled.start();
        f.sync->cancelSync();
        QVERIFY(testsupport::spinUntil([&] { return first.has_value(); }, 2000));
        QVERIFY(cancelled.elapsed() < 2000);
        QCOMPARE(*first, false);
        QVERIFY(!f.sync->isRunning());
        QCOMPARE(f.http->activeRequestCount(), 0);
        QCOMPARE(f.sync->state().stage, SyncStage::Idle);
        QVERIFY(!f.userRow().lastSyncAt);

        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.provider->requests(QStringLiteral("/playlist.m3u")).size(), 2);
        QCOMPARE(f.rows(QStringLiteral("channels")), 20);
        QVERIFY(f.userRow().lastSyncAt.has_value());
    }

    // The guide download of a playlist profile ends with a cancel too.
    void cancelEndsASilentGuideDownload()
    {
        f.addM3uProfile(QStringLiteral("p1"), f.base() + QStringLiteral("/playlist.m3u"), std::nullopt,
                        f.base() + QStringLiteral("/static/silent-guide.xml"));
        f.addFault(QStringLiteral("/static/silent-guide.xml"), QString(), FaultKind::Silence);
        std::optional<bool> result;
        [](SyncNotifier *sync, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await sync->fullSync();
        }(f.sync.get(), &result);
        QVERIFY(testsupport::spinUntil(
            [&] { return !f.provider->requests(QStringLiteral("/static/silent-guide.xml")).isEmpty(); }, 10000));
        f.sync->cancelSync();
        QVERIFY(testsupport::spinUntil([&] { return result.has_value(); }, 2000));
        QCOMPARE(*result, false);
        QCOMPARE(f.http->activeRequestCount(), 0);
        QVERIFY(!f.userRow().lastSyncAt);
    }

    void progressEvery2000Entries()
    {
        // One write per 2000 entries: progress at 2000 and 4000, none for the last 500.
        f.playlistEntriesPerWrite = 2000;
        f.makeNotifiers();
        QByteArray playlist = "#EXTM3U\n";
        for (int i = 0; i < 4500; ++i)
            playlist += "#EXTINF:-1 group-title=\"G" + QByteArray::number(i % 7) + "\",Channel " + QByteArray::number(i)
                + "\nhttp://h.example/live/u/p/" + QByteArray::number(i) + ".ts\n";
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, writeFile(QStringLiteral("big.m3u"), playlist), std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.trail(), (QStringList{QStringLiteral("SyncStage.loadingCategories 0.050 Starting playlist stream..."),
                                         QStringLiteral("SyncStage.loadingLive 0.108 Saved 2000 items..."),
                                         QStringLiteral("SyncStage.loadingLive 0.116 Saved 4000 items..."),
                                         QStringLiteral("SyncStage.complete 1.000 Sync complete!")}));
        QCOMPARE(f.rows(QStringLiteral("channels")), 4500);
        QCOMPARE(f.rows(QStringLiteral("live_categories")), 7);

        // Larger writes: progress once per write that passes a multiple of 2000.
        f.playlistEntriesPerWrite = 3000;
        f.makeNotifiers();
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.trail(), (QStringList{QStringLiteral("SyncStage.loadingCategories 0.050 Starting playlist stream..."),
                                         QStringLiteral("SyncStage.loadingLive 0.112 Saved 3000 items..."),
                                         QStringLiteral("SyncStage.loadingLive 0.118 Saved 4500 items..."),
                                         QStringLiteral("SyncStage.complete 1.000 Sync complete!")}));
        QCOMPARE(f.rows(QStringLiteral("channels")), 4500);
    }

    void aPlaylistThatCannotBeReadChangesNothing()
    {
        f.addM3uProfile(QStringLiteral("p1"),
                        f.base() + QStringLiteral("/get.php?username=%1&password=pl4y%2Blist").arg(f.provider->username()),
                        std::nullopt, std::nullopt);
        f.addFault(QStringLiteral("/get.php"), QString(), FaultKind::Status, 404);
        QVERIFY(!awaited(f.sync->fullSync()));
        const SyncState &state = f.sync->state();
        QCOMPARE(state.stage, SyncStage::Error);
        QCOMPARE(state.message, QString());
        QVERIFY(state.error->contains(QStringLiteral("Failed to download M3U")));
        QVERIFY2(!state.error->contains(QStringLiteral("pl4y")), qPrintable(*state.error));
        QVERIFY(!f.userRow().lastSyncAt);
        QCOMPARE(f.republished, 0);
    }

    void aProfileWithoutPlaylistFailsClearly()
    {
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, std::nullopt, std::nullopt);
        QVERIFY(!awaited(f.sync->fullSync()));
        QCOMPARE(f.sync->state().stage, SyncStage::Error);
        QVERIFY(f.sync->state().error->contains(QStringLiteral("neither a playlist URL nor a playlist file")));
    }

    void cancelStopsTheRead()
    {
        f.playlistEntriesPerWrite = 2000;
        f.makeNotifiers();
        QByteArray playlist = "#EXTM3U\n";
        for (int i = 0; i < 6000; ++i)
            playlist += "#EXTINF:-1 group-title=\"G\",Channel " + QByteArray::number(i) + "\nhttp://h.example/live/u/p/"
                + QByteArray::number(i) + ".ts\n";
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, writeFile(QStringLiteral("c.m3u"), playlist), std::nullopt);
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, f.sync.get(), [&] {
            if (f.sync->state().message == QStringLiteral("Saved 2000 items..."))
                f.sync->cancelSync();
        });
        QVERIFY(!awaited(f.sync->fullSync()));
        QCOMPARE(f.sync->state().stage, SyncStage::Idle);
        // What was written before the cancel stays; the profile is not stamped.
        const qint64 channels = f.rows(QStringLiteral("channels"));
        QVERIFY(channels >= 2000);
        QVERIFY(channels < 6000);
        QVERIFY(!f.userRow().lastSyncAt);
    }
};

QM_TEST_CLASS(TestM3uSync)
#include "tst_m3u_sync.moc"
