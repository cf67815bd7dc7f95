/*
 * Pins down the texts, layout figures, card states, dialog key rules and timer order behind the
 * home screen, by calling the rules directly with fixed inputs. Table-driven tests pair a _data()
 * function, which names columns and rows, with a function of the same name that fetches those
 * columns and compares. The card tests run the longer path: a User goes through buildHomeItems(),
 * each item gets a state from homeCardState(), and HomeCardModel is then read back through its
 * roles. Where a result depends on the time, the moment is passed in or the expected text doesn't
 * mention it.
 */
#include "presentation/screens/home/dialog_keys.h"
#include "presentation/screens/home/home_card_model.h"
#include "presentation/screens/home/home_clock.h"
#include "presentation/screens/home/home_items.h"

#include <QtTest>

#include "multi_test.h"

namespace {

// Local time with zero seconds, so the differences between two stamps are whole minutes.
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Leaves the sync times unset, which is why cards built from it read "Never synced" until a test
// fills them in.
User account(AccountType type = AccountType::XtreamCodes)
{
    User user;
    user.id = QStringLiteral("p1");
    user.name = QStringLiteral("Main");
    user.accountType = type;
    return user;
}

} // namespace

class TestHomeRules : public QObject {
    Q_OBJECT

private slots:
    void syncDates_data()
    {
        QTest::addColumn<QDateTime>("stamp");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // Shared by most rows. The text depends on how many full 24-hour periods lie between stamp
        // and now: 0 gives "Today", 1 gives "Yesterday", 2 or more give the date.
        const QDateTime now = at(2026, 1, 7, 15, 30);
        QTest::newRow("minutes ago") << at(2026, 1, 7, 15, 7) << now << "Today at 3:07 PM";
        QTest::newRow("morning") << at(2026, 1, 7, 9, 5) << now << "Today at 9:05 AM";
        // Whole 24-hour periods, not calendar days.
        QTest::newRow("11 PM seen at 9 AM") << at(2026, 1, 6, 23, 0) << at(2026, 1, 7, 9, 0) << "Today at 11:00 PM";
        // The stamp is on the previous calendar day, but 23 h 59 min holds no full period, so it
        // still counts as today.
        QTest::newRow("23 h 59 min") << at(2026, 1, 6, 15, 31) << now << "Today at 3:31 PM";
        // The boundary belongs to the older side: exactly 24 h is one full period.
        QTest::newRow("exactly a day") << at(2026, 1, 6, 15, 30) << now << "Yesterday at 3:30 PM";
        // Two calendar dates back, yet 47 h holds only one full period, so this is still
        // "Yesterday".
        QTest::newRow("47 h") << at(2026, 1, 5, 16, 30) << now << "Yesterday at 4:30 PM";
        // 48 h is the first distance that switches to a date, which then drops the time of day.
        QTest::newRow("two days") << at(2026, 1, 5, 15, 30) << now << "Jan 5, 2026";
        QTest::newRow("last year") << at(2025, 12, 24, 8, 0) << now << "Dec 24, 2025";
        // A stamp in the future (clock change) reads as now.
        QTest::newRow("a minute ahead") << at(2026, 1, 7, 15, 31) << now << "Today at 3:30 PM";
        // Hour 0 has to come out as 12 AM. Minutes are padded to two digits, hours are not.
        QTest::newRow("midnight") << at(2026, 1, 7, 0, 5) << now << "Today at 12:05 AM";
    }
    void syncDates()
    {
        QFETCH(QDateTime, stamp);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(HomeTexts::formatSyncDate(stamp, now), text);
    }

    void neverSyncedAndExpiry()
    {
        // With no stamp the second argument has no influence on the text, so the real clock can be
        // used here.
        QCOMPARE(HomeTexts::formatSyncDate(std::nullopt, QDateTime::currentDateTime()), QStringLiteral("Never synced"));
        QCOMPARE(HomeTexts::expiryLabel(at(2026, 3, 14, 10, 0)), QStringLiteral("(Expires: Mar 14, 2026)"));
        // One minute before midnight still gives the same date: the label shows the day alone,
        // without a leading zero.
        QCOMPARE(HomeTexts::expiryLabel(at(2026, 11, 5, 23, 59)), QStringLiteral("(Expires: Nov 5, 2026)"));
        QCOMPARE(HomeTexts::expiryLabel(std::nullopt), QStringLiteral("(Expires: Never)"));
    }

