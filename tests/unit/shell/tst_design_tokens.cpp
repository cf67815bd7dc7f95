/*
 * Pins the numbers behind the interface layout: display and text scale, spacing, sidebar width,
 * item heights, shadows and the window-size predicates. Pure functions are checked with tables of
 * limits, and many of the same rows then go through a DisplayMetrics object, which combines pixel
 * ratio, interface scale, system text scale and window size. Later tests follow a change along the
 * chain, from the theme and animation services or a window into the metrics, and from the metrics
 * into DesignTokens. Each test builds its own objects, so the order of the tests doesn't matter.
 */
#include "core/design_system/design_system.h"
#include "core/preferences/preferences_store.h"
#include "core/services/animation/animation_service.h"
#include "core/services/display/device_info_service.h"
#include "core/services/display/display_metrics.h"
#include "core/services/display/display_scale.h"
#include "core/services/theme/theme_extension.h"
#include "core/services/theme/theme_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <limits>

#include "multi_test.h"

namespace {

// A device pixel ratio that gives the wanted display scale without the interface scale
// (1.5 / ratio inside the clamp range).
double ratioFor(double dprScale) { return 1.5 / dprScale; }

// Products such as 0.75 * 1.3 * 0.8 aren't exact in binary, so results are compared with a small
// absolute tolerance. A NaN on either side gives false.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

// Qt Test pairs a slot with its _data slot and runs it once per row. QFETCH looks a column up by
// name and type, so both have to match the addColumn call.
class TestDesignTokens : public QObject {
    Q_OBJECT

private slots:
    void calculateDprScale_data()
    {
        // Off TV the scale is 1.5 / ratio held between 0.7 and 1.5: ratio 2.0 gives 0.75, 3.0
        // gives 0.5 and is raised to 0.7, and 0.5 gives 3.0 and is lowered to 1.5.
        QTest::addColumn<bool>("tv");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("expected");
        QTest::newRow("ratio 1.0") << false << 1.0 << 1.5;
        QTest::newRow("ratio 1.5") << false << 1.5 << 1.0;
        QTest::newRow("ratio 2.0") << false << 2.0 << 0.75;
        QTest::newRow("ratio 3.0 raised to the minimum") << false << 3.0 << 0.7;
        QTest::newRow("ratio 0.5 lowered to the maximum") << false << 0.5 << 1.5;
        // The same ratio gives 1.0 on a desktop, so this row shows that the TV flag changes the
        // result.
        QTest::newRow("tv at 1.5") << true << 1.5 << 0.9;
        // Zero, negative and NaN ratios can't be divided by in a useful way, so they act as ratio
        // 1 and give 1.5.
        QTest::newRow("zero ratio counts as 1") << false << 0.0 << 1.5;
        QTest::newRow("negative ratio counts as 1") << false << -2.0 << 1.5;
        QTest::newRow("NaN ratio counts as 1") << false << std::numeric_limits<double>::quiet_NaN() << 1.5;
    }
    void calculateDprScale()
    {
        QFETCH(bool, tv);
        QFETCH(double, ratio);
        QFETCH(double, expected);
        // The leading :: is needed because this slot has the same name and hides the free function
        // inside the class.
        QVERIFY2(near(::calculateDprScale(tv, ratio), expected),
                 qPrintable(QString::number(::calculateDprScale(tv, ratio))));
    }

    void clampWithEmptyRangeTakesLowerBound()
    {
        QCOMPARE(clampLowerWins(5.0, 0.8, 1.2), 1.2);
        QCOMPARE(clampLowerWins(0.1, 0.8, 1.2), 0.8);
        QCOMPARE(clampLowerWins(1.0, 0.8, 1.2), 1.0);
        // With the bounds crossed the lower one wins: 1.0 and 0.5 both become 2.0. std::clamp has
        // undefined behaviour for such a range.
        QCOMPARE(clampLowerWins(1.0, 2.0, 1.0), 2.0);
        QCOMPARE(clampLowerWins(0.5, 2.0, 1.0), 2.0);
        // NaN compares false with everything, so it needs a defined result, and that is the lower
        // bound.
        QCOMPARE(clampLowerWins(std::numeric_limits<double>::quiet_NaN(), 0.8, 1.2), 0.8);
    }

