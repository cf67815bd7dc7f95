// What the hub shows and what its cards and header buttons do: card lists and section states
// through real downloads, the header texts, taps with the debounce and the ghost-tap rule, long
// presses with their result texts, the header buttons with their moves and tooltips.
#include "home_fixture.h"
#include "multi_test.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/feedback_dialog_state.h"

#include "presentation/behaviours/haptic_feedback.h"

using namespace HomeTest;

namespace {

// Returns the titles in model order, so one comparison checks which cards exist and also their
// sequence.
QStringList titles(const HomeCardModel &model)
{
    QStringList out;
    for (const HomeCardModel::Card &card : model.cards())
        out << card.item.title;
    return out;
}

} // namespace

// QtTest runs init() before each test slot and cleanup() after it, also when the test failed. The
// fixture object is a member and outlives the single tests, so whatever a test changes in it has
// to be undone by stop() and start().
class TestHomeActions : public QObject {
    Q_OBJECT

    HomeFixture f;

    // Builds the hub, starts it and waits up to 10 s for its six start-up steps, so that later
    // checks do not race with them. Callers that need a profile or catalogue add it first. QVERIFY
    // returns without a value and cannot stand in a function that returns a reference, so a
    // timeout only warns and the hub is returned anyway.
    HomeScreenState &startedHome()
    {
        HomeScreenState &home = f.makeHome();
        f.startHome();
        if (!QTest::qWaitFor([&] { return home.startupSteps().size() == 6; }, 10000))
            qWarning("the hub's start-up work did not finish");
        return home;
    }

    // Waits for the sync to end, then lets the database work run out. The timeout macro returns
    // from this helper alone: after a timeout the drain is skipped and the calling test goes on,
    // already marked as failed. Like startedHome() it stands outside the private slots, or QtTest
    // would run it as a test.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync->isRunning(), 20000);
        f.drainDatabase();
    }

