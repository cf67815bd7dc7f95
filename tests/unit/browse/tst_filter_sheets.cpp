// The narrow filter sheet, its state record and the sort, year and rating pickers.
#include "multi_test.h"

#include "presentation/widgets/browse/mobile_filter_overlay_controller.h"
#include "presentation/widgets/browse/picker_sheet_controllers.h"

#include <QSignalSpy>
#include <QTest>

// Drives the filter sheet and its pickers directly through key codes and setter calls, with no
// window. A MobileFilterState enters the overlay controller by openWith, keys and range or sort
// setters change the controller's working state, and the applied signal hands it out; the pickers
// follow the same path and report through selected. In handleKey the second argument marks an
// auto-repeat and the third a key-up, and the return value tells whether the key was taken. Each
// test builds its own objects, but the steps inside a test depend on the focus left by the steps
// before.
class TestFilterSheets : public QObject {
    Q_OBJECT

private slots:
    void stateActiveFilters_data()
    {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<bool>("active");
        // The null string stands for "leave sortBy unset", so this row checks the default state.
        QTest::newRow("none") << QString() << false;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("channel_num") << "channel_num" << false;
        QTest::newRow("added_date") << "added_date" << true;
        QTest::newRow("name_desc") << "name_desc" << true;
    }
    void stateActiveFilters()
    {
        QFETCH(QString, sortBy);
        QFETCH(bool, active);
        MobileFilterState s;
        // isNull, not isEmpty: a null string skips the assignment and keeps the optional without a
        // value.
        if (!sortBy.isNull())
            s.sortBy = sortBy;
        QCOMPARE(s.hasActiveFilters(), active);
    }

    // Fields not named in the argument of copyWith keep their value. An unset bound therefore
    // means "keep", and removing a range takes the separate clear flags.
    void stateCopyWith()
    {
        MobileFilterState s;
        s = s.copyWith({.minYear = 1990, .maxYear = 2000});
        QCOMPARE(s.minYear, std::optional<int>(1990));
        // A clear flag wins over a value given in the same call: 1980 is ignored, and the maximum
        // of 2000 carried over from s goes too.
        MobileFilterState cleared = s.copyWith({.minYear = 1980, .clearYear = true});
        QVERIFY(!cleared.minYear && !cleared.maxYear);
        // Clearing the rating pair leaves the year pair alone, so minYear is still 1990 below.
        MobileFilterState r = s.copyWith({.minRating = 2.0, .maxRating = 8.0}).copyWith({.clearRating = true});
        QVERIFY(!r.minRating && !r.maxRating);
        QCOMPARE(r.minYear, std::optional<int>(1990));
        QVERIFY(s.copyWith({.hdOnly = true}).hasActiveFilters());
    }

    void sheetTextsAndSections()
    {
        MobileFilterState s;
        QCOMPARE(MobileFilterOverlayController::ratingText(s), QString("Any rating"));
        QCOMPARE(MobileFilterOverlayController::yearText(s), QString("Any year"));
        // 0.0 to 10.0 covers the whole scale, yet the text shows the numbers: what counts is that
        // the bounds are set, not how much they exclude.
        s.minRating = 0.0;
        s.maxRating = 10.0;
        QCOMPARE(MobileFilterOverlayController::ratingText(s), QString("0.0 - 10.0"));
        // With only the maximum set, the missing side reads "Any".
        s.maxYear = 2001;
        QCOMPARE(MobileFilterOverlayController::yearText(s), QString("Any - 2001"));
        // No key: the label of the query's own order (channel number; newest first); an
        // unknown key: the label of the query's fallback.
        const struct {
            ContentFilterType type;
            // A missing key and a null string must give the same label; "bogus" is a key that is
            // present but not known.
            std::optional<QString> key;
            const char *label;
        } labels[] = {
            {ContentFilterType::Live, std::nullopt, "Channel Number"},
            {ContentFilterType::Live, QString(), "Channel Number"},
            {ContentFilterType::Live, QString("bogus"), "Channel Number"},
            {ContentFilterType::Live, QString("name_desc"), "Name (Z-A)"},
            {ContentFilterType::Vod, std::nullopt, "Recently Added"},
            {ContentFilterType::Series, QString(), "Recently Added"},
            {ContentFilterType::Vod, QString("bogus"), "Name (A-Z)"},
            {ContentFilterType::Series, QString("year_asc"), "Year (Oldest)"},
        };
        // QCOMPARE returns from the test on a mismatch, so the first wrong row hides the ones
        // after it, unlike the rows of a _data function.
        for (const auto &row : labels)
            QCOMPARE(MobileFilterOverlayController::sortLabel(row.type, row.key), QString(row.label));
        // sortPicker below relies on the Live list having three entries, with "name_desc" as the
        // last.
        QCOMPARE(MobileFilterOverlayController::sortOptions(ContentFilterType::Live).size(), 3);
        QCOMPARE(MobileFilterOverlayController::sortOptions(ContentFilterType::Series).size(), 7);

        MobileFilterOverlayController c;
        c.openWith(MobileFilterState(), ContentFilterType::Live);
        QCOMPARE(c.sections().at(1).toMap().value("title").toString(), QString("HD Only"));
        QCOMPARE(c.sections().at(2).toMap().value("title").toString(), QString("Has EPG"));
        // Opening the same controller for another type must rebuild the sections: index 1 changes
        // from "HD Only" to "Rating".
        c.openWith(MobileFilterState(), ContentFilterType::Vod);
        QCOMPARE(c.sections().at(1).toMap().value("title").toString(), QString("Rating"));
    }

