// The splash screen's timing: the 1500 ms minimum, the profile store's load, one navigation.
#include "presentation/screens/splash/splash_screen_state.h"

#include <QPointer>
#include <QtTest>
#include <vector>

#include "multi_test.h"

namespace {

// Time moved by hand.
class ManualDelays final : public DelaySource {
public:
    // Only records the request. A 1500 ms delay asked for at 300 is due at 1800 and runs when
    // advanceTo reaches that time.
    void after(int ms, QObject *context, std::function<void()> callback) override
    {
        m_pending.push_back({m_now + ms, QPointer<QObject>(context), std::move(callback)});
    }

    // Takes an absolute time, not a step. The clock moves first, so callbacks see the target time:
    // a jump from 0 to 4000 runs an entry due at 1500 with now() at 4000.
    void advanceTo(int ms)
    {
        m_now = ms;
        for (std::size_t i = 0; i < m_pending.size();) {
            if (m_pending[i].due <= m_now) {
                // Moved out and erased before the call, so a callback may schedule another delay
                // without disturbing the entry being run. The index stays put because the next
                // entry has shifted into its place.
                Pending p = std::move(m_pending[i]);
                m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
                // An entry whose context has been destroyed is dropped without a call.
                if (p.context)
                    p.callback();
            } else {
                ++i;
            }
        }
    }

    int now() const { return m_now; }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        int due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::vector<Pending> m_pending;
    int m_now = 0;
};

// Parallel lists: the same index gives a target and the time it was requested.
struct Navigation {
    QStringList targets;
    QList<int> times;
};

} // namespace

class TestSplashScreen : public QObject {
    Q_OBJECT

    ManualAccountState *m_accounts = nullptr;
    ManualDelays m_delays;
    Navigation m_nav;
    std::unique_ptr<SplashScreenState> m_splash;

    void makeSplash()
    {
        m_splash = std::make_unique<SplashScreenState>(
            m_accounts, [this](const QString &to) {
                m_nav.targets.append(to);
                m_nav.times.append(m_delays.now());
            },
            m_delays);
        m_splash->start();
    }

private slots:
    // Runs before each test. The clock is reset to 0 before makeSplash, whose start call schedules
    // the minimum wait from the current time.
    void init()
    {
        m_accounts = new ManualAccountState(this);
        m_delays = ManualDelays();
        m_nav = Navigation();
        makeSplash();
    }

    // The splash goes first because it was given the accounts pointer.
    void cleanup()
    {
        m_splash.reset();
        delete m_accounts;
    }

    void earlyLoadWithoutProfileGoesToLoginAtTheMinimum()
    {
        m_delays.advanceTo(300);
        m_accounts->setUserLoaded(true);
        QVERIFY(m_nav.targets.isEmpty());
        // One millisecond short of the minimum, to pin the boundary.
        m_delays.advanceTo(1499);
        QVERIFY(m_nav.targets.isEmpty());
        m_delays.advanceTo(1500);
        QCOMPARE(m_nav.targets, QStringList{"/login"});
        QCOMPARE(m_nav.times, QList<int>{1500});
        QVERIFY(m_splash->navigated());
    }

    void lateLoadGoesWhenTheLoadFinishes()
    {
        m_delays.advanceTo(1500);
        QVERIFY(m_splash->minimumTimeElapsed());
        QVERIFY(m_nav.targets.isEmpty());
        m_delays.advanceTo(4000);
        m_accounts->setUserLoaded(true);
        QCOMPARE(m_nav.targets, QStringList{"/login"});
        QCOMPARE(m_nav.times, QList<int>{4000});
    }

    void ownMediaOnlyGoesHome()
    {
        m_accounts->setLocalMediaMode(true);
        m_accounts->setUserLoaded(true);
        m_delays.advanceTo(1500);
        QCOMPARE(m_nav.targets, QStringList{"/home"});
    }

    void profileGoesHome()
    {
        // The minimum has already passed, so setting the loaded flag navigates at once; the
        // profile must be set before it, or the target would be /login.
        m_delays.advanceTo(1500);
        m_accounts->setActiveProfileId(QStringLiteral("p1"));
        m_accounts->setUserLoaded(true);
        QCOMPARE(m_nav.targets, QStringList{"/home"});
    }

    void navigatesAtMostOnce()
    {
        m_accounts->setUserLoaded(true);
        m_delays.advanceTo(1500);
        m_accounts->setUserLoaded(false);
        m_accounts->setUserLoaded(true);
        m_splash->tryNavigate();
        QCOMPARE(m_nav.targets.size(), 1);
    }

    void leavingEarlyLeavesNoTimerThatNavigates()
    {
        m_accounts->setUserLoaded(true);
        m_splash.reset(); // the redirect removed the screen at, say, 200 ms
        m_delays.advanceTo(5000);
        QVERIFY(m_nav.targets.isEmpty());

        // Now the splash is disposed but still alive. Its wait, started at 5000, would be due at
        // 6500, well before 10000.
        makeSplash();
        m_splash->dispose();
        m_delays.advanceTo(10000);
        m_accounts->setUserLoaded(false);
        m_accounts->setUserLoaded(true);
        QVERIFY(m_nav.targets.isEmpty());
    }

    // init has already started the splash, so these are its second and third starts.
    void startsOnce()
    {
        m_splash->start();
        m_splash->start();
        QCOMPARE(m_delays.pendingCount(), std::size_t(1));
    }
};

QM_TEST_CLASS(TestSplashScreen)
#include "tst_splash.moc"
