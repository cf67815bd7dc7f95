/*
 * Sends key events to the one shared focus engine and checks which scope's handler runs and
 * whether the event counts as handled. Scopes form a stack: a screen's registration pushes one
 * when it is built and takes that same one off when destroyed, and keys go to the top. Uncovering
 * a scope stamps a restore time, and for a while after it select and back are swallowed, so the
 * key that closed one screen does not act on the next. Time comes from a clock moved by hand, and
 * the engine is reset around each test because it keeps its state between them.
 */
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "core/services/focus/monotonic_clock.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "multi_test.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <stdexcept>

namespace {

// A screen controller as the screens have them: it owns its scope registration and counts
// what its handlers receive in counters that outlive it.
struct Counters {
    int back = 0;
    int select = 0;
    int navigation = 0;
};

class FakeScreen {
public:
    // The handlers keep a reference to the counters, so these must be declared before the screen.
    // The answer they give is copied and is the same for all three.
    FakeScreen(const QString &scope, Counters &counters, bool handles = true)
        : m_scope(scope)
    {
        m_scope.setBackHandler([&counters, handles] {
            ++counters.back;
            return handles;
        });
        m_scope.setSelectHandler([&counters, handles] {
            ++counters.select;
            return handles;
        });
        // The override is asked before any spatial move and here ignores the direction; its answer
        // decides the result of the arrow key.
        m_scope.setNavigationOverride([&counters, handles](NavDirection) {
            ++counters.navigation;
            return handles;
        });
    }
    FocusScopeRegistration &scope() { return m_scope; }

private:
    // Destroying this member takes the scope off the stack, so the end of a block in these tests
    // closes a screen.
    FocusScopeRegistration m_scope;
};

GlobalFocusEngine *engine()
{
    return GlobalFocusEngine::instance();
}

// Hands the kind over directly; sendQt below goes through a real QKeyEvent, where the engine
// derives the kind from the event type and the auto-repeat flag.
KeyEventResult send(int key, KeyEventKind kind)
{
    return engine()->handleKeyEvent(key, kind);
}

// A whole back press: its key-down, then the key-up's result.
KeyEventResult backPress(int key)
{
    engine()->handleKeyEvent(key, KeyEventKind::Down);
    return engine()->handleKeyEvent(key, KeyEventKind::Up);
}

KeyEventResult sendQt(QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    return engine()->handleKeyEvent(event);
}

} // namespace

class TestFocusEngine : public QObject {
    Q_OBJECT

private:
    // The engine is given the address of this clock. It is never set back between tests, which is
    // fine because only differences from a restore time count.
    ManualClock m_clock;

private slots:
    void init()
    {
        // The reset comes first so that it cannot undo the clock that is set next.
        engine()->resetForTests();
        engine()->setClock(&m_clock);
        InputModeService::instance()->resetForTests();
    }
    // Scopes pushed directly on the engine stay after their test, with handlers that refer to its
    // dead locals. This drops them before another key can reach them.
    void cleanup() { engine()->resetForTests(); }

