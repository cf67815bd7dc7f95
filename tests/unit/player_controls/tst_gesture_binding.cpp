/*
 * Tests how drags, pinches and volume changes become volume steps, brightness steps, zoom and the
 * bubble that reports them. The feedback values are checked directly for icon, text and fill; the
 * rest drives a PlayerGestureBinding by hand and reads back its properties, signals and callback.
 * Brightness goes to a fake service that records each call, so no screen is changed. Gesture
 * support is absent on the desktop, so tests that need a drag to work must force it on before the
 * first dragUpdate.
 */
#include "core/services/player/gestures/screen_brightness_service.h"
#include "core/services/player/player_factory.h"
#include "multi_test.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(GestureType)

namespace {

// Records what the binding asks for. The coroutines await nothing, and a QCoro task starts running
// when it is called, so sets and resets are up to date as soon as the call returns, with no event
// loop.
class FakeBrightness : public ScreenBrightnessService {
public:
    QList<double> sets;
    int resets = 0;
    QCoro::Task<std::optional<double>> applicationBrightness() override { co_return 0.5; }
    QCoro::Task<> setApplicationBrightness(double b) override
    {
        sets << b;
        co_return;
    }
    QCoro::Task<> resetApplicationBrightness() override
    {
        ++resets;
        co_return;
    }
};

} // namespace

class TestGestureBinding : public QObject {
    Q_OBJECT

private slots:
    void bubble_data()
    {
        QTest::addColumn<GestureType>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fill");
        // 29 and 30 pin the border between volume_mute and volume_down, and 0 has an icon of its
        // own.
        QTest::newRow("volume 0") << GestureType::Volume << 0.0 << 100.0 << "volume_off" << "0%" << 0.0;
        QTest::newRow("volume 29") << GestureType::Volume << 29.0 << 100.0 << "volume_mute" << "29%" << 0.29;
        QTest::newRow("volume 30") << GestureType::Volume << 30.0 << 100.0 << "volume_down" << "30%" << 0.3;
        QTest::newRow("volume 70") << GestureType::Volume << 70.0 << 100.0 << "volume_up" << "70%" << 0.7;
        QTest::newRow("volume 100") << GestureType::Volume << 100.0 << 100.0 << "volume_up" << "100%" << 1.0;
        // -1 stands for automatic brightness: the text is a word, and the fill is 0 instead of
        // -1/30.
        QTest::newRow("brightness -1") << GestureType::Brightness << -1.0 << 30.0 << "brightness_auto" << "Auto" << 0.0;
        QTest::newRow("brightness 0") << GestureType::Brightness << 0.0 << 30.0 << "brightness_low" << "0%" << 0.0;
        QTest::newRow("brightness 9") << GestureType::Brightness << 9.0 << 30.0 << "brightness_low" << "30%" << 0.3;
        QTest::newRow("brightness 15") << GestureType::Brightness << 15.0 << 30.0 << "brightness_medium" << "50%" << 0.5;
        // 20 of 30 is 66.7 percent, so the text must round to 67% while the fill keeps the exact
        // 2/3.
        QTest::newRow("brightness 20") << GestureType::Brightness << 20.0 << 30.0 << "brightness_high" << "67%" << 2.0 / 3.0;
    }

    void bubble()
    {
        QFETCH(GestureType, kind);
        QFETCH(double, value);
        QFETCH(double, maximum);
        QFETCH(QString, icon);
        QFETCH(QString, text);
        QFETCH(double, fill);
        const GestureFeedback f{kind, value, maximum};
        QCOMPARE(f.icon(), icon);
        QCOMPARE(f.text(), text);
        // An absolute tolerance also works for the rows that expect 0.0, where QCOMPARE's relative
        // comparison of doubles is a poor fit.
        QVERIFY(qAbs(f.fill() - fill) < 1e-9);
        QCOMPARE(f.onLeft(), kind == GestureType::Brightness);
    }

    void zoomText()
    {
        QCOMPARE(ZoomFeedback::text(1.25), QStringLiteral("125%"));
        QCOMPARE(ZoomFeedback::text(1.0), QStringLiteral("100%"));
        QCOMPARE(ZoomFeedback::text(2.5), QStringLiteral("250%"));
    }