    void textScale_data()
    {
        QTest::addColumn<double>("dprScale");
        QTest::addColumn<double>("interfaceScale");
        QTest::addColumn<double>("systemTextScale");
        QTest::addColumn<double>("expected");
        // Only the system text scale is clamped, to 0.8 to 1.2, before the three factors are
        // multiplied.
        QTest::newRow("system 2.0 clamped to 1.2") << 1.0 << 1.0 << 2.0 << 1.2;
        QTest::newRow("system 0.5 raised to 0.8") << 1.0 << 1.0 << 0.5 << 0.8;
        // 0.5 is raised to 0.8, so the product is 0.75 * 1.3 * 0.8 = 0.78.
        QTest::newRow("system 0.5 with the other two") << 0.75 << 1.3 << 0.5 << 0.75 * 1.3 * 0.8;
        QTest::newRow("linux system scale 1.0") << 1.5 << 1.0 << 1.0 << 1.5;
        QTest::newRow("XXL at display scale 1") << 1.0 << 1.45 << 1.0 << 1.45;
        // The product itself has no lower limit: 0.7 * 0.7 stays 0.49.
        QTest::newRow("XXS at display scale 0.7") << 0.7 << 0.7 << 1.0 << 0.49;
    }
    void textScale()
    {
        QFETCH(double, dprScale);
        QFETCH(double, interfaceScale);
        QFETCH(double, systemTextScale);
        QFETCH(double, expected);
        QVERIFY(near(calculateTextScale(dprScale, interfaceScale, systemTextScale), expected));

        // The same product through the display metrics the views read.
        DisplayMetrics metrics;
        // The metrics take a pixel ratio, not a scale, so the wanted scale is turned back into
        // one: 0.75 becomes ratio 2.0.
        metrics.setDevicePixelRatio(ratioFor(dprScale));
        metrics.setInterfaceScale(interfaceScale);
        metrics.setSystemTextScale(systemTextScale);
        QVERIFY(near(metrics.textScale(), expected));
        QVERIFY(near(DesignSystem::getTextScaleFactor(metrics), expected));
        // The display scale includes the interface scale but not the system text scale, which
        // affects text alone.
        QVERIFY(near(metrics.dprScale(), dprScale * interfaceScale));
    }

    void displayMetricsDefaults()
    {
        DisplayMetrics metrics;
        QCOMPARE(metrics.interfaceScale(), 1.0);  // no interface scale set: 1.0
        QCOMPARE(metrics.systemTextScale(), 1.0);
        QCOMPARE(metrics.devicePixelRatio(), 1.0);
        // The scale tests rest on this: at ratio 1.5 a TV would give 0.9, not 1.0.
        QVERIFY(!DeviceInfoService::isTvDevice());
        QCOMPARE(DeviceInfoService::cachedIsTvDevice(), std::optional<bool>(false));
        QCOMPARE(metrics.dprScale(), 1.5);
        QCOMPARE(metrics.textScale(), 1.5);
        QVERIFY(!metrics.animationsDisabled());
    }

    void interfaceScaleNotANumberCountsAsChange()
    {
        DisplayMetrics metrics;
        QSignalSpy spy(&metrics, &DisplayMetrics::metricsChanged);
        // 1.0 is already the default, so setting it again must not signal.
        metrics.setInterfaceScale(1.0);
        QCOMPARE(spy.count(), 0);
        metrics.setInterfaceScale(1.15);
        QCOMPARE(spy.count(), 1);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        metrics.setInterfaceScale(nan);
        // NaN is never equal to itself, so even a repeated NaN counts as a change: one signal for
        // 1.15 and two for these calls make 3.
        metrics.setInterfaceScale(nan);
        QCOMPARE(spy.count(), 3);
    }