    void sixCardsWithAnAccountTwoWithout()
    {
        const QDateTime now = at(2026, 1, 7, 15, 30);
        User user = account();
        user.lastLiveSyncAt = at(2026, 1, 7, 15, 7);
        // 27.5 h before now, so one full period and "Yesterday". The series stamp stays unset on
        // purpose of the third subtitle below, which expects "Never synced".
        user.lastVodSyncAt = at(2026, 1, 6, 12, 0);
        // The three counts differ, so a swapped argument would show up in the wrong subtitle.
        const QList<HomeItem> items = buildHomeItems(user, 1234, 56, 7, now);
        QStringList titles;
        for (const HomeItem &item : items)
            titles << item.title;
        // Comparing the whole list checks number and order at once. QCOMPARE leaves the function
        // on failure, so the indexes 0 to 5 used below exist once this has passed.
        QCOMPARE(titles, (QStringList{"Live TV", "Movies", "TV Series", "Radio", "My Media", "Settings"}));
        // The subtitle is the count and the sync text joined by a bullet; the two halves are also
        // kept apart, for the two-line form of compact windows. The count has no thousands
        // separator.
        QCOMPARE(items[0].subtitle, QStringLiteral("1234 Channels \u2022 Today at 3:07 PM"));
        QCOMPARE(items[0].countText.value(), QStringLiteral("1234 Channels"));
        QCOMPARE(items[0].syncText.value(), QStringLiteral("Today at 3:07 PM"));
        QCOMPARE(items[1].subtitle, QStringLiteral("56 Movies \u2022 Yesterday at 12:00 PM"));
        QCOMPARE(items[2].subtitle, QStringLiteral("7 Series \u2022 Never synced"));
        QCOMPARE(items[3].subtitle, QStringLiteral("Coming Soon!"));
        QCOMPARE(items[3].route, QString());
        QCOMPARE(items[4].subtitle, QStringLiteral("Play local/remote files"));
        QCOMPARE(items[5].subtitle, QStringLiteral("App preferences"));
        // Index 3, radio, is left out because its route is compared separately above.
        QCOMPARE((QStringList{items[0].route, items[1].route, items[2].route, items[4].route, items[5].route}),
                 (QStringList{"/live", "/vod", "/series", "/local-media", "/settings"}));
        QCOMPARE(items[0].color, QColor(0xF5, 0x9E, 0x0B));
        QCOMPARE(items[1].color, QColor(0x8B, 0x5C, 0xF6));
        QCOMPARE(items[2].color, QColor(0x3B, 0x82, 0xF6));
        QCOMPARE(items[3].color, QColor(0x06, 0xB6, 0xD4));
        QCOMPARE(items[5].color, QColor(0x22, 0xC5, 0x5E));
        // Cards with nothing to count or sync leave these fields unset, and the compact form then
        // falls back to the subtitle.
        QVERIFY(!items[3].countText && !items[4].syncText);

        // Without an account the counts are ignored: the 5s appear on no card, and just the last
        // two cards of the full list remain.
        const QList<HomeItem> ownMedia = buildHomeItems(std::nullopt, 5, 5, 5, now);
        QCOMPARE(ownMedia.size(), 2);
        QCOMPARE(ownMedia[0].title, QStringLiteral("My Media"));
        QCOMPARE(ownMedia[1].title, QStringLiteral("Settings"));
    }

