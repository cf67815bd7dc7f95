/*
 * Checks focus tooltips in three layers: the geometry that chooses a side, a position and an
 * arrow; the service that times showing and hiding; and the bubble as painted in a QML overlay. A
 * request starts a delay in the service, a change signal reports when the tooltip shows or hides,
 * and the overlay's painter follows. The service is one shared instance holding message, position
 * and delays, so it is reset around each test and data row. The overlay tests compare the painted
 * bubble with the same geometry functions and then sample pixels from a grab.
 */
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/tooltip_geometry.h"
#include "core/services/focus/tooltip_painter.h"
#include "multi_test.h"
#include "quick_harness/quick_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

FocusTooltipService *service()
{
    return FocusTooltipService::instance();
}

// The target has no size yet; the test sets its box. Both colours are far brighter than the bubble
// in at least one channel, so a pixel test can tell them apart.
const QByteArray kOverlayScene = R"(
import QtQuick
import Quillmere.Focus

FocusTooltipOverlay {
    Rectangle { anchors.fill: parent; color: "#3a6ea5" }
    Rectangle { objectName: "target"; color: "#ffcc00" }
}
)";

// Screenshots land in QUILLMERE_SCREENSHOT_DIR when it is set (to look at them), else in the
// test's own temporary folder.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("focus-tooltips")) : dir;
}

// Over the blue background the expected red is 0.95 * 32 + 0.05 * 58, about 33, and the blue about
// 39. The limits of 48 and 53 leave room for blending while still rejecting the bare background.
bool isBubbleColour(QRgb c)
{
    // FF202020 at 95 % over a lighter background.
    return qRed(c) < 0x30 && qGreen(c) < 0x30 && qBlue(c) < 0x35;
}

} // namespace

Q_DECLARE_METATYPE(TooltipPosition)

class TestTooltip : public QObject {
    Q_OBJECT

private slots:
    void init() { service()->resetForTests(); }
    void cleanup() { service()->resetForTests(); }

