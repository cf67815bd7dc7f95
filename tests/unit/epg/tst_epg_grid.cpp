// The guide grid's state over a real catalogue file, with the time zone pinned to Europe/Berlin
// (ctest environment): wall times and calendar days across the daylight-saving changes of
// 2026, block geometry, loads of the rows within reach, stale results, focus, favourites, the
// programme search, the guide time offset and the hide-adult setting.
#include "grid_fixture.h"
#include "multi_test.h"

#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/screens/epg/epg_grid_geometry.h"
#include "presentation/screens/epg/epg_grid_row_model.h"
#include "presentation/screens/epg/epg_grid_screen_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>

using namespace gridtest;

namespace {

// Expected instants are written in UTC because a wall time can be ambiguous: on 25 October 2026
// the local 02:30 occurs twice, at 00:30 and at 01:30 UTC.
QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// The text carries no offset, so both passes through a repeated hour print alike. Checks inside
// that hour compare UTC instants instead.
QString hm(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Only the times matter to the callers; id, guide id and title are fixed fillers, so two of these
// cannot be told apart by id.
EpgProgram programme(const QDateTime &start, const QDateTime &end)
{
    EpgProgram p;
    p.id = QStringLiteral("p");
    p.channelEpgId = QStringLiteral("g");
    p.title = QStringLiteral("t");
    p.startTime = start;
    p.endTime = end;
    return p;
}

// A QHash returns its keys in no dependable order, so they are sorted before being compared with
// guideIds().
QStringList keysOf(const QHash<QString, QList<EpgProgram>> &data)
{
    QStringList keys = data.keys();
    keys.sort();
    return keys;
}

// Covers `from` up to but not including `to`. The sort is by text, which puts g10.tv before g2.tv,
// the same order keysOf() gives.
QStringList guideIds(int from, int to)
{
    QStringList ids;
    for (int i = from; i < to; ++i)
        ids << guideOf(i);
    ids.sort();
    return ids;
}

// A screen controller over a notifier, without a window.
std::unique_ptr<EpgGridScreenState> screenOver(EpgGridNotifier *grid, std::shared_ptr<ManualScreenTime> time)
{
    // The controller gets a plain pointer to the grid, so the caller must keep the notifier alive
    // for as long as the screen is used.
    EpgGridScreenState::Dependencies deps;
    deps.grid = grid;
    deps.time = std::move(time);
    deps.registerFocusScope = false;
    // Answers true without suspending, so no test has to respond to a question from the
    // controller.
    deps.gate = [](QString) -> QCoro::Task<bool> { co_return true; };
    return std::make_unique<EpgGridScreenState>(deps);
}

QStringList labelTexts(const EpgGridScreenState &screen)
{
    QStringList out;
    for (const QVariant &label : screen.timeLabels())
        out << label.toMap().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

// ---- wall times and days ----------------------------------------------------------------------

class TestGuideTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These cases are only meaningful in a zone with the European changes.
        QCOMPARE(QDateTime(QDate(2026, 3, 29), QTime(12, 0)).offsetFromUtc(), 7200);
        // Noon on the 28th at one hour and noon on the 29th at two place the change between them.
        // If either check fails, Qt Test runs none of the cases of this class.
        QCOMPARE(QDateTime(QDate(2026, 3, 28), QTime(12, 0)).offsetFromUtc(), 3600);
    }

    void wallTimesAcrossTheChanges_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("wall");
        QTest::addColumn<QDateTime>("instant");
        QTest::newRow("ordinary") << QDate(2026, 3, 14) << QTime(20, 0) << utc(2026, 3, 14, 19);
        // Qt gives an invalid date-time in the gap; the guide takes the end of the gap.
        QTest::newRow("spring gap 02:30") << QDate(2026, 3, 29) << QTime(2, 30) << utc(2026, 3, 29, 1);
        // At 01:00 UTC the clock goes from 02:00 straight to 03:00, so 02:00 and 02:30 are both
        // missing and both give the same instant, 01:00 UTC, shown as 03:00.
        QTest::newRow("spring gap 02:00") << QDate(2026, 3, 29) << QTime(2, 0) << utc(2026, 3, 29, 1);
        QTest::newRow("spring after gap") << QDate(2026, 3, 29) << QTime(3, 30) << utc(2026, 3, 29, 1, 30);
        QTest::newRow("spring prime time") << QDate(2026, 3, 29) << QTime(20, 0) << utc(2026, 3, 29, 18);
        // Qt takes the second occurrence of a repeated hour; the guide the first.
        QTest::newRow("autumn repeated 02:30") << QDate(2026, 10, 25) << QTime(2, 30) << utc(2026, 10, 25, 0, 30);
        // By the evening the clock is back at one hour ahead, so 20:00 is 19:00 UTC. The midnight
        // row below is still at two hours ahead and therefore falls at 22:00 UTC on the 24th.
        QTest::newRow("autumn prime time") << QDate(2026, 10, 25) << QTime(20, 0) << utc(2026, 10, 25, 19);
        QTest::newRow("midnight") << QDate(2026, 10, 25) << QTime(0, 0) << utc(2026, 10, 24, 22);
    }
    void wallTimesAcrossTheChanges()
    {
        QFETCH(QDate, day);
        QFETCH(QTime, wall);
        QFETCH(QDateTime, instant);
        // Validity is checked separately, so a wall time left unresolved in the gap is reported as
        // that and not just as a wrong instant.
        const QDateTime got = GuideTime::at(day, wall);
        QVERIFY(got.isValid());
        QCOMPARE(got.toUTC(), instant);
    }

    void currentWholeHourCountsBackInElapsedTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("hour");
        // Seconds and milliseconds have to go as well: 20:10:33.500 becomes exactly 20:00:00,
        // which is 19:00 UTC.
        QTest::newRow("plain") << QDateTime(QDate(2026, 3, 14), QTime(20, 10, 33, 500)) << utc(2026, 3, 14, 19);
        QTest::newRow("first 02:45") << utc(2026, 10, 25, 0, 45) << utc(2026, 10, 25, 0);
        // 01:45 UTC is the second 02:45. The hour must be the second 02:00, at 01:00 UTC;
        // rebuilding it from the wall time could pick the first one, an hour too early.
        QTest::newRow("second 02:45") << utc(2026, 10, 25, 1, 45) << utc(2026, 10, 25, 1);
        QTest::newRow("after the gap") << utc(2026, 3, 29, 1, 20) << utc(2026, 3, 29, 1);
    }
    void currentWholeHourCountsBackInElapsedTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, hour);
        QCOMPARE(GuideTime::wholeHour(now).toUTC(), hour);
    }

    // Day moves, prime time, now and labels under the notifier, across both changes.
    void daysAreCalendarDays()
    {
        GridFixture f;
        // The window opens at the whole hour, 19:00. The one scroll step that follows moves it to
        // 19:30, a time that is neither the current hour nor prime time, so the day moves below
        // show that it is kept.
        f.now = at(2026, 3, 28, 19, 45);
        auto grid = f.notifier();
        grid->scrollRight(); // 19:30, the kept wall time
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-28 19:30"));

        struct Step {
            const char *move;
            const char *day;
            const char *start;
        };
        // Adding 24 hours would not pass: from 19:30 on the 28th it leads to 20:30 on the 29th,
        // because that day is an hour short. Going back 24 hours from 19:30 on the 29th would give
        // 18:30.
        const QList<Step> steps{
            {"next", "2026-03-29", "2026-03-29 19:30"}, // a 23-hour day
            {"next", "2026-03-30", "2026-03-30 19:30"},
            {"previous", "2026-03-29", "2026-03-29 19:30"}, // not skipped going back
            {"previous", "2026-03-28", "2026-03-28 19:30"},
        };
        for (const Step &s : steps) {
            awaited(QByteArray(s.move) == "next" ? grid->nextDay() : grid->previousDay());
            QCOMPARE(grid->state().selectedDay.toString(Qt::ISODate), QString::fromLatin1(s.day));
            QCOMPARE(hm(grid->state().windowStart), QString::fromLatin1(s.start));
            // The window's length is elapsed time, so it stays at four hours on the short day as
            // well.
            QCOMPARE(grid->state().windowStart.secsTo(grid->state().windowEnd), 4 * 3600);
        }

        // The 25-hour day does not trap "next day".
        awaited(grid->goToDate(at(2026, 10, 24, 12)));
        // The 25th lasts 25 hours, so 24 hours after its midnight is 23:00 of the same day. A step
        // counted that way could stay on the 25th, which is why two moves in a row are checked.
        awaited(grid->nextDay());
        QCOMPARE(grid->state().selectedDay, QDate(2026, 10, 25));
        awaited(grid->nextDay());
        QCOMPARE(grid->state().selectedDay, QDate(2026, 10, 26));
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-10-26 19:30"));
        awaited(grid->previousDay());
        QCOMPARE(grid->state().selectedDay, QDate(2026, 10, 25));
        // 19:30 on the 25th is after the clock went back, one hour ahead of UTC, hence 18:30 UTC.
        QCOMPARE(grid->state().windowStart.toUTC(), utc(2026, 10, 25, 18, 30));
        QCOMPARE(grid->state().windowStart.secsTo(grid->state().windowEnd), 4 * 3600);

        // Prime time of a day with 25 hours.
        awaited(grid->jumpToPrimeTime());
        QCOMPARE(grid->state().windowStart.toUTC(), utc(2026, 10, 25, 19));
    }

    void aKeptWallTimeSurvivesTheSpringGap()
    {
        GridFixture f;
        f.now = at(2026, 3, 28, 2, 40);
        auto grid = f.notifier();
        grid->scrollRight(); // 02:30 on the 28th
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-28 02:30"));
        awaited(grid->nextDay());
        // 02:30 does not exist on the 29th: the window opens at the end of the gap.
        QCOMPARE(grid->state().windowStart.toUTC(), utc(2026, 3, 29, 1));
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-29 03:00"));
        // The wanted time has to be remembered apart from the window's actual start. If the next
        // move began from the 03:00 shown on the 29th, the 30th would open at 03:00 instead of
        // 02:30.
        awaited(grid->nextDay());
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-30 02:30"));
        // Autumn: the first 02:30 of the 25th.
        awaited(grid->goToDate(at(2026, 10, 25, 12)));
        // 02:30 comes twice on this day. The first is still two hours ahead of UTC, so 00:30 UTC
        // is expected and not 01:30.
        QCOMPARE(grid->state().windowStart.toUTC(), utc(2026, 10, 25, 0, 30));
    }

    void nowOnTheChangeDays()
    {
        GridFixture f;
        f.now = utc(2026, 10, 25, 1, 45).toLocalTime(); // the second 02:45
        auto grid = f.notifier();
        // Moving a day away first means that jumpToNow() has to bring back the selected day as
        // well as the window.
        awaited(grid->nextDay());
        awaited(grid->jumpToNow());
        QCOMPARE(grid->state().selectedDay, QDate(2026, 10, 25));
        // The second 02:45 belongs to the hour that began at 01:00 UTC. Text from hm() could not
        // tell it from the first 02:00, so the instant is compared.
        QCOMPARE(grid->state().windowStart.toUTC(), utc(2026, 10, 25, 1));
        QCOMPARE(grid->state().windowStart.secsTo(grid->state().windowEnd), 4 * 3600);
        // The grid asks the clock at each jump, so the same notifier can be taken from October to
        // March by changing the fixture's time.
        f.now = utc(2026, 3, 29, 1, 5).toLocalTime(); // 03:05, just after the gap
        awaited(grid->jumpToNow());
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-29 03:00"));
    }

    void timeLabelsShowWallTimeAcrossTheChanges()
    {
        GridFixture f;
        f.now = utc(2026, 3, 29, 0, 10).toLocalTime(); // 01:10 CET
        auto grid = f.notifier();
        auto time = std::make_shared<ManualScreenTime>(f.now);
        auto screen = screenOver(grid.get(), time);
        // Nine labels bound eight half-hour slots. The window runs four elapsed hours from 00:00
        // UTC to 04:00 UTC, which reads 01:00 to 06:00 because 02:00 and 02:30 do not exist that
        // night.
        QCOMPARE(labelTexts(*screen), (QStringList{"01:00", "01:30", "03:00", "03:30", "04:00", "04:30", "05:00",
                                                   "05:30", "06:00"}));
        // The whole hours after the gap are whole hours on the time line too.
        const QVariantList cells = screen->slotCells();
        QCOMPARE(cells.size(), 8);
        // Slot 2 starts at 03:00 and counts as a whole hour; slot 1 starts at 01:30 and does not.
        QVERIFY(cells.at(2).toMap().value(QStringLiteral("hour")).toBool());
        QVERIFY(!cells.at(1).toMap().value(QStringLiteral("hour")).toBool());

        f.now = utc(2026, 10, 24, 23, 10).toLocalTime(); // 01:10 CEST
        auto autumn = f.notifier();
        auto autumnScreen = screenOver(autumn.get(), time);
        // The same four elapsed hours now cover only three on the clock, 01:00 to 04:00, so 02:00
        // and 02:30 appear twice.
        QCOMPARE(labelTexts(*autumnScreen), (QStringList{"01:00", "01:30", "02:00", "02:30", "02:00", "02:30",
                                                         "03:00", "03:30", "04:00"}));
    }
};

// ---- geometry ---------------------------------------------------------------------------------