    void backActsOnceOnKeyUp()
    {
        Counters c;
        FakeScreen screen(QStringLiteral("home_screen"), c);
        // The press is claimed but does not act; the handler waits for the real release.
        QCOMPARE(sendQt(QEvent::KeyPress, Qt::Key_Escape, false), KeyEventResult::Handled);
        // X11 auto-repeat while held: release + press pairs, none of them a key-up.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sendQt(QEvent::KeyRelease, Qt::Key_Escape, true), KeyEventResult::Ignored);
            QCOMPARE(sendQt(QEvent::KeyPress, Qt::Key_Escape, true), KeyEventResult::Ignored);
        }
        QCOMPARE(c.back, 0);
        QCOMPARE(sendQt(QEvent::KeyRelease, Qt::Key_Escape, false), KeyEventResult::Handled);
        QCOMPARE(c.back, 1);
    }

    void backKeyDownSwallowedEvenWhenHandlerDeclines()
    {
        Counters c;
        FakeScreen screen(QStringLiteral("settings_screen"), c, false);
        QCOMPARE(send(Qt::Key_Back, KeyEventKind::Down), KeyEventResult::Handled);
        // The handler's refusal becomes the result of the release, while the press was already
        // claimed before any handler was asked.
        QCOMPARE(send(Qt::Key_Back, KeyEventKind::Up), KeyEventResult::Ignored);
        QCOMPARE(c.back, 1);
    }

    void backCooldown_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("swallowed");
        QTest::newRow("300 ms") << 300 << true;
        QTest::newRow("799 ms") << 799 << true;
        // The limit for back is exclusive: 799 ms is still swallowed, and 800 ms acts.
        QTest::newRow("800 ms") << 800 << false;
        QTest::newRow("2 s") << 2000 << false;
    }
    void backCooldown()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, swallowed);
        Counters below;
        Counters above;
        FakeScreen home(QStringLiteral("home_screen"), below);
        {
            // Leaving this block destroys the dialog, which uncovers the home screen and starts
            // the cooldown at the clock's present time.
            FakeScreen dialog(QStringLiteral("exit_dialog"), above);
        }
        m_clock.advanceMs(afterMs);
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        // A swallowed back also reports Handled, so only the counter can tell it from one that
        // acted.
        QCOMPARE(below.back, swallowed ? 0 : 1);
        // The cooldown swallows at most one back; the next one acts.
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        // With 300 ms the counts go 0 then 1, although the clock has not moved in between: the
        // first back used up the cooldown. With 800 ms they go 1 then 2.
        QCOMPARE(below.back, swallowed ? 1 : 2);
        QCOMPARE(above.back, 0);
        // Back clears the restore time in both cases, whether it was swallowed or acted.
        QVERIFY(!GlobalFocusEngine::lastScopeRestoreTime());
    }

    void selectCooldown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("handlerCalls");
        // The enums travel through the data table as plain ints and are cast back in the test.
        const int down = int(KeyEventKind::Down);
        const int repeat = int(KeyEventKind::Repeat);
        const int up = int(KeyEventKind::Up);
        const int handled = int(KeyEventResult::Handled);
        const int ignored = int(KeyEventResult::Ignored);
        // Select has a shorter limit than back, 500 ms instead of 800.
        QTest::newRow("down at 499 ms swallowed") << down << 499 << handled << 0;
        QTest::newRow("down at 500 ms acts") << down << 500 << handled << 1;
        QTest::newRow("repeat at 100 ms swallowed") << repeat << 100 << handled << 0;
        // The release is swallowed as well during the cooldown. Afterwards, as the next row shows,
        // a release of select is simply passed on and calls nothing.
        QTest::newRow("up at 200 ms swallowed") << up << 200 << handled << 0;
        QTest::newRow("up at 600 ms passed on") << up << 600 << ignored << 0;
        QTest::newRow("down long after acts") << down << 60000 << handled << 1;
    }
    void selectCooldown()
    {
        QFETCH(int, kind);
        QFETCH(int, afterMs);
        QFETCH(int, result);
        QFETCH(int, handlerCalls);
        Counters below;
        FakeScreen list(QStringLiteral("live_categories_screen"), below);
        {
            // Declared before the player in the same block, so the counters are destroyed after
            // the handlers that refer to them.
            Counters above;
            FakeScreen player(QStringLiteral("live_player_screen"), above);
        }
        m_clock.advanceMs(afterMs);
        QCOMPARE(int(send(Qt::Key_Return, KeyEventKind(kind))), result);
        QCOMPARE(below.select, handlerCalls);
        // A select keeps the restore time (only back clears it).
        QVERIFY(GlobalFocusEngine::lastScopeRestoreTime().has_value());
    }

    void cooldownUsesWholeTruncatedMilliseconds()
    {
        Counters c;
        FakeScreen home(QStringLiteral("home_screen"), c);
        { FakeScreen top(QStringLiteral("vod_detail_screen"), c); }
        // The division cuts off: 499,999,999 ns are 499 ms and still inside the 500 ms limit.
        // Rounding would give 500 and let the key act one nanosecond too early.
        m_clock.advanceNs(499'999'999); // 499.999999 ms counts as 499
        QCOMPARE(send(Qt::Key_Select, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(c.select, 0);
        m_clock.advanceNs(1);
        QCOMPARE(send(Qt::Key_Select, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(c.select, 1);
    }

    void cooldownFollowsTheMonotonicClockOnly()
    {
        // The engine never reads the wall clock: with the manual clock standing still, any
        // amount of real time leaves the cooldown where it was.
        Counters c;
        FakeScreen home(QStringLiteral("home_screen"), c);
        { FakeScreen top(QStringLiteral("favorites_screen"), c); }
        // Real time passes while the manual clock stands still, so the age read next must still be
        // exactly 0.
        QTest::qWait(20);
        QCOMPARE(GlobalFocusEngine::msSinceLastScopeRestore(), std::optional<qint64>(0));
        m_clock.advanceMs(10);
        QCOMPARE(GlobalFocusEngine::msSinceLastScopeRestore(), std::optional<qint64>(10));
        QVERIFY(GlobalFocusEngine::withinRestoreCooldown(500));
        // The system clock is a steady one.
        auto &system = MonotonicClock::system();
        const qint64 a = system.nowNs();
        const qint64 b = system.nowNs();
        QVERIFY(b >= a);
    }

    void heldArrowsRepeat()
    {
        Counters c;
        FakeScreen screen(QStringLiteral("settings_screen"), c);
        QCOMPARE(sendQt(QEvent::KeyPress, Qt::Key_Down, false), KeyEventResult::Handled);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(sendQt(QEvent::KeyRelease, Qt::Key_Down, true), KeyEventResult::Ignored);
            // Unlike back, an auto-repeated press of an arrow acts again. One real press and four
            // repeats make the five moves counted below.
            QCOMPARE(sendQt(QEvent::KeyPress, Qt::Key_Down, true), KeyEventResult::Handled);
        }
        QCOMPARE(sendQt(QEvent::KeyRelease, Qt::Key_Down, false), KeyEventResult::Ignored);
        QCOMPARE(c.navigation, 5);
    }

    void everyKeyEventSwitchesToKeyboardMode()
    {
        auto *mode = InputModeService::instance();
        QVERIFY(mode->isMouseMode());
        // A letter's release is about the least useful event for navigation, and it is still
        // enough to leave mouse mode.
        send(Qt::Key_A, KeyEventKind::Up);
        QVERIFY(!mode->isMouseMode());
    }

    void textFieldEditingLeavesArrowsAlone()
    {
        Counters c;
        FakeScreen screen(QStringLiteral("xtream_login_screen"), c);
        engine()->setTextFieldEditingMode(true);
        QCOMPARE(send(Qt::Key_Left, KeyEventKind::Down), KeyEventResult::Ignored);
        QCOMPARE(send(Qt::Key_Up, KeyEventKind::Repeat), KeyEventResult::Ignored);
        QCOMPARE(c.navigation, 0);
        // Editing mode gives up the arrows only, which the text cursor needs; select and back
        // still reach the screen.
        QCOMPARE(send(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(c.select, 1);
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        QCOMPARE(c.back, 1);
    }

    void decliningOverrideIsFinal()
    {
        // A registered spatial target would take the move; the override's false is final.
        Counters c;
        FakeScreen screen(QStringLiteral("home_screen"), c, false);
        QCOMPARE(send(Qt::Key_Right, KeyEventKind::Down), KeyEventResult::Ignored);
        QCOMPARE(c.navigation, 1);
    }

    void otherKeysAndReleasesPassOn()
    {
        Counters c;
        FakeScreen screen(QStringLiteral("home_screen"), c);
        QCOMPARE(send(Qt::Key_Backspace, KeyEventKind::Down), KeyEventResult::Ignored);
        QCOMPARE(send(Qt::Key_Backspace, KeyEventKind::Up), KeyEventResult::Ignored);
        QCOMPARE(send(Qt::Key_Tab, KeyEventKind::Down), KeyEventResult::Ignored);
        // Arrows act on the press, so their release is not handled even with an override in place.
        QCOMPARE(send(Qt::Key_Down, KeyEventKind::Up), KeyEventResult::Ignored);
        QCOMPARE(send(Qt::Key_Escape, KeyEventKind::Repeat), KeyEventResult::Ignored);
        // The counters only go up, so a sum of zero proves that none of the three handlers was
        // called.
        QCOMPARE(c.back + c.select + c.navigation, 0);
    }

    void emptyStack()
    {
        QVERIFY(!engine()->currentScope());
        QCOMPARE(send(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Ignored);
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Ignored);
        QCOMPARE(send(Qt::Key_Up, KeyEventKind::Down), KeyEventResult::Ignored); // no targets
        // The setters attach to the top scope. With an empty stack there is nothing to attach to,
        // so these handlers are not kept for later and the back below stays ignored.
        engine()->setBackHandler([] { return true; });
        engine()->setSelectHandler([] { return true; });
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Ignored);
        QVERIFY(!engine()->focusInitial());
        QVERIFY(!engine()->popScope());
        QVERIFY(!engine()->popScope(QStringLiteral("home_screen")));
    }

    void popUnknownNameChangesNothing()
    {
        engine()->pushScope(QStringLiteral("a"));
        QVERIFY(!engine()->popScope(QStringLiteral("b")));
        QCOMPARE(engine()->scopeStack(), QStringList{QStringLiteral("a")});
        QVERIFY(!GlobalFocusEngine::lastScopeRestoreTime());
    }

    void popNonTopKeepsTopAndStartsCooldown()
    {
        QSignalSpy restored(engine(), &GlobalFocusEngine::focusRestored);
        engine()->pushScope(QStringLiteral("home_screen"));
        engine()->pushScope(QStringLiteral("local_media_screen"));
        engine()->pushScope(QStringLiteral("local_folder_screen_7"));
        // Popping by name reaches below the top and returns the name that was removed, while the
        // top stays where it was.
        QCOMPARE(engine()->popScope(QStringLiteral("local_media_screen")),
                 std::optional<QString>(QStringLiteral("local_media_screen")));
        QCOMPARE(engine()->currentScope(),
                 std::optional<QString>(QStringLiteral("local_folder_screen_7")));
        // A pop by name starts the cooldown even when the top did not change. Removing a
        // registration below the top, tested next, does not.
        QVERIFY(GlobalFocusEngine::lastScopeRestoreTime());
        QCOMPARE(engine()->spatialEngine()->currentScope(),
                 std::optional<QString>(QStringLiteral("local_folder_screen_7")));
        // The signal comes later through the event loop, so code that pops a scope is not
        // re-entered by a listener in the middle of its work.
        QCOMPARE(restored.count(), 0); // never during the pop itself
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(restored.at(0).at(0).toString(), QStringLiteral("local_folder_screen_7"));
    }

    // A screen's registration below the top goes when that screen is destroyed, which can come
    // after the screen on top arrived: the top keeps its focus and its first keys.
    void aRegistrationGoingBelowTheTopStartsNoCooldown()
    {
        QSignalSpy restored(engine(), &GlobalFocusEngine::focusRestored);
        engine()->pushScope(QStringLiteral("home_screen"));
        // The returned value identifies this one push. Two scopes share the name here, so a name
        // alone could not say which of them is meant.
        const auto replaced = engine()->pushScope(QStringLiteral("home_screen"));
        engine()->pushScope(QStringLiteral("player"));
        int backs = 0;
        engine()->setBackHandler([&backs] {
            ++backs;
            return true;
        });
        QVERIFY(engine()->popScopeOccurrence(replaced));
        QCOMPARE(engine()->scopeStack(), (QStringList{QStringLiteral("home_screen"), QStringLiteral("player")}));
        QVERIFY(!GlobalFocusEngine::lastScopeRestoreTime());
        QCOMPARE(engine()->spatialEngine()->currentScope(), std::optional<QString>(QStringLiteral("player")));
        // The clock has not moved since the removal, so any cooldown would swallow this back.
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        QCOMPARE(backs, 1);
        // Lets the event loop run, since a focusRestored signal sent by mistake would only arrive
        // from there.
        QTest::qWait(20);
        QCOMPARE(restored.count(), 0);
        // The top's own registration going is a pop as before.
        QVERIFY(engine()->popScopeOccurrence(engine()->pushScope(QStringLiteral("dialog"))));
        QVERIFY(GlobalFocusEngine::lastScopeRestoreTime());
        QTRY_COMPARE(restored.count(), 1);
    }

    void popToEmptySetsNoCooldown()
    {
        QSignalSpy restored(engine(), &GlobalFocusEngine::focusRestored);
        engine()->pushScope(QStringLiteral("login_screen"));
        QCOMPARE(engine()->popScope(), std::optional<QString>(QStringLiteral("login_screen")));
        // With no scope uncovered there is nothing to protect from a leftover key, so no restore
        // time is set.
        QVERIFY(!GlobalFocusEngine::lastScopeRestoreTime());
        QVERIFY(!engine()->spatialEngine()->currentScope());
        QTest::qWait(20);
        QCOMPARE(restored.count(), 0);
    }

    void sameNameTwicePopOnceKeepsHandlers()
    {
        int backs = 0;
        engine()->pushScope(QStringLiteral("dialog"));
        engine()->setBackHandler([&backs] {
            ++backs;
            return true;
        });
        engine()->pushScope(QStringLiteral("dialog"));
        // Takes away the later of the two equal names together with its slot for handlers; the
        // handler set on the first one has to survive.
        engine()->popScope(QStringLiteral("dialog"));
        // The pop uncovered a scope and started the cooldown. 1000 ms is past both limits, so the
        // back that follows tests the handler alone.
        m_clock.advanceMs(1000);
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        QCOMPARE(backs, 1);
        engine()->popScope(QStringLiteral("dialog"));
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Ignored);
        QCOMPARE(backs, 1);
    }

    void destroyedScreenWithRepeatedNameIsNeverCalled()
    {
        Counters survivor;
        Counters destroyed;
        FakeScreen first(QStringLiteral("vod_detail_screen"), survivor);
        // Held by pointer so that it can be destroyed while the first screen, with the same name,
        // lives on.
        auto second = std::make_unique<FakeScreen>(QStringLiteral("vod_detail_screen"), destroyed);
        // While both live, the later registration answers.
        QCOMPARE(send(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(destroyed.select, 1);
        // From here on a call to a handler of this screen would reach a destroyed object; the
        // counters outlive it and would show the call.
        second.reset();
        m_clock.advanceMs(1000);
        QCOMPARE(engine()->scopeStack(), QStringList{QStringLiteral("vod_detail_screen")});
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        QCOMPARE(send(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(send(Qt::Key_Down, KeyEventKind::Down), KeyEventResult::Handled);
        QCOMPARE(destroyed.back, 0);
        QCOMPARE(destroyed.select, 1);
        QCOMPARE(destroyed.navigation, 0);
        QCOMPARE(survivor.back, 1);
        QCOMPARE(survivor.select, 1);
        QCOMPARE(survivor.navigation, 1);
    }

    void lowerScreenDestroyedFirstLeavesTopIntact()
    {
        Counters lower;
        Counters upper;
        auto a = std::make_unique<FakeScreen>(QStringLiteral("series_detail_screen"), lower);
        FakeScreen b(QStringLiteral("series_detail_screen"), upper);
        // A removal by name would hit the upper screen, as both names are equal, and its back
        // handler would be lost. The registration has to remove exactly its own scope.
        a.reset();
        m_clock.advanceMs(1000);
        backPress(Qt::Key_Escape);
        QCOMPARE(lower.back, 0);
        QCOMPARE(upper.back, 1);
    }

    void earlyPopThenDestructionChangesNothingMore()
    {
        Counters c;
        FakeScreen home(QStringLiteral("home_screen"), c);
        auto folder = std::make_unique<FakeScreen>(QStringLiteral("local_folder_screen_3"), c);
        // The scope is taken off early while the screen object lives on. Its destructor must then
        // find nothing left to remove.
        QVERIFY(folder->scope().pop());
        QVERIFY(!folder->scope().isRegistered());
        const auto restoreAt = GlobalFocusEngine::lastScopeRestoreTime();
        // Moves the clock so that a second stamp from the destructor would differ from the saved
        // one and be noticed.
        m_clock.advanceMs(100);
        folder.reset();
        QCOMPARE(GlobalFocusEngine::lastScopeRestoreTime(), restoreAt);
        QCOMPARE(engine()->scopeStack(), QStringList{QStringLiteral("home_screen")});
    }

    void handlerThatClosesItsScreen()
    {
        Counters c;
        FakeScreen home(QStringLiteral("home_screen"), c);
        auto *dialog = new FocusScopeRegistration(QStringLiteral("exit_dialog"));
        dialog->setBackHandler([&dialog] {
            // This destroys the registration that holds the running handler, and the next line
            // still uses the capture. The engine therefore has to keep the callable alive for the
            // whole call and must not touch the scope afterwards.
            delete dialog; // the screen closes itself from its own handler
            dialog = nullptr;
            return true;
        });
        m_clock.advanceMs(1000);
        QCOMPARE(backPress(Qt::Key_Escape), KeyEventResult::Handled);
        QVERIFY(!dialog);
        QCOMPARE(engine()->scopeStack(), QStringList{QStringLiteral("home_screen")});
    }

    void throwingHandlerIsContained()
    {
        FocusScopeRegistration scope(QStringLiteral("settings_screen"));
        // The return type is written out because the body only throws and would otherwise be
        // deduced as void, which does not fit a handler that returns bool.
        scope.setSelectHandler([]() -> bool { throw std::runtime_error("boom"); });
        // The exception stops at the engine and the key counts as not handled, as if the handler
        // had declined.
        QCOMPARE(send(Qt::Key_Return, KeyEventKind::Down), KeyEventResult::Ignored);
    }

    // The one back-key rule in the engine: a key-up acts only when its press reached the engine
    // while the same scope occurrence was on top; every back key alike; auto-repeat releases
    // are no key-up.
    void backKeyUpActsOnlyForItsOwnPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Go Back / XF86Back") << int(Qt::Key_Back);
    }
    void backKeyUpActsOnlyForItsOwnPress()
    {
        QFETCH(int, key);
        Counters below;
        FakeScreen screen(QStringLiteral("live_categories_screen"), below);
        m_clock.advanceMs(1000);
        // A lone key-up (its press closed something else) does nothing and is not passed on.
        QCOMPARE(send(key, KeyEventKind::Up), KeyEventResult::Handled);
        QCOMPARE(below.back, 0);

        // Pressed while a sheet was on top, released after the sheet closed itself.
        {
            Counters sheet;
            FakeScreen top(QStringLiteral("filter_sheet"), sheet);
            QCOMPARE(send(key, KeyEventKind::Down), KeyEventResult::Handled);
        }
        // Closing the sheet started a cooldown. Moving past it leaves the missing press as the
        // only reason why the release does nothing.
        m_clock.advanceMs(1000);
        QCOMPARE(send(key, KeyEventKind::Up), KeyEventResult::Handled);
        QCOMPARE(below.back, 0);

        // Pressed here, released after a screen opened above: that screen's handler stays quiet.
        QCOMPARE(send(key, KeyEventKind::Down), KeyEventResult::Handled);
        {
            Counters opened;
            FakeScreen top(QStringLiteral("live_player_screen"), opened);
            // The press belongs to the scope below and the release arrives with another on top, so
            // neither of the two handlers runs, and the key is claimed all the same.
            QCOMPARE(send(key, KeyEventKind::Up), KeyEventResult::Handled);
            QCOMPARE(opened.back, 0);
        }
        // The player's closing started a cooldown too, and it would swallow the one back that has
        // to act below.
        m_clock.advanceMs(1000);

        // Held: X11 pairs of auto-repeat release and press act nothing; the real release once.
        QCOMPARE(sendQt(QEvent::KeyPress, key, false), KeyEventResult::Handled);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(sendQt(QEvent::KeyRelease, key, true), KeyEventResult::Ignored);
            QCOMPARE(sendQt(QEvent::KeyPress, key, true), KeyEventResult::Ignored);
        }
        QCOMPARE(below.back, 0);
        QCOMPARE(sendQt(QEvent::KeyRelease, key, false), KeyEventResult::Handled);
        QCOMPARE(below.back, 1);
        // A second key-up without a new press does nothing.
        QCOMPARE(sendQt(QEvent::KeyRelease, key, false), KeyEventResult::Handled);
        QCOMPARE(below.back, 1);
    }

    void backKeyRuleSteps_data()
    {
        QTest::addColumn<QString>("events"); // p/r = press/release, P/R = auto-repeat ones
        QTest::addColumn<QString>("steps");  // n = not back, c = consume, a = act
        QTest::addColumn<int>("key");
        const int esc = Qt::Key_Escape;
        QTest::newRow("press, release") << "pr" << "ca" << esc;
        QTest::newRow("release alone") << "r" << "c" << esc;
        // The six events give five consumes and one act. The rule consumes auto-repeats, whereas
        // the engine reports them as Ignored in the tests above.
        QTest::newRow("held with X11 pairs") << "pRPRPr" << "ccccca" << esc;
        QTest::newRow("two releases") << "prr" << "cac" << esc;
        QTest::newRow("Go Back") << "pr" << "ca" << int(Qt::Key_Back);
        QTest::newRow("Backspace is no back key") << "pr" << "nn" << int(Qt::Key_Backspace);
        QTest::newRow("Enter is no back key") << "pr" << "nn" << int(Qt::Key_Return);
    }
    void backKeyRuleSteps()
    {
        QFETCH(QString, events);
        QFETCH(QString, steps);
        QFETCH(int, key);
        // The rule is used by itself here, without engine, scopes or clock, so each step depends
        // only on the events fed to it.
        BackKeyRule rule;
        QString got;
        for (const QChar e : events) {
            // Lower-casing matches both "r" and "R", so the letter gives the direction and its
            // case alone marks an auto-repeat. For "R" this means a release that is a repeat.
            const bool release = e.toLower() == u'r';
            const bool repeat = e.isUpper();
            const BackKeyRule::Step step = release ? rule.release(key, repeat) : rule.press(key, repeat);
            got += step == BackKeyRule::Act ? u'a' : step == BackKeyRule::Consume ? u'c' : u'n';
        }
        QCOMPARE(got, steps);
        // A press of one owner is not released by another; a press of another key neither.
        rule.press(Qt::Key_Escape, false, 1);
        // The last argument names the owner of the press. In the engine's tests that role falls to
        // the scope occurrence on top, so a repeated scope name does not count as the same owner.
        QCOMPARE(rule.release(Qt::Key_Escape, false, 2), BackKeyRule::Consume);
        // Each check starts with a press of its own and so does not depend on what the mismatched
        // release before it left behind.
        rule.press(Qt::Key_Escape, false, 1);
        QCOMPARE(rule.release(Qt::Key_Back, false, 1), BackKeyRule::Consume);
        rule.press(Qt::Key_Escape, false, 1);
        // Forgets the pending press, so the matching release that follows is consumed as a lone
        // one.
        rule.reset();
        QCOMPARE(rule.release(Qt::Key_Escape, false, 1), BackKeyRule::Consume);
    }

    void settersActOnTheTop()
    {
        int lowerBacks = 0;
        int upperBacks = 0;
        engine()->pushScope(QStringLiteral("lower"));
        // The increment makes the comparison true, so the handler counts and accepts in one
        // expression. It is bound to "lower", the top at this moment, and the push that follows
        // does not move it.
        engine()->setBackHandler([&] { return ++lowerBacks > 0; });
        engine()->pushScope(QStringLiteral("upper"));
        engine()->setBackHandler([&] { return ++upperBacks > 0; });
        // Nothing has been popped, so no cooldown runs and the clock need not be moved before this
        // back.
        backPress(Qt::Key_Escape);
        QCOMPARE(upperBacks, 1);
        QCOMPARE(lowerBacks, 0);
    }
};

// The generated moc source is included after this line because the Q_OBJECT test class has no
// header of its own.
QM_TEST_CLASS(TestFocusEngine)
#include "tst_focus_engine.moc"
