// Row building of the bulk download: rows straight from the decoded records, global order,
// encoded stream URLs, category counts, absent dates.
#include "multi_test.h"

#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/row_workers.h"
#include "fake_provider/await_result.h"

#include <QtTest>

using namespace RowWorkers;

namespace {

// Name, guide id and HD flag are derived from the id, so expected values can be worked out: 7
// gives "Channel 7", "ch7.tv" and not HD, 8 is HD. Without a third argument the record has no
// added date.
XtreamLiveStream channel(qint64 id, const QString &category, std::optional<QDateTime> added = std::nullopt)
{
    XtreamLiveStream s;
    s.streamId = id;
    s.name = QStringLiteral("Channel %1").arg(id);
    s.categoryId = category;
    s.epgChannelId = QStringLiteral("ch%1.tv").arg(id);
    s.isHd = id % 2 == 0;
    s.added = added;
    return s;
}

} // namespace

class TestRowWorkers : public QObject {
    Q_OBJECT

private slots:
    void channelRowsUseGlobalOrderAndStoredUrls()
    {
        // The two times differ so that a record's own date and the fallback to the current time
        // can be told apart.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
        const QDateTime added = QDateTime::fromSecsSinceEpoch(1600000000);
        ChannelProcessingParams params{QStringLiteral("u1"), QStringLiteral("Example.com:8080/ "),
                                       {channel(7, QStringLiteral("3"), added), channel(8, QString()),
                                        channel(9, QStringLiteral("3"))},
                                       5000, now};
        const ChannelProcessingResult result = processChannels(params);
        QCOMPARE(result.items.size(), 3);
        const ChannelsCompanion &first = result.items[0];
        QCOMPARE(first.id.value(), QStringLiteral("u1_ch_7"));
        QCOMPARE(first.userId.value(), QStringLiteral("u1"));
        QCOMPARE(first.streamId.value(), 7);
        QCOMPARE(first.categoryId.value(), QStringLiteral("3"));
        // The stored form: normalised base, markers where the credentials go.
        QCOMPARE(first.streamUrl.value(), QStringLiteral("https://Example.com:8080/live/{user}/{password}/7.ts"));
        // Credentials are percent-encoded as they replace the markers: the blank becomes %20, "+"
        // %2B, "/" %2F and "#" %23. Unencoded, the slash would add a path segment and the "#"
        // would cut the address off as a fragment.
        QCOMPARE(XtreamCodesClient::withCredentials(first.streamUrl.value(), QStringLiteral("us er"),
                                                    QStringLiteral("p+ss/#")),
                 QStringLiteral("https://Example.com:8080/live/us%20er/p%2Bss%2F%23/7.ts"));
        QCOMPARE(first.addedAt.value(), added);
        QCOMPARE(first.epgChannelId.value(), QStringLiteral("ch7.tv"));
        QCOMPARE(first.isHd.value(), false);
        // Position in the whole list, not in the chunk.
        QCOMPARE(result.items[0].orderIndex.value(), 5000);
        // Start position 5000 plus index 2.
        QCOMPARE(result.items[2].orderIndex.value(), 5002);
        // An empty category id becomes "uncategorized", and that same text is the key in the
        // counts below. The missing date becomes the time given in the parameters.
        QCOMPARE(result.items[1].categoryId.value(), QStringLiteral("uncategorized"));
        QCOMPARE(result.items[1].addedAt.value(), now);
        // Favourite and last-watched columns are never written.
        QVERIFY(first.isFavorite.isAbsent());
        QVERIFY(first.lastWatchedAt.isAbsent());
        // The comparison includes the order of the entries, which is that of first appearance in
        // the list.
        QCOMPARE(result.categoryCounts.entries(),
                 (QList<QPair<QString, qint64>>{{QStringLiteral("3"), 2}, {QStringLiteral("uncategorized"), 1}}));
    }