class TestEpgGridGeometry : public QObject {
    Q_OBJECT

private slots:
    void blocksOfAWindowFromTwentyToMidnight_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<double>("blockWidth");
        // With 150 per half hour a minute is 5 wide. The part before 20:00 is cut off, leaving 45
        // minutes: 45 * 5 = 225 from x 0. The drawn block is 4 narrower, 221.
        QTest::newRow("19:00-20:45") << at(2026, 3, 14, 19) << at(2026, 3, 14, 20, 45) << 0.0 << 225.0 << true << 221.0;
        QTest::newRow("23:50-00:30") << at(2026, 3, 14, 23, 50) << at(2026, 3, 15, 0, 30) << 1150.0 << 50.0 << true
                                     << 46.0;
        // Five minutes inside the window make a slot of 25, which is not drawn, while the eight
        // minutes of the next row make 40 and are. The limit lies somewhere between the two.
        QTest::newRow("23:55-00:30") << at(2026, 3, 14, 23, 55) << at(2026, 3, 15, 0, 30) << 1175.0 << 25.0 << false
                                     << 21.0;
        QTest::newRow("20:10-20:18 (short)") << at(2026, 3, 14, 20, 10) << at(2026, 3, 14, 20, 18) << 50.0 << 40.0
                                             << true << 36.0;
        // 20:00:59 counts as minute 0, so x is 0. The length of 29 minutes and 1 second counts as
        // 29 minutes: 29 * 5 = 145.
        QTest::newRow("seconds truncate") << at(2026, 3, 14, 20, 0).addSecs(59) << at(2026, 3, 14, 20, 30) << 0.0
                                          << 145.0 << true << 141.0;
    }
    void blocksOfAWindowFromTwentyToMidnight()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(double, x);
        QFETCH(double, width);
        QFETCH(bool, drawn);
        QFETCH(double, blockWidth);
        const auto block = EpgGridGeometry::blockFor(programme(start, end), at(2026, 3, 14, 20), at(2026, 3, 15, 0),
                                                     150, 1.0);
        QCOMPARE(block.x, x);
        QCOMPARE(block.width, width);
        QCOMPARE(block.drawn, drawn);
        // The visible block sits 2 inside its slot on the left and, with a width 4 smaller, 2 on
        // the right, which leaves a gap of 4 between neighbours.
        QCOMPARE(block.blockX, x + 2);
        QCOMPARE(block.blockWidth, blockWidth);
    }

    void contentWidthAndSizes()
    {
        // The width does not grow with the hours shown: an hour takes 400 at two hours, 300 at
        // four, 200 at six and 150 at eight. The scale multiplies the whole, so 800 becomes 1200
        // at 1.5.
        QCOMPARE(EpgGridGeometry::contentWidth(EpgZoomLevel::TwoHour, 1.0), 800.0);
        for (const EpgZoomLevel level : {EpgZoomLevel::FourHour, EpgZoomLevel::SixHour, EpgZoomLevel::EightHour})
            QCOMPARE(EpgGridGeometry::contentWidth(level, 1.0), 1200.0);
        QCOMPARE(EpgGridGeometry::contentWidth(EpgZoomLevel::TwoHour, 1.5), 1200.0);
        QCOMPARE(EpgGridGeometry::contentWidth(EpgZoomLevel::EightHour, 1.5), 1800.0);
        QCOMPARE(EpgZoom::label(EpgZoomLevel::SixHour), QStringLiteral("6h"));

        // 600 is the first width with the large sizes. Each measure is multiplied by the scale:
        // the row of 108 is 72 * 1.5 and the channel column of 390 is 260 * 1.5. The number of
        // text lines is not scaled.
        const auto wide = EpgGridGeometry::sizesFor(600, 800, 1.5);
        QCOMPARE(wide.rowHeight, 108.0);
        QCOMPARE(wide.timelineHeight, 90.0);
        QCOMPARE(wide.channelColumnWidth, 390.0);
        QCOMPARE(wide.textLines, 2);
        const auto portrait = EpgGridGeometry::sizesFor(599, 800, 1.0);
        QCOMPARE(portrait.rowHeight, 64.0);
        QCOMPARE(portrait.timelineHeight, 48.0);
        QCOMPARE(portrait.channelColumnWidth, 140.0);
        QCOMPARE(portrait.channelNameSize, 14.0);
        QCOMPARE(portrait.textLines, 1);
        // Just as narrow as the portrait case but wider than it is high: the channel column gets
        // 180 instead of 140, and the name 16 instead of 14.
        const auto narrowLandscape = EpgGridGeometry::sizesFor(599, 400, 1.0);
        QCOMPARE(narrowLandscape.channelColumnWidth, 180.0);
        QCOMPARE(narrowLandscape.channelNameSize, 16.0);
        QCOMPARE(narrowLandscape.logoSize, 32.0);
    }

    void aRowsBlocksUpdateInPlaceWhenTheWindowMoves()
    {
        GridFixture f;
        f.addCategory(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("News"), 1);
        f.addChannels(QStringLiteral("p1"), QStringLiteral("c1"), 0, 2);
        f.addGuide(QStringLiteral("p1"), 0, 2, at(2026, 3, 14, 18), at(2026, 3, 15, 2), 30);
        auto grid = f.notifier();
        EpgGridRowModel rows;
        rows.setNow(f.now);
        rows.setNotifier(grid.get());
        awaited(grid->initialize());
        EpgRowBlocks blocks;
        blocks.setSource(&rows);
        blocks.setRow(1);
        QCOMPARE(blocks.rowCount(), 8); // 20:00 to 24:00 in half hours
        QCOMPARE(blocks.items().first().x, 2.0);
        // Checks the block model's signals and indexes through each later change and reports a
        // mismatch as a test failure. It is attached after the first fill, so it watches the
        // updates in place.
        QAbstractItemModelTester tester(&blocks, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Taken as a baseline because the first fill has already counted its insertions.
        const int made = blocks.insertedCount();
        const int loads = f.windowQueries;
        // Half an hour on: one block leaves on the left, one comes on the right (the delegate of
        // the one that left shows it), the rest move; the programmes were held already.
        grid->scrollRight();
        QCOMPARE(blocks.items().last().title, QStringLiteral("Show 1 at 00:00"));
        QCOMPARE(f.windowQueries, loads);
        QCOMPARE(blocks.rowCount(), 8);
        // The block for 20:00 leaves and the one for 00:00 arrives, and one delegate serves both:
        // one reuse, no insertion and no removal. Without that pairing the row would remove and
        // create a delegate at each scroll step.
        QCOMPARE(blocks.insertedCount() - made, 0);
        QCOMPARE(blocks.removedCount(), 0);
        QCOMPARE(blocks.reusedCount(), 1);
        QCOMPARE(blocks.items().first().title, QStringLiteral("Show 1 at 20:30"));
        QCOMPARE(blocks.items().first().x, 2.0);
        // The second block, 21:00, starts at 150 + 2 = 152, so 160 lies in it. Position 1 lies in
        // the gap of 2 before the first block and finds nothing.
        QCOMPARE(blocks.programAt(160.0), blocks.items().at(1).programId);
        QCOMPARE(blocks.programAt(1.0), QString());
        // Any move or zoom: the row's blocks in start order, as the row model places them.
        const QList<std::function<void()>> changes{
            [&] { grid->scrollBySteps(3); },  [&] { grid->scrollBySteps(-5); }, [&] { grid->zoomOut(); },
            [&] { grid->zoomIn(); },          [&] { grid->zoomIn(); },          [&] { grid->jumpByHours(2); },
            [&] { grid->scrollBySteps(-1); }, [&] { grid->zoomOut(); },         [&] { grid->jumpByHours(-3); }};
        // Some of these moves leave the range held and start a load, so each step waits until the
        // blocks equal what the row model computes and programmes are present. The step's index is
        // the failure message.
        for (int i = 0; i < changes.size(); ++i) {
            changes.at(i)();
            QVERIFY2(spinUntil([&] { return blocks.items() == rows.blockItemsOf(1) && !grid->state().epgData.isEmpty(); }),
                     qPrintable(QString::number(i)));
        }
        // Another row: its own blocks.
        grid->jumpToFirst();
        awaited(grid->jumpToPrimeTime());
        grid->scrollRight();
        blocks.setRow(0);
        QCOMPARE(blocks.items().first().title, QStringLiteral("Show 0 at 20:30"));
    }

    // Programmes that overlap: the later block is drawn over the earlier one, and a tap where
    // both lie opens the one on top.
    void aTapWhereProgrammesOverlapFindsTheTopBlock()
    {
        GridFixture f;
        f.addCategory(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("News"), 1);
        f.addChannels(QStringLiteral("p1"), QStringLiteral("c1"), 0, 1);
        // Ninety minutes from 20:00 put this block at x 2 with a width of 446. The next one, 20:30
        // to 21:00, lies at 152 with a width of 146, entirely on top of it.
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Long"), at(2026, 3, 14, 20), 90);
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Late start"), at(2026, 3, 14, 20, 30), 30);
        auto grid = f.notifier();
        EpgGridRowModel rows;
        rows.setNow(f.now);
        rows.setNotifier(grid.get());
        awaited(grid->initialize());
        EpgRowBlocks blocks;
        blocks.setSource(&rows);
        blocks.setRow(0);
        QCOMPARE(blocks.rowCount(), 2);
        const EpgBlock under = blocks.items().at(0);
        const EpgBlock over = blocks.items().at(1);
        QCOMPARE(under.title, QStringLiteral("Long"));
        QCOMPARE(over.title, QStringLiteral("Late start"));
        QVERIFY(over.x < under.x + under.width);
        QCOMPARE(blocks.programAt(under.x + 1), under.programId);
        // Position 153 lies in both blocks. The answer has to be the later one, which is painted
        // last; taking the first match would open the programme hidden underneath.
        QCOMPARE(blocks.programAt(over.x + 1), over.programId);
        QCOMPARE(blocks.programAt(over.x + over.width - 1), over.programId);
        // 2 + 446 + 1 = 449 is past the long block's right edge but still inside its slot of 450.
        // The gap belongs to no programme.
        QCOMPARE(blocks.programAt(under.x + under.width + 1), QString());
    }

    void theNowLineAndEnglishDates()
    {
        GridFixture f;
        auto grid = f.notifier();
        auto time = std::make_shared<ManualScreenTime>(f.now); // 20:10 in a window from 20:00
        auto screen = screenOver(grid.get(), time);
        // Ten minutes after the window's start at 5 per minute. The scale applies here as it does
        // to the blocks: 50 * 1.5 = 75.
        QCOMPARE(screen->nowX(), 50.0);
        screen->setScale(1.5);
        QCOMPARE(screen->nowX(), 75.0);
        QCOMPARE(screen->contentWidth(), 1800.0);
        grid->jumpByHours(1); // 21:00-01:00: now is before the window
        // -1 stands for a current time outside the window; a real position is never negative.
        QCOMPARE(screen->nowX(), -1.0);
        // English whatever the locale.
        const QLocale previous;
        // With German as the default locale, names taken from it would read "Mo" and "Dez". The
        // earlier default is put back further down because it applies to the whole process.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(EpgGridScreenState::fullDate(QDate(2026, 12, 14)), QStringLiteral("Mon 14 Dec"));
        QCOMPARE(EpgGridScreenState::compactDate(QDate(2026, 12, 14)), QStringLiteral("Mon, Dec 14"));
        QCOMPARE(screen->dateLabel(), QStringLiteral("Sat 14 Mar"));
        QLocale::setDefault(previous);
        QCOMPARE(screen->zoomLabel(), QStringLiteral("4h"));
    }

    void keepingARowVisible()
    {
        // Six rows of 72 in a viewport of five: page down from row 3 focuses row 5, outside.
        QCOMPARE(EpgGridGeometry::scrollTargetFor(5, 72, 0, 360, 72), std::optional<double>(72));
        // Row 3 covers 216 to 288 and is in view already. No value means that the list must not
        // move.
        QCOMPARE(EpgGridGeometry::scrollTargetFor(3, 72, 0, 360, 72), std::nullopt);
        // Centring row 0 would ask for 0 - 180 + 36 = -144, so the target is held at 0. For row 5
        // above, centring gives 216, held at the largest possible offset of 72.
        QCOMPARE(EpgGridGeometry::scrollTargetFor(0, 72, 72, 360, 72), std::optional<double>(0));
        // A row far down is centred.
        QCOMPARE(EpgGridGeometry::scrollTargetFor(100, 72, 0, 360, 72000), std::optional<double>(7200 - 180 + 36));
        // A viewport without height cannot show any row, so there is no target to scroll to.
        QCOMPARE(EpgGridGeometry::scrollTargetFor(1, 72, 0, 0, 72), std::nullopt);
    }

    void theRowModelPlacesBlocksAndMarksWhatIsLive()
    {
        GridFixture f;
        f.addCategory(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("News"), 1);
        f.addChannels(QStringLiteral("p1"), QStringLiteral("c1"), 0, 3);
        // Channel 0: 19:00-20:45 (live at 20:10) and 20:45-20:50 (too short to draw).
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Evening News"), at(2026, 3, 14, 19), 105);
        // Five minutes are 25 wide, below what is drawn, so this programme takes up no place in
        // the row's list of blocks.
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Trailer"), at(2026, 3, 14, 20, 45), 5);
        f.addProgramme(QStringLiteral("p1"), guideOf(1), QStringLiteral("RXZlbmluZyBGaWxt"), at(2026, 3, 14, 21), 60);
        auto grid = f.notifier();
        EpgGridRowModel rows;
        rows.setNow(f.now);
        rows.setNotifier(grid.get());
        awaited(grid->initialize());
        QCOMPARE(rows.rowCount(), 3);
        const QVariantList first = rows.blocksOf(0);
        QCOMPARE(first.size(), 1);
        const QVariantMap news = first.first().toMap();
        // The block is cut at the window's start, with x 2 and width 221, but its time text
        // further down still gives the programme's real start, 19:00.
        QCOMPARE(news.value(QStringLiteral("x")).toDouble(), 2.0);
        QCOMPARE(news.value(QStringLiteral("width")).toDouble(), 221.0);
        QCOMPARE(news.value(QStringLiteral("time")).toString(), QStringLiteral("19:00 - 20:45"));
        QVERIFY(news.value(QStringLiteral("live")).toBool());
        // Base64 titles are shown decoded.
        const QVariantMap film = rows.blocksOf(1).first().toMap();
        QCOMPARE(film.value(QStringLiteral("title")).toString(), QStringLiteral("Evening Film"));
        QVERIFY(!film.value(QStringLiteral("live")).toBool());
        // 21:00 is 60 minutes into the window: 60 * 5 = 300, plus the inset of 2.
        QCOMPARE(film.value(QStringLiteral("x")).toDouble(), 300.0 + 2.0);

        // Focus moves change no row; new programmes change only their row.
        rows.takeChangedRowCount();
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        grid->moveDown();
        QCOMPARE(rows.takeChangedRowCount(), 0);
        // Stored after the first load, so it reaches the grid with the load that the coming window
        // move starts.
        f.addProgramme(QStringLiteral("p1"), guideOf(2), QStringLiteral("Late"), at(2026, 3, 14, 23), 30);
        // 22:30-02:30: half a window from the end of the range held, which moves on (one load).
        grid->scrollBySteps(5);
        QVERIFY(spinUntil([&] { return !rows.blocksOf(2).isEmpty(); }));
        // No model reset may occur: it would rebuild all rows, where only the data of single rows
        // has changed.
        QCOMPARE(reset.size(), 0);
        // The window move changes every row once; its data then only the rows whose lists changed
        // (the first two rows hold the same programmes in the new range).
        QCOMPARE(rows.takeChangedRowCount(), 3 + 1);
    }
};

