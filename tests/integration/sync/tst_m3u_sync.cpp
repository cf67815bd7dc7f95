// Playlist profiles: read from URL or file, guide precedence, merged duplicates, hash
// collisions, progress, stamps, failures.
#include "multi_test.h"

#include "data/database/queries/year_parser.h"
#include "data/sync/m3u_rows.h"
#include "sync_fixture.h"

#include <QSet>

using fake::FaultKind;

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

// Two different titles with the same title hash.
QPair<QString, QString> collidingTitles()
{
    QHash<qint64, QString> seen;
    for (int i = 0;; ++i) {
        const QString title = QStringLiteral("Channel %1").arg(i);
        const qint64 h = M3uRows::titleHash(title);
        const auto it = seen.constFind(h);
        if (it != seen.constEnd())
            return {*it, title};
        seen.insert(h, title);
    }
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
        QSet<QString> movieNames;
        for (int id = 1; id <= 30; ++id)
            movieNames.insert(cleanTitleFromYear(data.vodName(id)));
        QCOMPARE(f.rows(QStringLiteral("vods")), movieNames.size());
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

    void duplicatesMergeAndCollisionsStayApart()
    {
        const auto [a, b] = collidingTitles();
        QVERIFY(a != b);
        const QByteArray playlist = "#EXTM3U\n"
            "#EXTINF:-1 group-title=\"A\",Same\nhttp://h.example/live/u/p/1.ts\n"
            "#EXTINF:-1 group-title=\"B\",Same\nhttp://h.example/live/u/p/2.ts\n"
            "#EXTINF:-1 group-title=\"C\"," + a.toUtf8() + "\nhttp://h.example/live/u/p/3.ts\n"
            "#EXTINF:-1 group-title=\"C\"," + b.toUtf8() + "\nhttp://h.example/live/u/p/4.ts\n";
        f.addM3uProfile(QStringLiteral("p1"), std::nullopt, writeFile(QStringLiteral("dups.m3u"), playlist), std::nullopt);
        QVERIFY(awaited(f.sync->fullSync()));
        QCOMPARE(f.rows(QStringLiteral("channels")), 3);
        const QList<db::SqlRow> same = awaited(f.database->select(
            QStringLiteral("SELECT category_id, stream_url FROM channels WHERE name = 'Same'")));
        QCOMPARE(same.size(), 1);
        QCOMPARE(same[0].at(0).toText(), QStringLiteral("B"));
        QCOMPARE(same[0].at(1).toText(), QStringLiteral("http://h.example/live/u/p/2.ts"));
        // Both colliding titles have a row: the first keeps its hash, the second gets the next number.
        const qint64 h = M3uRows::titleHash(a);
        QCOMPARE(f.count(QStringLiteral("SELECT stream_id FROM channels WHERE name = ?"), {a}), h);
        QCOMPARE(f.count(QStringLiteral("SELECT stream_id FROM channels WHERE name = ?"), {b}), h + 1);
        // No guide URL anywhere: no guide step.
        QVERIFY(guideRequests().isEmpty());
        QVERIFY(!f.trail().join(u'\n').contains(QStringLiteral("loadingEpg")));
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