    void layout_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        // 1920 - 32 - 24 = 1864, a third of that is about 621.3, and divided by 378 the ratio is
        // about 1.644. 378 is 0.35 of the height 1080, as 252 in the next row is of 720.
        QTest::newRow("1920x1080") << QSizeF(1920, 1080) << 3 << (1920.0 - 32 - 24) / 3 / 378;
        QTest::newRow("1280x720") << QSizeF(1280, 720) << 3 << (1280.0 - 32 - 24) / 3 / 252;
        // The formula of the first row would give about 1.12 here; this size expects the fixed 1.7
        // instead.
        QTest::newRow("1000x800") << QSizeF(1000, 800) << 3 << 1.7;
        // Both compact rows share the ratio 1.7 and differ in columns: 2 upright, 3 sideways.
        QTest::newRow("400x700 compact portrait") << QSizeF(400, 700) << 2 << 1.7;
        QTest::newRow("700x400 compact landscape") << QSizeF(700, 400) << 3 << 1.7;
        // Wide and low: clamped to 3.5.
        QTest::newRow("3000x500") << QSizeF(3000, 500) << 3 << 3.5;
        // The opposite extreme: the first row's formula would give about 0.36, and 1.2 is
        // expected.
        QTest::newRow("1200x3000") << QSizeF(1200, 3000) << 3 << 1.2;
    }
    void layout()
    {
        QFETCH(QSizeF, window);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        QCOMPARE(HomeLayout::columnCount(window.width(), window.height()), columns);
        // Expected and actual value may divide in a different order, so they are compared with a
        // tolerance. The message prints the computed ratio, which QVERIFY2 would not show by
        // itself.
        QVERIFY2(qAbs(HomeLayout::cardAspectRatio(window.width(), window.height()) - aspect) < 1e-9,
                 qPrintable(QString::number(HomeLayout::cardAspectRatio(window.width(), window.height()))));
    }

    // The arguments are the card's top within the viewport, its height, the viewport height, the
    // current scroll offset and the largest offset. An empty result means no scrolling. In the
    // "below" case the bottom edge is at 450 + 100 = 550, 50 past the viewport's 500, so the
    // offset goes from 50 to 100. In the clamped case it would be 50 + 500 = 550, cut to 300.
    void revealKeepsTheCardVisibleAndNeverScrollsBack()
    {
        // Visible within a pixel: nothing.
        QVERIFY(!HomeLayout::revealOffset(-1, 100, 500, 50, 400));
        // The bottom edge is at 501, one pixel past 500, which still counts as visible.
        QVERIFY(!HomeLayout::revealOffset(400, 101, 500, 50, 400));
        // Below: its bottom edge to the viewport's bottom edge.
        QCOMPARE(*HomeLayout::revealOffset(450, 100, 500, 50, 400), 100.0);
        // Clamped to the scroll range.
        QCOMPARE(*HomeLayout::revealOffset(900, 100, 500, 50, 300), 300.0);
        // Above the viewport: not scrolled back.
        QVERIFY(!HomeLayout::revealOffset(-200, 100, 500, 300, 400));
    }

    // Enum values travel as int and are cast back in cardStates(). Each row describes one card;
    // the sections not under test are set to Downloaded there.
    void cardStates_data()
    {
        QTest::addColumn<int>("type"); // 0 xtream, 1 m3u
        QTest::addColumn<int>("section"); // 0 live, 1 movies, 2 series, 3 radio
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("lineKind");
        QTest::addColumn<QString>("lineText");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("spinner");
        using S = ContentDownloadStatus;
        using G = SyncStage;
        QTest::newRow("xc not downloaded") << 0 << 0 << int(S::NotDownloaded) << 0.0 << "" << int(G::Idle)
                                           << "needsDownload" << "Tap to download" << "download" << false;
        QTest::newRow("xc failed") << 0 << 1 << int(S::Error) << 0.0 << "" << int(G::Idle) << "failed"
                                   << "Tap to retry" << "retry" << false;
        QTest::newRow("xc queued") << 0 << 2 << int(S::Queued) << 0.0 << "" << int(G::Idle) << "queued" << "Queued..."
                                   << "queued" << false;
        QTest::newRow("xc queued message") << 0 << 2 << int(S::Queued) << 0.0 << "Waiting" << int(G::Idle) << "queued"
                                           << "Waiting" << "queued" << false;
        // 42.6 percent is cut to 42, not rounded to 43.
        QTest::newRow("xc downloading 42%") << 0 << 0 << int(S::Downloading) << 0.426 << "" << int(G::Idle)
                                            << "progress" << "42%" << "" << true;
        // A message takes the place of the percentage, even though progress is set.
        QTest::newRow("xc downloading message") << 0 << 1 << int(S::Downloading) << 0.5 << "Saving 5000 movies..."
                                                << int(G::Idle) << "progress" << "Saving 5000 movies..." << "" << true;
        // Loading the guide belongs to the Live card, which shows progress although its own
        // download is complete.
        QTest::newRow("xc live during guide") << 0 << 0 << int(S::Downloaded) << 0.0 << "" << int(G::LoadingEpg)
                                              << "progress" << "Syncing..." << "" << true;
        // The same stage leaves the Movies card at its normal subtitle. The 7 is the movie count
        // passed in cardStates().
        QTest::newRow("xc movies during guide") << 0 << 1 << int(S::Downloaded) << 0.0 << "" << int(G::LoadingEpg)
                                                << "subtitle" << "7 Movies \u2022 Never synced" << "" << false;
        // For this account type the download status is ignored; only a running sync stage changes
        // the line.
        QTest::newRow("m3u never needs a download") << 1 << 0 << int(S::NotDownloaded) << 0.0 << "" << int(G::Idle)
                                                    << "subtitle" << "5 Channels \u2022 Never synced" << "" << false;
        QTest::newRow("m3u series syncing") << 1 << 2 << int(S::NotDownloaded) << 0.0 << "" << int(G::LoadingSeries)
                                            << "progress" << "Syncing..." << "" << true;
        // The Error status lands on the Live section, since section 3 has none of its own. The
        // loop at the end of cardStates() therefore also checks that the running stage wins over
        // Error on the Live card.
        QTest::newRow("radio never syncs") << 0 << 3 << int(S::Error) << 0.0 << "" << int(G::LoadingLive) << "subtitle"
                                           << "Coming Soon!" << "" << false;
    }
    void cardStates()
    {
        QFETCH(int, type);
        QFETCH(int, section);
        QFETCH(int, status);
        QFETCH(double, progress);
        QFETCH(QString, message);
        QFETCH(int, stage);
        QFETCH(QString, lineKind);
        QFETCH(QString, lineText);
        QFETCH(QString, badge);
        QFETCH(bool, spinner);
        const User user = account(type == 0 ? AccountType::XtreamCodes : AccountType::M3u);
        const QList<HomeItem> items = buildHomeItems(user, 5, 7, 9, QDateTime::currentDateTime());
        ContentDownloadState downloads;
        const SyncSection sync = section == 1 ? SyncSection::Vod : section == 2 ? SyncSection::Series : SyncSection::Live;
        // Start with all three sections complete, so that only the one overwritten last can need a
        // download. withSection() hands back the changed state, which must be assigned.
        downloads = downloads.withSection(SyncSection::Live, ContentDownloadStatus::Downloaded, 0.0, QString());
        downloads = downloads.withSection(SyncSection::Vod, ContentDownloadStatus::Downloaded, 0.0, QString());
        downloads = downloads.withSection(SyncSection::Series, ContentDownloadStatus::Downloaded, 0.0, QString());
        downloads = downloads.withSection(sync, ContentDownloadStatus(status), progress, message);

        QList<HomeCardModel::Card> cards;
        for (const HomeItem &item : items)
            cards.append({item, homeCardState(item, type == 0, downloads, SyncStage(stage)), false});
        HomeCardModel model;
        model.setCards(cards, false);
        // Section numbers follow the order of the cards from buildHomeItems(), so they double as
        // model rows. Reordering the cards would break this.
        const int row = section;
        const QModelIndex index = model.index(row);
        QCOMPARE(model.data(index, HomeCardModel::LineKindRole).toString(), lineKind);
        QCOMPARE(model.data(index, HomeCardModel::LineTextRole).toString(), lineText);
        QCOMPARE(model.data(index, HomeCardModel::BadgeRole).toString(), badge);
        QCOMPARE(model.data(index, HomeCardModel::SpinnerRole).toBool(), spinner);
        // Dimmed exactly while a provider-API section needs its download.
        QCOMPARE(model.data(index, HomeCardModel::NeedsDownloadRole).toBool(),
                 type == 0 && section < 3 && status != int(ContentDownloadStatus::Downloaded));
        // "Syncing..." only on the card of the running stage.
        const SyncStage running = SyncStage(stage);
        // -1 matches no row, so with an idle stage the loop requires that no card shows the text.
        const int syncingCard = (running == SyncStage::LoadingLive || running == SyncStage::LoadingEpg) ? 0
            : running == SyncStage::LoadingVod                                                         ? 1
            : running == SyncStage::LoadingSeries                                                      ? 2
                                                                                                       : -1;
        for (int i = 0; i < model.rowCount(); ++i) {
            const bool shows = model.data(model.index(i), HomeCardModel::LineTextRole).toString() == QStringLiteral("Syncing...");
            QVERIFY2(shows == (i == syncingCard), qPrintable(QString::number(i)));
        }
    }

    void compactWindowsShowTwoLines()
    {
        User user = account();
        const QList<HomeItem> items = buildHomeItems(user, 60, 0, 0, QDateTime::currentDateTime());
        QList<HomeCardModel::Card> cards;
        ContentDownloadState downloads;
        downloads = downloads.withSection(SyncSection::Live, ContentDownloadStatus::Downloaded, 0.0, QString());
        for (const HomeItem &item : items)
            cards.append({item, homeCardState(item, true, downloads, SyncStage::Idle), false});
        HomeCardModel model;
        // Both spies must be attached before the first setCards(), because the counts below
        // include what that call emits.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setCards(cards, true);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.data(model.index(0), HomeCardModel::LineKindRole).toString(), QStringLiteral("compact"));
        QCOMPARE(model.data(model.index(0), HomeCardModel::CountTextRole).toString(), QStringLiteral("60 Channels"));
        QCOMPARE(model.data(model.index(0), HomeCardModel::SyncTextRole).toString(), QStringLiteral("Never synced"));
        // Cards without count and sync keep their subtitle.
        QCOMPARE(model.data(model.index(5), HomeCardModel::LineKindRole).toString(), QStringLiteral("subtitle"));
        // The same cards again change nothing; one focused card changes one row.
        model.setCards(cards, true);
        QCOMPARE(changes.size(), 0);
        // Focus is part of what is compared per card, so this alone must produce a single
        // dataChanged for row 2, and no second reset.
        cards[2].focused = true;
        model.setCards(cards, true);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 2);
    }

    void dialogKeys()
    {
        using A = DialogKeys::Action;
        QCOMPARE(DialogKeys::classify(Qt::Key_Left, false, false), A::Previous);
        // The second argument marks an auto-repeat and the third a release. Arrows keep working
        // while held, unlike the activating and closing keys.
        QCOMPARE(DialogKeys::classify(Qt::Key_Right, true, false), A::Next);
        QCOMPARE(DialogKeys::classify(Qt::Key_Return, false, false), A::Activate);
        QCOMPARE(DialogKeys::classify(Qt::Key_Enter, false, false), A::Activate);
        QCOMPARE(DialogKeys::classify(Qt::Key_Space, false, false), A::Activate);
        // The held key that opened the dialog neither answers it on repeat nor on release.
        QCOMPARE(DialogKeys::classify(Qt::Key_Return, true, false), A::None);
        QCOMPARE(DialogKeys::classify(Qt::Key_Return, false, true), A::None);
        QCOMPARE(DialogKeys::classify(Qt::Key_Escape, false, false), A::Back);
        QCOMPARE(DialogKeys::classify(Qt::Key_Back, false, false), A::Back);
        QCOMPARE(DialogKeys::classify(Qt::Key_Backspace, false, false), A::Back);
        // A held Escape must not go on to close the dialog through its repeats.
        QCOMPARE(DialogKeys::classify(Qt::Key_Escape, true, false), A::None);
        QCOMPARE(DialogKeys::classify(Qt::Key_Up, false, false), A::None);
    }

    void manualClockFiresTimersInOrder()
    {
        ManualHomeClock clock(at(2026, 1, 1, 12, 0));
        QStringList fired;
        // Registered before b but due later, so the firing order can't come from the order of
        // registration. The handles a and b are kept to the end of the test; resetting c is enough
        // to drop its timer.
        auto a = clock.singleShot(100, [&] { fired << "a"; });
        // Records the clock from inside the callback. The monotonic time starts at 1000, so 1050
        // shows that the clock stands at the timer's due time while it fires, not at the 1099
        // where advance(99) ends.
        auto b = clock.singleShot(50, [&] { fired << QStringLiteral("b@%1").arg(clock.monotonicMs()); });
        auto c = clock.singleShot(70, [&] { fired << "c"; });
        c.reset(); // cancelled
        clock.advance(99);
        QCOMPARE(fired, QStringList{"b@1050"});
        // Reaches exactly 100 ms: a timer fires when its time is reached, not only once it has
        // passed.
        clock.advance(1);
        QCOMPARE(fired, (QStringList{"b@1050", "a"}));
        QCOMPARE(clock.now(), at(2026, 1, 1, 12, 0).addMSecs(100));
        // Setting the wall time back by months must leave the monotonic time alone: it stays at
        // 1000 + 99 + 1 = 1100.
        clock.setWallTime(at(2025, 6, 1, 8, 0));
        QCOMPARE(clock.now(), at(2025, 6, 1, 8, 0));
        QCOMPARE(clock.monotonicMs(), 1100);
    }
};

// The .moc include after this has to stay, because a Q_OBJECT class declared in a source file
// needs its moc output included there.
QM_TEST_CLASS(TestHomeRules)
#include "tst_home_rules.moc"
