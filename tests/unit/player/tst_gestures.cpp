#include "core/services/player/gestures/player_gesture_controller.h"
#include "core/services/player/gestures/screen_brightness_service.h"
#include "multi_test.h"

#include <QtTest>

namespace {

class FakeBrightness : public ScreenBrightnessService {
public:
    std::optional<double> value;
    bool throwOnRead = false;
    QList<double> sets;
    int resets = 0;

    QCoro::Task<std::optional<double>> applicationBrightness() override
    {
        if (throwOnRead)
            throw std::runtime_error("no brightness");
        co_return value;
    }
    QCoro::Task<> setApplicationBrightness(double brightness) override
    {
        sets << brightness;
        co_return;
    }
    QCoro::Task<> resetApplicationBrightness() override
    {
        ++resets;
        co_return;
    }
};

struct Feedback {
    GestureType kind;
    double value;
    double maximum;
};

} // namespace

class TestGestures : public QObject {
    Q_OBJECT

private slots:
    void brightnessLevelFromApplication_data()
    {
        QTest::addColumn<double>("brightness");
        QTest::addColumn<int>("level");
        QTest::newRow("0.5") << 0.5 << 15;
        QTest::newRow("0.51") << 0.51 << 15;
        QTest::newRow("0.52") << 0.52 << 16;
        QTest::newRow("1") << 1.0 << 30;
        QTest::newRow("nan") << std::nan("") << 15;
    }

    void brightnessLevelFromApplication()
    {
        QFETCH(double, brightness);
        QFETCH(int, level);
        FakeBrightness service;
        service.value = brightness;
        PlayerGestureController controller({}, {}, &service);
        QCOMPARE(controller.brightnessLevel(), 15);
        QCoro::waitFor(controller.initialize());
        QCOMPARE(controller.brightnessLevel(), level);
    }

    void failingReadKeepsFifteen()
    {
        FakeBrightness service;
        service.throwOnRead = true;
        PlayerGestureController controller({}, {}, &service);
        QCoro::waitFor(controller.initialize());
        QCOMPARE(controller.brightnessLevel(), 15);
        // The platform service cannot read a brightness on this desktop.
        PlayerGestureController platform({}, {});
        QCoro::waitFor(platform.initialize());
        QCOMPARE(platform.brightnessLevel(), 15);
    }

    void volumeClamp()
    {
        PlayerGestureController controller({}, {});
        controller.setVolume(130);
        QCOMPARE(controller.volume(), 100.0);
        controller.setVolume(-5);
        QCOMPARE(controller.volume(), 0.0);
    }

    void dragSteps()
    {
        FakeBrightness service;
        QList<Feedback> feedback;
        int ends = 0;
        QList<double> volumes;
        PlayerGestureController controller(
            [&](GestureType kind, double value, double maximum) { feedback.append({kind, value, maximum}); },
            [&] { ++ends; }, &service);
        const QSizeF size(400, 300);
        const auto setVolume = [&](double v) { volumes << v; };

        controller.setVolume(50);
        // Within 24 of an edge: ignored, decides nothing.
        controller.onVerticalDragUpdate({390, 150}, -40, size, setVolume);
        controller.onVerticalDragUpdate({300, 10}, -40, size, setVolume);
        QVERIFY(!controller.currentKind());
        // Right half: volume. 10 + 10 exceeds 16: one step up.
        controller.onVerticalDragUpdate({300, 150}, -10, size, setVolume);
        QCOMPARE(controller.currentKind(), std::optional<GestureType>(GestureType::Volume));
        QVERIFY(feedback.isEmpty());
        controller.onVerticalDragUpdate({100, 150}, -10, size, setVolume); // kind stays volume
        QCOMPARE(volumes, QList<double>{55});
        QCOMPARE(feedback.size(), 1);
        QCOMPARE(feedback.at(0).kind, GestureType::Volume);
        QCOMPARE(feedback.at(0).value, 55.0);
        QCOMPARE(feedback.at(0).maximum, 100.0);
        QCOMPARE(controller.accumulatedDrag(), 0.0);
        controller.onVerticalDragUpdate({300, 150}, 17, size, setVolume); // downwards
        QCOMPARE(volumes.last(), 50.0);
        controller.onVerticalDragEnd();
        QCOMPARE(ends, 1);
        QVERIFY(!controller.currentKind());

        // Left half: brightness, from level 15.
        controller.onVerticalDragUpdate({100, 150}, -17, size, setVolume);
        QCOMPARE(controller.brightnessLevel(), 16);
        QCOMPARE(feedback.last().kind, GestureType::Brightness);
        QCOMPARE(feedback.last().value, 16.0);
        QCOMPARE(feedback.last().maximum, 30.0);
        QCOMPARE(service.sets.size(), 1);
        QVERIFY(qAbs(service.sets.last() - std::pow(0.064 + 0.0312 * 16, 2)) < 1e-12);
        controller.onVerticalDragEnd();
    }

