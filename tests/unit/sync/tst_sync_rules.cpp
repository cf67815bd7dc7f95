// Pure rules of the synchronisation: title hash and id allocation, guide URL derivation, year
// rules, state records and their texts.
#include "multi_test.h"

#include "data/database/queries/category_loader.h"
#include "data/database/queries/year_parser.h"
#include "data/sync/m3u_rows.h"
#include "data/sync/row_workers.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_state.h"

#include <QtTest>

class TestSyncRules : public QObject {
    Q_OBJECT

private slots:
    void titleHash_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("hash");
        QTest::newRow("abc") << QStringLiteral("abc") << qint64(756227931);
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
        for (int i = 0; i < 2000; ++i) {
            const qint64 h = M3uRows::titleHash(QStringLiteral("Channel %1 ü").arg(i));
            QVERIFY(h > 0);
            QVERIFY(h < (qint64(1) << 30));
        }
    }

    void allocatorKeepsHashesAndSeparatesCollisions()
    {
        // Two different titles with the same hash (found by search; about 40k tries).
        QHash<qint64, QString> seen;
        QString a, b;
        for (int i = 0; i < 2000000 && a.isEmpty(); ++i) {
            const QString title = QStringLiteral("t%1").arg(i);
            const qint64 h = M3uRows::titleHash(title);
            const auto it = seen.constFind(h);
            if (it != seen.constEnd()) {
                a = *it;
                b = title;
            } else {
                seen.insert(h, title);
            }
        }
        QVERIFY(!a.isEmpty());
        const qint64 h = M3uRows::titleHash(a);
        QCOMPARE(M3uRows::titleHash(b), h);

        M3uRows::IdAllocator ids;
        using Kind = M3uRows::IdAllocator::Kind;
        QCOMPARE(ids.idFor(Kind::Channel, a), h);
        const qint64 derived = ids.idFor(Kind::Channel, b);
        QVERIFY(derived != h);
        qint64 next = (h + 1) & ((qint64(1) << 30) - 1);
        if (next == 0)
            next = 1;
        QCOMPARE(derived, next);
        // Stable within the synchronisation, and the same title shares its number.
        QCOMPARE(ids.idFor(Kind::Channel, b), derived);
        QCOMPARE(ids.idFor(Kind::Channel, a), h);
        QCOMPARE(ids.derivedCount(), 1);
        // Another kind has its own numbers.
        QCOMPARE(ids.idFor(Kind::Vod, b), h);
    }

    void playlistRowsOfAGroup()
    {
        const auto entry = [](M3uItemType type, const QString &name, const QString &group, const QString &url) {
            M3uItem item;
            item.type = type;
            item.name = name;
            item.group = group;
            item.url = url;
            return item;
        };
        M3uItem first = entry(M3uItemType::Series, QStringLiteral("Show S01 E01"), QStringLiteral("S"), QStringLiteral("u1"));
        first.seriesName = QStringLiteral("Show");
        first.season = 1;
        first.episode = 1;
        M3uItem second = first;
        second.name = QStringLiteral("Show S01 E02");
        second.episode = 2;
        second.url = QStringLiteral("u2");
        second.logo = QStringLiteral("logo2");
        const QList<QList<M3uItem>> batches{
            {entry(M3uItemType::Live, QStringLiteral("Same"), QStringLiteral("A"), QStringLiteral("l1")), first},
            {entry(M3uItemType::Live, QStringLiteral("Same"), QString(), QStringLiteral("l2")), second,
             entry(M3uItemType::Vod, QStringLiteral("Film"), QStringLiteral("M"), QStringLiteral("v1"))}};
        M3uRows::IdAllocator ids;
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1000);
        const M3uRows::BatchRows rows = M3uRows::buildBatch(QStringLiteral("u"), batches, ids, now);
        // One channel row: the later entry's group and URL.
        QCOMPARE(rows.channels.size(), 1);
        QCOMPARE(rows.channels[0].categoryId.value(), QStringLiteral("Uncategorized"));
        QCOMPARE(rows.channels[0].streamUrl.value(), QStringLiteral("l2"));
        QCOMPARE(rows.channels[0].id.value(), QStringLiteral("u_ch_%1").arg(M3uRows::titleHash(u"Same")));
        // Both live groups get a category row, once each.
        QCOMPARE(rows.liveCategories.size(), 2);
        QCOMPARE(rows.liveCategories[0].orderIndex.value(), 999);
        // Two episodes, one series row holding the later entry's values.
        QCOMPARE(rows.episodes.size(), 2);
        QCOMPARE(rows.series.size(), 1);
        QCOMPARE(rows.series[0].coverUrl.value(), QStringLiteral("logo2"));
        QCOMPARE(rows.series[0].seriesId.value(), M3uRows::titleHash(u"Show"));
        QCOMPARE(rows.episodes[1].episodeNumber.value(), 2);
        QCOMPARE(rows.episodes[1].seriesId.value(), M3uRows::titleHash(u"Show"));
        QCOMPARE(rows.vods.size(), 1);
        QCOMPARE(rows.vods[0].streamUrl.value(), QStringLiteral("v1"));
        QCOMPARE(rows.vods[0].addedAt.value(), now);
        QVERIFY(rows.vods[0].isFavorite.isAbsent());
    }

    void guideUrlFromStreamUrl_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("guide");
        QTest::newRow("ts") << QStringLiteral("http://host.example:8080/user/pass/123.ts")
                            << QStringLiteral("http://host.example:8080/xmltv.php?username=user&password=pass");
        QTest::newRow("https m3u8 upper case") << QStringLiteral("HTTPS://h.example/u%20x/p%2B1/9.M3U8")
                                               << QStringLiteral("HTTPS://h.example/xmltv.php?username=u%20x&password=p%2B1");
        QTest::newRow("mkv") << QStringLiteral("http://h/u/p/1.mkv") << QStringLiteral("http://h/xmltv.php?username=u&password=p");
        QTest::newRow("live segment") << QStringLiteral("http://h/live/u/p/1.ts") << QString();
        QTest::newRow("no extension") << QStringLiteral("http://h/u/p/1") << QString();
        QTest::newRow("other extension") << QStringLiteral("http://h/u/p/1.avi") << QString();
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
        QTest::newRow("1899") << QStringLiteral("Old (1899)") << QString() << QStringLiteral("Old");
        QTest::newRow("2100") << QStringLiteral("Future (2100)") << QString() << QStringLiteral("Future");
        QTest::newRow("1850") << QStringLiteral("Film (1850)") << QString() << QStringLiteral("Film");
        QTest::newRow("not at end") << QStringLiteral("Movie (2019) Remastered") << QString()
                                    << QStringLiteral("Movie (2019) Remastered");
        QTest::newRow("brackets") << QStringLiteral("Movie [2019]") << QString() << QStringLiteral("Movie [2019]");
        QTest::newRow("dots") << QStringLiteral("Movie.2019.") << QString() << QStringLiteral("Movie.2019.");
    }
    void strictYear()
    {
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(QString, clean);
        QCOMPARE(extractYearFromTitle(title), year.isEmpty() ? std::nullopt : std::optional<QString>(year));
        QCOMPARE(cleanTitleFromYear(title), clean);
    }

    void bulkYear_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("clean");
        QTest::newRow("parentheses") << QStringLiteral("Movie (2019)") << QStringLiteral("2019") << QStringLiteral("Movie");
        QTest::newRow("brackets first") << QStringLiteral("[1999] Title") << QStringLiteral("1999") << QStringLiteral("Title");
        QTest::newRow("dots") << QStringLiteral("Title.2021.720p") << QStringLiteral("2021") << QStringLiteral("Title720p");
        QTest::newRow("two digits") << QStringLiteral("Title (99)") << QString() << QStringLiteral("Title (99)");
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
        QVERIFY((SyncState{SyncStage::LoadingVod, 0.3, QStringLiteral("x"), std::nullopt}.isInProgress()));
        QVERIFY(!(SyncState{SyncStage::Error, 0.0, QString(), QStringLiteral("e")}.isInProgress()));
    }

    void downloadStateCopyClearsTheErrorUnlessGiven()
    {
        ContentDownloadState state;
        QCOMPARE(state.liveStatus, ContentDownloadStatus::NotDownloaded);
        QVERIFY(!state.errorMessage);
        state = state.withSection(SyncSection::Vod, ContentDownloadStatus::Error, std::nullopt, std::nullopt,
                                  QStringLiteral("Download failed: x"));
        QCOMPARE(state.vodStatus, ContentDownloadStatus::Error);
        QCOMPARE(state.errorMessage, std::optional<QString>(QStringLiteral("Download failed: x")));
        // Another section's progress keeps the movie fields and clears the error.
        state = state.withSection(SyncSection::Live, ContentDownloadStatus::Downloaded, 1.0, QStringLiteral("Downloaded 3 channels"));
        QCOMPARE(state.vodStatus, ContentDownloadStatus::Error);
        QCOMPARE(state.liveProgress, 1.0);
        QCOMPARE(state.liveMessage, QStringLiteral("Downloaded 3 channels"));
        QVERIFY(!state.errorMessage);
        QCOMPARE(contentDownloadStatusText(ContentDownloadStatus::NotDownloaded),
                 QStringLiteral("ContentDownloadStatus.notDownloaded"));
    }

    void validationRefusalTexts_data()
    {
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
        QTest::newRow("other") << int(ValidationStatus::NotApplicable) << QStringLiteral("Download failed.");
    }
    void validationRefusalTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        ValidationResult result;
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
        const QList<SpecialCategory> list = CategoryLoader::createSpecialCategories(ContentType(type), 4, 99);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0], (SpecialCategory{QStringLiteral("favourites"), QStringLiteral("Favourites"), 4, true}));
        QCOMPARE(list[1], (SpecialCategory{QStringLiteral("all"), allName, 99, true}));
        QCOMPARE(list[1].copyWith({.itemCount = 7}).itemCount, 7);
        QCOMPARE(list[1].copyWith({.itemCount = 7}).name, allName);
    }
};

QM_TEST_CLASS(TestSyncRules)
#include "tst_sync_rules.moc"