    void placement_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<TooltipPosition>("preferred");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QPointF>("topLeft");
        QTest::addColumn<TooltipPosition>("side");
        const QSizeF w(800, 600);
        // The bubble is 100 by 32 in these rows. It keeps 14 from the target, 8 of gap and 6 of
        // arrow: 140 + 14 = 154. Centred on x 400 it starts at 350.
        QTest::newRow("below with room") << QRectF(350, 100, 100, 40) << TooltipPosition::Below
                                         << w << QPointF(350, 154) << TooltipPosition::Below;
        // Above would start at 10 - 14 - 32 = -36, outside the window, so it goes below: 50 + 14 =
        // 64.
        QTest::newRow("above 10 from the top flips below")
            << QRectF(350, 10, 100, 40) << TooltipPosition::Above << w << QPointF(350, 64)
            << TooltipPosition::Below;
        // Below would end at 590 + 14 + 32 = 636, past 600; above starts at 560 - 14 - 32 = 514.
        QTest::newRow("below at the bottom flips above")
            << QRectF(350, 560, 100, 30) << TooltipPosition::Below << w << QPointF(350, 514)
            << TooltipPosition::Above;
        // Right would start at 790 + 14 = 804, past the window; left starts at 740 - 14 - 100 =
        // 626. Vertically it is centred on 120, so 120 - 16 = 104.
        QTest::newRow("right at the right edge flips left")
            << QRectF(740, 100, 50, 40) << TooltipPosition::Right << w << QPointF(626, 104)
            << TooltipPosition::Left;
        QTest::newRow("left at the left edge flips right")
            << QRectF(10, 100, 50, 40) << TooltipPosition::Left << w << QPointF(74, 104)
            << TooltipPosition::Right;
        QTest::newRow("left with room") << QRectF(400, 100, 50, 40) << TooltipPosition::Left << w
                                        << QPointF(286, 104) << TooltipPosition::Left;
        // Centred on x 50 the bubble would start at 0; the margin pushes it to 8. Only the
        // position is clamped, the side stays.
        QTest::newRow("pushed in from the left margin")
            << QRectF(20, 100, 60, 40) << TooltipPosition::Below << w << QPointF(8, 154)
            << TooltipPosition::Below;
        // Neither side fits: below would end at 61 in a window 30 high, above would start at -41.
        // The flip is still made once and not undone. The upper bound for x, 50 - 100 - 8, lies
        // under the lower one, and the lower one wins.
        QTest::newRow("window smaller than the bubble keeps the lower bounds")
            << QRectF(10, 5, 20, 10) << TooltipPosition::Below << QSizeF(50, 30) << QPointF(8, 8)
            << TooltipPosition::Above;
    }
    void placement()
    {
        QFETCH(QRectF, target);
        QFETCH(TooltipPosition, preferred);
        QFETCH(QSizeF, window);
        QFETCH(QPointF, topLeft);
        QFETCH(TooltipPosition, side);
        const QSizeF bubble(100, 32);
        // Both functions take the preferred side, so the position has to make the same flip as the
        // reported side.
        QCOMPARE(TooltipGeometry::resolveSide(bubble, target, preferred, window), side);
        QCOMPARE(TooltipGeometry::calculatePosition(bubble, target, preferred, window), topLeft);
    }

    void arrows_data()
    {
        // The arrow is worked out from the two boxes alone, with no side passed in, so the boxes
        // here have to lie the way a placed bubble would.
        QTest::addColumn<QRectF>("bubble");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QPointF>("tip");
        // Bubble below the target: arrow on its top edge, under the target's centre.
        QTest::newRow("up") << QRectF(350, 64, 100, 32) << QRectF(350, 10, 100, 40)
                            << QPointF(400, 58);
        // The bubble ends at y 286 and the tip reaches 6 further, to 292, which leaves 8 to the
        // target at 300.
        QTest::newRow("down") << QRectF(350, 254, 100, 32) << QRectF(350, 300, 100, 40)
                              << QPointF(400, 292);
        // Bubble left of the target: arrow on its right edge pointing at it.
        QTest::newRow("right") << QRectF(626, 104, 100, 32) << QRectF(740, 100, 50, 40)
                               << QPointF(732, 120);
        // The tip lies 6 left of the bubble's edge at 74 and level with the target's centre at y
        // 120.
        QTest::newRow("left") << QRectF(74, 104, 100, 32) << QRectF(10, 100, 50, 40)
                              << QPointF(68, 120);
        // Pushed sideways: over the target's centre while it lies 6 inside the bubble...
        QTest::newRow("kept over the centre") << QRectF(8, 154, 100, 32)
                                              << QRectF(20, 100, 60, 40) << QPointF(50, 148);
        // ...else 6 from the bubble's corner.
        QTest::newRow("6 from the corner") << QRectF(692, 154, 100, 32)
                                           << QRectF(700, 100, 200, 40) << QPointF(786, 148);
    }
    void arrows()
    {
        QFETCH(QRectF, bubble);
        QFETCH(QRectF, target);
        QFETCH(QPointF, tip);
        // The first point is the tip, the other two are the base; the overlay test relies on the
        // same order.
        const QPolygonF arrow = TooltipGeometry::arrow(bubble, target);
        QCOMPARE(arrow.size(), 3);
        QCOMPARE(arrow.at(0), tip);
        // The base lies on the bubble's edge, 12 long.
        QCOMPARE(QLineF(arrow.at(1), arrow.at(2)).length(), 12.0);
    }

    void positionText()
    {
        QCOMPARE(tooltipPositionText(TooltipPosition::Left), QStringLiteral("TooltipPosition.left"));
        QCOMPARE(tooltipPositionText(TooltipPosition::Below),
                 QStringLiteral("TooltipPosition.below"));
    }

    void showsAfter500msAndHidesAfter3s()
    {
        // Times are taken when the service reports, so a busy machine only makes them later.
        QElapsedTimer clock;
        // -1 stands for not reported yet, so a missing signal fails the range checks below.
        qint64 shownAt = -1;
        qint64 hiddenAt = -1;
        // One signal serves both changes; the state at that moment decides which time is written.
        connect(service(), &FocusTooltipService::tooltipChanged, this, [&] {
            (service()->isShown() ? shownAt : hiddenAt) = clock.elapsed();
        });
        // Started before the request, so the measured delay cannot come out shorter than the real
        // one.
        clock.start();
        service()->showTooltip(QStringLiteral("Manage Users"), TooltipPosition::Below,
                               QRectF(10, 10, 44, 44));
        QVERIFY(service()->isPending());
        QVERIFY(!service()->isShown());
        QTRY_VERIFY_WITH_TIMEOUT(service()->isShown(), 2000);
        QVERIFY2(shownAt >= 500 && shownAt < 1200, qPrintable(QString::number(shownAt)));
        QCOMPARE(service()->message(), QStringLiteral("Manage Users"));
        QCOMPARE(service()->position(), TooltipPosition::Below);
        QTRY_VERIFY_WITH_TIMEOUT(!service()->isShown(), 5000);
        // The connection's context is the test object, which outlives this function; a later
        // signal would write to locals that are gone.
        disconnect(service(), &FocusTooltipService::tooltipChanged, this, nullptr);
        const qint64 visibleFor = hiddenAt - shownAt;
        QVERIFY2(visibleFor >= 3000 && visibleFor < 3700, qPrintable(QString::number(visibleFor)));
        QCOMPARE(service()->position(), TooltipPosition::Below); // kept after hiding
    }

    void hideCancelsPendingShow()
    {
        // The first value is the delay before showing, the second the time until hiding.
        service()->setDelaysForTests(300, 1000);
        service()->showTooltip(QStringLiteral("Back"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        service()->hideTooltip();
        QVERIFY(!service()->isPending());
        // Longer than the 300 ms delay, so a timer that survived the hide would have fired by now.
        QTest::qWait(400);
        QVERIFY(!service()->isShown());
    }

    void newRequestRestartsTheDelay()
    {
        service()->setDelaysForTests(400, 3000);
        QElapsedTimer clock;
        clock.start();
        service()->showTooltip(QStringLiteral("A"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        // Well inside the 400 ms delay. If the first timer kept running, the tooltip would show
        // about 150 ms after the second request, too early for the last check.
        QTest::qWait(250);
        // Taken before the second request, so the lower bound below holds even if the call itself
        // is slow.
        const qint64 secondAt = clock.elapsed();
        service()->showTooltip(QStringLiteral("B"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        qint64 shownAt = -1;
        connect(service(), &FocusTooltipService::tooltipChanged, this,
                [&] { shownAt = clock.elapsed(); });
        QTRY_VERIFY(service()->isShown());
        disconnect(service(), &FocusTooltipService::tooltipChanged, this, nullptr);
        QCOMPARE(service()->message(), QStringLiteral("B"));
        QVERIFY2(shownAt >= secondAt + 400, qPrintable(QString::number(shownAt - secondAt)));
    }

    void shownTooltipStaysWhileTheNextWaits()
    {
        // The long hide time keeps the first tooltip from expiring while the second one waits.
        service()->setDelaysForTests(50, 5000);
        service()->showTooltip(QStringLiteral("A"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        QTRY_VERIFY(service()->isShown());
        service()->showTooltip(QStringLiteral("B"), TooltipPosition::Right, QRectF(5, 5, 10, 10));
        // A waiting request must not touch what is on screen: its message and side apply only when
        // its own delay has run out.
        QCOMPARE(service()->message(), QStringLiteral("A"));
        // Pending and shown are separate states, and here both hold at once.
        QVERIFY(service()->isPending());
        QTRY_COMPARE(service()->message(), QStringLiteral("B"));
        QCOMPARE(service()->position(), TooltipPosition::Right);
    }

    void oldHideTimerCancelsThePendingShow()
    {
        // A shows after 600 ms and hides 200 ms later; B, asked for right after A showed,
        // would need 600 ms: A's hide comes first and takes B with it.
        service()->setDelaysForTests(600, 200);
        service()->showTooltip(QStringLiteral("A"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(service()->isShown(), 2000);
        service()->showTooltip(QStringLiteral("B"), TooltipPosition::Left, QRectF(0, 0, 10, 10));
        QTRY_VERIFY(!service()->isShown());
        QVERIFY(!service()->isPending());
        // Waits past the 600 ms that the second request would have needed, to prove it was dropped
        // and not merely late.
        QTest::qWait(700);
        QVERIFY(!service()->isShown());
    }

    void overlayStates_data()
    {
        // The name goes into the screenshot's file name and also selects the extra checks for
        // "wrapped" and "tiny_window" in the test, so renaming a row here changes what is checked.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<TooltipPosition>("position");
        QTest::addColumn<QString>("message");
        QTest::newRow("below") << "below" << QSize(640, 400) << QRectF(280, 60, 80, 40)
                               << TooltipPosition::Below << "Manage Users";
        QTest::newRow("above flipped below at the top")
            << "flip_above" << QSize(640, 400) << QRectF(280, 10, 80, 40)
            << TooltipPosition::Above << "Submit Feedback";
        QTest::newRow("right flipped left at the right edge")
            << "flip_right" << QSize(640, 400) << QRectF(590, 180, 40, 40)
            << TooltipPosition::Right << "Exit App";
        QTest::newRow("left") << "left" << QSize(640, 400) << QRectF(400, 300, 40, 40)
                              << TooltipPosition::Left << "Back";
        QTest::newRow("long text wraps")
            << "wrapped" << QSize(640, 400) << QRectF(40, 150, 60, 40) << TooltipPosition::Right
            << "A long explanation of what this control does, long enough to wrap at forty "
               "percent of the window width into several lines";
        QTest::newRow("window smaller than the bubble")
            << "tiny_window" << QSize(45, 40) << QRectF(10, 10, 20, 15) << TooltipPosition::Below
            << "Settings and more";
    }
    void overlayStates()
    {
        QFETCH(QString, name);
        QFETCH(QSize, window);
        QFETCH(QRectF, target);
        QFETCH(TooltipPosition, position);
        QFETCH(QString, message);
        QuickHarness h;
        QVERIFY2(h.loadQml(kOverlayScene, window), qPrintable(h.errors()));
        QQuickItem *targetItem = h.item(QStringLiteral("target"));
        targetItem->setPosition(target.topLeft());
        targetItem->setSize(target.size());
        auto *painter = h.find<TooltipPainter>(QStringLiteral("focusTooltipPainter"));
        QVERIFY(painter);
        // Nothing has been requested yet, so the painter must start hidden.
        QVERIFY(!painter->isVisible());

        // Shows almost at once and then stays for 10 s, so the tooltip cannot expire during the
        // checks and the grab.
        service()->setDelaysForTests(20, 10000);
        // The service is given the target's box in scene coordinates, hence the mapping.
        service()->showTooltip(message, position,
                               targetItem->mapRectToScene(QRectF(0, 0, target.width(),
                                                                 target.height())));
        qreal opacityWhenShown = -1;
        // The opacity is read inside the signal, at the moment the painter becomes visible.
        // Polling for it later could already land in the middle of the fade.
        connect(painter, &QQuickItem::visibleChanged, this, [&] {
            if (painter->isVisible())
                opacityWhenShown = painter->opacity();
        });
        QTRY_VERIFY(painter->isVisible());
        QCOMPARE(opacityWhenShown, 0.0); // then fades in
        QTRY_COMPARE(painter->opacity(), 1.0);
        // Lets a frame pass after the fade has ended, before the geometry is read and the window
        // is grabbed.
        QVERIFY(h.waitForFrame());

        const QRectF bubble = painter->bubbleRect();
        const QSizeF win(window);
        // The bubble's size depends on its text, so the expected position is computed from the
        // size it really has.
        QCOMPARE(bubble.topLeft(),
                 TooltipGeometry::calculatePosition(bubble.size(), target, position, win));
        // One line of text plus 16 of padding is the least height.
        QVERIFY(bubble.height() >= TooltipPainter::kLineHeight + 16);
        if (name == QLatin1String("wrapped")) {
            // Text may take 40 % of the window: 0.4 * 640 = 256, plus 16 of padding gives 272,
            // with 1 more for rounding.
            QVERIFY(bubble.width() <= 0.4 * window.width() + 16 + 1);
            QVERIFY(bubble.height() >= 3 * TooltipPainter::kLineHeight + 16);
        }

        const QImage shot = h.grab();
        QVERIFY(!h.saveScreenshot(screenshotDir(), QStringLiteral("tooltip_") + name).isEmpty());
        // A window of 45 by 40 is smaller than the bubble, so the right margin cannot hold there,
        // and only the clamped corner is checked.
        if (name != QLatin1String("tiny_window")) {
            // The bubble keeps 8 from both side edges; the extra 0.5 allows for fractional widths.
            QVERIFY(bubble.left() >= 8 && bubble.right() <= window.width() - 8 + 0.5);
            // The bubble's padding is dark, and so is the arrow next to its base.
            const QPoint inPadding(int(bubble.left() + 3), int(bubble.center().y()));
            QVERIFY2(isBubbleColour(shot.pixel(inPadding)),
                     qPrintable(QColor(shot.pixel(inPadding)).name()));
            const QPolygonF arrow = painter->arrowPolygon();
            // The middle of the base. The sample is taken 30 % of the way from there to the tip,
            // where the arrow is still wide enough to be solid colour.
            const QPointF base = (arrow.at(1) + arrow.at(2)) / 2;
            const QPointF nearBase = base + (arrow.at(0) - base) * 0.3;
            QVERIFY2(isBubbleColour(shot.pixel(nearBase.toPoint())),
                     qPrintable(QColor(shot.pixel(nearBase.toPoint())).name()));
            // The tip stops 8 short of the target.
            const QRectF gapTest = target.adjusted(-8.5, -8.5, 8.5, 8.5);
            // The tip is inside the target's box grown by 8.5 but outside it grown by 7.5, which
            // puts the gap at 8, give or take 0.5.
            QVERIFY(gapTest.contains(arrow.at(0)));
            QVERIFY(!target.adjusted(-7.5, -7.5, 7.5, 7.5).contains(arrow.at(0)));
        } else {
            // Clamps with an empty range keep the lower bound: top-left margin.
            QCOMPARE(bubble.topLeft(), QPointF(8, 8));
        }

        service()->hideTooltip();
        // Hiding takes effect within the call, with no fade out. The opacity is back at 0 as well,
        // where the next fade has to start.
        QVERIFY(!painter->isVisible());
        QCOMPARE(painter->opacity(), 0.0);
    }
};

QM_TEST_CLASS(TestTooltip)
#include "tst_tooltip.moc"
