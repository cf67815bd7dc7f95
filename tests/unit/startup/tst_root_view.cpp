// The root view's state: run notices from the lifecycle and the first frame (against the fake
// vendor service on loopback), the text scale, and the theme and animation bindings.
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/activation/activation_service.h"
#include "core/services/ads/ad_service.h"
#include "core/services/animation/animation_service.h"
#include "core/services/display/display_metrics.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/services/theme/theme_data.h"
#include "core/services/theme/theme_service.h"
#include "presentation/behaviours/control_style.h"
#include "root/startup/quillmere_app_state.h"

#include "fake_provider/fake_provider.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

// Drives the app state object and checks what comes out at its two ends: the start and end notices
// that reach a fake vendor, and the scale, animation and colour values that reach the shared
// control style. Each test gets fresh services over one preferences file and one provider, both
// kept for the whole class, so init clears what an earlier test left in them. Lifecycle changes
// come either from real windows or from direct calls to the state's handlers. Notices travel
// asynchronously, so tests poll for them with the event loop running.
class TestRootView : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeProvider> m_vendor;
    QTemporaryDir m_dir;
    std::unique_ptr<PreferencesStore> m_preferences;
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<ActivationService> m_activation;
    std::unique_ptr<ThemeService> m_theme;
    std::unique_ptr<AnimationService> m_animation;
    std::unique_ptr<AppLifecycleService> m_lifecycle;
    std::unique_ptr<QuillmereAppState> m_state;

    // Reduces the recorded requests to their action values, so a whole run reads as a list such as
    // start, end, start.
    QStringList actions() const
    {
        QStringList list;
        for (const auto &request : m_vendor->requests(QStringLiteral("/activation.php")))
            list << request.queryValue(QStringLiteral("action"));
        return list;
    }

    void makeState()
    {
        // The old state goes first because it was given a raw pointer to the activation service
        // that the next line replaces.
        m_state.reset();
        m_activation = std::make_unique<ActivationService>(m_client.get(), m_preferences.get());
        const QUrl base = m_vendor->baseUrl();
        m_activation->setBaseUrlResolver([base] { return base; });
        QuillmereAppState::Dependencies deps;
        deps.activation = m_activation.get();
        deps.theme = m_theme.get();
        deps.animation = m_animation.get();
        deps.lifecycle = m_lifecycle.get();
        m_state = std::make_unique<QuillmereAppState>(deps);
    }

    // Waits until every notice that went out has its answer.
    void settle()
    {
        // Polling runs the event loop, without which no reply would be processed.
        QTRY_COMPARE_WITH_TIMEOUT(m_client->activeRequestCount(), 0, 10000);
    }