    // The desktop has no gesture control: drags reach nothing, whatever they do.
    void desktopDragsChangeNothing()
    {
        // The rest of this test holds just where the platform reports no gesture support, so this
        // is checked first.
        QVERIFY(!PlatformPlayerUtils::supportsGestureControls());
        FakeBrightness brightness;
        PlayerGestureBinding binding(&brightness);
        QVERIFY(!binding.dragEnabled());
        QSignalSpy volume(&binding, &PlayerGestureBinding::volumeRequested);
        binding.setVolume(50);
        for (int i = 0; i < 10; ++i) {
            // The arguments are x, y, vertical delta (negative is up), width and height. In an
            // area 400 wide, x 300 lies in the right half and x 100 in the left, so both volume
            // and brightness are tried.
            binding.dragUpdate(300, 150, -40, 400, 300);
            binding.dragUpdate(100, 150, -40, 400, 300);
        }
        binding.dragEnd();
        QVERIFY(volume.isEmpty());
        QVERIFY(!binding.bubbleVisible());
        QVERIFY(brightness.sets.isEmpty());
    }

    // Where gesture control exists (forced here), the controller's rules apply through the
    // binding: a table of drags.
    void drags_data()
    {
        // positions and deltas run in parallel, one dragUpdate for each pair. volumes lists the
        // callback values in order, starting from a volume of 50, and an empty bubble means that
        // none may be visible.
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<QList<double>>("volumes");
        QTest::addColumn<QString>("bubble");
        QTest::newRow("up 17 on the right: +5") << QList<QPointF>{{300, 150}} << QList<double>{-17} << QList<double>{55}
                                                << "55%";
        QTest::newRow("up exactly 16: nothing yet") << QList<QPointF>{{300, 150}} << QList<double>{-16}
                                                    << QList<double>{} << "";
        // Movement adds up between updates: 16 alone is not enough, but 16 + 1 = 17 passes the
        // threshold.
        QTest::newRow("16 then 1 more: one step") << QList<QPointF>{{300, 150}, {300, 150}} << QList<double>{-16, -1}
                                                  << QList<double>{55} << "55%";
        // One update gives at most one step. A delta of 50 holds three times 16, yet the volume
        // goes from 50 to 55 and no further.
        QTest::newRow("a fast 50: one step") << QList<QPointF>{{300, 150}} << QList<double>{-50} << QList<double>{55}
                                             << "55%";
        QTest::newRow("down 20: -5") << QList<QPointF>{{300, 150}} << QList<double>{20} << QList<double>{45} << "45%";
        // The zone is 24 wide on each side of the 400 x 300 area. 390 is beyond 376, y 10 is under
        // 24, y 290 is beyond 276 and x 23.9 is under 24, so four updates are dropped and add
        // nothing. Only the last, at x 376, makes a step.
        QTest::newRow("edge zone ignored, then the right half")
            << QList<QPointF>{{390, 150}, {300, 10}, {300, 290}, {23.9, 150}, {376, 150}}
            << QList<double>{-40, -40, -40, -40, -40} << QList<double>{55} << "55%";
        QTest::newRow("exactly 24 from the edge counts") << QList<QPointF>{{376, 24}} << QList<double>{-17}
                                                         << QList<double>{55} << "55%";
        // The half where the drag begins decides its kind. Crossing to x 100 keeps changing the
        // volume, from 55 to 60.
        QTest::newRow("right then left half stays volume")
            << QList<QPointF>{{300, 150}, {100, 150}} << QList<double>{-17, -17} << QList<double>{55, 60} << "60%";
        // One step up from the starting level of 15 gives 16 of 30, which is 53%. The volume
        // callback must stay silent.
        QTest::newRow("left half: brightness") << QList<QPointF>{{100, 150}} << QList<double>{-17} << QList<double>{}
                                               << "53%";
    }

    void drags()
    {
        QFETCH(QList<QPointF>, positions);
        QFETCH(QList<double>, deltas);
        QFETCH(QList<double>, volumes);
        QFETCH(QString, bubble);
        FakeBrightness brightness;
        PlayerGestureBinding binding(&brightness);
        binding.setGestureSupportForTests(true);
        // The base for the table's numbers: one step up gives 55, one step down 45.
        binding.setVolume(50);
        QList<double> seen;
        binding.setOnVolumeChanged([&](double v) { seen << v; });
        for (int i = 0; i < positions.size(); ++i)
            binding.dragUpdate(positions.at(i).x(), positions.at(i).y(), deltas.at(i), 400, 300);
        QCOMPARE(seen, volumes);
        QCOMPARE(binding.bubbleVisible(), !bubble.isEmpty());
        if (!bubble.isEmpty())
            QCOMPARE(binding.bubbleText(), bubble);
        binding.dragEnd();
        QVERIFY(!binding.bubbleVisible()); // the end of the drag hides it
        // Locked: nothing reaches the controller.
        binding.setLocked(true);
        // A delta of -40 here would make a step if unlocked, so an unchanged list shows that the
        // lock blocks it.
        binding.dragUpdate(300, 150, -40, 400, 300);
        QCOMPARE(seen, volumes);
    }

