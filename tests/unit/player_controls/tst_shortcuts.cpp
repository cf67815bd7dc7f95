/*
 * Checks how a key press in the player becomes a call on the screen. PlayerShortcuts supplies two
 * tables that map keys to intents, PlayerActions maps intents to actions built from the screen's
 * callbacks, and PlayerFocusScopeController joins them and reports whether it consumed the key. A
 * Recorder plays the screen and writes down each callback with its argument, so a test can tell a
 * key that ran something from one that was merely consumed. That difference matters most when the
 * player is locked, when a panel is open, or when a callback was not given.
 */
#include "multi_test.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "presentation/widgets/player/scope/player_shortcuts.h"

#include <QtTest>

// Lets the enum be stored in a QVariant, which the test data columns need. The macro has to stand
// at global scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(PlayerIntentType)

namespace {

using T = PlayerIntentType;

// A screen's callbacks that write down every call with its argument.
struct Recorder {
    QStringList calls;

    // The callbacks write into this recorder through its pointer, so it has to outlive the scope
    // that holds them. With withOptional false the nine callbacks of the second group stay unset,
    // as on a screen that does not offer them.
    PlayerActionCallbacks callbacks(bool withOptional = true)
    {
        PlayerActionCallbacks c;
        // Builds a callback that notes a fixed name. The name is copied into the inner lambda
        // because the argument is gone by the time a key is pressed.
        const auto note = [this](const QString &name) { return [this, name] { calls << name; }; };
        c.onPlayPause = note("playPause");
        c.onVolumeUp = [this](double step) { calls << QStringLiteral("volumeUp %1").arg(step); };
        c.onVolumeDown = [this](double step) { calls << QStringLiteral("volumeDown %1").arg(step); };
        c.onToggleMute = note("mute");
        c.onToggleFullscreen = note("fullscreen");
        c.onToggleLock = note("lock");
        c.onCycleAspectRatio = note("aspect");
        c.onShowMediaInfo = note("mediaInfo");
        c.onToggleControls = note("controls");
        c.onExitPlayer = note("exit");
        if (withOptional) {
            c.onSeekBackward = [this](qint64 ms) { calls << QStringLiteral("back %1").arg(ms); };
            c.onSeekForward = [this](qint64 ms) { calls << QStringLiteral("forward %1").arg(ms); };
            c.onShowContentList = note("list");
            c.onNextContent = note("next");
            c.onPreviousContent = note("previous");
            c.onToggleFavorite = note("favourite");
            c.onShowAudioTracks = note("audio");
            c.onShowSubtitles = note("subtitles");
            c.onShowQuality = note("quality");
        }
        return c;
    }
};

// Sends a key press and returns whether the scope consumed it; false means the key is passed on.
// The third argument of handleKey() tells a release from a press, the fourth marks auto-repeat.
bool press(PlayerFocusScopeController &scope, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
           bool repeat = false)
{
    return scope.handleKey(key, int(mods), false, repeat);
}

// Sends the release half, without modifiers. What it returns depends on an earlier press, because
// the scope remembers which keys it consumed.
bool release(PlayerFocusScopeController &scope, int key, bool repeat = false)
{
    return scope.handleKey(key, 0, true, repeat);
}

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT

private slots:
    void tables()
    {
        const PlayerShortcutTable always = PlayerShortcuts::alwaysActiveShortcuts();
        const PlayerShortcutTable media = PlayerShortcuts::focusTraversalShortcuts();
        QCOMPARE(always.size(), 18);
        QCOMPARE(media.size(), 10);
        // The direction keys, select, Enter and Space are in no table.
        const auto combined = PlayerShortcuts::combineShortcuts({media, always});
        // Combining merges entries that share a key, so 18 + 10 = 28 also proves that no key
        // stands in both tables. Adding a binding means changing these counts.
        QCOMPARE(combined.size(), 28);
        // These keys move the focus and activate the focused control, so a binding on one of them
        // would take it away from navigation.
        for (int key : {int(Qt::Key_Up), int(Qt::Key_Down), int(Qt::Key_Left), int(Qt::Key_Right),
                        int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Select), int(Qt::Key_Space)})
            QVERIFY(!PlayerShortcuts::match(combined, key, Qt::NoModifier));
    }

    void combineLaterWins()
    {
        // Both tables bind M. The result has two entries, not three: M keeps its first position
        // but now leads to ExitPlayer, and X is untouched.
        const PlayerShortcutTable a{{Qt::Key_M, {T::ToggleMute, 0, 0}}, {Qt::Key_X, {T::PlayPause, 0, 0}}};
        const PlayerShortcutTable b{{Qt::Key_M, {T::ExitPlayer, 0, 0}}};
        const auto combined = PlayerShortcuts::combineShortcuts({a, b});
        QCOMPARE(combined.size(), 2);
        QCOMPARE(PlayerShortcuts::match(combined, Qt::Key_M, Qt::NoModifier)->type, T::ExitPlayer);
        QCOMPARE(combined.at(0).key, int(Qt::Key_M)); // the first table's order is kept
    }

    // Every binding: the key, the intent it produces and what the screen's callback receives.
    void bindings_data()
    {
        // Each row gives the key, the intent expected from the signal, and the exact text the
        // recorder should hold. The amounts are part of that text: seeks are in milliseconds, so
        // "back 10000" is ten seconds, and the volume step is 10.
        QTest::addColumn<int>("key");
        QTest::addColumn<PlayerIntentType>("intent");
        QTest::addColumn<QString>("call");
        QTest::newRow("M") << int(Qt::Key_M) << T::ToggleMute << "mute";
        QTest::newRow("F") << int(Qt::Key_F) << T::ToggleFullscreen << "fullscreen";
        QTest::newRow("F11") << int(Qt::Key_F11) << T::ToggleFullscreen << "fullscreen";
        QTest::newRow("L") << int(Qt::Key_L) << T::ToggleLock << "lock";
        QTest::newRow("C") << int(Qt::Key_C) << T::ToggleControls << "controls";
        QTest::newRow("A") << int(Qt::Key_A) << T::CycleAspectRatio << "aspect";
        QTest::newRow("I") << int(Qt::Key_I) << T::ShowMediaInfo << "mediaInfo";
        QTest::newRow("T") << int(Qt::Key_T) << T::ShowAudioTracks << "audio";
        QTest::newRow("S") << int(Qt::Key_S) << T::ShowSubtitles << "subtitles";
        QTest::newRow("Q") << int(Qt::Key_Q) << T::ShowQuality << "quality";
        QTest::newRow("E") << int(Qt::Key_E) << T::ShowContentList << "list";
        QTest::newRow("G") << int(Qt::Key_G) << T::ShowContentList << "list";
        QTest::newRow("N") << int(Qt::Key_N) << T::NextContent << "next";
        QTest::newRow("P") << int(Qt::Key_P) << T::PreviousContent << "previous";
        QTest::newRow("V") << int(Qt::Key_V) << T::ToggleFavorite << "favourite";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << T::ExitPlayer << "exit";
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << T::ExitPlayer << "exit";
        QTest::newRow("Media Stop") << int(Qt::Key_MediaStop) << T::ExitPlayer << "exit";
        QTest::newRow("Media Play/Pause") << int(Qt::Key_MediaTogglePlayPause) << T::PlayPause << "playPause";
        QTest::newRow("Media Play (X11 XF86AudioPlay)") << int(Qt::Key_MediaPlay) << T::PlayPause << "playPause";
        QTest::newRow("Media Pause (X11 XF86AudioPause)") << int(Qt::Key_MediaPause) << T::PlayPause << "playPause";
        QTest::newRow("Media Rewind") << int(Qt::Key_AudioRewind) << T::SeekBackward << "back 10000";
        QTest::newRow("Media Fast Forward") << int(Qt::Key_AudioForward) << T::SeekForward << "forward 10000";
        QTest::newRow("Volume Up") << int(Qt::Key_VolumeUp) << T::VolumeUp << "volumeUp 10";
        QTest::newRow("Volume Down") << int(Qt::Key_VolumeDown) << T::VolumeDown << "volumeDown 10";
        QTest::newRow("Volume Mute") << int(Qt::Key_VolumeMute) << T::ToggleMute << "mute";
        // The page keys use the fast seek intents, yet they reach the same two callbacks as the
        // media keys, only with 30 seconds instead of 10.
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << T::FastSeekBackward << "back 30000";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << T::FastSeekForward << "forward 30000";
    }

    // Takes one key through its whole life with a new scope for each row. The expected number of
    // calls grows from step to step, so a step that is added or moved shifts the numbers after it.
    void bindings()
    {
        QFETCH(int, key);
        QFETCH(PlayerIntentType, intent);
        QFETCH(QString, call);
        Recorder screen;
        PlayerFocusScopeController scope;
        scope.setCallbacks(screen.callbacks());
        QSignalSpy triggered(&scope, &PlayerFocusScopeController::intentTriggered);

        QVERIFY(press(scope, key));
        QCOMPARE(screen.calls, QStringList{call});
        QCOMPARE(triggered.size(), 1);
        // The signal carries the intent's name rather than the enum value.
        QCOMPARE(triggered.at(0).at(0).toString(), playerIntentName(intent));
        // The release of the key belongs to the action: consumed, nothing more runs.
        QVERIFY(release(scope, key));
        // The first release used up the remembered press. Consuming this one as well would swallow
        // releases of keys that were pressed somewhere else.
        QVERIFY(!release(scope, key)); // a second release was never pressed here
        QCOMPARE(screen.calls.size(), 1);

        // Auto-repeat fires again; the X11 release half of a repeat pair is consumed silently.
        QVERIFY(press(scope, key));
        QVERIFY(release(scope, key, true));
        QVERIFY(press(scope, key, Qt::NoModifier, true));
        // One call from the first press, one from the new press and one from the repeat; the
        // release between them adds none.
        QCOMPARE(screen.calls.size(), 3);
        QVERIFY(release(scope, key));

        // With a modifier held nothing from the tables runs (the keypad flag does not count).
        for (Qt::KeyboardModifier mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
            QVERIFY(!press(scope, key, mod));
        // A press with a modifier is refused before any action runs, so combinations such as
        // Ctrl+F remain free for others.
        QCOMPARE(screen.calls.size(), 3);
        QVERIFY(press(scope, key, Qt::KeypadModifier));
        QCOMPARE(screen.calls.size(), 4);

        // Locked: only L reaches a callback, every bound key is still consumed.
        scope.setLocked(true);
        QVERIFY(press(scope, key));
        // The count was 4 before locking. The row for L adds a fifth call, since the lock key must
        // still work to unlock; the other rows stay at 4 although the press was consumed.
        QCOMPARE(screen.calls.size(), intent == T::ToggleLock ? 5 : 4);
        if (intent == T::ToggleLock)
            QCOMPARE(screen.calls.last(), QStringLiteral("lock"));
    }

    // An open panel needs the page keys itself, for instance to scroll. The ten shortcuts of the
    // focus traversal table are therefore passed on while the panel is open, and the 18 others
    // keep working, each with one call.
    void panelOpenPassesMediaAndPageKeys()
    {
        Recorder screen;
        PlayerFocusScopeController scope;
        scope.setCallbacks(screen.callbacks());
        scope.setPanelOpen(true);
        for (const PlayerShortcut &s : PlayerShortcuts::focusTraversalShortcuts())
            QVERIFY2(!press(scope, s.key), qPrintable(playerIntentName(s.intent.type)));
        QVERIFY(screen.calls.isEmpty());
        for (const PlayerShortcut &s : PlayerShortcuts::alwaysActiveShortcuts())
            QVERIFY(press(scope, s.key));
        QCOMPARE(screen.calls.size(), 18);
        scope.setPanelOpen(false);
        // Closing the panel brings the passed-on keys back without setting the callbacks again.
        QVERIFY(press(scope, Qt::Key_PageDown));
        QCOMPARE(screen.calls.last(), QStringLiteral("forward 30000"));
    }

    // The live player gives no seek, subtitle or quality callbacks: the keys do nothing and
    // are still consumed (not passed on).
    void absentOptionalCallbacksConsume()
    {
        Recorder screen;
        PlayerFocusScopeController scope;
        scope.setCallbacks(screen.callbacks(false));
        for (int key : {int(Qt::Key_PageUp), int(Qt::Key_PageDown), int(Qt::Key_AudioRewind),
                        int(Qt::Key_AudioForward), int(Qt::Key_S), int(Qt::Key_Q)})
            QVERIFY(press(scope, key));
        QVERIFY(screen.calls.isEmpty());
    }

    void lockedMapRunsOnlyTheScreensCallbackAction()
    {
        Recorder screen;
        PlayerFocusScopeController scope;
        scope.setCallbacks(screen.callbacks());
        scope.setLocked(true);
        // The locked map still has an entry for each intent, so a bound key always finds something
        // to run and is consumed. Only the lock entry is marked as a callback action; the others
        // lead nowhere.
        const PlayerActionMap locked = scope.actions();
        QCOMPARE(int(locked.size()), kPlayerIntentCount);
        for (const auto &[type, action] : locked)
            QCOMPARE(action.isCallbackAction, type == T::ToggleLock);
        // Escape, Backspace and Media Stop neither leave nor pass on.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Backspace), int(Qt::Key_MediaStop)})
            QVERIFY(press(scope, key));
        // The keys were consumed without a call, so a locked screen can be neither left by
        // accident nor have these keys handled further up.
        QVERIFY(screen.calls.isEmpty());
        QVERIFY(press(scope, Qt::Key_L));
        QCOMPARE(screen.calls, QStringList{"lock"});

        // A lock entry that is not a callback action is not run.
        PlayerActionMap map = PlayerActions::buildPlayerActions(screen.callbacks());
        // While locked, the scope looks at this mark and not just at the intent. The recorder's
        // lock callback does not unlock the scope, so it is still locked here; the press is
        // consumed and the count stays at the single "lock" noted above.
        map[T::ToggleLock].isCallbackAction = false;
        scope.setActions(map);
        QVERIFY(press(scope, Qt::Key_L));
        QCOMPARE(screen.calls.size(), 1);

        // Unbound keys pass on while locked, and directions are not moved around under the lock.
        QVERIFY(!press(scope, Qt::Key_Z));
        // When unlocked, an unbound arrow key may move the focus; under the lock it must be left
        // alone and passed on.
        QVERIFY(!press(scope, Qt::Key_Up));
    }

    void buildPlayerActionsFixedAmounts()
    {
        Recorder screen;
        const PlayerActionMap map = PlayerActions::buildPlayerActions(screen.callbacks());
        QCOMPARE(int(map.size()), kPlayerIntentCount);
        // The intent's own value is not read.
        map.at(T::SeekForward).run(PlayerIntent{T::SeekForward, 99, 0});
        // The amounts are fixed when the map is built, so the odd values in these intents have no
        // effect: 99 still seeks 10000 ms, 1 still seeks back 30000 ms, and a volume step of 3.0
        // still becomes 10.
        map.at(T::FastSeekBackward).run(PlayerIntent{T::FastSeekBackward, 1, 0});
        map.at(T::VolumeDown).run(PlayerIntent{T::VolumeDown, 0, 3.0});
        QCOMPARE(screen.calls, (QStringList{"forward 10000", "back 30000", "volumeDown 10"}));
        // Counts through the enum by number, which relies on the intents running from 0 to
        // kPlayerIntentCount - 1 without gaps. A new intent without a name fails here.
        for (int i = 0; i < kPlayerIntentCount; ++i)
            QVERIFY(!playerIntentName(PlayerIntentType(i)).isEmpty());
        QCOMPARE(playerIntentName(T::ExitPlayer), QStringLiteral("ExitPlayerIntent"));
    }

    // A callback that throws must not let the exception travel on into Qt's event handling, which
    // does not support that. The key still counts as handled.
    void failingCallbackIsContained()
    {
        PlayerActionCallbacks c = Recorder().callbacks();
        c.onToggleMute = [] { throw std::runtime_error("boom"); };
        PlayerFocusScopeController scope;
        scope.setCallbacks(c);
        QVERIFY(press(scope, Qt::Key_M)); // consumed, the exception stays inside
    }
};

QM_TEST_CLASS(TestShortcuts)
#include "tst_shortcuts.moc"