    void spacing_data()
    {
        QTest::addColumn<double>("dprScale");
        QTest::addColumn<double>("interfaceScale");
        QTest::addColumn<double>("xs");
        QTest::addColumn<double>("s");
        QTest::newRow("scale 1") << 1.0 << 1.0 << 4.0 << 8.0;
        QTest::newRow("ratio 1 desktop") << 1.5 << 1.0 << 6.0 << 12.0;
        // The base steps 4 and 8 are multiplied by both scales and not rounded: 4 * 0.75 * 1.15 =
        // 3.45 and 6.9 for the larger one.
        QTest::newRow("ratio 2 with Large") << 0.75 << 1.15 << 4 * 0.75 * 1.15 << 8 * 0.75 * 1.15;
    }
    void spacing()
    {
        QFETCH(double, dprScale);
        QFETCH(double, interfaceScale);
        QFETCH(double, xs);
        QFETCH(double, s);
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(ratioFor(dprScale));
        metrics.setInterfaceScale(interfaceScale);
        QVERIFY(near(DesignSystem::getSpacingXs(metrics), xs));
        QVERIFY(near(DesignSystem::getSpacingS(metrics), s));
    }

    void sidebarWidth_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("dprScale");
        QTest::addColumn<double>("expected");
        // The base width depends on the shorter window side: 360 below 500, 320 from 500 up to
        // 719, and 360 again from 720. The rows sit on both edges of each step.
        QTest::newRow("shortest 499") << QSizeF(1280, 499) << 1.0 << 360.0;
        QTest::newRow("shortest exactly 500") << QSizeF(500, 900) << 1.0 << 320.0;
        QTest::newRow("shortest 719") << QSizeF(1280, 719) << 1.0 << 320.0;
        QTest::newRow("shortest exactly 720") << QSizeF(1280, 720) << 1.0 << 360.0;
        QTest::newRow("1920x1080") << QSizeF(1920, 1080) << 1.0 << 360.0;
        // The base width is then scaled: 320 * 0.75 = 240 here, and 360 * 1.5 = 540 in the next
        // row.
        QTest::newRow("shortest 600 at scale 0.75") << QSizeF(800, 600) << 0.75 << 240.0;
        QTest::newRow("shortest 1080 at scale 1.5") << QSizeF(1920, 1080) << 1.5 << 540.0;
    }
    void sidebarWidth()
    {
        QFETCH(QSizeF, window);
        QFETCH(double, dprScale);
        QFETCH(double, expected);
        DisplayMetrics metrics;
        metrics.setWindowSize(window);
        metrics.setDevicePixelRatio(ratioFor(dprScale));
        QVERIFY2(near(DesignSystem::getSidebarWidth(metrics), expected),
                 qPrintable(QString::number(DesignSystem::getSidebarWidth(metrics))));
    }

    void categoryItemHeight_data()
    {
        QTest::addColumn<double>("textScale");
        QTest::addColumn<double>("expected");
        // Above 1.0 only 80 percent of the excess counts: 1 + 0.5 * 0.8 = 1.4, and 72 * 1.4 =
        // 100.8. At or below 1.0 the scale applies in full, so 0.8 gives 57.6.
        QTest::newRow("1.5 damped to 1.4") << 1.5 << 100.8;
        QTest::newRow("0.8 undamped") << 0.8 << 57.6;
        QTest::newRow("1.0") << 1.0 << 72.0;
        QTest::newRow("2.0 damped to 1.8") << 2.0 << 129.6;
    }
    void categoryItemHeight()
    {
        QFETCH(double, textScale);
        QFETCH(double, expected);
        QVERIFY(near(DesignSystem::categoryItemHeight(textScale), expected));
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(1.5);  // display scale 1
        // With the other two factors at 1.0 the interface scale alone is the text scale, so the
        // same rows serve both overloads of the calculation.
        metrics.setInterfaceScale(textScale);
        QVERIFY(near(DesignSystem::getCategoryItemHeight(metrics), expected));
    }