// ---- the notifier -----------------------------------------------------------------------------

class TestEpgGridNotifier : public QObject {
    Q_OBJECT

    // Two categories: c1 "News" with channels 0..39, c2 "Sport" with 40..59; programmes of 30
    // minutes from 18:00 to 02:00 for every channel.
    static void populate(GridFixture &f)
    {
        const QString p1 = QStringLiteral("p1");
        f.addCategory(p1, QStringLiteral("c1"), QStringLiteral("News"), 1);
        f.addCategory(p1, QStringLiteral("c2"), QStringLiteral("Sport"), 2);
        f.addChannels(p1, QStringLiteral("c1"), 0, 40);
        f.addChannels(p1, QStringLiteral("c2"), 40, 20);
        // Eight hours in half-hour steps make 16 programmes for each of the 60 channels. The
        // counts and load ranges expected below come from these figures.
        f.addGuide(p1, 0, 60, at(2026, 3, 14, 18), at(2026, 3, 15, 2), 30);
    }

private slots:
    void initializeLoadsTheFirstCategoryAndTheRowsWithinReach()
    {
        GridFixture f;
        populate(f);
        auto grid = f.notifier();
        // The window and the loading flag are set by construction alone, so the grid has a valid
        // time line before anything is read.
        QVERIFY(grid->state().isLoading);
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 20:00"));
        awaited(grid->initialize());
        const EpgGridState &s = grid->state();
        QVERIFY(!s.isLoading);
        QCOMPARE(s.filter.categoryId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(s.categories.size(), 2);
        QCOMPARE(s.channels.size(), 40);
        // Before any viewport has been reported, rows 0 to 14 of the 40 are loaded, all by a
        // single query.
        QCOMPARE(keysOf(s.epgData), guideIds(0, 15));
        QCOMPARE(f.windowQueries, 1);
        // The range loaded reaches a window length beyond the window on each side, and every
        // programme loaded overlaps it: here the whole guide, 18:00 to 02:00.
        QCOMPARE(grid->rangeStart(), s.windowStart.addSecs(-4 * 3600));
        // The window is 20:00 to 00:00, so the range is 16:00 to 04:00. This spare width is what
        // lets small moves go without a new query.
        QCOMPARE(grid->rangeEnd(), s.windowEnd.addSecs(4 * 3600));
        QCOMPARE(f.windowBounds.last(), std::make_pair(grid->rangeStart(), grid->rangeEnd()));
        for (const QList<EpgProgram> &list : s.epgData) {
            QCOMPARE(list.size(), 16);
            for (const EpgProgram &p : list)
                QVERIFY(p.endTime > grid->rangeStart() && p.startTime < grid->rangeEnd());
        }

        // Scrolling loads only the rows within reach not loaded yet, and drops the others.
        grid->onViewportChanged(20, 8);
        // Runs the viewport's load at once, so the test does not depend on the delay that follows
        // a viewport change.
        awaited(grid->loadViewportNow());
        QCOMPARE(f.windowIds.last(), [] {
            QStringList ids;
            for (int i = 15; i < 33; ++i)
                ids << guideOf(i);
            return ids;
        }());
        QCOMPARE(keysOf(grid->state().epgData), guideIds(0, 33));
        grid->focusRow(30);
        grid->onViewportChanged(30, 8);
        awaited(grid->loadViewportNow());
        // With the focus on row 30 the first rows are no longer needed. Five rows before the
        // viewport start at 25, and the list's end at 39 cuts off the other side, which leaves 15.
        QCOMPARE(keysOf(grid->state().epgData), guideIds(25, 40));
        QCOMPARE(grid->guideIdsInReach().size(), 15);
    }

    void theFocusedRowIsClampedWhenTheListShrinks()
    {
        GridFixture f;
        populate(f);
        auto grid = f.notifier();
        awaited(grid->initialize());
        grid->jumpToLast();
        QCOMPARE(grid->state().focusState.focusedRowIndex, 39);
        // Removes the second half of the first category behind the grid's back, the focused row 39
        // included. The list shrinks when initialize() reads it again.
        awaited(f.database->execute(QStringLiteral("DELETE FROM channels WHERE stream_id BETWEEN 20 AND 39")));
        awaited(grid->initialize());
        // The stored index itself names a row of the list: highlight and Enter agree.
        QCOMPARE(grid->state().focusState.focusedRowIndex, 19);
        QCOMPARE(grid->state().focusedChannel()->streamId, 19);
    }

    void noProfileOrAFailedReadEndsLoadingAndSearching()
    {
        GridFixture f;
        populate(f);
        // Without a profile there is nothing to load. The loading flag starts as true, so this
        // early way out has to clear it too, or the grid would show a load that never ends.
        f.active.reset();
        auto grid = f.notifier();
        awaited(grid->initialize());
        QVERIFY(!grid->state().isLoading);
        awaited(grid->search(QStringLiteral("Show")));
        QVERIFY(!grid->state().isSearching);
        QVERIFY(grid->state().searchResults.isEmpty());

        f.active = makeProfile(QStringLiteral("p1"));
        f.failReads = true;
        // The category read throws, and the error must end inside the notifier with the flags
        // cleared and the lists empty, so that a later call can start afresh.
        awaited(grid->initialize());
        QVERIFY(!grid->state().isLoading);
        QVERIFY(grid->state().channels.isEmpty());
        awaited(grid->search(QStringLiteral("Show")));
        QVERIFY(!grid->state().isSearching);
        QVERIFY(grid->state().searchResults.isEmpty());
        // A later call succeeds.
        f.failReads = false;
        awaited(grid->initialize());
        QCOMPARE(grid->state().channels.size(), 40);
        QVERIFY(!grid->state().epgData.isEmpty());
    }

    void aProfileWithoutCategoriesShowsAllItsChannels()
    {
        GridFixture f;
        populate(f);
        // The channels name a category "x" that has no row for this profile, so its category list
        // stays empty.
        f.addChannels(QStringLiteral("p2"), QStringLiteral("x"), 100, 5);
        auto grid = f.notifier();
        awaited(grid->initialize());
        QVERIFY(grid->state().filter.categoryId);
        f.active = makeProfile(QStringLiteral("p2"));
        awaited(grid->initialize());
        // The first profile left the filter at c1. It has to be cleared on the change of profile,
        // or none of the five channels, all in "x", would match.
        QVERIFY(!grid->state().filter.categoryId);
        QCOMPARE(grid->state().channels.size(), 5);
        QVERIFY(grid->state().categories.isEmpty());
    }

    void aResultForAnOldWindowIsDropped()
    {
        GridFixture f;
        populate(f);
        auto grid = f.notifier();
        awaited(grid->initialize());
        // The load of the first move waits; the second move's load answers first.
        *f.holdWindow = true;
        // Keeps hold of the flag the first load waits on. The fixture gets a new one below, so the
        // second load runs freely and this one can be released later.
        const std::shared_ptr<bool> first = f.holdWindow;
        grid->jumpByHours(-6); // 14:00-18:00: range 10:00-22:00
        // The query has been counted and now waits at its gate. Moving on before that could merge
        // the two moves or let the first one use the new flag.
        QVERIFY(spinUntil([&] { return f.windowQueries == 2; }));
        f.holdWindow = std::make_shared<bool>(false);
        grid->jumpByHours(10); // 00:00-04:00: range 20:00-08:00
        QCOMPARE(grid->rangeStart(), at(2026, 3, 14, 20));
        QVERIFY(spinUntil([&] { return f.windowQueries == 3 && !grid->state().epgData.isEmpty(); }));
        // Waits for the second load's own data. What was held earlier also fills epgData, so
        // checking that it is not empty is not enough.
        QVERIFY(spinUntil([&] {
            const QList<EpgProgram> list = grid->state().epgData.value(guideOf(0));
            return !list.isEmpty() && list.first().startTime >= at(2026, 3, 14, 20);
        }));
        *first = false;
        // Gives the late answer time to arrive. It covers 10:00 to 22:00, so if it were applied,
        // programmes such as 18:00 to 18:30 would show up before the new range, which starts at
        // 20:00.
        testsupport::pump(100);
        for (const QList<EpgProgram> &list : grid->state().epgData) {
            for (const EpgProgram &p : list)
                QVERIFY2(p.endTime > grid->rangeStart(), qPrintable(hm(p.startTime)));
        }
    }

    void windowMovesAndZoom()
    {
        GridFixture f;
        populate(f);
        auto grid = f.notifier();
        awaited(grid->initialize());
        const int loads = f.windowQueries;
        grid->scrollRight();
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 20:30"));
        grid->jumpByHours(-1);
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 19:30"));
        grid->scrollLeft();
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 19:00"));
        QCOMPARE(hm(grid->state().windowEnd), QStringLiteral("2026-03-14 23:00"));

        // Zooming keeps the window's start and moves its end: 19:00 to 23:00 becomes 19:00 to
        // 21:00.
        grid->zoomIn();
        QCOMPARE(grid->state().zoomLevel, EpgZoomLevel::TwoHour);
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 19:00"));
        QCOMPARE(hm(grid->state().windowEnd), QStringLiteral("2026-03-14 21:00"));
        // Two hours is the closest zoom, so a further step changes nothing. In the same way the
        // fourth of the steps out below has no effect after 4, 6 and 8 hours.
        grid->zoomIn();
        QCOMPARE(grid->state().zoomLevel, EpgZoomLevel::TwoHour);
        for (int i = 0; i < 4; ++i)
            grid->zoomOut();
        QCOMPARE(grid->state().zoomLevel, EpgZoomLevel::EightHour);
        QCOMPARE(hm(grid->state().windowEnd), QStringLiteral("2026-03-15 03:00"));
        // Moves and zooms within the range held (16:00-04:00, with half a window to spare) load
        // nothing; the 8-hour window leaves less, and the range moves with one load.
        QCOMPARE(f.windowQueries, loads + 1);
        // At six hours the window of 19:00 to 01:00 still has three to spare on each side, just
        // half its length. At eight it ends at 03:00 with one hour left where four are needed, so
        // the range becomes 19:00 - 8 h to 03:00 + 8 h.
        QCOMPARE(grid->rangeStart(), at(2026, 3, 14, 11));
        QCOMPARE(grid->rangeEnd(), at(2026, 3, 15, 11));
        // The new range arrives later. The last programme starts at 01:30 because the guide ends
        // at 02:00, however far the range goes beyond that.
        QVERIFY(spinUntil([&] {
            const QList<EpgProgram> list = grid->state().epgData.value(guideOf(0));
            return !list.isEmpty() && list.last().startTime == at(2026, 3, 15, 1, 30);
        }));

        // Across midnight the date follows the window's start; prime time is 20:00 of that day.
        grid->jumpByHours(4);
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 23:00"));
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 14));
        grid->scrollRight();
        grid->scrollRight();
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-15 00:00"));
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 15));
        // Back to 23:30, so the selected day has to return to the 14th; it follows the window's
        // start in both directions.
        grid->scrollLeft();
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 14));
        grid->jumpByHours(2);
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 15));
        // The window stands at 01:30 on the 15th, so prime time is that evening's 20:00 and not
        // that of the day the test began on.
        awaited(grid->jumpToPrimeTime());
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-15 20:00"));
        QCOMPARE(hm(grid->state().windowEnd), QStringLiteral("2026-03-16 04:00"));
        // Next day from there keeps the time on the day after.
        awaited(grid->nextDay());
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-16 20:00"));
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 16));
    }

    void favouritesAndJumps()
    {
        GridFixture f;
        populate(f);
        f.setFavourite(QStringLiteral("p1"), 3);
        f.setFavourite(QStringLiteral("p1"), 7);
        auto grid = f.notifier();
        awaited(grid->initialize());
        grid->focusRow(12);
        grid->toggleFavorites();
        // Row 12 does not exist in a list of two favourites, so the focus goes back to the first
        // row when the filter changes.
        QCOMPARE(grid->state().focusState.focusedRowIndex, 0);
        QCOMPARE(grid->state().filteredChannels().size(), 2);
        QCOMPARE(grid->state().filteredChannels().at(1).streamId, 7);

        // A channel the filter hides: nothing changes.
        const QDateTime start = grid->state().windowStart;
        EpgProgram p = programme(at(2026, 3, 14, 21, 15), at(2026, 3, 14, 21, 45));
        // `channels` is the list without the favourites filter. Channel 5 is in it but not among
        // the shown ones, so there is no row to jump to, and the call must return false before it
        // touches window or focus.
        Channel hidden = grid->state().channels.at(5);
        QVERIFY(!grid->jumpToProgram(p, hidden));
        QCOMPARE(grid->state().windowStart, start);
        QCOMPARE(grid->state().focusState.focusedRowIndex, 0);

        // A shown one: its row, and the window from 30 minutes before; the date stays.
        grid->toggleFavorites();
        const int loads = f.windowQueries;
        QVERIFY(grid->jumpToProgram(p, grid->state().channels.at(25)));
        QCOMPARE(grid->state().focusState.focusedRowIndex, 25);
        // 21:15 minus 30 minutes is 20:45: this jump does not round to a half hour or a whole one.
        QCOMPARE(hm(grid->state().windowStart), QStringLiteral("2026-03-14 20:45"));
        QCOMPARE(grid->state().selectedDay, QDate(2026, 3, 14));
        // The new window is loaded around the new row.
        QVERIFY(spinUntil([&] { return f.windowQueries > loads && grid->state().epgData.contains(guideOf(25)); }));
    }

    void programmeSearch()
    {
        GridFixture f;
        populate(f);
        // A programme of a channel in the other category, and one whose guide id no channel has.
        f.addProgramme(QStringLiteral("p1"), guideOf(45), QStringLiteral("Cup Final"), at(2026, 3, 15, 9), 90);
        f.addProgramme(QStringLiteral("p1"), QStringLiteral("orphan.tv"), QStringLiteral("Cup Highlights"),
                       at(2026, 3, 15, 10), 30);
        // Outside the range: the next day after 24 hours.
        f.addProgramme(QStringLiteral("p1"), guideOf(1), QStringLiteral("Cup Replay"), at(2026, 3, 16, 1), 30);
        auto grid = f.notifier();
        awaited(grid->initialize());

        // One character is too short to search for and starts no query; the two of "Sh" further
        // down do.
        awaited(grid->search(QStringLiteral("C")));
        QCOMPARE(f.searchQueries, 0);
        QVERIFY(grid->state().searchResults.isEmpty());

        awaited(grid->search(QStringLiteral("Cup")));
        QCOMPARE(f.searchBounds.last().first, grid->state().windowStart);
        // The search runs from 20:00 on the 14th to midnight plus 24 hours, that is 00:00 on the
        // 16th. The final at 09:00 on the 15th is inside, the replay at 01:00 on the 16th is not.
        QCOMPARE(f.searchBounds.last().second, grid->state().windowEnd.addSecs(86400));
        const QList<EpgProgram> results = grid->state().searchResults;
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).title, QStringLiteral("Cup Final"));
        // The real channel, from the other category; none for the orphan.
        QCOMPARE(grid->channelOfResult(results.at(0))->name, QStringLiteral("Channel 45"));
        // A programme whose guide id matches no channel stays in the results, so callers have to
        // be ready for an empty channel here.
        QVERIFY(!grid->channelOfResult(results.at(1)));
        // One lookup resolves the guide ids of all results together, not one query for each
        // result.
        QCOMPARE(f.channelLookups, 1);

        // At most 50.
        awaited(grid->search(QStringLiteral("Show")));
        // Far more than 50 programmes match, with 60 channels of half-hour shows, so this is the
        // cap on the results at work.
        QCOMPARE(grid->state().searchResults.size(), 50);
        for (const EpgProgram &p : grid->state().searchResults)
            QVERIFY(p.title.contains(QStringLiteral("Show")));

        // A search superseded before it starts never runs.
        const int before = f.searchQueries;
        *f.holdSearch = true;
        grid->search(QStringLiteral("Sh"));
        // The first search has to be inside its query before the next ones are made; only then is
        // it running and not merely waiting to start.
        QVERIFY(spinUntil([&] { return f.searchQueries == before + 1; }));
        grid->search(QStringLiteral("Sho"));
        grid->search(QStringLiteral("Show 4"));
        QVERIFY(grid->state().isSearching);
        *f.holdSearch = false;
        QVERIFY(spinUntil([&] { return !grid->state().isSearching && !grid->searchRunning(); }));
        // Two queries for three calls: "Sh", already running, and "Show 4". "Sho" was replaced
        // while it waited, and the results must be those of the last text.
        QCOMPARE(f.searchQueries, before + 2);
        for (const EpgProgram &p : grid->state().searchResults)
            QVERIFY(p.title.startsWith(QStringLiteral("Show 4")));
        QVERIFY(!grid->state().searchResults.isEmpty());

        grid->clearSearch();
        QVERIFY(grid->state().searchResults.isEmpty());
        QVERIFY(!grid->state().isSearching);
    }

    void hiddenAdultChannelsStayHiddenInListsAndSearch()
    {
        GridFixture f;
        f.addCategory(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("Mixed"), 1);
        f.addChannels(QStringLiteral("p1"), QStringLiteral("c1"), 0, 6, [](int i) {
            return i % 2 ? QStringLiteral("XXX Club %1").arg(i) : QStringLiteral("Family %1").arg(i);
        });
        f.addGuide(QStringLiteral("p1"), 0, 6, at(2026, 3, 14, 20), at(2026, 3, 14, 22), 60);
        auto grid = f.notifier();
        awaited(grid->initialize());
        QCOMPARE(grid->state().channels.size(), 6);
        f.settings->setHideAdultChannels(true);
        // The list is read again after the setting changes, so the test waits. Channels 1, 3 and 5
        // have the adult name, which leaves three of six.
        QVERIFY(spinUntil([&] { return grid->state().channels.size() == 3; }));
        for (const Channel &c : grid->state().channels)
            QVERIFY(c.name.startsWith(QStringLiteral("Family")));
        awaited(grid->search(QStringLiteral("Show")));
        // Each channel has two programmes of an hour between 20:00 and 22:00. All 12 match the
        // text; the six of the three channels still shown remain.
        QCOMPARE(grid->state().searchResults.size(), 6);
        for (const EpgProgram &p : grid->state().searchResults)
            QVERIFY(grid->channelOfResult(p)->name.startsWith(QStringLiteral("Family")));
    }

    void theGuideTimeOffsetShiftsEverythingShown()
    {
        GridFixture f;
        f.addCategory(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("News"), 1);
        f.addChannels(QStringLiteral("p1"), QStringLiteral("c1"), 0, 2);
        // Stored 19:00-20:00: before a window from 20:00 without an offset.
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Early"), at(2026, 3, 14, 19), 60);
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Later"), at(2026, 3, 14, 20), 45);
        auto grid = f.notifier();
        awaited(grid->initialize());
        // Ended at 20:00 and so not in view, but held all the same, since the range loaded begins
        // four hours before the window.
        QCOMPARE(grid->state().getProgramsForChannel(guideOf(0)).first().startTime, at(2026, 3, 14, 19));
        QCOMPARE(grid->state().getLiveProgramForChannel(guideOf(0), f.now)->title, QStringLiteral("Later"));

        f.settings->setEpgTimeOffset(60);
        QVERIFY(spinUntil([&] {
            return grid->state().getProgramsForChannel(guideOf(0)).first().startTime == at(2026, 3, 14, 20);
        }));
        // Asked in stored time, shown in shifted time.
        QCOMPARE(f.windowBounds.last(),
                 std::make_pair(grid->rangeStart().addSecs(-3600), grid->rangeEnd().addSecs(-3600)));
        // The range is still counted in shown time. For 16:00 to 04:00 on screen, the query asks
        // for 15:00 to 03:00 as stored; without that step, programmes at the edges would be missed
        // or loaded for nothing.
        QCOMPARE(grid->rangeStart(), at(2026, 3, 14, 16));
        const EpgProgram early = grid->state().getProgramsForChannel(guideOf(0)).first();
        QCOMPARE(early.title, QStringLiteral("Early"));
        QCOMPARE(early.startTime, at(2026, 3, 14, 20));
        QCOMPARE(early.endTime, at(2026, 3, 14, 21));
        QCOMPARE(grid->state().getLiveProgramForChannel(guideOf(0), f.now)->title, QStringLiteral("Early"));
        awaited(grid->search(QStringLiteral("Later")));
        // The window's start of 20:00 minus the hour of offset. The result is then shifted back:
        // stored at 20:00, shown at 21:00.
        QCOMPARE(f.searchBounds.last().first, at(2026, 3, 14, 19));
        QCOMPARE(grid->state().searchResults.first().startTime, at(2026, 3, 14, 21));

        // The details dialog shows the shifted times too, and what airs as shown.
        {
            auto time = std::make_shared<ManualScreenTime>(f.now);
            auto screen = screenOver(grid.get(), time);
            // `early` already carries shifted times. Adding the offset a second time would show
            // 21:00 to 22:00 and no longer count as live at 20:10.
            screen->showProgramDetails(early, grid->state().channels.first());
            QCOMPARE(screen->detailsTime(), QStringLiteral("20:00 - 21:00"));
            QVERIFY(screen->detailsLive());
        }

        f.settings->setEpgTimeOffset(-30);
        QVERIFY(spinUntil([&] {
            const QList<EpgProgram> shown = grid->state().getProgramsForChannel(guideOf(0));
            return shown.size() == 2 && shown.last().startTime == at(2026, 3, 14, 19, 30);
        }));
        // With a negative offset the query moves the other way: 16:00 on screen is 16:30 as
        // stored.
        QCOMPARE(f.windowBounds.last().first, at(2026, 3, 14, 16, 30));
        QCOMPARE(grid->state().getProgramsForChannel(guideOf(0)).last().endTime, at(2026, 3, 14, 20, 15));
        QCOMPARE(grid->state().getProgramsForChannel(guideOf(0)).first().endTime, at(2026, 3, 14, 19, 30));
        f.now = at(2026, 3, 14, 20, 20);
        // Shifted back by half an hour, "Later" runs from 19:30 to 20:15 and "Early" ends at
        // 19:30, so nothing is on at 20:20.
        QVERIFY(!grid->state().getLiveProgramForChannel(guideOf(0), f.now));
    }

    void theNowNextCacheUsesTheSameOffset()
    {
        GridFixture f;
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Early"), at(2026, 3, 14, 19), 60);
        f.addProgramme(QStringLiteral("p1"), guideOf(0), QStringLiteral("Later"), at(2026, 3, 14, 20), 45);
        EpgNotifier::Dependencies deps;
        deps.queries = EpgNotifier::GuideQueries::of(f.database.get());
        deps.activeProfile = [&f] { return f.active; };
        deps.clock = [&f] { return f.now; };
        deps.settings = f.settings.get();
        EpgNotifier cache(deps);
        awaited(cache.loadEpgForChannels({guideOf(0)}));
        // At 20:10 without an offset, "Early" has ended at 20:00 and "Later" is running. The
        // offset of an hour set next makes "Early" current and "Later" the one to follow.
        QCOMPARE(cache.state().getForChannel(guideOf(0))->now->title, QStringLiteral("Later"));
        f.settings->setEpgTimeOffset(60);
        // A change of the offset empties the cache; the next load is at the new offset.
        QVERIFY(cache.state().channelEpg.isEmpty());
        awaited(cache.loadEpgForChannels({guideOf(0)}));
        // Copied out of the cache, so the checks below work on one consistent entry.
        const ChannelEpgInfo info = *cache.state().getForChannel(guideOf(0));
        QCOMPARE(info.now->title, QStringLiteral("Early"));
        QCOMPARE(info.now->startTime, at(2026, 3, 14, 20));
        QCOMPARE(info.next->title, QStringLiteral("Later"));
        QCOMPARE(info.next->startTime, at(2026, 3, 14, 21));
        // The single load of the live player and the guide line too.
        EpgNotifier single(deps);
        // Connected before the load starts, so its signal cannot be missed. This notifier is
        // created after the offset was set and therefore has to read the current value, not wait
        // for a change.
        QSignalSpy finished(&single, &EpgNotifier::singleLoadFinished);
        awaited(single.loadEpgForChannel(guideOf(0), 1));
        // The answer is complete when the signal has come, so the state is read only after that.
        QVERIFY(spinUntil([&] { return finished.size() == 1; }));
        QCOMPARE(single.state().getForChannel(guideOf(0))->now->startTime, at(2026, 3, 14, 20));
        QCOMPARE(single.state().getForChannel(guideOf(0))->next->startTime, at(2026, 3, 14, 21));
    }
};

QM_TEST_CLASS(TestGuideTime)
QM_TEST_CLASS(TestEpgGridGeometry)
QM_TEST_CLASS(TestEpgGridNotifier)
#include "tst_epg_grid.moc"
