/*
 * Exercises the controllers behind the player lock and the episode list by calling their methods
 * directly, without a view. The lock tests send taps and keys, then watch whether the hint shows
 * and whether a single unlock request arrives after the grow animation. The panel test loads
 * episodes, moves the focus, and collects selections and closes through callbacks. The lock's
 * timers need a running event loop, which is why those tests wait with qWait and the QTRY macros.
 */
#include "multi_test.h"
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"
#include "presentation/widgets/player/lock/player_lock_controller.h"

#include <QSignalSpy>
#include <QtTest>

// Because this Q_OBJECT class is declared in a .cpp file, the .moc include at the end is needed to
// bring in its meta-object code.
class TestLockAndPanels : public QObject {
    Q_OBJECT

private slots:
    // Checks the state before start(): the hint already counts as shown and the badge has its
    // normal size.
    void lockTexts()
    {
        PlayerLockController lock;
        QCOMPARE(lock.hintDuration(), 3000);
        QCOMPARE(lock.titleText(), QStringLiteral("Player Locked"));
        QCOMPARE(lock.tapText(), QStringLiteral("Tap or press OK to unlock"));
        QCOMPARE(lock.keyText(), QStringLiteral("Press L on keyboard"));
        QVERIFY(lock.showHint());
        QCOMPARE(lock.badgeScale(), 1.0);
    }

    // The real three seconds: the hint is still there after 2.5 s and gone well after 3 s.
    void hintHidesAfterThreeSeconds()
    {
        PlayerLockController lock;
        lock.start();
        QTest::qWait(2500);
        QVERIFY(lock.showHint());
        QTRY_VERIFY_WITH_TIMEOUT(!lock.showHint(), 5000);
    }

    void tapsAndKeys_data()
    {
        QTest::addColumn<bool>("hintShown");
        QTest::addColumn<int>("key"); // 0: a tap
        // Applies to the key rows; tap() is called without a result to compare.
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("unlocks");
        QTest::addColumn<bool>("hintAfter");
        QTest::newRow("tap, hint shown") << true << 0 << true << true << true;
        // While the hint is hidden, a tap or an OK key just brings it back; unlocking takes
        // another one while it shows.
        QTest::newRow("tap, hint hidden") << false << 0 << true << false << true;
        QTest::newRow("Enter, hint shown") << true << int(Qt::Key_Return) << true << true << true;
        QTest::newRow("Select, hint hidden") << false << int(Qt::Key_Select) << true << false << true;
        QTest::newRow("Space, hint hidden") << false << int(Qt::Key_Space) << true << false << true;
        QTest::newRow("L, hint shown") << true << int(Qt::Key_L) << true << true << true;
        // L skips that first step: it unlocks at once and leaves the hint hidden.
        QTest::newRow("L, hint hidden") << false << int(Qt::Key_L) << true << true << false;
        // A key that is not handled must leave the hint as it was, shown here and hidden in the
        // next row.
        QTest::newRow("Escape is not handled") << true << int(Qt::Key_Escape) << false << false << true;
        QTest::newRow("M is not handled") << false << int(Qt::Key_M) << false << false << false;
    }

    void tapsAndKeys()
    {
        QFETCH(bool, hintShown);
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(bool, unlocks);
        QFETCH(bool, hintAfter);
        PlayerLockController lock;
        // A minute keeps the hint up for the whole row, while 1 ms lets it vanish almost at once.
        // The duration must be set before start() to apply to the first hint.
        lock.setHintDuration(hintShown ? 60000 : 1);
        lock.start();
        if (!hintShown)
            QTRY_VERIFY(!lock.showHint());
        // A hint brought back by the input below would otherwise hide after 1 ms, possibly before
        // showHint() is compared.
        lock.setHintDuration(60000);
        QSignalSpy unlock(&lock, &PlayerLockController::unlockRequested);
        if (key == 0)
            lock.tap();
        else
            QCOMPARE(lock.handleKey(key, false, false), handled);
        QCOMPARE(lock.showHint(), hintAfter);
        QCOMPARE(lock.unlocking(), unlocks);
        if (unlocks) {
            QCOMPARE(lock.badgeScale(), 1.15);
            QVERIFY(unlock.isEmpty()); // after the 200 ms grow
            QTRY_COMPARE(unlock.size(), 1);
        } else {
            // Longer than the 200 ms animation, so a delayed request would have arrived by now.
            QTest::qWait(300);
            QVERIFY(unlock.isEmpty());
        }
    }

