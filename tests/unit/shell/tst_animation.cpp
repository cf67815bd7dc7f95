/*
 * Tests the animation preferences at three levels: the name tables, the settings record, and the
 * service that keeps that record in a preferences store. Most tests build a store on a file, hand
 * it to a service, change values through setters or raw keys, and then compare what the service
 * reports. The persistence tests close that pair and open a second one on the same path, so the
 * values have to come from the file. In each pair the store is declared before the service and
 * therefore outlives it.
 */
#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/animation/animation_service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "multi_test.h"

class TestAnimation : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives each test its own file name, so values stored by one test can't show up in the next.
    int m_case = 0;
    QString m_path;

    // Static because a Qt message handler is a plain function pointer with no object to reach; a
    // test has to clear it before capturing.
    static inline QStringList s_lines;
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &msg)
    {
        // Category and text share one line, so a test can search for either in the same string.
        s_lines << QString::fromLatin1(context.category) + u' ' + msg;
    }

    // Puts hand-made JSON at the current path, replacing any content, and has to run before a
    // store is built on it. A failed open returns from this helper only, and the calling test
    // carries on.
    void writeRaw(const QByteArray &json)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

private slots:
    // Qt Test calls this before every test function; the first one gets animation-1.json, the
    // second animation-2.json.
    void init() { m_path = m_dir.filePath(QStringLiteral("animation-%1.json").arg(++m_case)); }

    void enumerationTables()
    {
        // The three tables are indexed by the enumerator's number, so reordering the enum breaks
        // this test: 1 has to be "fast", "Fast" and 0.5 at once.
        const QStringList names{"disabled", "fast", "normal", "slow"};
        const QStringList labels{"Disabled", "Fast", "Normal", "Slow"};
        const double multipliers[] = {0.0, 0.5, 1.0, 1.5};
        // Ties the loop bound to the real list, so a fifth speed can't be added without extending
        // these tables.
        QCOMPARE(int(animationSpeeds().size()), 4);
        for (int i = 0; i < 4; ++i) {
            const auto speed = AnimationSpeed(i);
            QCOMPARE(storedName(speed), names[i]);
            QCOMPARE(label(speed), labels[i]);
            QCOMPARE(multiplier(speed), multipliers[i]);
            // Checks the way back as well: a stored name has to lead to the same enumerator it
            // came from.
            QCOMPARE(animationSpeedFromName(names[i]), std::optional<AnimationSpeed>(speed));
        }
        const QStringList transitions{"none", "fade", "fadeSlide", "fadeScale", "slideUp"};
        QCOMPARE(int(pageTransitionTypes().size()), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(storedName(PageTransitionType(i)), transitions[i]);
            QCOMPARE(pageTransitionTypeFromName(transitions[i]), std::optional<PageTransitionType>(PageTransitionType(i)));
        }
        // The text form carries the type name in front, unlike the stored name, so the two can't
        // be swapped.
        QCOMPARE(textForm(AnimationSpeed::Fast), QStringLiteral("AnimationSpeed.fast"));
        QCOMPARE(textForm(PageTransitionType::FadeSlide), QStringLiteral("PageTransitionType.fadeSlide"));
        // Lookup is case-sensitive: "Fast" is a label, and only "fast" is a stored name.
        QVERIFY(!animationSpeedFromName(u"Fast"));
        QVERIFY(!pageTransitionTypeFromName(u"slideup"));
    }

    void recordDefaultsAndCopy()
    {
        const AnimationSettings s;
        // The default speed is Fast, not Normal, and several tests below count on that.
        QCOMPARE(s.speed, AnimationSpeed::Fast);
        QVERIFY(s.enablePageTransitions);
        QVERIFY(s.enableListAnimations);
        QVERIFY(s.enableFocusAnimations);
        QVERIFY(!s.reduceMotion);
        QCOMPARE(s.pageTransitionType, PageTransitionType::FadeSlide);
        QVERIFY(s.animationsEnabled());

        const AnimationSettings named{.speed = AnimationSpeed::Slow, .reduceMotion = true};
        QCOMPARE(named.speed, AnimationSpeed::Slow);
        QVERIFY(named.enableListAnimations);
        // Fields left out of the argument come from the source record, not from the defaults: the
        // copy keeps Slow and reduceMotion, which both differ from a fresh record.
        const AnimationSettings copy = named.copyWith({.enableListAnimations = false});
        QVERIFY(!copy.enableListAnimations);
        QVERIFY(copy.reduceMotion);
        QCOMPARE(copy.speed, AnimationSpeed::Slow);
        // An empty change has to mean "nothing given" for each field; reading it as false or as a
        // default would lose Slow and reduceMotion here.
        QVERIFY(named.copyWith({}) == named);
    }

    void emptyStoreYieldsDefaults()
    {
        PreferencesStore store(m_path);
        AnimationService service(store);
        QCOMPARE(service.settings(), AnimationSettings{});
        QVERIFY(service.animationsEnabled());
    }

    void roundTripEveryField()
    {
        {
            // The inner scope ends this store and service before the file is opened again below.
            PreferencesStore store(m_path);
            AnimationService service(store);
            service.setSpeed(AnimationSpeed::Slow);
            service.setEnablePageTransitions(false);
            service.setEnableListAnimations(false);
            service.setReduceMotion(true);
            // The two fields without a setter are only read; write their keys directly.
            store.setBool(AnimationService::kFocusAnimationsKey, false);
            store.setString(AnimationService::kTransitionTypeKey, QStringLiteral("slideUp"));
            QVERIFY(store.flush());
        }
        PreferencesStore store(m_path);
        // The speed is saved as its name in a string, not as a number, so the file doesn't depend
        // on enumerator order.
        QCOMPARE(store.kindOf(AnimationService::kSpeedKey), std::optional(PreferencesStore::Kind::String));
        QCOMPARE(store.getString(AnimationService::kSpeedKey), std::optional<QString>(QStringLiteral("slow")));
        QCOMPARE(store.kindOf(AnimationService::kReduceMotionKey), std::optional(PreferencesStore::Kind::Bool));
        AnimationService service(store);
        // Every field here differs from its default, so a field that fails to load can't pass by
        // chance.
        const AnimationSettings expected{.speed = AnimationSpeed::Slow,
                                         .enablePageTransitions = false,
                                         .enableListAnimations = false,
                                         .enableFocusAnimations = false,
                                         .reduceMotion = true,
                                         .pageTransitionType = PageTransitionType::SlideUp};
        QCOMPARE(service.settings(), expected);
        QVERIFY(!service.animationsEnabled());
    }

    void roundTripEverySpeedAndTransition()
    {
        for (int i = 0; i < 4; ++i) {
            {
                PreferencesStore store(m_path);
                AnimationService service(store);
                service.setSpeed(AnimationSpeed(i));
                // Pairing speed i with transition i + 1 covers Fade to SlideUp in four rounds and
                // leaves None for the block after the loop. No flush is called, so the values have
                // to reach the file by the time the first store is gone.
                store.setString(AnimationService::kTransitionTypeKey, storedName(PageTransitionType(i + 1)));
            }
            PreferencesStore store(m_path);
            AnimationService service(store);
            QCOMPARE(service.speed(), AnimationSpeed(i));
            QCOMPARE(service.pageTransitionType(), PageTransitionType(i + 1));
        }
        {
            PreferencesStore store(m_path);
            store.setString(AnimationService::kTransitionTypeKey, QStringLiteral("none"));
        }
        PreferencesStore store(m_path);
        AnimationService service(store);
        QCOMPARE(service.pageTransitionType(), PageTransitionType::None);
    }

    void unknownNamesReadAsDefaults()
    {
        {
            PreferencesStore store(m_path);
            store.setString(AnimationService::kSpeedKey, QStringLiteral("Fast"));
            store.setString(AnimationService::kTransitionTypeKey, QStringLiteral("zoom"));
            // A valid key next to two unknown names shows that a bad name costs only its own
            // field.
            store.setBool(AnimationService::kListAnimationsKey, false);
        }
        PreferencesStore store(m_path);
        AnimationService service(store);
        QCOMPARE(service.speed(), AnimationSpeed::Fast);  // by default, not by match
        QCOMPARE(service.pageTransitionType(), PageTransitionType::FadeSlide);
        QVERIFY(!service.enableListAnimations());  // the other keys still load
    }

    // A value of the wrong kind is treated more strictly than an unknown name: the whole record
    // goes back to defaults, including keys that were readable.
    void valueOfAnotherKindFallsBackWhole()
    {
        writeRaw(R"({"version":1,"values":{
            "animation_speed":{"type":"string","value":"slow"},
            "animation_reduce_motion":{"type":"bool","value":true},
            "animation_page_transitions":{"type":"string","value":"yes"}}})");
        s_lines.clear();
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Utility, true);
        // Loading happens while the service is constructed, so the handler has to be in place
        // first. It is put back before the checks, because a failing check returns at once and
        // would leave it installed.
        QtMessageHandler previous = qInstallMessageHandler(&TestAnimation::capture);
        PreferencesStore store(m_path);
        AnimationService service(store);
        qInstallMessageHandler(previous);
        AppLogger::setCategoryOverride(LogCategory::Utility, false);
        AppLogger::setOutputEnabled(false);

        // The file holds "slow" and reduce motion on, so a partly loaded record would differ from
        // the defaults here.
        QCOMPARE(service.settings(), AnimationSettings{});
        QVERIFY(service.animationsEnabled());
        const QStringList failures = s_lines.filter(QStringLiteral("Failed to load settings: "));
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().contains(QStringLiteral("AnimationService")));
        QVERIFY(failures.first().contains(QStringLiteral("animation_page_transitions")));
        // The stored values are left as they were.
        QCOMPARE(store.getString(AnimationService::kSpeedKey), std::optional<QString>(QStringLiteral("slow")));
    }

    void speedDecidesWhetherAnimationsRun()
    {
        PreferencesStore store(m_path);
        AnimationService service(store);
        QSignalSpy spy(&service, &AnimationService::settingsChanged);
        service.setSpeed(AnimationSpeed::Disabled);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!service.animationsEnabled());
        // Disabled stops animations by itself and leaves the reduce-motion flag alone.
        QVERIFY(!service.reduceMotion());
        service.setSpeed(AnimationSpeed::Slow);
        QVERIFY(service.animationsEnabled());
        service.setReduceMotion(true);
        QVERIFY(!service.animationsEnabled());
        // Picking a running speed doesn't override reduce motion; both conditions have to allow
        // animations.
        service.setSpeed(AnimationSpeed::Normal);
        QVERIFY(!service.animationsEnabled());
        // Four setter calls each changed a value, so four signals are due.
        QCOMPARE(spy.count(), 4);
    }

    void reduceMotionIsStoredAndSurvivesARestart()
    {
        {
            PreferencesStore store(m_path);
            AnimationService service(store);
            service.setReduceMotion(true);
            QCOMPARE(store.getBool(AnimationService::kReduceMotionKey), std::optional<bool>(true));
        }
        PreferencesStore store(m_path);
        AnimationService service(store);
        QVERIFY(service.reduceMotion());
        QVERIFY(!service.animationsEnabled());
    }

    void settersChangeOnlyTheirField()
    {
        PreferencesStore store(m_path);
        AnimationService service(store);
        service.setEnablePageTransitions(false);
        // The expected record grows along with the setters and is compared whole, so a side effect
        // on another field fails too.
        AnimationSettings expected;
        expected.enablePageTransitions = false;
        QCOMPARE(service.settings(), expected);
        QCOMPARE(store.getBool(AnimationService::kPageTransitionsKey), std::optional<bool>(false));
        service.setEnableListAnimations(false);
        expected.enableListAnimations = false;
        QCOMPARE(service.settings(), expected);
        QCOMPARE(store.getBool(AnimationService::kListAnimationsKey), std::optional<bool>(false));
        // Setters write only their own key; untouched fields stay absent from the store and not
        // saved as defaults.
        QVERIFY(!store.contains(AnimationService::kFocusAnimationsKey));
        QVERIFY(!store.contains(AnimationService::kTransitionTypeKey));
    }

    void unknownSpeedFromTheViewIsIgnored()
    {
        PreferencesStore store(m_path);
        AnimationService service(store);
        QSignalSpy spy(&service, &AnimationService::settingsChanged);
        // The valid speeds are 0 to 3, so 9 has to leave both the signal count and the store
        // untouched.
        service.setSpeed(AnimationSpeed(9));
        QCOMPARE(spy.count(), 0);
        QVERIFY(!store.contains(AnimationService::kSpeedKey));
    }

    void qmlFacingProperties()
    {
        PreferencesStore store(m_path);
        AnimationService service(store);
        // Goes through the property system by name, as QML does; setProperty returns false if the
        // property isn't declared or the value can't be converted.
        QVERIFY(service.setProperty("speed", QVariant::fromValue(AnimationSpeed::Disabled)));
        QCOMPARE(service.property("animationsEnabled").toBool(), false);
        QVERIFY(service.setProperty("reduceMotion", true));
        QVERIFY(service.reduceMotion());
        const auto settings = service.property("settings").value<AnimationSettings>();
        // A failed conversion would yield a default record with reduceMotion false, so this also
        // proves the type came through.
        QVERIFY(settings.reduceMotion);
        const QVariantList speeds = service.property("speedChoices").toList();
        QCOMPARE(speeds.size(), 4);
        // The choices follow enumerator order, so index 1 is Fast and index 3 is Slow.
        QCOMPARE(speeds[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Fast"));
        QCOMPARE(speeds[3].toMap().value(QStringLiteral("multiplier")).toDouble(), 1.5);
    }
};

QM_TEST_CLASS(TestAnimation)
#include "tst_animation.moc"
