// The desktop's text size from the settings portal (a stub on a private session bus), and the
// root view's text scale that follows it, clamped.
#include "core/services/display/display_metrics.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "root/startup/quillmere_app_state.h"
#include "root/startup/system_text_scale.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "portal_fixture.h"

// A value from the portal becomes a text scale in two tested stages. factorFor() is checked alone
// as a pure conversion; then the full path runs, with StubPortal on a PrivateBus, SystemTextScale
// reading and following it, and QuillmereAppState turning the factor into textScale(). The portal
// is made ready before scale.start(), and changes arrive through the event loop, so results are
// polled with QTRY_COMPARE. Without the setting, or without a bus, the factor has to stay at 1.0.
class TestSystemTextScale : public QObject {
    Q_OBJECT

private slots:
    void factorFor_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qreal>("expected"); // 0: none
        QTest::newRow("double") << QVariant(1.25) << 1.25;
        QTest::newRow("in a variant") << QVariant::fromValue(QDBusVariant(QVariant(1.5))) << 1.5;
        // Unwrapping has to go on until no QDBusVariant is left; taking off one layer here would
        // leave a variant instead of 0.9.
        QTest::newRow("in two variants")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(0.9))))) << 0.9;
        QTest::newRow("integer") << QVariant(2) << 2.0;
        QTest::newRow("zero") << QVariant(0.0) << 0.0;
        QTest::newRow("negative") << QVariant(-1.0) << 0.0;
        // NaN compares false with any number, so a test such as value <= 0 would let it through;
        // it needs a check of its own.
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 0.0;
        // QVariant would convert this text to 1.5 by itself, so the type has to be looked at, not
        // just whether a conversion to double succeeds.
        QTest::newRow("text") << QVariant(QStringLiteral("1.5")) << 0.0;
        QTest::newRow("nothing") << QVariant() << 0.0;
    }

    void factorFor()
    {
        QFETCH(QVariant, value);
        QFETCH(qreal, expected);
        const auto factor = SystemTextScale::factorFor(value);
        QCOMPARE(factor.has_value(), expected > 0);
        if (factor)
            QCOMPARE(*factor, expected);
    }

    void followsThePortal()
    {
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        StubPortal portal(bus.address(), 0, 1.25);
        QVERIFY(portal.isReady());
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("text-scale-test"));
        QVERIFY(connection.isConnected());
        {
            // The inner block ends before disconnectFromBus(), so the scale and the state
            // following it are gone by then. The state is declared last and so destroyed first,
            // while the scale and the lifecycle it points to still exist.
            SystemTextScale scale(connection);
            AppLifecycleService lifecycle;
            QuillmereAppState::Dependencies deps;
            deps.lifecycle = &lifecycle;
            QuillmereAppState state(deps);
            state.metrics()->setDevicePixelRatio(1.5); // display scale 1.0
            state.followSystemTextScale(&scale);
            QCOMPARE(state.textScale(), 1.0);

            scale.start();
            QTRY_COMPARE(scale.factor(), 1.25);
            // The metrics take the raw 1.25; the clamp shows in textScale(), which gives 1.2 here
            // and 0.8 for the 0.5 below.
            QCOMPARE(state.metrics()->systemTextScale(), 1.25);
            // Clamped to 0.8 .. 1.2.
            QVERIFY(qFuzzyCompare(state.textScale(), 1.2));

            portal.setTextScale(0.9);
            QTRY_COMPARE(scale.factor(), 0.9);
            QVERIFY(qFuzzyCompare(state.textScale(), 0.9));
            portal.setTextScale(0.5);
            QTRY_COMPARE(scale.factor(), 0.5);
            QVERIFY(qFuzzyCompare(state.textScale(), 0.8));

            // A change of another setting changes nothing.
            QSignalSpy changed(&scale, &SystemTextScale::factorChanged);
            portal.set(1);
            // No signal is expected, so there is nothing to poll for: a fixed wait gives a wrong
            // one time to arrive.
            QTest::qWait(300);
            QVERIFY(changed.isEmpty());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("text-scale-test"));
    }

    void withoutTheSettingStaysAtOne()
    {
        PrivateBus bus;
        StubPortal portal(bus.address(), 0); // answers the colour scheme only
        QVERIFY(portal.isReady());
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("no-scale-test"));
        {
            SystemTextScale scale(connection);
            QSignalSpy changed(&scale, &SystemTextScale::factorChanged);
            scale.start();
            QTest::qWait(500);
            QVERIFY(changed.isEmpty());
            QCOMPARE(scale.factor(), 1.0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("no-scale-test"));

        // No bus at all.
        QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quillmere-bus"),
                                                             QStringLiteral("no-bus-test"));
        SystemTextScale scale(none);
        scale.start();
        QCOMPARE(scale.factor(), 1.0);
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus-test"));
    }
};

QTEST_GUILESS_MAIN(TestSystemTextScale)
#include "tst_system_text_scale.moc"