    // A second OK during the grow animation must not toggle the lock back on.
    void oneUnlockPerAnimation()
    {
        PlayerLockController lock;
        lock.start();
        QSignalSpy unlock(&lock, &PlayerLockController::unlockRequested);
        QVERIFY(lock.handleKey(Qt::Key_Return, false, false));
        // Both this key and the tap after it would unlock on their own. The key still counts as
        // handled, but neither may queue another request.
        QVERIFY(lock.handleKey(Qt::Key_L, false, false));
        lock.tap();
        QTRY_COMPARE(unlock.size(), 1);
        // Waits beyond another 200 ms so that a late second request would be counted.
        QTest::qWait(300);
        QCOMPARE(unlock.size(), 1);
        // Repeats of its keys are consumed without effect (they must not reach the lock key).
        PlayerLockController other;
        QSignalSpy otherUnlock(&other, &PlayerLockController::unlockRequested);
        // The third argument marks a key repeat: L is consumed but starts no unlock. With the
        // second argument set instead, the key is not handled at all.
        QVERIFY(other.handleKey(Qt::Key_L, false, true));
        QVERIFY(!other.handleKey(Qt::Key_L, true, false));
        QTest::qWait(300);
        QVERIFY(otherUnlock.isEmpty());
    }

    // After the hint hid, a tap shows it for another full period; a tap within it unlocks.
    void tapShowsHintAgain()
    {
        PlayerLockController lock;
        // Short enough to hide quickly, yet long enough for the two taps further down to fall
        // within one hint period.
        lock.setHintDuration(300);
        lock.start();
        QTRY_VERIFY(!lock.showHint());
        QSignalSpy unlock(&lock, &PlayerLockController::unlockRequested);
        lock.tap();
        QVERIFY(lock.showHint());
        QVERIFY(!lock.unlocking());
        lock.tap();
        QVERIFY(lock.unlocking());
        QTRY_COMPARE(unlock.size(), 1);
    }

    // One continuous sequence on a single panel: the focused index and the list of played episodes
    // carry over from step to step, so the order of the checks matters.
    void episodePanel()
    {
        EpisodeListPanelController panel;
        QList<int> played;
        int closes = 0;
        panel.setOnEpisodeSelected([&](int i) { played << i; });
        panel.setOnClose([&] { ++closes; });
        panel.setEpisodes({{QStringLiteral("Pilot"), 1, 1}}, 0, QStringLiteral("Show"));
        QCOMPARE(panel.countText(), QStringLiteral("Episodes (1)"));
        QCOMPARE(panel.episodes()->rowCount(), 1);
        QCOMPARE(panel.episodes()->data(panel.episodes()->index(0, 0), EpisodeListModel::LabelRole).toString(),
                 QStringLiteral("S1 E1"));

        // Replaces the first list instead of adding to it, so the count is 3 and not 4. The
        // entries cover an empty title, which must get a fallback text, and an episode with
        // neither season nor number.
        panel.setEpisodes({{QStringLiteral("A"), 1, 1}, {QStringLiteral(""), 1, 2}, {QStringLiteral("C"), std::nullopt, std::nullopt}},
                          1, QStringLiteral("Show"));
        QCOMPARE(panel.countText(), QStringLiteral("Episodes (3)"));
        QCOMPARE(panel.focusedIndex(), 1); // starts on the episode that plays
        QCOMPARE(panel.episodes()->data(panel.episodes()->index(1, 0), EpisodeListModel::TitleRole).toString(),
                 QStringLiteral("Episode 2"));
        QCOMPARE(panel.episodes()->data(panel.episodes()->index(1, 0), EpisodeListModel::CurrentRole).toBool(), true);
        // Moves from index 1 to 2, the last of three. The next Down is still consumed, but the
        // focus neither moves nor wraps round.
        QVERIFY(panel.handleListKey(Qt::Key_Down, false, false));
        QCOMPARE(panel.focusedIndex(), 2);
        QVERIFY(panel.handleListKey(Qt::Key_Down, false, false)); // stays at the end
        QCOMPARE(panel.focusedIndex(), 2);
        QVERIFY(panel.handleListKey(Qt::Key_Return, false, false));
        // The repeat is consumed without a second selection, so played holds a single 2.
        QVERIFY(panel.handleListKey(Qt::Key_Return, false, true)); // a held key plays once
        QCOMPARE(played, QList<int>{2});
        QVERIFY(panel.handleListKey(Qt::Key_Up, false, false));
        QCOMPARE(panel.focusedIndex(), 1);
        // Back or Escape closes the panel (and goes no further).
        QVERIFY(panel.handlePanelKey(Qt::Key_Escape, false, false));
        QVERIFY(panel.handlePanelKey(Qt::Key_Back, false, false));
        // Each key reports a close of its own; the controller does not suppress the second one.
        QCOMPARE(closes, 2);
        // Keys that the panel does not use return false, which leaves them to the caller.
        // Backspace is one of them, unlike Back.
        QVERIFY(!panel.handlePanelKey(Qt::Key_M, false, false));
        QVERIFY(!panel.handlePanelKey(Qt::Key_Backspace, false, false));
        panel.select(7); // out of range: nothing
        QCOMPARE(played, QList<int>{2});
    }
};

QM_TEST_CLASS(TestLockAndPanels)
#include "tst_lock_and_panels.moc"