private slots:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    // Takes one hub through three states: no account, an account with an expiry date, an account
    // without one. The hub is made but its start-up work is not begun, and the texts must follow
    // each added profile.
    void headerTexts()
    {
        HomeScreenState &home = f.makeHome();
        QVERIFY(!home.hasAccount());
        QCOMPARE(home.greeting(), QStringLiteral("Welcome"));
        QCOMPARE(home.userName(), QString());
        QCOMPARE(home.expiryLabel(), QString());
        // Without an account the four provider cards are absent, so card indexes depend on the
        // account: "Settings" is index 1 here and index 5 once a profile exists.
        QCOMPARE(titles(*home.cards()), (QStringList{"My Media", "Settings"}));

        UsersCompanion row;
        // Only the date reaches the label; the 18:00 must not show up in it.
        row.expDate = QDateTime(QDate(2026, 3, 14), QTime(18, 0));
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Anna"), row);
        // The greeting keeps its trailing comma and space because the name is a separate text:
        // "Welcome back, " and "Anna".
        QCOMPARE(home.greeting(), QStringLiteral("Welcome back, "));
        QCOMPARE(home.userName(), QStringLiteral("Anna"));
        QCOMPARE(home.expiryLabel(), QStringLiteral("(Expires: Mar 14, 2026)"));
        QCOMPARE(titles(*home.cards()), (QStringList{"Live TV", "Movies", "TV Series", "Radio", "My Media", "Settings"}));

        // The profile added last becomes the one shown. It gets no expiry date, which has to read
        // as "Never" and not keep Anna's date.
        f.addXtreamProfile(QStringLiteral("p2"), QStringLiteral("Ben"));
        QCOMPARE(home.userName(), QStringLiteral("Ben"));
        QCOMPARE(home.expiryLabel(), QStringLiteral("(Expires: Never)"));
        QCOMPARE(home.userTooltip(), QStringLiteral("Manage Users"));
        QCOMPARE(home.feedbackTooltip(), QStringLiteral("Submit Feedback"));
        QCOMPARE(home.exitTooltip(), QStringLiteral("Exit App"));
    }

    void countsAndSyncTextsOnTheCards()
    {
        UsersCompanion row;
        // "Today" needs the fixture's time to be 01:00 or later: at 00:30, an hour earlier would
        // be 23:30 of the day before.
        row.lastLiveSyncAt = f.now().addSecs(-3600);
        // A day and a minute back. With a current time of 15:00 this is 14:59 on the previous day,
        // so the text also shows that the minutes come from the stored time.
        row.lastVodSyncAt = f.now().addDays(-1).addSecs(-60);
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"), row);
        // Three different counts, so that a card showing another section's number is noticed.
        f.fillCatalogue(QStringLiteral("p1"), 7, 8, 9);
        HomeScreenState &home = startedHome();
        // The expected times are built with a fixed US locale, so the result does not hang on the
        // language of the machine; 14:59 becomes "2:59 PM".
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QString liveTime = us.toString(f.now().addSecs(-3600).time(), QStringLiteral("h:mm AP"));
        const QString vodTime = us.toString(f.now().addDays(-1).addSecs(-60).time(), QStringLiteral("h:mm AP"));
        QCOMPARE(home.cards()->lineText(0), QStringLiteral("7 Channels \u2022 Today at ") + liveTime);
        QCOMPARE(home.cards()->lineText(1), QStringLiteral("8 Movies \u2022 Yesterday at ") + vodTime);
        // The profile row carries no sync time for series. The stored count is still shown, next
        // to "Never synced".
        QCOMPARE(home.cards()->lineText(2), QStringLiteral("9 Series \u2022 Never synced"));
        // A compact portrait window shows the count and the sync on two lines.
        home.setViewportSize(400, 700);
        QCOMPARE(home.cards()->lineKind(0), QStringLiteral("compact"));
        QCOMPARE(home.columnCount(), 2);
        // Going back to the wide size shows that the layout follows each resize and does not stick
        // to the compact form.
        home.setViewportSize(1920, 1080);
        QCOMPARE(home.cards()->lineKind(0), QStringLiteral("subtitle"));
        QCOMPARE(home.columnCount(), 3);
    }

    void tapDownloadsAMissingSectionAndShowsItsProgress()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = startedHome();
        // Right after sign-in nothing is downloaded: dimmed cards with a download badge.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(home.cards()->lineText(i), QStringLiteral("Tap to download"));
            QCOMPARE(home.cards()->data(home.cards()->index(i), HomeCardModel::BadgeRole).toString(),
                     QStringLiteral("download"));
        }
        // Radio, My Media and Settings have no section to download, so they are not marked even
        // when nothing has been downloaded.
        for (int i = 3; i < 6; ++i)
            QCOMPARE(home.cards()->data(home.cards()->index(i), HomeCardModel::NeedsDownloadRole).toBool(), false);

        QStringList liveLines;
        QStringList movieLines;
        // Connected before the tap, since the progress line exists only while the download runs
        // and would be gone by the final checks. Each change samples both cards, whichever row it
        // was about.
        QObject::connect(home.cards(), &QAbstractItemModel::dataChanged, &home, [&] {
            liveLines << home.cards()->lineKind(0);
            movieLines << home.cards()->lineKind(1);
        });
        home.cardTapped(0);
        QCOMPARE(f.location(), QStringLiteral("/home")); // stays on the hub
        // The expected number is read from the provider's options, so the test holds when its
        // catalogue size changes. The cast gives both sides the same type.
        QTRY_COMPARE_WITH_TIMEOUT(home.liveCount(), qint64(f.provider->options().liveCount), 20000);
        // The count can be reached while the sync is still running, so the end state is read only
        // after it has settled.
        settle();
        QVERIFY2(liveLines.contains(QStringLiteral("progress")), qPrintable(liveLines.join(u',')));
        // The tap asks for Live TV alone: the Movies card must not show progress at any recorded
        // change.
        QVERIFY2(!movieLines.contains(QStringLiteral("progress")), qPrintable(movieLines.join(u',')));
        QCOMPARE(f.downloads->liveStatus(), ContentDownloadStatus::Downloaded);
        QVERIFY(home.cards()->lineText(0).startsWith(QStringLiteral("%1 Channels \u2022 Today at ").arg(home.liveCount())));
        QCOMPARE(home.cards()->lineText(1), QStringLiteral("Tap to download"));

        // A downloaded section opens its screen.
        f.clock->advance(400);
        // The same tap now has another effect, because the section's status went to Downloaded.
        // The clock was moved first, as the earlier tap started the 300 ms debounce.
        home.cardTapped(0);
        QCOMPARE(f.location(), QStringLiteral("/live"));
    }

    void failedDownloadReadsTapToRetry()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = startedHome();
        // Added after the start-up work, so that the tap's own request meets it. The fault is tied
        // to the series action; a 500 answer makes the download fail.
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("get_series"), fake::FaultKind::Status, 500);
        home.cardTapped(2);
        QTRY_COMPARE_WITH_TIMEOUT(f.downloads->seriesStatus(), ContentDownloadStatus::Error, 20000);
        settle();
        QCOMPARE(home.cards()->lineText(2), QStringLiteral("Tap to retry"));
        QCOMPARE(home.cards()->data(home.cards()->index(2), HomeCardModel::BadgeRole).toString(), QStringLiteral("retry"));
        // A failed download leaves the count at zero.
        QCOMPARE(home.seriesCount(), 0);
        // The retry works once the provider answers again.
        f.provider->clearFaults();
        f.clock->advance(400);
        // A tap on a section in the error state starts the download again and does not open the
        // screen.
        home.cardTapped(2);
        QTRY_COMPARE_WITH_TIMEOUT(home.seriesCount(), qint64(f.provider->options().seriesCount), 20000);
        settle();
    }

    void syncingShowsOnlyOnTheCardOfTheRunningStage()
    {
        f.addM3uProfile(QStringLiteral("m1"), QStringLiteral("Playlist"));
        HomeScreenState &home = startedHome();
        QStringList seen;
        // Takes a snapshot of all cards at each sync state change. The verdict on the stages comes
        // after the sync, because a failing check in here leaves only the lambda and not the test.
        QObject::connect(f.sync.get(), &SyncNotifier::stateChanged, &home, [&] {
            QStringList syncing;
            for (int i = 0; i < home.cards()->rowCount(); ++i) {
                if (home.cards()->lineText(i) == QStringLiteral("Syncing..."))
                    syncing << home.cards()->cards().at(i).item.title;
                // A playlist account never shows a download badge.
                QCOMPARE(home.cards()->data(home.cards()->index(i), HomeCardModel::BadgeRole).toString(), QString());
            }
            // One entry per change, such as "SyncStage.loadingVod=Movies". Two cards syncing at
            // once would give "Live TV+Movies", and no card leaves the part after the equals sign
            // empty.
            seen << syncStageText(f.sync->stage()) + u'=' + syncing.join(u'+');
        });
        QVERIFY(awaited(f.sync->fullSync()));
        for (const QString &entry : std::as_const(seen)) {
            const QString stage = entry.section(u'=', 0, 0);
            const QString cards = entry.section(u'=', 1);
            // Stays empty for stages not named below, which means that no card may read
            // "Syncing..." during them.
            QString expected;
            // The programme guide has no card of its own; its stage shows on the Live TV card.
            if (stage == QStringLiteral("SyncStage.loadingLive") || stage == QStringLiteral("SyncStage.loadingEpg"))
                expected = QStringLiteral("Live TV");
            else if (stage == QStringLiteral("SyncStage.loadingVod"))
                expected = QStringLiteral("Movies");
            else if (stage == QStringLiteral("SyncStage.loadingSeries"))
                expected = QStringLiteral("TV Series");
            QVERIFY2(cards == expected, qPrintable(seen.join(u"; ")));
        }
        // Without this the test would pass with nothing recorded, since the loop above checks only
        // entries that exist.
        QVERIFY2(seen.join(u' ').contains(QStringLiteral("=Live TV")), qPrintable(seen.join(u"; ")));
    }

    // Walks along both sides of the 300 ms limit. A router depth of 1 means the hub alone, so an
    // ignored tap leaves it at 1.
    void tapDebounceUsesTheMonotonicClock()
    {
        f.localMedia->enable();
        HomeScreenState &home = startedHome(); // own-media-only: My Media, Settings
        home.cardTapped(1);
        QCOMPARE(f.location(), QStringLiteral("/settings"));
        f.router->pop();
        f.clock->advance(250);
        // A change of the wall clock does not shorten the debounce.
        f.clock->setWallTime(f.now().addSecs(3600));
        home.cardTapped(1);
        // 250 ms after the accepted tap, so this one is ignored, although the wall clock jumped
        // ahead by an hour.
        QCOMPARE(f.router->depth(), 1);
        f.clock->advance(50);
        // 250 + 50 = 300 ms since the accepted tap: the limit itself counts as long enough.
        home.cardTapped(1);
        QCOMPARE(f.location(), QStringLiteral("/settings"));
        f.router->pop();
        // Only accepted taps move the mark: 299 ms after the second accepted one, still ignored.
        f.clock->advance(299);
        // Another card than the one tapped before: the debounce is shared by the cards, not kept
        // for each.
        home.cardTapped(0);
        QCOMPARE(f.router->depth(), 1);
        f.clock->advance(1);
        // 299 + 1 = 300 ms since the last accepted tap. Had the ignored tap moved the mark, only 1
        // ms would have passed and nothing would open.
        home.cardTapped(0);
        QCOMPARE(f.location(), QStringLiteral("/local-media"));
    }

    void ghostTapInKeyboardMode()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        f.fillCatalogue(QStringLiteral("p1"), 1, 1, 1);
        HomeScreenState &home = startedHome();
        f.mouseMode = false;
        // Gives three columns, which the key path below relies on: down goes from card 0 to 3,
        // then right twice to 4 and 5.
        home.setViewportSize(1920, 1080);
        QVERIFY(home.keyPressed(Qt::Key_Down, false));
        QVERIFY(home.keyPressed(Qt::Key_Right, false));
        QVERIFY(home.keyPressed(Qt::Key_Right, false));
        QCOMPARE(home.focusedIndex(), 5);
        // A tap naming Live TV while the remote is in use: the focused card acts.
        home.cardTapped(0);
        QCOMPARE(f.location(), QStringLiteral("/settings"));
        QCOMPARE(home.focusedIndex(), 5);
        f.router->pop();
        // With the pointer, the tapped card acts and takes the highlight.
        f.mouseMode = true;
        f.clock->advance(400);
        home.cardTapped(4);
        QCOMPARE(f.location(), QStringLiteral("/local-media"));
        QCOMPARE(home.focusedIndex(), 4);
    }

    void radioAndTheOtherCardsWithoutSection()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = startedHome();
        // Created before the long press, as a spy records only what is emitted after it is
        // connected.
        QSignalSpy pulses(HapticFeedback::instance(), &HapticFeedback::mediumImpactRequested);
        // A tap on Radio does nothing.
        home.cardTapped(3);
        QCOMPARE(f.router->depth(), 1);
        // Its long press tells that it is coming, for 4 s.
        home.cardLongPressed(3);
        QCOMPARE(pulses.size(), 1);
        QTRY_VERIFY(home.snackBar()->isVisible());
        QCOMPARE(home.snackBar()->text(), QStringLiteral("Radio feature is coming soon!"));
        f.clock->advance(3999);
        QVERIFY(home.snackBar()->isVisible());
        f.clock->advance(1);
        QVERIFY(!home.snackBar()->isVisible());
        // "My Media" and "Settings" have nothing to refresh.
        home.cardLongPressed(5);
        // That nothing appears cannot be waited for, so the event loop gets 50 ms in which a wrong
        // message or sync could start.
        QTest::qWait(50);
        QVERIFY(!home.snackBar()->isVisible());
        QVERIFY(!f.sync->isRunning());
    }

    void longPressRefreshesASection()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        // With stored entries the sections count as downloaded, so the long press is a refresh of
        // existing content.
        f.fillCatalogue(QStringLiteral("p1"), 1, 1, 1);
        HomeScreenState &home = startedHome();
        home.cardLongPressed(1);
        QTRY_VERIFY_WITH_TIMEOUT(home.snackBar()->isVisible(), 20000);
        QCOMPARE(home.snackBar()->text(), QStringLiteral("Movies refreshed successfully"));
        QCOMPARE(home.snackBar()->kind(), QStringLiteral("success"));
        // Waited for separately, since the message may be up before the hub's count has followed.
        QTRY_COMPARE(home.vodCount(), qint64(f.provider->options().vodCount));
        QCOMPARE(f.router->depth(), 1);
        // The first refresh has to be over before the second long press, or the two would overlap.
        settle();

        // Lets the success message run out. Otherwise the next wait for a visible snack bar could
        // be met by the old message.
        f.clock->advance(5000);
        QVERIFY(!home.snackBar()->isVisible());
        f.addFault(QStringLiteral("/player_api.php"), QStringLiteral("get_live_streams"), fake::FaultKind::Status, 500);
        home.cardLongPressed(0);
        QTRY_VERIFY_WITH_TIMEOUT(home.snackBar()->isVisible(), 20000);
        QCOMPARE(home.snackBar()->text(), QStringLiteral("Failed to refresh Live TV"));
        QCOMPARE(home.snackBar()->kind(), QStringLiteral("error"));
        settle();
    }

    void longPressWithoutAccountDoesNothing()
    {
        f.localMedia->enable();
        HomeScreenState &home = startedHome();
        // In this mode index 1 is "Settings", not "Movies", as the provider cards are missing.
        home.cardLongPressed(1);
        QTest::qWait(50);
        QVERIFY(!home.snackBar()->isVisible());
    }

    void headerButtonsMoveActAndShowTooltips()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = startedHome();
        FocusTooltipService *tooltips = FocusTooltipService::instance();
        // A made-up button position. There is no window here, so the test plays the view and
        // passes the geometry along with each focus or hover change.
        const QRectF rect(1700, 20, 44, 44);
        using H = HomeScreenState;

        QVERIFY(home.keyPressed(Qt::Key_Up, false));
        QVERIFY(home.userButtonFocused());
        QCOMPARE(home.focusedIndex(), -1);
        // The hub only asks for the focus to be moved. The view then reports the real change,
        // which the test does by calling headerFocusChanged() itself; the tooltip follows that
        // report.
        QCOMPARE(f.focusRequests.constLast(), int(H::UserButton));
        home.headerFocusChanged(H::UserButton, true, rect);
        QTRY_COMPARE(tooltips->message(), QStringLiteral("Manage Users"));
        QCOMPARE(tooltips->position(), TooltipPositions::Value::Below);

        // Right along the row, tooltips following; no wrap at either end.
        QVERIFY(!home.headerKey(H::UserButton, Qt::Key_Left, false, false));
        QVERIFY(home.headerKey(H::UserButton, Qt::Key_Right, false, false));
        QCOMPARE(f.focusRequests.constLast(), int(H::FeedbackButton));
        QVERIFY(home.feedbackButtonFocused() && !home.userButtonFocused());
        // The old button loses the focus before the next one gains it, so its tooltip is given up
        // first.
        home.headerFocusChanged(H::UserButton, false, rect);
        home.headerFocusChanged(H::FeedbackButton, true, rect);
        QTRY_COMPARE(tooltips->message(), QStringLiteral("Submit Feedback"));
        QVERIFY(home.headerKey(H::FeedbackButton, Qt::Key_Right, false, false));
        QVERIFY(home.exitButtonFocused());
        home.headerFocusChanged(H::FeedbackButton, false, rect);
        home.headerFocusChanged(H::ExitButton, true, rect);
        QTRY_COMPARE(tooltips->message(), QStringLiteral("Exit App"));
        QVERIFY(!home.headerKey(H::ExitButton, Qt::Key_Right, false, false));
        QVERIFY(home.headerKey(H::ExitButton, Qt::Key_Left, false, false));
        QVERIFY(home.feedbackButtonFocused() && !home.exitButtonFocused());
        QVERIFY(home.headerKey(H::FeedbackButton, Qt::Key_Left, false, false));
        QVERIFY(home.userButtonFocused());
        // Repeats, releases and up are the buttons' to ignore.
        QVERIFY(!home.headerKey(H::UserButton, Qt::Key_Right, true, false));
        QVERIFY(!home.headerKey(H::UserButton, Qt::Key_Right, false, true));
        QVERIFY(!home.headerKey(H::UserButton, Qt::Key_Up, false, false));

        // Down from each of the three goes to the grid, onto the first card after "up".
        QVERIFY(home.headerKey(H::UserButton, Qt::Key_Down, false, false));
        home.headerFocusChanged(H::UserButton, false, rect);
        for (int button : {int(H::UserButton), int(H::FeedbackButton), int(H::ExitButton)}) {
            // Sets the starting point for each round: card 4 is in the middle of the second row,
            // so up leads to card 1 and up again to the header. Down must then land on 0, not on
            // the column it came from.
            home.cardHovered(4, true);
            QVERIFY(home.keyPressed(Qt::Key_Up, false));
            QCOMPARE(home.focusedIndex(), 1);
            QVERIFY(home.keyPressed(Qt::Key_Up, false));
            QCOMPARE(home.focusedIndex(), -1);
            home.headerFocusChanged(H::UserButton, true, rect);
            // Walks from the user button to the wanted one: no step, one or two. The at + 1 needs
            // the three button values to be consecutive and in row order.
            for (int at = H::UserButton; at < button; ++at) {
                QVERIFY(home.headerKey(at, Qt::Key_Right, false, false));
                home.headerFocusChanged(at, false, rect);
                home.headerFocusChanged(at + 1, true, rect);
            }
            // Emptied here so that the comparison below proves a single request, to the grid, for
            // the one key press.
            f.focusRequests.clear();
            QVERIFY(home.headerKey(button, Qt::Key_Down, false, false));
            QCOMPARE(f.focusRequests, QList<int>{int(H::Grid)});
            QCOMPARE(home.focusedIndex(), 0);
            QVERIFY(!home.userButtonFocused() && !home.feedbackButtonFocused() && !home.exitButtonFocused());
            QVERIFY(home.cards()->cards().at(0).focused);
            home.headerFocusChanged(button, false, rect);
            // Checked without waiting: a tooltip appears after a delay at most, but must be gone
            // as soon as the focus leaves.
            QVERIFY(!tooltips->isShown());
        }

        // Pointer hover shows the tooltip and leaving hides it (the button is not focused).
        home.headerHoverChanged(H::ExitButton, true, rect);
        QTRY_COMPARE(tooltips->message(), QStringLiteral("Exit App"));
        QVERIFY(home.exitButtonHovered());
        home.headerHoverChanged(H::ExitButton, false, rect);
        QVERIFY(!tooltips->isShown());

        // Select: the user button opens the account manager, the feedback button its form, the
        // exit button the exit dialog; back on any of them opens the exit dialog too.
        QVERIFY(home.headerKey(H::UserButton, Qt::Key_Return, false, false));
        QCOMPARE(f.location(), QStringLiteral("/user-manager"));
        f.router->pop();
        QVERIFY(home.headerKey(H::FeedbackButton, Qt::Key_Return, false, false));
        QVERIFY(home.feedbackDialogOpen());
        QVERIFY(home.feedbackDialog()->key(Qt::Key_Escape, false, false, QString(), QString()));
        QVERIFY(!home.feedbackDialogOpen());
        QVERIFY(home.headerKey(H::ExitButton, Qt::Key_Return, false, false));
        QVERIFY(home.exitDialogOpen());
        home.answerExitDialog(false);
        for (int button : {int(H::UserButton), int(H::FeedbackButton), int(H::ExitButton)}) {
            QVERIFY(home.headerKey(button, Qt::Key_Back, false, false));
            QVERIFY(home.exitDialogOpen());
            // Closed in each round, or the open dialog would satisfy the next round's check
            // without its key having done anything.
            home.answerExitDialog(false);
        }
        // The dialog was answered with false four times by now, and none of these may end the
        // application.
        QCOMPARE(f.exits, 0);
        // Taps do the same as select.
        home.headerTapped(H::FeedbackButton);
        QVERIFY(home.feedbackDialogOpen());
        home.feedbackDialog()->close();
        home.headerTapped(H::UserButton);
        QCOMPARE(f.location(), QStringLiteral("/user-manager"));
        f.router->pop();
        home.headerTapped(H::ExitButton);
        QVERIFY(home.exitDialogOpen());
    }

    void hoverMovesTheHighlightOnly()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = startedHome();
        // Drops requests made during start-up, so that the empty list below speaks for the hover
        // alone.
        f.focusRequests.clear();
        home.cardHovered(4, true);
        QCOMPARE(home.focusedIndex(), 4);
        QVERIFY(home.cards()->cards().at(4).focused);
        QVERIFY(f.focusRequests.isEmpty());
        home.cardHovered(4, false);
        // Leaving the card keeps the highlight, so arrow keys have a card to go on from.
        QCOMPARE(home.focusedIndex(), 4);
    }

    // A card that comes under a resting pointer (the hub's first frame) does not take the
    // focus; once the pointer moves, the card it enters does.
    void aRestingPointerLeavesTheFocus()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        f.pointerRests = true;
        HomeScreenState &home = startedHome();
        const int start = home.focusedIndex();
        // Guards the test itself: if the hub started on card 4, the checks below could not tell a
        // kept focus from a taken one.
        QVERIFY(start != 4);
        home.cardHovered(4, true);
        QCOMPARE(home.focusedIndex(), start);
        QVERIFY(!home.cards()->cards().at(4).focused);
        // The pointer moves (within the card; then onto another one).
        ++f.pointerMoves;
        home.cardHovered(4, false);
        // The counted movement makes this entry a real one, so the card takes the highlight.
        home.cardHovered(3, true);
        QCOMPARE(home.focusedIndex(), 3);
        // A layout change puts another card under the resting pointer: the focus stays.
        home.cardHovered(5, true);
        // No movement was counted since card 3 was entered, so card 5 is treated as having slid
        // under the pointer.
        QCOMPARE(home.focusedIndex(), 3);
    }
};

// The class declares Q_OBJECT in a .cpp file, so the .moc file has to be included after it; QtTest
// finds the test slots through that meta-object code.
QM_TEST_CLASS(TestHomeActions)
#include "tst_home_actions.moc"
