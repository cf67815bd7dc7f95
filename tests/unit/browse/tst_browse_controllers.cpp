// The search bar, the category search dialog, the category sheet, the narrow layout and the
// image sizes.
#include "multi_test.h"

#include "presentation/widgets/browse/category_overlay_controller.h"
#include "presentation/widgets/browse/category_search_controller.h"
#include "presentation/widgets/browse/loading_indicator_style.h"
#include "presentation/widgets/browse/mobile_category_layout_controller.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/browse/search_filter_bar_controller.h"

#include <QSignalSpy>
#include <QTest>

// Drives the browse controllers directly from C++, with no QML or widgets, and checks their return
// values, getters and emitted signals. Each test builds its own controller, sets its state through
// setters or an open call, then sends text, keys or replies and reads what came out, often through
// a QSignalSpy created before the step it watches. The searches run in two ways: by hand, where
// the test answers a request using the number carried by the signal, and through a coroutine
// search function. Image sizes and loading drawings are static functions, checked as plain input
// and output.
class TestBrowseControllers : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and then calls barFocusIndexScheme once per row. The rows fix one
    // numbering for the whole bar: with a leading button, 0 is the button, 1 the search and chip n
    // sits at n + 2; without it, everything moves down by one, so chip n sits at n + 1. An index
    // of 9 would be chip 8, which two chips don't have, so nothing is focused.
    void barFocusIndexScheme_data()
    {
        QTest::addColumn<bool>("leading");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("focusSearch");
        QTest::addColumn<int>("focusChip");
        QTest::newRow("leading: 1 is the search") << true << 1 << true << -1;
        QTest::newRow("leading: 2 is chip 0") << true << 2 << false << 0;
        QTest::newRow("leading: 0 is the button") << true << 0 << false << -1;
        QTest::newRow("no leading: 0 is the search") << false << 0 << true << -1;
        QTest::newRow("no leading: 1 is chip 0") << false << 1 << false << 0;
        QTest::newRow("beyond the chips") << false << 9 << false << -1;
    }
    void barFocusIndexScheme()
    {
        QFETCH(bool, leading);
        QFETCH(int, index);
        QFETCH(bool, focusSearch);
        QFETCH(int, focusChip);
        SearchFilterBarController bar;
        bar.setHasLeading(leading);
        bar.setFilterOptions({SearchFilterBarController::option("favourites", "Favourites", "heart"),
                              SearchFilterBarController::option("filters", "Filters & Sort", "tune",
                                                                SearchFilterBarController::Dropdown)});
        bar.setIsFocused(true);
        bar.setFocusedIndex(index);
        const QVariantMap act = bar.followFocus(false, false);
        QCOMPARE(act.value("focusSearch").toBool(), focusSearch);
        // The -1 has to be written into the map. A missing key would read as 0 through toInt() and
        // pass for the first chip.
        QCOMPARE(act.value("focusChip").toInt(), focusChip);
        // The controller's own focused chip must agree with the action it returned, as both come
        // from the same index.
        QCOMPARE(bar.focusedChip(), focusChip);
    }

    void barUnfocusesSearchOnlyOutsideEditing()
    {
        SearchFilterBarController bar;
        bar.setFilterOptions({SearchFilterBarController::option("a", "A", "")});
        bar.setIsFocused(false);
        // The second argument tells that the search is being edited. Only that flag differs
        // between these two calls, and it alone keeps an unfocused bar from taking the focus out
        // of the search.
        QVERIFY(bar.followFocus(true, false).value("unfocusSearch").toBool());
        QVERIFY(!bar.followFocus(true, true).value("unfocusSearch").toBool());
        bar.setIsFocused(true);
        // Without a leading button, index 1 is chip 0. The chip gets the focus even while editing,
        // but the search is not told to let go.
        bar.setFocusedIndex(1);
        QVariantMap editing = bar.followFocus(true, true);
        QVERIFY(!editing.value("unfocusSearch").toBool());
        QCOMPARE(editing.value("focusChip").toInt(), 0);
        // Past the last chip: nothing new focused, the search still let go outside editing.
        bar.setFocusedIndex(5);
        QVariantMap beyond = bar.followFocus(true, false);
        QVERIFY(beyond.value("unfocusSearch").toBool());
        QCOMPARE(beyond.value("focusChip").toInt(), -1);
    }

    void barTextFollowsOwnerQuery()
    {
        // The arguments are the old query, the new query and the text now in the box. A changed
        // query replaces the text, even with an empty one; an unchanged query ("x" to "x") leaves
        // what the user typed. A null QString compares equal to an empty one, so QString() covers
        // both.
        QCOMPARE(SearchFilterBarController::textAfterQueryChange("abc", "", "abc"), QString());
        QCOMPARE(SearchFilterBarController::textAfterQueryChange("ab", "abc", "abc"), QString("abc"));
        QCOMPARE(SearchFilterBarController::textAfterQueryChange("x", "x", "typed"), QString("typed"));
    }

    void barChipTapsAndLooks()
    {
        SearchFilterBarController bar;
        bar.setFilterOptions({SearchFilterBarController::option("favourites", "Favourites", "heart"),
                              SearchFilterBarController::option("filters", "Filters & Sort", "tune",
                                                                SearchFilterBarController::Dropdown)});
        bar.setActiveFilters({"favourites"});
        QSignalSpy toggles(&bar, &SearchFilterBarController::filterToggle);
        QSignalSpy drops(&bar, &SearchFilterBarController::dropdownTap);
        // Chip 1 was made as a Dropdown, so its tap goes out as dropdownTap with the option's id
        // and never as filterToggle. The second argument arrives null, since chipTapped is given
        // only the index.
        bar.chipTapped(1);
        QCOMPARE(drops.size(), 1);
        QCOMPARE(drops.at(0).at(0).toString(), QString("filters"));
        QVERIFY(drops.at(0).at(1).isNull());
        QCOMPARE(toggles.size(), 0);
        bar.chipTapped(0);
        QCOMPARE(toggles.size(), 1);
        // Chip 0 is still active after its toggle went out: the tap only reports, and the active
        // set stays as setActiveFilters left it until the owner sets it again.
        QVERIFY(bar.isChipActive(0));
        QVERIFY(!bar.isChipActive(1));
        // The first flag wins over the third: a chip that has both is Highlighted, not Active.
        // Active shows only once the first flag is gone.
        QCOMPARE(SearchFilterBarController::chipLook(true, false, true), int(SearchFilterBarController::Highlighted));
        QCOMPARE(SearchFilterBarController::chipLook(false, false, true), int(SearchFilterBarController::Active));
        QCOMPARE(SearchFilterBarController::chipLook(false, false, false), int(SearchFilterBarController::Plain));
        QSignalSpy changed(&bar, &SearchFilterBarController::searchChanged);
        bar.clearPressed();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString());
    }

    // --- Category search dialog ----------------------------------------------------------

    void searchNeedsTwoCharactersAndSkipsRepeats()
    {
        CategorySearchController c;
        QSignalSpy requests(&c, &CategorySearchController::searchRequested);
        c.openDialog();
        c.setText("a");
        // One character is below the limit, so no request goes out and the message asks for more
        // text.
        QCOMPARE(requests.size(), 0);
        QCOMPARE(c.messageText(), CategorySearchController::kTypeMore);
        c.setText("ab");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(c.view(), int(CategorySearchController::Loading));
        c.submit(); // the same text: no second search
        QCOMPARE(requests.size(), 1);
        // The signal carries the text first and the request number second. A reply has to bring
        // that number back to be matched with its request.
        c.deliverResults(requests.at(0).at(1).toInt(), {QVariant("x")});
        QCOMPARE(c.view(), int(CategorySearchController::Results));
        // Dropping below two characters forgets the last searched text. Without that, typing "ab"
        // again would count as a repeat, like the submit above, and send nothing.
        c.setText("a");
        c.setText("ab"); // deleted and typed again: searched again
        QCOMPARE(requests.size(), 2);
        // An empty reply is a finished search, not a failure, so the message changes to the
        // no-results text.
        c.deliverResults(requests.at(1).at(1).toInt(), {});
        QCOMPARE(c.messageText(), CategorySearchController::kNoResults);
        // Clearing forgets the searched text as well, so the same "ab" makes a third request.
        c.clear();
        c.setText("ab");
        QCOMPARE(requests.size(), 3);
    }

    void searchDropsAnOlderReply()
    {
        CategorySearchController c;
        QSignalSpy requests(&c, &CategorySearchController::searchRequested);
        c.openDialog();
        c.setText("ab");
        // Sent before "ab" is answered, so two requests are open at once and only the later one
        // counts.
        c.setText("abc");
        const int first = requests.at(0).at(1).toInt();
        const int second = requests.at(1).at(1).toInt();
        // The replies come in reverse order. "abc" is shown first; the late "ab" carries the older
        // number and must not replace the rows, although it is the last to arrive.
        c.deliverResults(second, {QVariant("abc-row")});
        c.deliverResults(first, {QVariant("ab-row")});
        QCOMPARE(c.results(), QVariantList{QVariant("abc-row")});
        QVERIFY(!c.loading());
    }

    void failedSearchKeepsRowsAndCanBeRetried()
    {
        CategorySearchController c;
        QSignalSpy requests(&c, &CategorySearchController::searchRequested);
        c.openDialog();
        c.setText("ab");
        c.deliverResults(requests.at(0).at(1).toInt(), {QVariant("old")});
        c.setText("abc");
        // A failure ends the loading but leaves the rows of the last good search, so the list
        // doesn't go blank on an error.
        c.deliverFailure(requests.at(1).at(1).toInt());
        QVERIFY(!c.loading());
        QCOMPARE(c.results(), QVariantList{QVariant("old")});
        // The failed text is not remembered: submitting it again searches again.
        c.submit();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(2).at(0).toString(), QString("abc"));
    }

    void searchWithFunctionAndChoosing()
    {
        CategorySearchController c;
        int calls = 0;
        // The co_return makes the lambda a coroutine, so the throw for "bad" is kept in the
        // returned task and surfaces when the task is awaited, not at the call. The function
        // counts its calls to show which inputs really start a search.
        c.setSearchFunction([&calls](QString q) -> QCoro::Task<QVariantList> {
            ++calls;
            if (q == "bad")
                throw std::runtime_error("no database");
            co_return QVariantList{q + "-1", q + "-2"};
        });
        c.openDialog();
        c.setText("bad");
        QTRY_VERIFY(!c.loading());
        c.setText("bad"); // unchanged text: setText alone does not search
        c.submit();
        // One call from typing "bad" and one from submit(). The count is checked without running
        // the event loop, so submit() has to call the function straight away.
        QCOMPARE(calls, 2);
        c.setText("news");
        // Waits in the event loop until the new rows are in. The key presses below need both of
        // them.
        QTRY_COMPARE(c.results().size(), 2);
        QSignalSpy chosen(&c, &CategorySearchController::itemSelected);
        bool closedFirst = false;
        // Reads the state from inside the signal: the dialog must already be closed when
        // itemSelected goes out, so a handler may open something else without it being closed
        // again afterwards.
        connect(&c, &CategorySearchController::itemSelected, this, [&] { closedFirst = !c.isOpen(); });
        // No row has the focus after a search, so the first Down lands on row 0 and the second on
        // row 1. Return then chooses "news-2".
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        QCOMPARE(c.focusedRow(), 0);
        QVERIFY(c.handleKey(Qt::Key_Down, false, false));
        QVERIFY(c.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QString("news-2"));
        QVERIFY(closedFirst);
        // A reply after closing changes nothing.
        c.deliverResults(99, {QVariant("late")});
        QCOMPARE(c.results().size(), 2);
    }

    // --- Category sheet -------------------------------------------------------------------

    void overlayFiltersAndMovesThroughMatches()
    {
        CategoryOverlayController o;
        // The counts run parallel to the names, and the empty QVariant stands at Sports. The last
        // argument is the current category, where the focus starts. countText() counts categories,
        // not the items in them.
        o.openWith({"Favourites", "All Channels", "News", "Sports", "News HD"}, {3, 100, 10, QVariant(), 4}, 3);
        QCOMPARE(o.focusedIndex(), 3);
        QCOMPARE(o.countText(), QString("5 categories"));
        o.setSearchText("NEWS");
        // The matches are kept as positions in the full list, so "NEWS" gives 2 (News) and 4 (News
        // HD). Focus and selection use the same numbers, and no caller has to translate them back.
        QCOMPARE(o.filtered(), (QList<int>{2, 4}));
        QCOMPARE(o.focusedIndex(), 2); // the focus left the matches: first match
        QVERIFY(o.handleKey(Qt::Key_Down, false, false));
        QCOMPARE(o.focusedIndex(), 4);
        // Down on the last match is taken but doesn't move: there is no wrap to the first match,
        // and the key doesn't leak to what lies behind the sheet.
        QVERIFY(o.handleKey(Qt::Key_Down, false, false));
        QCOMPARE(o.focusedIndex(), 4);
        QVERIFY(!o.handleKey(Qt::Key_Down, true, false)); // repeats are ignored
        QSignalSpy chosen(&o, &CategoryOverlayController::categorySelected);
        QVERIFY(o.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 4); // the index in the full list
        QVERIFY(!o.isOpen());
    }

    void overlayFilterFoldsEveryScript()
    {
        CategoryOverlayController o;
        o.openWith({"UA | Новини", "DE | Straße", "TR | İstanbul", "GR | ΕΙΔΉΣΕΙΣ", "News"}, {}, 0);
        o.setSearchText(QStringLiteral("новини"));
        QCOMPARE(o.filtered(), (QList<int>{0}));
        // Needs full case folding, where ß becomes "ss". Simple lower-casing leaves ß as it is,
        // and "strasse" would not be found in it.
        o.setSearchText(QStringLiteral("STRASSE"));
        QCOMPARE(o.filtered(), (QList<int>{1}));
        // The typed word ends in the final sigma ς, while the name ends in a capital Σ. Folding
        // turns both into σ; comparing lower-cased text could miss this.
        o.setSearchText(QStringLiteral("ειδήσεις"));
        QCOMPARE(o.filtered(), (QList<int>{3}));
        // Default folding: a capital I with a dot is no plain "i".
        o.setSearchText(QStringLiteral("istanbul"));
        // İ folds to an "i" followed by a combining dot. The dot stands between "i" and "stanbul",
        // so the plain word isn't contained in the name.
        QCOMPARE(o.filtered(), (QList<int>{}));
    }

    void overlayEnterActsOnlyOnAMatch()
    {
        CategoryOverlayController o;
        o.openWith({"News", "Sports", "Movies"}, {}, 1);
        o.setSearchText("zzz");
        QCOMPARE(o.countText(), QString("0 categories"));
        QCOMPARE(o.focusedIndex(), 1); // no match: the focus stays
        QSignalSpy chosen(&o, &CategoryOverlayController::categorySelected);
        // Focus is still on 1, which the filter hides. Enter is taken, but it must neither choose
        // that unseen category nor close the sheet.
        QVERIFY(o.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(chosen.size(), 0);
        QVERIFY(o.isOpen());
        o.setSearchText("mov");
        // The focus was on Sports, which "mov" doesn't match, so it jumps to the first match,
        // Movies.
        QCOMPARE(o.focusedIndex(), 2);
        // Up from the only match does nothing; Enter chooses it.
        QVERIFY(o.handleKey(Qt::Key_Up, false, false));
        QCOMPARE(o.focusedIndex(), 2);
        QVERIFY(o.handleKey(Qt::Key_Select, false, false));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
    }

    void overlayEnterWithoutMovingChoosesTheCurrentOne()
    {
        CategoryOverlayController o;
        QSignalSpy chosen(&o, &CategoryOverlayController::categorySelected);
        // Opening puts the focus on the given category, so Enter without any arrow key confirms
        // the current choice.
        o.openWith({"A", "B"}, {}, 1);
        QVERIFY(o.handleKey(Qt::Key_Enter, false, false));
        QCOMPARE(chosen.at(0).at(0).toInt(), 1);
        // The same controller is opened again after a choice closed it. Escape then reports closed
        // and must not add a second selection.
        o.openWith({"A", "B"}, {}, 0);
        QSignalSpy closed(&o, &CategoryOverlayController::closed);
        QVERIFY(o.handleKey(Qt::Key_Escape, false, false));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(chosen.size(), 1);
    }

    // --- Narrow layout --------------------------------------------------------------------

    void layoutTextsAndModes()
    {
        MobileCategoryLayoutController l;
        QCOMPARE(l.categoryButtonText(), QString("All"));
        l.setCategoryNames({"Favourites", "All Channels"});
        // Index 5 is outside the two names, so the button falls back to "All" as it does with no
        // names set.
        l.setSelectedCategoryIndex(5);
        QCOMPARE(l.categoryButtonText(), QString("All"));
        l.setSelectedCategoryIndex(1);
        QCOMPARE(l.categoryButtonText(), QString("All Channels"));
        l.setItemCount(1);
        QCOMPARE(l.countText(), QString("1 items"));
        // Live: always a list. Movies: always a grid of 3 / 5.
        l.setListInLandscape(true);
        // Each flag rules one orientation only, so a list in both needs this one off and the
        // landscape one on. The loop checks both orientations.
        l.setGridInPortrait(false);
        for (bool portrait : {true, false}) {
            l.setPortrait(portrait);
            QVERIFY(l.listMode());
        }
        l.setListInLandscape(false);
        l.setGridInPortrait(true);
        l.setPortrait(true);
        QVERIFY(!l.listMode());
        QCOMPARE(l.columns(), 3);
        l.setPortrait(false);
        QVERIFY(!l.listMode());
        QCOMPARE(l.columns(), 5);
    }

    void layoutKeysAndFilterPassThrough()
    {
        MobileCategoryLayoutController l;
        l.setHasGridButton(true);
        l.setItemCount(3);
        QSignalSpy cat(&l, &MobileCategoryLayoutController::categoryOverlayRequested);
        QSignalSpy filt(&l, &MobileCategoryLayoutController::filterOverlayRequested);
        QSignalSpy grid(&l, &MobileCategoryLayoutController::gridPressed);
        QSignalSpy content(&l, &MobileCategoryLayoutController::contentFocusRequested);
        // The control bar starts with the category button, index 0, focused, so Return needs no
        // move first.
        QVERIFY(l.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(cat.size(), 1);
        l.handleKey(Qt::Key_Right, false, false);
        l.handleKey(Qt::Key_Return, false, false);
        QCOMPARE(filt.size(), 1);
        l.handleKey(Qt::Key_Right, false, false);
        // From button 1, the first Right reaches the grid button at 2 and this one has nowhere to
        // go. The index stops at 2, which exists only because setHasGridButton(true) was called.
        l.handleKey(Qt::Key_Right, false, false);
        QCOMPARE(l.focusedButton(), 2);
        l.handleKey(Qt::Key_Select, false, false);
        QCOMPARE(grid.size(), 1);
        l.handleKey(Qt::Key_Down, false, false);
        QCOMPARE(content.size(), 1);
        QCOMPARE(l.zone(), MobileCategoryLayoutController::Content);
        // Once the focus is in the content, the controller leaves Down untaken so the list or grid
        // can use it. focusControlBar() is the way back.
        QVERIFY(!l.handleKey(Qt::Key_Down, false, false));
        l.focusControlBar();
        QCOMPARE(l.zone(), MobileCategoryLayoutController::ControlBar);

        QSignalSpy changed(&l, &MobileCategoryLayoutController::filterChanged);
        MobileFilterState s;
        s.showFavouritesOnly = true;
        s.hasEpg = true;
        s.sortBy = QStringLiteral("name_desc");
        l.applyFilters(s);
        // The state travels through the signal as a QVariant. Three fields are changed, so a state
        // lost on the way, which would read as a default one, can't compare equal.
        QCOMPARE(changed.at(0).at(0).value<MobileFilterState>(), s);
        l.clearFilters();
        // Clearing reports through the same signal as applying, with a default state, so a
        // listener needs only one handler.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).value<MobileFilterState>(), MobileFilterState());
    }

    // --- Images and the loading indicator --------------------------------------------------

    void imageDecodeSizes()
    {
        using N = NetworkImages;
        QCOMPARE(N::decodeSize(N::PosterMedium, {}, {}, false), QSize(200, 300));
        // The last flag doubles the kind's own size, 200x300 to 400x600. Sizes given by the caller
        // are used as they are: 30x44 stays 30x44 with the flag set.
        QCOMPARE(N::decodeSize(N::PosterMedium, {}, {}, true), QSize(400, 600));
        QCOMPARE(N::decodeSize(N::IconSmall, {}, {}, true), QSize(160, 160));
        QCOMPARE(N::decodeSize(N::FullResolution, 30, 44, true), QSize(30, 44));
        // With no size from the caller or the kind, the result is -1 by -1, the same as a default
        // QSize, which isn't a valid size.
        QCOMPARE(N::decodeSize(N::FullResolution, {}, {}, false), QSize(-1, -1));
        // Width and height are settled separately: the caller's 50 is used, and the missing height
        // comes from the kind.
        QCOMPARE(N::decodeSize(N::IconMedium, 50, {}, false), QSize(50, 120));
        const QVariantMap custom = N::kindDefaults(N::Custom);
        QCOMPARE(custom.value("cacheWidth").toInt(), 30);
        QCOMPARE(custom.value("fallbackIconSize").toInt(), 16);
        QVERIFY(!custom.value("shimmer").toBool());
        // An address of nothing but spaces counts as no picture.
        QVERIFY(!N::hasPicture("  "));
        QVERIFY(N::hasPicture("http://x/logo.png"));
    }

    void loadingDrawings()
    {
        using L = LoadingIndicatorStyle;
        QCOMPARE(L::drawingFor(L::Pulsing, true), int(L::StaticSpinner));
        QCOMPARE(L::drawingFor(L::Dots, true), int(L::StaticSpinner));
        QCOMPARE(L::drawingFor(L::Pulsing, false), int(L::PulseDrawing));
        QCOMPARE(L::drawingFor(L::Spinning, false), int(L::SpinnerDrawing));
        // 7 is no known style; such a value falls back to the dots.
        QCOMPARE(L::drawingFor(7, false), int(L::DotsDrawing));
        QCOMPARE(L::dotScale(0, 0.0), 0.5);
        QCOMPARE(L::dotScale(0, 0.5), 0.75);
        // The three values fit 0.5 + 2t³ for the first half of the period: at t = 0.25 that is 0.5
        // + 2 × 0.015625 = 0.53125, and at 0.5 it is 0.75. A straight line would give 0.625 here,
        // so this value pins the easing.
        QCOMPARE(L::dotScale(0, 0.25), 0.53125);
        QVERIFY(qAbs(L::dotScale(1, 0.3) - L::dotScale(0, 0.5)) < 1e-9); // a fifth of a period behind
    }
};

// The moc file has to be included after the class: a Q_OBJECT class declared in a .cpp has its
// generated code compiled as part of that same file.
QM_TEST_CLASS(TestBrowseControllers)
#include "tst_browse_controllers.moc"