private slots:
    void initTestCase()
    {
        m_vendor = std::make_unique<fake::FakeProvider>();
        QVERIFY(m_vendor->listen());
    }

    void init()
    {
        m_vendor->clearRequests();
        m_vendor->clearFaults();
        // Every test opens the same file, since the directory lives as long as the class, so the
        // keys the tests write are removed first.
        m_preferences = std::make_unique<PreferencesStore>(m_dir.filePath(QStringLiteral("prefs.json")));
        // Left at true, this key would make the next first frame send end before start, as
        // runLeftOpenIsClosedFirst shows.
        m_preferences->remove(ActivationService::kSessionOpenKey);
        m_preferences->remove(AnimationService::kReduceMotionKey);
        m_preferences->remove(AnimationService::kSpeedKey);
        m_preferences->remove(ThemeService::kThemeKey);
        m_preferences->remove(ThemeService::kInterfaceScaleKey);
        m_client = std::make_unique<HttpClient>();
        m_theme = std::make_unique<ThemeService>(*m_preferences);
        m_animation = std::make_unique<AnimationService>(*m_preferences);
        m_lifecycle = std::make_unique<AppLifecycleService>();
        makeState();
    }

    void cleanup()
    {
        // The replies have to be in before the client goes. After that, objects are released
        // before those they were given pointers or references to: the state first, the preferences
        // last.
        settle();
        m_state.reset();
        m_lifecycle.reset();
        m_activation.reset();
        m_animation.reset();
        m_theme.reset();
        m_client.reset();
        m_preferences.reset();
    }

    void runNoticesFollowTheWindow()
    {
        QQuickWindow window;
        window.resize(320, 200);
        auto *content = new QQuickItem(window.contentItem());
        content->setSize(QSizeF(320, 200));
        m_state->attach(&window);
        QSignalSpy requested(m_state.get(), &QuillmereAppState::runNoticeRequested);

        // Nothing goes out before the first frame.
        QTest::qWait(100);
        QVERIFY(actions().isEmpty());

        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(m_state->firstFrameSeen(), 10000);
        // The advertising-consent object is made with the first frame.
        QVERIFY(ConsentService::exists());
        QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList{"start"}, 10000);
        settle();
        QCOMPARE(m_preferences->getBool(ActivationService::kSessionOpenKey), std::optional<bool>(true));

        window.hide();
        // The extra parentheses keep the macro from taking the commas in the braces as argument
        // separators.
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end"}), 10000);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end", "start"}), 10000);
        window.showMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end", "start", "end"}), 10000);
        window.showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end", "start", "end", "start"}), 10000);
        settle();

        // Focus lost while shown (inactive) sends nothing.
        window.requestActivate();
        QTRY_VERIFY(window.isActive());
        QWindow other;
        other.resize(10, 10);
        other.show();
        other.requestActivate();
        QTRY_COMPARE(m_lifecycle->state(), AppLifecycleState::Inactive);
        QTest::qWait(200);
        QCOMPARE(actions().size(), 5);

        // Quitting ends the run.
        m_lifecycle->markDetached();
        QTRY_COMPARE_WITH_TIMEOUT(actions().size(), 6, 10000);
        QCOMPARE(actions().last(), QStringLiteral("end"));
        settle();
        QCOMPARE(m_preferences->getBool(ActivationService::kSessionOpenKey), std::optional<bool>(false));
        QVERIFY(requested.size() >= 6);
    }

    // The handlers are called directly here, without a window, so the order of resumed and first
    // frame is fixed by the test.
    void startWaitsForTheFirstFrame()
    {
        // A return to resumed before the first frame sends nothing; the first frame does.
        m_state->onLifecycleChanged(AppLifecycleState::Resumed);
        m_state->onLifecycleChanged(AppLifecycleState::Inactive);
        QTest::qWait(200);
        QVERIFY(actions().isEmpty());
        m_state->onFirstFrame();
        QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList{"start"}, 10000);
        // Only once for the first frame.
        m_state->onFirstFrame();
        QTest::qWait(100);
        QCOMPARE(actions(), QStringList{"start"});
        // Hidden then resumed: one end, then one start.
        m_state->onLifecycleChanged(AppLifecycleState::Hidden);
        m_state->onLifecycleChanged(AppLifecycleState::Resumed);
        // The two changes come back to back without the event loop in between, yet the end has to
        // arrive before the new start.
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"start", "end", "start"}), 10000);
    }

    void runLeftOpenIsClosedFirst()
    {
        // Imitates a previous run that stopped without its end notice: the key is what tells the
        // state that a run is still open.
        m_preferences->setBool(ActivationService::kSessionOpenKey, true);
        m_state->onFirstFrame();
        // A return to resumed while the old run is still being closed closes it only once.
        m_state->onLifecycleChanged(AppLifecycleState::Resumed);
        QTRY_COMPARE_WITH_TIMEOUT(actions(), (QStringList{"end", "start"}), 10000);
        settle();
        QTest::qWait(100);
        QCOMPARE(actions(), (QStringList{"end", "start"}));
    }

    void hideAndShowWhileTheStartIsOut()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/activation.php");
        slow.delayMs = 300;
        // One delayed answer is enough: the first start is held for 300 ms, so the hide and the
        // resume below fall while it is out.
        slow.times = 1;
        m_vendor->addFault(slow);
        m_state->onFirstFrame();
        m_state->onLifecycleChanged(AppLifecycleState::Hidden);
        m_state->onLifecycleChanged(AppLifecycleState::Resumed);
        // The second start waits for the first and still goes out: the run is open at the end.
        QTRY_COMPARE_WITH_TIMEOUT(actions().size(), 3, 10000);
        settle();
        // The notices are counted by kind, two starts and one end; their order is not part of this
        // check.
        QCOMPARE(actions().count(QStringLiteral("start")), 2);
        QCOMPARE(actions().count(QStringLiteral("end")), 1);
        QVERIFY(m_activation->isRunOpen());
    }

    void endOfRunGetsTimeToGoOut()
    {
        m_state->onFirstFrame();
        QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList{"start"}, 10000);
        settle();
        fake::Fault slow;
        slow.path = QStringLiteral("/activation.php");
        slow.delayMs = 400;
        // Added only after the start has been answered, so the delay falls on the end notice
        // alone.
        m_vendor->addFault(slow);
        m_state->onLifecycleChanged(AppLifecycleState::Detached);
        QElapsedTimer timer;
        timer.start();
        // This call blocks until the notice is answered or 5000 ms have passed; with a 400 ms
        // delay, the limit of 4500 ms below tells the two cases apart.
        m_state->finishPendingNotices(5000);
        // Returned once the end notice was answered, not at the time-out.
        QVERIFY2(timer.elapsed() < 4500, qPrintable(QString::number(timer.elapsed())));
        // Compared without polling: the answer has to be in by the time finishPendingNotices
        // returns.
        QCOMPARE(actions(), (QStringList{"start", "end"}));
        QCOMPARE(m_client->activeRequestCount(), 0);
        // Nothing pending: returns at once.
        timer.restart();
        m_state->finishPendingNotices(5000);
        QVERIFY(timer.elapsed() < 1000);
    }

    void animationsOffDecision_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<Motion::AnimationSpeed>("speed");
        QTest::addColumn<bool>("disabled");
        using Speed = Motion::AnimationSpeed;
        // Either input is enough to switch animations off. With reduce motion set, Normal and Fast
        // end up the same as Disabled; without it, Normal and Slow keep them on.
        QTest::newRow("speed disabled") << false << Speed::Disabled << true;
        QTest::newRow("reduce motion, normal") << true << Speed::Normal << true;
        QTest::newRow("reduce motion, fast") << true << Speed::Fast << true;
        QTest::newRow("normal") << false << Speed::Normal << false;
        QTest::newRow("slow") << false << Speed::Slow << false;
    }

    void animationsOffDecision()
    {
        QFETCH(bool, reduceMotion);
        QFETCH(Motion::AnimationSpeed, speed);
        QFETCH(bool, disabled);
        QSignalSpy changed(m_state.get(), &QuillmereAppState::displayChanged);
        m_animation->setReduceMotion(reduceMotion);
        m_animation->setSpeed(speed);
        QCOMPARE(m_state->animationsDisabled(), disabled);
        QCOMPARE(ControlStyle::instance()->animationsDisabled(), disabled);
        // init has removed both keys, so animations start out on and displayChanged is due only
        // where they end up off. In the slow row the speed changes but the outcome does not, so no
        // signal may come.
        QCOMPARE(changed.isEmpty(), !disabled);
    }

    void textScale_data()
    {
        QTest::addColumn<qreal>("pixelRatio");
        QTest::addColumn<Appearance::AppInterfaceScale>("interfaceScale");
        QTest::addColumn<qreal>("systemScale");
        QTest::addColumn<qreal>("expected");
        using Scale = Appearance::AppInterfaceScale;
        // Display scale 1.0 (pixel ratio 1.5) and interface 1.0: the system scale clamped.
        QTest::newRow("system 2.0 clamped") << 1.5 << Scale::Normal << 2.0 << 1.2;
        QTest::newRow("system 0.5 clamped") << 1.5 << Scale::Normal << 0.5 << 0.8;
        QTest::newRow("system 1.1 kept") << 1.5 << Scale::Normal << 1.1 << 1.1;
        // Display scale 1.5 (pixel ratio 1) times the interface scale.
        QTest::newRow("ratio 1") << 1.0 << Scale::Normal << 1.0 << 1.5;
    }

    void textScale()
    {
        QFETCH(qreal, pixelRatio);
        QFETCH(Appearance::AppInterfaceScale, interfaceScale);
        QFETCH(qreal, systemScale);
        QFETCH(qreal, expected);
        m_theme->setInterfaceScale(interfaceScale);
        DisplayMetrics *metrics = m_state->metrics();
        metrics->setDevicePixelRatio(pixelRatio);
        metrics->setSystemTextScale(systemScale);
        QVERIFY(qFuzzyCompare(m_state->textScale(), expected));
        QVERIFY(qFuzzyCompare(ControlStyle::instance()->textScale(), expected));
    }

    void storesChangeTheLookAtOnce()
    {
        DisplayMetrics *metrics = m_state->metrics();
        // A ratio of 1.5 makes the display scale 1.0, so with a system scale of 1.0 the text scale
        // equals the interface factor alone. Set before the spies, these changes are not counted.
        metrics->setDevicePixelRatio(1.5);
        metrics->setSystemTextScale(1.0);
        QSignalSpy display(m_state.get(), &QuillmereAppState::displayChanged);
        QSignalSpy style(ControlStyle::instance(), &ControlStyle::styleChanged);

        m_theme->setInterfaceScale(Appearance::AppInterfaceScale::Large);
        QVERIFY(!display.isEmpty());
        const qreal large = m_theme->interfaceScaleFactor();
        QVERIFY(large > 1.0);
        QVERIFY(qFuzzyCompare(m_state->interfaceScale(), large));
        QVERIFY(qFuzzyCompare(m_state->textScale(), large));

        // Read before the switch, since the control style is one shared object whose colour is
        // replaced in place.
        const QColor before = ControlStyle::instance()->primary();
        m_theme->setTheme(Appearance::AppTheme::Ember);
        QVERIFY(!style.isEmpty());
        QCOMPARE(ControlStyle::instance()->primary(), m_theme->themeData()->primary());
        QVERIFY(ControlStyle::instance()->primary() != before);
    }
};

QM_TEST_CLASS(TestRootView)
#include "tst_root_view.moc"