    void gridTitleOverlay_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<double>("expected");
        // The base factor is 0.25 when the shorter side is below 500 and 0.2 from 500 on. Here
        // 0.25 * 3.0 would be 0.75, and the result is held at 0.55.
        QTest::newRow("shortest 400, scale 3.0 clamped") << QSizeF(400, 700) << 3.0 << 0.55;
        // A text scale below 1.0 doesn't shrink the overlay: 0.2 * 0.9 would be 0.18, but 0.2
        // stays.
        QTest::newRow("shortest 800, scale 0.9 raised") << QSizeF(1280, 800) << 0.9 << 0.2;
        QTest::newRow("shortest 400, scale 1.0") << QSizeF(700, 400) << 1.0 << 0.25;
        // Together with the next row this shows the step at 500 for one text scale: 0.25 * 1.5 =
        // 0.375 against 0.2 * 1.5 = 0.3.
        QTest::newRow("shortest 499, scale 1.5") << QSizeF(499, 900) << 1.5 << 0.375;
        QTest::newRow("shortest 500, scale 1.5") << QSizeF(500, 900) << 1.5 << 0.3;
    }
    void gridTitleOverlay()
    {
        QFETCH(QSizeF, window);
        QFETCH(double, textScale);
        QFETCH(double, expected);
        DisplayMetrics metrics;
        metrics.setWindowSize(window);
        metrics.setDevicePixelRatio(1.5);
        metrics.setInterfaceScale(textScale);
        QVERIFY2(near(DesignSystem::getGridTitleOverlayHeightFactor(metrics), expected),
                 qPrintable(QString::number(DesignSystem::getGridTitleOverlayHeightFactor(metrics))));
    }

    void radiiAreSquare()
    {
        // The corner radii take no metrics, so no scale can make them anything but zero.
        QCOMPARE(DesignSystem::radiusSmall(), 0.0);
        QCOMPARE(DesignSystem::radiusStandard(), 0.0);
        QCOMPARE(DesignSystem::radiusLarge(), 0.0);
        QCOMPARE(DesignSystem::radiusXl(), 0.0);
    }

    void elevationShadow_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("blur");
        QTest::newRow("1") << 1 << 0.05 << 1.0 << 2.0;
        QTest::newRow("2") << 2 << 0.1 << 2.0 << 4.0;
        QTest::newRow("3") << 3 << 0.12 << 4.0 << 8.0;
        QTest::newRow("4") << 4 << 0.15 << 8.0 << 16.0;
    }
    void elevationShadow()
    {
        QFETCH(int, level);
        QFETCH(double, alpha);
        QFETCH(double, dy);
        QFETCH(double, blur);
        const auto shadows = DesignSystem::getElevationShadow(level);
        QCOMPARE(shadows.size(), 1);
        const BoxShadow &s = shadows.first();
        // rgb() reports full alpha in its top byte, so the mask leaves only the colour, which has
        // to be black.
        QCOMPARE(s.color.rgb() & 0xFFFFFF, 0u);
        // QColor keeps channels as integers, so 0.05 comes back slightly off and needs a wider
        // tolerance than near() allows.
        QVERIFY(std::abs(s.color.alphaF() - alpha) < 1e-3);
        QCOMPARE(s.offset, QPointF(0, dy));
        QCOMPARE(s.blurRadius, blur);
        QCOMPARE(s.spreadRadius, 0.0);
    }
    void elevationShadowOutOfRangeIsEmpty()
    {
        // Levels outside 1 to 4 give no shadow at all; they aren't pulled to the nearest level.
        QVERIFY(DesignSystem::getElevationShadow(0).isEmpty());
        QVERIFY(DesignSystem::getElevationShadow(5).isEmpty());
        QVERIFY(DesignSystem::getElevationShadow(-1).isEmpty());
    }

    void shadowAndGlow()
    {
        const QColor accent(0x00, 0xD9, 0xFF, 0x40);  // its own alpha is replaced
        const auto shadow = DesignSystem::getShadow(accent);
        QCOMPARE(shadow.size(), 2);
        // The accent's alpha is about 0.25; multiplying by it would give roughly 0.04, so 0.15
        // shows that it was replaced.
        QVERIFY(std::abs(shadow[0].color.alphaF() - 0.15) < 1e-3);
        QCOMPARE(shadow[0].offset, QPointF(0, 4));
        QCOMPARE(shadow[0].blurRadius, 8.0);
        QVERIFY(std::abs(shadow[1].color.alphaF() - 0.1) < 1e-3);
        QCOMPARE(shadow[1].offset, QPointF(0, 8));
        QCOMPARE(shadow[1].blurRadius, 16.0);
        QCOMPARE(shadow[0].color.rgb() & 0xFFFFFF, 0x00D9FFu);

        const auto half = DesignSystem::getShadow(accent, 0.5);
        // Intensity multiplies the alpha: 0.15 * 0.5 = 0.075.
        QVERIFY(std::abs(half[0].color.alphaF() - 0.075) < 1e-3);

        const auto glow = DesignSystem::getGlowShadow(accent, 0.5);
        QCOMPARE(glow.size(), 2);
        QVERIFY(std::abs(glow[0].color.alphaF() - 0.15) < 1e-3);
        QVERIFY(std::abs(glow[1].color.alphaF() - 0.1) < 1e-3);
        // With no offset the glow surrounds the item evenly, and the second layer doubles the blur
        // and spread of the first.
        QCOMPARE(glow[0].offset, QPointF(0, 0));
        QCOMPARE(glow[0].blurRadius, 12.0);
        QCOMPARE(glow[0].spreadRadius, 2.0);
        QCOMPARE(glow[1].blurRadius, 24.0);
        QCOMPARE(glow[1].spreadRadius, 4.0);

        // An intensity beyond what the colour can show stays opaque rather than invalid.
        const auto strong = DesignSystem::getGlowShadow(accent, 5.0);
        // alphaF() returns a float in Qt 6 and QCOMPARE wants matching types, hence 1.0f.
        QCOMPARE(strong[0].color.alphaF(), 1.0f);
    }

    void layoutPredicates_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("mobile");
        // Expanded starts at width 1200, portrait needs height above width, and compact means a
        // shorter side below 500. Mobile depends on orientation: width below 600 in landscape,
        // below 840 in portrait.
        QTest::newRow("1200x800") << QSizeF(1200, 800) << true << false << false << false;
        QTest::newRow("1199x800") << QSizeF(1199, 800) << false << false << false << false;
        QTest::newRow("499x900") << QSizeF(499, 900) << false << true << true << true;
        QTest::newRow("500x900") << QSizeF(500, 900) << false << true << false << true;
        // Equal sides don't count as portrait, so a square window uses the landscape limit of 600
        // for mobile.
        QTest::newRow("square 800") << QSizeF(800, 800) << false << false << false << false;
        QTest::newRow("width 599 landscape") << QSizeF(599, 400) << false << false << true << true;
        // Compact and mobile are separate questions: a height of 400 makes this window compact,
        // while a width of 600 is just too wide for mobile.
        QTest::newRow("width 600 landscape") << QSizeF(600, 400) << false << false << true << false;
        QTest::newRow("width 700 portrait") << QSizeF(700, 1000) << false << true << false << true;
        QTest::newRow("width 840 portrait") << QSizeF(840, 1000) << false << true << false << false;
        QTest::newRow("1280x720") << QSizeF(1280, 720) << true << false << false << false;
    }
    void layoutPredicates()
    {
        QFETCH(QSizeF, window);
        QFETCH(bool, expanded);
        QFETCH(bool, portrait);
        QFETCH(bool, compact);
        QFETCH(bool, mobile);
        QCOMPARE(ThemeExtension::isExpanded(window), expanded);
        QCOMPARE(ThemeExtension::isPortrait(window), portrait);
        QCOMPARE(ThemeExtension::isCompact(window), compact);
        QCOMPARE(ResponsiveLayoutService::shouldUseMobileLayout(window), mobile);
        // The same answers have to come from the metrics object, so views reading it can't
        // disagree with the static functions.
        DisplayMetrics metrics;
        metrics.setWindowSize(window);
        QCOMPARE(metrics.isExpanded(), expanded);
        QCOMPARE(metrics.isPortrait(), portrait);
        QCOMPARE(metrics.isCompact(), compact);
        QCOMPARE(metrics.useMobileLayout(), mobile);
        QCOMPARE(ResponsiveLayoutService::shouldUseMobileLayout(metrics), mobile);
    }

    void metricsFollowTheStores()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("prefs.json")));
        ThemeService theme(store);
        AnimationService animation(store);
        // Declared after both services, so it is destroyed before the objects it follows.
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(1.5);
        metrics.follow(&theme, &animation);
        const double atNormal = metrics.textScale();
        // With ratio 1.5 and an empty store each factor is 1.0, so the changes below show up
        // directly.
        QCOMPARE(atNormal, 1.0);

        QSignalSpy spy(&metrics, &DisplayMetrics::metricsChanged);
        theme.setInterfaceScale(AppInterfaceScale::ExtraExtraLarge);
        // One stored change must reach the metrics as one signal, not one per derived value.
        QCOMPARE(spy.count(), 1);
        QVERIFY(near(metrics.textScale(), atNormal * 1.45));
        QVERIFY(near(metrics.dprScale(), 1.45));

        QVERIFY(!metrics.animationsDisabled());
        animation.setSpeed(AnimationSpeed::Disabled);
        QVERIFY(metrics.animationsDisabled());
        animation.setSpeed(AnimationSpeed::Slow);
        QVERIFY(!metrics.animationsDisabled());
        // The speed is Slow by now, so only the reduce-motion flag can turn animations off here.
        animation.setReduceMotion(true);
        QVERIFY(metrics.animationsDisabled());
    }

    void metricsTrackTheWindow()
    {
        QWindow window;
        window.resize(1280, 720);
        DisplayMetrics metrics;
        metrics.trackWindow(&window);
        // Tracking picks up the current size and ratio at once, without waiting for a resize.
        QCOMPARE(metrics.windowSize(), QSizeF(1280, 720));
        QCOMPARE(metrics.devicePixelRatio(), window.devicePixelRatio());
        QSignalSpy spy(&metrics, &DisplayMetrics::metricsChanged);
        window.resize(480, 800);
        // The resize may only arrive through the event loop, so this keeps processing events until
        // the size matches or the wait times out.
        QTRY_COMPARE(metrics.windowSize(), QSizeF(480, 800));
        // Width and height both change, so the number of signals isn't fixed; at least one is
        // required.
        QVERIFY(spy.count() >= 1);
        QVERIFY(metrics.isCompact());
    }

    void tokensObjectFollowsMetrics()
    {
        DisplayMetrics metrics;
        metrics.setDevicePixelRatio(1.5);
        metrics.setWindowSize(QSizeF(1280, 600));
        DesignTokens tokens(&metrics);
        // The shorter side is 600, which falls in the 320 band, and the display scale is 1.
        QCOMPARE(tokens.sidebarWidth(), 320.0);
        QCOMPARE(tokens.spacingS(), 8.0);
        QSignalSpy spy(&tokens, &DesignTokens::changed);
        metrics.setInterfaceScale(1.3);
        // The tokens object passes on a change in its metrics exactly once.
        QCOMPARE(spy.count(), 1);
        // Its values are up to date after the signal: 320 * 1.3 = 416.
        QVERIFY(near(tokens.sidebarWidth(), 320 * 1.3));
        QVERIFY(near(tokens.textScale(), 1.3));
        const QVariantList glow = tokens.glowShadow(QColor(Qt::red), 0.5);
        QCOMPARE(glow.size(), 2);
        // Each list entry wraps a BoxShadow in a QVariant; a wrong type would convert to a default
        // one.
        QVERIFY(std::abs(glow[0].value<BoxShadow>().color.alphaF() - 0.15) < 1e-3);
        QVERIFY(tokens.elevationShadow(7).isEmpty());
    }
};

QM_TEST_CLASS(TestDesignTokens)
#include "tst_design_tokens.moc"
