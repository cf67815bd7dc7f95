// The hub's keys without a window: grid moves at 2 and 3 columns, the header row, the 1 s select
// hold with X11 auto-repeat pairs, select after a scope restore, back keys, the exit dialog and
// the exit sequence.
#include "home_fixture.h"
#include "key_burst.h"
#include "multi_test.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <atomic>

using namespace HomeTest;

namespace {

// One X11 auto-repeat step of a held key: a release and a press, both marked auto-repeat.
void repeatStep(HomeScreenState &home, int key)
{
    home.keyReleased(key, true);
    home.keyPressed(key, true);
}

} // namespace

class TestHomeKeys : public QObject {
    Q_OBJECT

    HomeFixture f;

    HomeScreenState &startedHome(QSize window = QSize(1920, 1080))
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        f.fillCatalogue(QStringLiteral("p1"), 2, 2, 2);
        HomeScreenState &home = f.makeHome();
        home.setViewportSize(window.width(), window.height());
        f.startHome();
        if (!QTest::qWaitFor([&] { return home.startupSteps().size() == 6; }, 10000))
            qWarning("the hub's start-up work did not finish");
        f.focusRequests.clear();
        return home;
    }

    void focusCard(HomeScreenState &home, int index)
    {
        home.cardHovered(index, true);
        QCOMPARE(home.focusedIndex(), index);
    }