    void volumeIndicatorShowsForTwoSeconds()
    {
        FakeBrightness brightness;
        PlayerGestureBinding binding(&brightness);
        QSignalSpy changes(&binding, &PlayerGestureBinding::bubbleChanged);
        binding.showVolumeIndicator(35);
        QVERIFY(binding.bubbleVisible());
        QCOMPARE(binding.bubbleKind(), QStringLiteral("volume"));
        QCOMPARE(binding.bubbleText(), QStringLiteral("35%"));
        QCOMPARE(binding.bubbleIcon(), QStringLiteral("volume_down"));
        QVERIFY(!binding.bubbleOnLeft());
        QTest::qWait(1500);
        QVERIFY(binding.bubbleVisible());
        // Without the restart the bubble would go 2.0 s after the first call. The next check comes
        // about 2.5 s after it, but just 1.0 s after this one.
        binding.showVolumeIndicator(45); // a second key restarts the two seconds
        QTest::qWait(1000);
        QVERIFY(binding.bubbleVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!binding.bubbleVisible(), 5000);
    }

    void pinch()
    {
        FakeBrightness brightness;
        PlayerGestureBinding binding(&brightness);
        // The live player has no pinch zoom.
        binding.pinchStarted();
        binding.pinchUpdated(2.0);
        binding.pinchFinished();
        QCOMPARE(binding.zoomScale(), 1.0);
        QVERIFY(!binding.zoomVisible());

        // Pinch starts out disabled, as the block above shows, so it must be switched on before
        // any scale can change.
        binding.setPinchEnabled(true);
        binding.pinchStarted();
        binding.pinchUpdated(1.25);
        QCOMPARE(binding.zoomText(), QStringLiteral("125%"));
        QVERIFY(binding.zoomVisible());
        binding.pinchFinished();
        // The scale outlasts the end of the pinch, so each gesture below begins with what the
        // previous one left.
        QCOMPARE(binding.zoomScale(), 1.25);
        binding.pinchStarted();
        binding.pinchUpdated(3.0);
        QCOMPARE(binding.zoomScale(), 2.5); // clamp
        binding.pinchFinished();
        binding.pinchStarted();
        binding.pinchUpdated(0.1);
        QCOMPARE(binding.zoomScale(), 1.0); // clamp
        binding.pinchFinished();
        binding.pinchStarted();
        binding.pinchUpdated(1.08);
        binding.pinchFinished();
        QCOMPARE(binding.zoomScale(), 1.0); // snap back below 1.1
        // 1.1 itself is kept, so the limit for snapping back is exclusive: 1.08 returns to 1.0,
        // 1.1 does not.
        binding.pinchStarted();
        binding.pinchUpdated(1.1);
        binding.pinchFinished();
        QCOMPARE(binding.zoomScale(), 1.1);
        // The zoom text hides by itself after the pinch. The 5 s is just an upper limit for the
        // wait, not the expected duration.
        QTRY_VERIFY_WITH_TIMEOUT(!binding.zoomVisible(), 5000);
    }

    void brightnessGoesBackWhenThePlayerCloses()
    {
        // Declared outside the inner block so that it outlives the binding: the reset happens
        // while the binding is destroyed and is counted afterwards.
        FakeBrightness brightness;
        {
            PlayerGestureBinding binding(&brightness);
            binding.setGestureSupportForTests(true);
            binding.dragUpdate(100, 150, -17, 400, 300);
            // One drag past the threshold must set the brightness exactly once.
            QCOMPARE(brightness.sets.size(), 1);
            QCOMPARE(binding.bubbleKind(), QStringLiteral("brightness"));
            QVERIFY(binding.bubbleOnLeft());
        }
        QCOMPARE(brightness.resets, 1);
        // The platform's brightness interface is a no-op on this desktop: the reset is harmless.
        PlayerGestureBinding platform;
        // 15 is the middle of the 0 to 30 scale and the level from which the 53% row in
        // drags_data() counts.
        QCOMPARE(platform.gestureController().brightnessLevel(), 15);
    }
};

QM_TEST_CLASS(TestGestureBinding)
#include "tst_gesture_binding.moc"