    void brightnessBounds()
    {
        FakeBrightness service;
        service.value = 0.0;
        int feedbacks = 0;
        PlayerGestureController controller([&](GestureType, double, double) { ++feedbacks; }, {}, &service);
        QCoro::waitFor(controller.initialize());
        QCOMPARE(controller.brightnessLevel(), 0);
        const QSizeF size(400, 300);
        controller.onVerticalDragUpdate({100, 150}, 20, size, {});
        QCOMPARE(controller.brightnessLevel(), -1); // the system's own brightness
        QCOMPARE(service.resets, 1);
        controller.onVerticalDragUpdate({100, 150}, 20, size, {});
        QCOMPARE(controller.brightnessLevel(), -1);
        QCOMPARE(feedbacks, 1); // no change, no feedback
        controller.resetBrightness();
        QCOMPARE(service.resets, 2);
        QCOMPARE(PlayerGestureController::brightnessForLevel(-1), std::nullopt);
        QVERIFY(qAbs(*PlayerGestureController::brightnessForLevel(30) - std::pow(0.064 + 0.936, 2)) < 1e-12);
    }

    void volumeBounds()
    {
        int feedbacks = 0;
        PlayerGestureController controller([&](GestureType, double, double) { ++feedbacks; }, {});
        controller.onVerticalDragUpdate({300, 150}, -20, {400, 300}, {}); // already 100
        QCOMPARE(controller.volume(), 100.0);
        QCOMPARE(feedbacks, 0);
    }

    void pinchZoom_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("gesture");
        QTest::addColumn<double>("afterUpdate");
        QTest::addColumn<double>("afterEnd");
        QTest::newRow("snap back") << 1.0 << 1.08 << 1.08 << 1.0;
        QTest::newRow("stays at 1.1") << 1.0 << 1.1 << 1.1 << 1.1;
        QTest::newRow("upper clamp") << 2.0 << 1.5 << 2.5 << 2.5;
        QTest::newRow("lower clamp") << 1.0 << 0.5 << 1.0 << 1.0;
    }

    void pinchZoom()
    {
        QFETCH(double, start);
        QFETCH(double, gesture);
        QFETCH(double, afterUpdate);
        QFETCH(double, afterEnd);
        QList<double> reported;
        PinchZoomController zoom([&](double s) { reported << s; });
        if (start != 1.0) {
            zoom.onScaleStart();
            zoom.onScaleUpdate(start);
            zoom.onScaleEnd();
        }
        reported.clear();
        zoom.onScaleStart();
        QCOMPARE(zoom.startScale(), start);
        zoom.onScaleUpdate(1.0); // exactly 1.0: ignored
        QVERIFY(reported.isEmpty());
        zoom.onScaleUpdate(gesture);
        QVERIFY(qFuzzyCompare(zoom.scale(), afterUpdate));
        QVERIFY(qFuzzyCompare(reported.last(), afterUpdate));
        zoom.onScaleEnd();
        QVERIFY(qFuzzyCompare(zoom.scale(), afterEnd));
        zoom.reset();
        QCOMPARE(zoom.scale(), 1.0);
        QCOMPARE(reported.last(), 1.0);
    }
};

QM_TEST_CLASS(TestGestures)
#include "tst_gestures.moc"