private slots:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void gridMovesWithoutWrap_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("keys"); // U D L R
        QTest::addColumn<QString>("expected"); // index after each key, "h" for the header, "-" unhandled
        // Three columns: 0 1 2 / 3 4 5.
        QTest::newRow("3 cols: down is the last row") << QSize(1920, 1080) << 4 << "D" << "-";
        QTest::newRow("3 cols: up, up, down") << QSize(1920, 1080) << 4 << "UUD" << "1 h 0";
        QTest::newRow("3 cols: right edge") << QSize(1920, 1080) << 1 << "RRR" << "2 - -";
        QTest::newRow("3 cols: left edge, no wrap to the row above") << QSize(1920, 1080) << 3 << "LR" << "- 4";
        QTest::newRow("3 cols: last card") << QSize(1920, 1080) << 5 << "RDL" << "- - 4";
        QTest::newRow("3 cols: header from any first-row card") << QSize(1920, 1080) << 2 << "UD" << "h 0";
        // Two columns (compact portrait): 0 1 / 2 3 / 4 5.
        QTest::newRow("2 cols: last card") << QSize(400, 700) << 5 << "RD" << "- -";
        QTest::newRow("2 cols: walk down and up") << QSize(400, 700) << 0 << "DDDUUU" << "2 4 - 2 0 h";
        QTest::newRow("2 cols: across") << QSize(400, 700) << 2 << "RRLL" << "3 - 2 -";
    }
    void gridMovesWithoutWrap()
    {
        QFETCH(QSize, window);
        QFETCH(int, from);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        HomeScreenState &home = startedHome(window);
        focusCard(home, from);
        QStringList results;
        for (const QChar k : keys) {
            const int key = k == u'U' ? Qt::Key_Up : k == u'D' ? Qt::Key_Down : k == u'L' ? Qt::Key_Left : Qt::Key_Right;
            bool handled = false;
            if (home.userButtonFocused()) {
                // The view moved the focus to the user button: the key is the button's.
                handled = home.headerKey(HomeScreenState::UserButton, key, false, false);
            } else {
                handled = home.keyPressed(key, false);
                home.keyReleased(key, false);
            }
            if (!handled) {
                results << QStringLiteral("-");
            } else if (home.userButtonFocused()) {
                QCOMPARE(f.focusRequests.constLast(), int(HomeScreenState::UserButton));
                QCOMPARE(home.focusedIndex(), -1);
                results << QStringLiteral("h");
            } else {
                results << QString::number(home.focusedIndex());
            }
        }
        QCOMPARE(results.join(u' '), expected);
    }

    void heldArrowRepeatsAndStopsAtTheEdge()
    {
        HomeScreenState &home = startedHome(QSize(400, 700));
        focusCard(home, 0);
        QVERIFY(home.keyPressed(Qt::Key_Down, false));
        QCOMPARE(home.focusedIndex(), 2);
        repeatStep(home, Qt::Key_Down);
        QCOMPARE(home.focusedIndex(), 4);
        repeatStep(home, Qt::Key_Down);
        repeatStep(home, Qt::Key_Down);
        QCOMPARE(home.focusedIndex(), 4);
        QVERIFY(!home.keyReleased(Qt::Key_Down, false));
        QCOMPARE(home.focusedIndex(), 4);
    }

    void selectHoldRefreshesAndTheReleaseOpensNothing()
    {
        HomeScreenState &home = startedHome();
        focusCard(home, 1); // Movies
        QCOMPARE(f.downloads->vodStatus(), ContentDownloadStatus::Downloaded);
        const int before = f.requestsFor(QStringLiteral("get_vod_streams"));
        QVERIFY(home.keyPressed(Qt::Key_Return, false));
        QVERIFY(home.isSelectHoldRunning());
        // X11 repeats the held key as release+press pairs every 30 ms; none ends the hold.
        for (int elapsed = 30; elapsed <= 990; elapsed += 30) {
            f.clock->advance(30);
            repeatStep(home, Qt::Key_Return);
        }
        QCOMPARE(f.router->depth(), 1);
        QVERIFY(!home.snackBar()->isVisible());
        f.clock->advance(10); // 1 s after the press
        QVERIFY(!home.isSelectHoldRunning());
        for (int i = 0; i < 5; ++i) {
            f.clock->advance(30);
            repeatStep(home, Qt::Key_Return);
        }
        QVERIFY(home.keyReleased(Qt::Key_Return, false));
        QCOMPARE(f.router->depth(), 1); // the release opens nothing
        QTRY_VERIFY_WITH_TIMEOUT(home.snackBar()->isVisible(), 20000);
        QCOMPARE(home.snackBar()->text(), QStringLiteral("Movies refreshed successfully"));
        QCOMPARE(f.requestsFor(QStringLiteral("get_vod_streams")), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync->isRunning(), 20000);
        f.drainDatabase();
    }

    void selectReleasedBeforeASecondOpens()
    {
        HomeScreenState &home = startedHome();
        focusCard(home, 1);
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_Select)}) {
            QVERIFY(home.keyPressed(key, false));
            for (int elapsed = 30; elapsed <= 900; elapsed += 30) {
                f.clock->advance(30);
                repeatStep(home, key);
            }
            QVERIFY(home.keyReleased(key, false));
            QCOMPARE(f.location(), QStringLiteral("/vod"));
            QVERIFY(!home.snackBar()->isVisible());
            f.router->pop();
            f.clock->advance(400);
        }
        // Numpad Enter acts on its press, without the hold.
        QVERIFY(home.keyPressed(Qt::Key_Enter, false));
        QCOMPARE(f.location(), QStringLiteral("/vod"));
        QVERIFY(!home.isSelectHoldRunning());
        home.keyReleased(Qt::Key_Enter, false);
        f.router->pop();
    }

    void repeatedSelectWithin300MsOpensOnce()
    {
        HomeScreenState &home = startedHome();
        focusCard(home, 5); // Settings
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), 2);
        f.router->pop();
        f.clock->advance(250);
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), 1);
        f.clock->advance(300);
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), 2);
    }

    // Keys a busy UI thread handles in one burst (after a 500 ms block) keep the rhythm the
    // user pressed them in: taps further apart than 300 ms both act, a tap 20 ms after another
    // counts once, a select held past a second refreshes however late it is handled.
    void keysHandledInABurstKeepTheirRhythm_data()
    {
        QTest::addColumn<QList<KeyBurst::Key>>("keys");
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("two taps 350 ms apart") << KeyBurst::taps(Qt::Key_Return, 2, 350, 100) << 5 << 3 << false;
        QTest::newRow("two taps 20 ms apart") << KeyBurst::taps(Qt::Key_Return, 2, 20, 10) << 5 << 2 << false;
        QTest::newRow("select held 1100 ms, repeats 20 ms apart") << KeyBurst::held(Qt::Key_Return, 1100) << 1 << 1 << true;
        QTest::newRow("select held 1100 ms without repeats")
            << QList<KeyBurst::Key>{{Qt::Key_Return, 0}, {Qt::Key_Return, 1100, true}} << 1 << 1 << true;
        QTest::newRow("select held 900 ms") << KeyBurst::held(Qt::Key_Return, 900) << 1 << 2 << false;
    }
    void keysHandledInABurstKeepTheirRhythm()
    {
        QFETCH(QList<KeyBurst::Key>, keys);
        QFETCH(int, card);
        QFETCH(int, depth);
        QFETCH(bool, refreshed);
        HomeScreenState &home = startedHome();
        focusCard(home, card);
        const int before = f.requestsFor(QStringLiteral("get_vod_streams"));
        KeyBurst::Receiver hub([&](int key, bool released, bool repeat) {
            return released ? home.keyReleased(key, repeat) : home.keyPressed(key, repeat);
        });
        KeyBurst::deliver(&hub, keys);
        QCOMPARE(f.router->depth(), depth);
        if (refreshed) {
            QTRY_VERIFY_WITH_TIMEOUT(f.requestsFor(QStringLiteral("get_vod_streams")) == before + 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!f.sync->isRunning(), 20000);
            f.drainDatabase();
        }
        QVERIFY(!home.isSelectHoldRunning());
    }

    // Back closes a screen above the hub and a select follows `gapMs` after Back's release;
    // a busy UI thread handles both in one burst. The hub's guard counts from the presses.
    void selectAfterABurstRestoreCountsFromThePresses_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("depth");
        QTest::newRow("900 ms later: opens") << 900 << 2;
        QTest::newRow("600 ms later: swallowed") << 600 << 1;
        QTest::newRow("20 ms later: swallowed") << 20 << 1;
    }
    void selectAfterABurstRestoreCountsFromThePresses()
    {
        QFETCH(int, gapMs);
        QFETCH(int, depth);
        HomeScreenState &home = startedHome();
        focusCard(home, 5); // Settings
        GlobalFocusEngine *engine = GlobalFocusEngine::instance();
        const auto token = engine->pushScope(QStringLiteral("settings_screen"));
        engine->setBackHandler(token, [engine, token] { return engine->popScopeOccurrence(token); });
        // Keys go to the screen on top: the settings screen's to the engine, then the hub's.
        KeyBurst::Receiver window([&](int key, bool released, bool repeat) {
            if (engine->currentScopeName() == QStringLiteral("settings_screen"))
                return engine->handleKey(key, released, repeat);
            return released ? home.keyReleased(key, repeat) : home.keyPressed(key, repeat);
        });
        KeyBurst::deliver(&window, {{Qt::Key_Escape, 0}, {Qt::Key_Escape, 10, true}, {Qt::Key_Return, 10 + gapMs},
                                    {Qt::Key_Return, 20 + gapMs, true}});
        QCOMPARE(engine->currentScopeName(), QStringLiteral("home_screen"));
        QCOMPARE(f.router->depth(), depth);
    }

    void selectIgnoredForAWhileAfterAScopeRestore()
    {
        HomeScreenState &home = startedHome();
        focusCard(home, 5);
        // A screen above the hub closes: the engine restores the hub's scope.
        GlobalFocusEngine *engine = GlobalFocusEngine::instance();
        const auto token = engine->pushScope(QStringLiteral("settings_screen"));
        QVERIFY(engine->popScopeOccurrence(token));
        QCOMPARE(engine->currentScopeName(), QStringLiteral("home_screen"));
        f.clock->advance(100);
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false); // the tail of the key that closed that screen
        QCOMPARE(f.router->depth(), 1);
        f.clock->advance(699); // 799 ms
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.router->depth(), 1);
        f.clock->advance(1); // 800 ms
        home.keyPressed(Qt::Key_Return, false);
        home.keyReleased(Qt::Key_Return, false);
        QCOMPARE(f.location(), QStringLiteral("/settings"));
    }

    void theEngineReachesTheHubThroughItsScope()
    {
        HomeScreenState &home = startedHome();
        GlobalFocusEngine *engine = GlobalFocusEngine::instance();
        QCOMPARE(engine->currentScopeName(), QStringLiteral("home_screen"));
        focusCard(home, 0);
        QCOMPARE(engine->handleKeyEvent(Qt::Key_Right, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(home.focusedIndex(), 1);
        // Back reaches the hub's back handler on its key-up: the exit dialog.
        engine->handleKeyEvent(Qt::Key_Escape, KeyEventKind::Down);
        engine->handleKeyEvent(Qt::Key_Escape, KeyEventKind::Up);
        QVERIFY(home.exitDialogOpen());
        f.home.reset();
        QVERIFY(!engine->scopeStack().contains(QStringLiteral("home_screen")));
    }

    void backKeysAndTheExitDialog()
    {
        HomeScreenState &home = startedHome();
        focusCard(home, 2);
        // Go Back on a card asks to exit on its release, held or not, once; a release whose
        // press went elsewhere does nothing.
        QVERIFY(home.keyReleased(Qt::Key_Back, false));
        QVERIFY(!home.exitDialogOpen());
        QVERIFY(home.keyPressed(Qt::Key_Back, false));
        QVERIFY(home.keyReleased(Qt::Key_Back, true));
        QVERIFY(home.keyPressed(Qt::Key_Back, true));
        QVERIFY(!home.exitDialogOpen());
        QVERIFY(home.keyReleased(Qt::Key_Back, false));
        QVERIFY(home.exitDialogOpen());
        QVERIFY(home.exitDialogKey(Qt::Key_Back, false, false));
        QVERIFY(!home.exitDialogOpen());
        QVERIFY(home.keyReleased(Qt::Key_Back, false)); // the release of the press that closed it
        QVERIFY(!home.exitDialogOpen());
        // Escape opens the dialog on its press, with the focus on "No".
        QVERIFY(home.keyPressed(Qt::Key_Escape, false));
        QVERIFY(home.exitDialogOpen());
        QCOMPARE(home.exitDialogFocusedButton(), 0);
        QCOMPARE(home.exitDialogTitle(), QStringLiteral("Exit App"));
        QCOMPARE(home.exitDialogText(), QStringLiteral("Are you sure you want to quit the application?"));
        // The release and the auto-repeat of the Escape that opened it do not answer it.
        QVERIFY(home.exitDialogKey(Qt::Key_Escape, false, true));
        QVERIFY(home.exitDialogKey(Qt::Key_Escape, true, false));
        QVERIFY(home.exitDialogOpen());
        // Escape answers "No"; the focus goes back to the grid; a second Escape opens it again.
        f.focusRequests.clear();
        QVERIFY(home.exitDialogKey(Qt::Key_Escape, false, false));
        QVERIFY(!home.exitDialogOpen());
        QCOMPARE(f.focusRequests, QList<int>{int(HomeScreenState::Grid)});
        QVERIFY(home.keyPressed(Qt::Key_Escape, false));
        QVERIFY(home.exitDialogOpen());
        // Enter on "No" closes it without exiting.
        QVERIFY(home.exitDialogKey(Qt::Key_Return, false, false));
        QVERIFY(!home.exitDialogOpen());
        QCOMPARE(f.exits, 0);
        // Backspace opens it too; Right then Enter answers "Yes".
        QVERIFY(home.keyPressed(Qt::Key_Backspace, false));
        QVERIFY(home.exitDialogOpen());
        QVERIFY(home.exitDialogKey(Qt::Key_Right, false, false));
        QCOMPARE(home.exitDialogFocusedButton(), 1);
        QVERIFY(home.exitDialogKey(Qt::Key_Right, false, false));
        QCOMPARE(home.exitDialogFocusedButton(), 1);
        QVERIFY(home.exitDialogKey(Qt::Key_Return, false, false));
        QCOMPARE(f.exits, 1);
        QVERIFY(!home.exitDialogOpen());
    }

    void exitWritesThePreferencesAndLetsTheDatabaseFinish()
    {
        f.settings->setStartOnLastChannel(true);
        // A statement that is running when "Yes" comes.
        std::atomic_bool started{false};
        QCoro::Task<qint64> running = f.database->run([&started](db::Session &s) {
            started = true;
            const auto value = s.selectValue(QStringLiteral(
                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) SELECT COUNT(*) FROM c"));
            return value ? value->toInteger() : qint64(-1);
        });
        QTRY_VERIFY(started.load());
        QList<int> codes;
        const std::function<void()> exit =
            HomeScreenState::exitSequence(f.preferences.get(), f.database.get(), [&codes](int code) { codes << code; });
        exit();
        QCOMPARE(codes, QList<int>{0});
        // The statement in hand finished with its result; later ones are refused.
        const auto result = fake::awaitResult(std::move(running));
        QVERIFY(result.ok());
        QCOMPARE(*result.value, qint64(2000000));
        QVERIFY(!fake::awaitResult(f.database->getAllUsers()).ok());
        // The setting is in the file.
        PreferencesStore reread(f.preferencesPath());
        QCOMPARE(reread.getBool(SettingsService::kStartOnLastChannel), std::optional<bool>(true));
    }
};

QM_TEST_CLASS(TestHomeKeys)
#include "tst_home_keys.moc"