    void vodRowsCleanTitles()
    {
        XtreamVodStream a;
        a.streamId = 1;
        // The year is cut out together with both dots around it, so the parts on either side join:
        // "Film" and "1080p" become "Film1080p", and 2019 moves to the release date.
        a.name = QStringLiteral("Film.2019.1080p");
        // "0" is a real category id and is kept; it is not treated as missing.
        a.categoryId = QStringLiteral("0");
        a.rating = 7.5;
        a.containerExtension = QStringLiteral("mkv");
        XtreamVodStream b;
        b.streamId = 2;
        b.name = QStringLiteral("Plain");
        const VodProcessingResult result = processVods({QStringLiteral("u"), {a, b}, QDateTime::fromSecsSinceEpoch(5)});
        QCOMPARE(result.items[0].name.value(), QStringLiteral("Film1080p"));
        QCOMPARE(result.items[0].releaseDate.value(), QStringLiteral("2019"));
        QCOMPARE(result.items[0].categoryId.value(), QStringLiteral("0"));
        QCOMPARE(result.items[0].rating.value(), 7.5);
        QCOMPARE(result.items[0].containerExtension.value(), QStringLiteral("mkv"));
        // Absent and null are different states: an absent column is left out of the write, while a
        // null one is written as NULL. The address and the watch progress are left out.
        QVERIFY(result.items[0].streamUrl.isAbsent());
        QVERIFY(result.items[0].watchProgress.isAbsent());
        // Without a year in the title and without a rating the columns are explicitly null, and
        // the added time falls back to the 5 seconds passed in.
        QVERIFY(result.items[1].releaseDate.isNull());
        QVERIFY(result.items[1].rating.isNull());
        QCOMPARE(result.items[1].addedAt.value(), QDateTime::fromSecsSinceEpoch(5));
    }

    void seriesRowsKeepNamesAndAbsentDates()
    {
        XtreamSeries a;
        a.seriesId = 4;
        // Unlike film titles, series names keep their year; it is only copied to the release date.
        a.name = QStringLiteral("Show (2015)");
        XtreamSeries b;
        b.seriesId = 5;
        b.name = QStringLiteral("Other (2001)");
        // A release date in the record wins over the year in the title, so 2001 is not used.
        b.releaseDate = QStringLiteral("1999-02-03");
        b.lastModified = QDateTime::fromSecsSinceEpoch(1650000000);
        // No current time is passed here, so a series without a last-modified time has nothing to
        // fall back to, unlike channels and films.
        const SeriesProcessingResult result = processSeries({QStringLiteral("u"), {a, b}});
        QCOMPARE(result.items[0].name.value(), QStringLiteral("Show (2015)"));
        QCOMPARE(result.items[0].releaseDate.value(), QStringLiteral("2015"));
        // No (or an unreadable) last-modified time: the column is simply NULL.
        QVERIFY(result.items[0].addedAt.isNull());
        QCOMPARE(result.items[1].releaseDate.value(), QStringLiteral("1999-02-03"));
        QCOMPARE(result.items[1].addedAt.value(), QDateTime::fromSecsSinceEpoch(1650000000));
        QVERIFY(result.items[0].seasonsCount.isAbsent());
        QVERIFY(result.items[0].hasDetails.isAbsent());
    }

    void workerReturnsTheSameRows()
    {
        QList<XtreamLiveStream> items;
        // The remainders run 1, 2, 3, 0 and repeat, so each of the four categories gets 120 / 4 =
        // 30 channels.
        for (int i = 1; i <= 120; ++i)
            items << channel(i, QString::number(i % 4));
        const ChannelProcessingParams params{QStringLiteral("u"), QStringLiteral("http://h"), items, 0,
                                             QDateTime::fromSecsSinceEpoch(1)};
        const auto inWorker = fake::awaitResult(processChannelsInWorker(params));
        QVERIFY(inWorker.ok());
        // The direct call is the reference: the worker has to hand back equal rows in equal order,
        // and counts whose entries keep their order too.
        const ChannelProcessingResult direct = processChannels(params);
        QCOMPARE(inWorker.value->items, direct.items);
        QCOMPARE(inWorker.value->categoryCounts.entries(), direct.categoryCounts.entries());
        // "1" comes first because channel 1 is read first; sorted keys would start with "0".
        QCOMPARE(direct.categoryCounts.entries().first(), (QPair<QString, qint64>{QStringLiteral("1"), 30}));
    }
};

QM_TEST_CLASS(TestRowWorkers)
#include "tst_row_workers.moc"
