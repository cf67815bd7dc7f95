// What the first-sync overlay makes of the sync state it is handed: percent and bar held within
// 0 to 100 %, the stage icons, and what its Cancel control does with each key.
#include "presentation/providers/sync/sync_state.h"
#include "presentation/widgets/sync_overlay/animated_sync_overlay_state.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

#include "multi_test.h"

// Exercises AnimatedSyncOverlayState on its own, with no page, provider or running sync. Each
// check is a pair of slots: the one ending in _data fills a table, and Qt Test runs its partner
// once per row, with QFETCH finding each column by name. Every run builds a fresh state object, so
// no row depends on what an earlier one left behind.
class TestSyncOverlayState : public QObject {
    Q_OBJECT

private slots:
    void percentAndFill_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<double>("fill");
        QTest::newRow("0") << 0.0 << "0%" << 0.0;
        QTest::newRow("0.05") << 0.05 << "5%" << 0.05;
        // The text is truncated while the bar keeps the exact fraction: 0.999 gives 99.9, shown as
        // "99%", so "100%" appears only once progress is really full.
        QTest::newRow("0.999 is cut, not rounded") << 0.999 << "99%" << 0.999;
        QTest::newRow("1") << 1.0 << "100%" << 1.0;
        QTest::newRow("above 1") << 1.7 << "100%" << 1.0;
        QTest::newRow("below 0") << -0.2 << "0%" << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0%" << 0.0;
        // Infinity ends at 0 and not at 100% as 1.7 does, so non-finite values have to be caught
        // apart from the upper bound.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0%" << 0.0;
    }

    void percentAndFill()
    {
        QFETCH(double, progress);
        QFETCH(QString, percent);
        QFETCH(double, fill);
        AnimatedSyncOverlayState state;
        state.setProgress(progress);
        QCOMPARE(state.percentText(), percent);
        QCOMPARE(state.fillFraction(), fill);
    }

    void stageIcons_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("icon");
        QTest::newRow("authenticating") << int(SyncStage::Authenticating) << "lock";
        QTest::newRow("categories") << int(SyncStage::LoadingCategories) << "category";
        QTest::newRow("live") << int(SyncStage::LoadingLive) << "live_tv";
        QTest::newRow("movies") << int(SyncStage::LoadingVod) << "movie";
        QTest::newRow("series") << int(SyncStage::LoadingSeries) << "tv";
        QTest::newRow("guide") << int(SyncStage::LoadingEpg) << "calendar";
        // Stages without a picture of their own share the "sync" icon, the finished and failed
        // ones included.
        QTest::newRow("idle") << int(SyncStage::Idle) << "sync";
        QTest::newRow("complete") << int(SyncStage::Complete) << "sync";
        QTest::newRow("error") << int(SyncStage::Error) << "sync";
    }

    void stageIcons()
    {
        QFETCH(int, stage);
        QFETCH(QString, icon);
        AnimatedSyncOverlayState state;
        state.setStage(stage);
        QCOMPARE(state.iconName(), icon);
    }

    void cancelKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("released");
        QTest::addColumn<bool>("repeat");
        // "kept" is the expected return value of handleCancelKey; "cancels" says whether
        // cancelRequested is emitted. They differ for the arrows, which are kept but cancel
        // nothing.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false << false << true << true;
        QTest::newRow("numpad Enter") << int(Qt::Key_Enter) << false << false << true << true;
        QTest::newRow("Select") << int(Qt::Key_Select) << false << false << true << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << false << false << true << true;
        // Auto-repeat is refused even for a key that would cancel, so an Enter still held from the
        // control that brought up the overlay can't cancel the sync.
        QTest::newRow("Enter held") << int(Qt::Key_Return) << false << true << false << false;
        QTest::newRow("Enter released") << int(Qt::Key_Return) << true << false << false << false;
        QTest::newRow("Up") << int(Qt::Key_Up) << false << false << true << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << false << false << true << false;
        QTest::newRow("Left") << int(Qt::Key_Left) << false << false << true << false;
        QTest::newRow("Right") << int(Qt::Key_Right) << false << false << true << false;
        // The repeat rule covers arrows too: a first Right is kept, its repeats are not.
        QTest::newRow("Right held") << int(Qt::Key_Right) << false << true << false << false;
        QTest::newRow("Escape goes to the page") << int(Qt::Key_Escape) << false << false << false << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << false << false << false << false;
    }

    void cancelKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, released);
        QFETCH(bool, repeat);
        QFETCH(bool, kept);
        QFETCH(bool, cancels);
        AnimatedSyncOverlayState state;
        // The spy has to be connected before the key is handled. The count is read straight after
        // the call with no event loop in between, so the signal must be emitted synchronously.
        QSignalSpy cancel(&state, &AnimatedSyncOverlayState::cancelRequested);
        QCOMPARE(state.handleCancelKey(key, released, repeat), kept);
        QCOMPARE(cancel.size(), cancels ? 1 : 0);
    }
};

QM_TEST_CLASS(TestSyncOverlayState)
#include "tst_sync_overlay.moc"