    // One pass down the Live sheet: row 0 favourites, 1 HD, 2 guide, 3 sort, 4 the footer. The
    // changes gather in the controller and leave it in one piece when the footer is confirmed.
    void sheetKeysLiveApplyCarriesEverything()
    {
        MobileFilterOverlayController c;
        QSignalSpy applied(&c, &MobileFilterOverlayController::applied);
        QSignalSpy sortAsked(&c, &MobileFilterOverlayController::sortPickerRequested);
        c.openWith(MobileFilterState(), ContentFilterType::Live);
        QCOMPARE(c.focusedSection(), 0);
        // Footer button 1 applies and button 0 clears. Starting on 1 lets the pass below confirm
        // without moving sideways.
        QCOMPARE(c.focusedButton(), 1);
        QVERIFY(c.handleKey(Qt::Key_Up, false, false)); // on the first: stays, handled
        QCOMPARE(c.focusedSection(), 0);
        QVERIFY(c.handleKey(Qt::Key_Return, false, false)); // favourites on
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        QVERIFY(c.handleKey(Qt::Key_Right, false, false)); // not the footer: nothing, handled
        QCOMPARE(c.focusedSection(), 1);
        QVERIFY(c.handleKey(Qt::Key_Return, false, false)); // HD on
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        QVERIFY(c.handleKey(Qt::Key_Return, false, false)); // guide on
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        // On the sort row Return only asks for the picker; the chosen key comes back through
        // chooseSort.
        QVERIFY(c.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(sortAsked.size(), 1);
        c.chooseSort("name_desc");
        QVERIFY(!c.handleKey(Qt::Key_Down, true, false)); // repeats pass on
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        QVERIFY(c.handleKey(Qt::Key_Down, false, false)); // on the footer: stays
        QCOMPARE(c.focusedSection(), 4);
        // Three toggles and a sort choice have been made by now, and none of them may emit applied
        // by itself.
        QCOMPARE(applied.size(), 0);
        QVERIFY(c.handleKey(Qt::Key_Select, false, false));
        QCOMPARE(applied.size(), 1);
        // The state travels as the signal's first argument inside a QVariant. If it could not be
        // converted, value() would return a default state and the checks below would fail.
        const auto s = applied.at(0).at(0).value<MobileFilterState>();
        QVERIFY(s.showFavouritesOnly && s.hdOnly && s.hasEpg);
        QCOMPARE(s.sortBy, std::optional<QString>("name_desc"));
        QVERIFY(!c.isOpen());
    }

    void sheetClearAllStaysOpenAndBackLeavesNothing()
    {
        MobileFilterOverlayController c;
        QSignalSpy applied(&c, &MobileFilterOverlayController::applied);
        MobileFilterState start;
        // Both values differ from the defaults, so the later comparison with an empty state shows
        // that Clear really reset them.
        start.sortBy = QStringLiteral("name_desc");
        start.showFavouritesOnly = true;
        c.openWith(start, ContentFilterType::Live);
        // Four steps lead from row 0 to the footer, row 4 of a Live sheet.
        for (int i = 0; i < 4; ++i)
            c.handleKey(Qt::Key_Down, false, false);
        c.handleKey(Qt::Key_Left, false, false);
        QCOMPARE(c.focusedButton(), 0);
        c.handleKey(Qt::Key_Left, false, false);
        QCOMPARE(c.focusedButton(), 0);
        // Return on button 0 resets the state but neither closes the sheet nor emits applied.
        c.handleKey(Qt::Key_Return, false, false);
        QVERIFY(c.isOpen());
        QCOMPARE(c.state(), MobileFilterState());
        QCOMPARE(c.focusedButton(), 0);
        // Back: the key-down is taken, the key-up closes; nothing reaches the caller.
        QVERIFY(c.handleKey(Qt::Key_Back, false, false));
        QVERIFY(c.isOpen());
        QVERIFY(c.handleKey(Qt::Key_Back, false, true));
        QVERIFY(!c.isOpen());
        QCOMPARE(applied.size(), 0);
        // Reopened and edited once more, this time left by Escape, which closes on the key-down
        // where Back waited for the key-up.
        c.openWith(start, ContentFilterType::Vod);
        c.handleKey(Qt::Key_Return, false, false);
        QVERIFY(c.handleKey(Qt::Key_Escape, false, false));
        QVERIFY(!c.isOpen());
        QCOMPARE(applied.size(), 0);
    }

    // The range setters take QVariant so that an empty one can say "no bound".
    void sheetRangesFromPickers()
    {
        MobileFilterOverlayController c;
        c.openWith(MobileFilterState(), ContentFilterType::Vod);
        c.setRatingRange(0.0, 10.0);
        // The full range 0.0 to 10.0 still counts as an active filter, in line with the text
        // checked in sheetTextsAndSections.
        QVERIFY(c.hasActiveFilters());
        QCOMPARE(c.sections().at(1).toMap().value("subtitle").toString(), QString("0.0 - 10.0"));
        c.setRatingRange(QVariant(), QVariant());
        QVERIFY(!c.state().minRating && !c.state().maxRating);
        c.setYearRange(1950, 2026);
        QCOMPARE(c.state().maxYear, std::optional<int>(2026));
        c.setYearRange(QVariant(), QVariant());
        // Holds only if the earlier removal of the rating left nothing behind, since both ranges
        // have been set in this test.
        QVERIFY(!c.hasActiveFilters());
    }

    // --- Pickers --------------------------------------------------------------------------

    void sortPicker()
    {
        SortPickerController p;
        const QVariantList options = MobileFilterOverlayController::sortOptions(ContentFilterType::Live);
        // A key missing from the options puts the focus on the first entry.
        p.openWith(options, "bogus");
        QCOMPARE(p.focusedIndex(), 0);
        p.openWith(options, "name_desc");
        QCOMPARE(p.focusedIndex(), 2);
        QVERIFY(p.handleKey(Qt::Key_Down, false, false));
        QCOMPARE(p.focusedIndex(), 2);
        // Left has no effect in a vertical list but is still reported as handled.
        QVERIFY(p.handleKey(Qt::Key_Left, false, false));
        // The repeat must not move the focus: from index 2 the single real Up below has to land on
        // index 1, "name".
        QVERIFY(!p.handleKey(Qt::Key_Up, true, false));
        QVERIFY(p.handleKey(Qt::Key_Up, false, false));
        QSignalSpy chosen(&p, &SortPickerController::selected);
        QVERIFY(p.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(chosen.at(0).at(0).toString(), QString("name"));
        QVERIFY(p.isOpen()); // the caller closes it
        QVERIFY(p.handleKey(Qt::Key_Escape, false, false));
        QVERIFY(!p.isOpen());
    }

    // Elements are 0 the range, 1 Clear and 2 Apply. On the range, Left and Right move the bound
    // being edited by 0.5, and Return switches from the lower to the upper bound instead of
    // confirming.
    void ratingPickerKeys()
    {
        RangePickerController p;
        p.setKind(RangePickerController::Rating);
        QSignalSpy chosen(&p, &RangePickerController::selected);
        // Equal bounds leave the lower one no room upwards, so the first Right is taken without
        // effect and Left then gives 4.5.
        p.openWith(5.0, 5.0);
        QVERIFY(p.handleKey(Qt::Key_Right, false, false)); // lower cannot pass upper
        QCOMPARE(p.lower(), 5.0);
        QVERIFY(p.handleKey(Qt::Key_Left, false, false));
        QCOMPARE(p.lower(), 4.5);
        QVERIFY(p.handleKey(Qt::Key_Return, false, false)); // now the upper bound
        QVERIFY(!p.editingMin());
        QVERIFY(p.handleKey(Qt::Key_Left, false, false));
        QCOMPARE(p.upper(), 4.5);
        // The upper bound has met the lower at 4.5, so another step down is refused but still
        // handled.
        QVERIFY(p.handleKey(Qt::Key_Left, false, false));
        QCOMPARE(p.upper(), 4.5);
        QVERIFY(p.handleKey(Qt::Key_Up, false, false)); // on the range: stays
        QVERIFY(p.handleKey(Qt::Key_Down, false, false));
        QVERIFY(p.handleKey(Qt::Key_Down, false, false));
        QVERIFY(p.handleKey(Qt::Key_Down, false, false)); // on Apply: stays
        QCOMPARE(p.focusedElement(), 2);
        // Away from the range, Right is not taken at all, unlike the blocked steps above.
        QVERIFY(!p.handleKey(Qt::Key_Right, false, false));
        QVERIFY(p.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toDouble(), 4.5);
        QCOMPARE(chosen.at(0).at(1).toDouble(), 4.5);
        // Applying closes this picker by itself, whereas the sort picker waits for its caller.
        QVERIFY(!p.isOpen());
        // Unchanged: the shown range; Clear: both empty.
        p.openWith(QVariant(), QVariant());
        QCOMPARE(p.lowerText(), QString("0.0"));
        p.apply();
        // Opened without bounds and applied unchanged, it reports the limits themselves, not empty
        // values.
        QCOMPARE(chosen.at(1).at(1).toDouble(), 10.0);
        p.openWith(QVariant(), QVariant());
        // One Down goes from the range to Clear, which reports two null values.
        p.handleKey(Qt::Key_Down, false, false);
        p.handleKey(Qt::Key_Select, false, false);
        QVERIFY(chosen.at(2).at(0).isNull() && chosen.at(2).at(1).isNull());
    }

    // The limits are 1950 and the year from the source, here 2020. The lower bound is fitted
    // first, then the upper between it and 2020: 2010 with 1990 gives 2010 and 2010, and an empty
    // lower with 1900 gives 1950 twice.
    void rangeBoundsBroughtIntoRangeOnOpening_data()
    {
        QTest::addColumn<QVariant>("lower");
        QTest::addColumn<QVariant>("upper");
        QTest::addColumn<double>("wantLower");
        QTest::addColumn<double>("wantUpper");
        QTest::newRow("inside") << QVariant(1990) << QVariant(2000) << 1990.0 << 2000.0;
        QTest::newRow("empty") << QVariant() << QVariant() << 1950.0 << 2020.0;
        QTest::newRow("below the range") << QVariant(1900) << QVariant(1920) << 1950.0 << 1950.0;
        QTest::newRow("above the range") << QVariant(2050) << QVariant(2100) << 2020.0 << 2020.0;
        QTest::newRow("upper below lower") << QVariant(2010) << QVariant(1990) << 2010.0 << 2010.0;
        QTest::newRow("upper below the first year") << QVariant() << QVariant(1900) << 1950.0 << 1950.0;
    }
    void rangeBoundsBroughtIntoRangeOnOpening()
    {
        QFETCH(QVariant, lower);
        QFETCH(QVariant, upper);
        QFETCH(double, wantLower);
        QFETCH(double, wantUpper);
        RangePickerController p;
        p.setKind(RangePickerController::Year);
        // A fixed year keeps the expected limits independent of the clock.
        p.setYearSource([] { return 2020; });
        p.openWith(lower, upper);
        QCOMPARE(p.lower(), wantLower);
        QCOMPARE(p.upper(), wantUpper);
        // One division for each year: 2020 - 1950 = 70.
        QCOMPARE(p.divisions(), 70);
        // Every step keeps lower <= upper inside the limits.
        for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}) {
            p.handleKey(key, false, false);
            QVERIFY(p.lower() >= p.limitMin() && p.lower() <= p.upper() && p.upper() <= p.limitMax());
        }
        // Return switches to the upper bound, so the second loop moves the other side.
        p.handleKey(Qt::Key_Return, false, false);
        for (int key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}) {
            p.handleKey(key, false, false);
            QVERIFY(p.lower() >= p.limitMin() && p.lower() <= p.upper() && p.upper() <= p.limitMax());
        }
    }

    void yearSliderRoundsHalvesUp()
    {
        RangePickerController p;
        p.setKind(RangePickerController::Year);
        p.setYearSource([] { return 2024; });
        p.openWith(QVariant(), QVariant());
        QCOMPARE(p.hintText(), QString("← → adjust MIN year, Enter to switch to MAX"));
        // 1990.5 lies on a half and goes up to 1991, while 2001.4 goes down to 2001.
        p.setFromSlider(1990.5, 2001.4);
        QCOMPARE(p.lower(), 1991.0);
        QCOMPARE(p.upper(), 2001.0);
        QSignalSpy chosen(&p, &RangePickerController::selected);
        p.apply();
        QCOMPARE(chosen.at(0).at(0).toInt(), 1991);
        // toInt() would accept a double as well, so the stored type is checked separately: years
        // leave the picker as int.
        QCOMPARE(chosen.at(0).at(0).typeId(), QMetaType::Int);
    }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file; its
// meta-object code has to be compiled in this unit.
QM_TEST_CLASS(TestFilterSheets)
#include "tst_filter_sheets.moc"
