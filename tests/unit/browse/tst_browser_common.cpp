// What the live, movie and series browsers share: the chips' label, the category chosen when a
// list comes, the favourites count, the key releases their overlays and the back-key rule
// take; one channel start at a time through the parental gate; a screen's start, stop and
// profile switch.
#include "multi_test.h"

#include "presentation/mixins/screen/screen_controller.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/parental/channel_start_gate.h"

#include <QCoroSignal>
#include <QtTest>

#include <memory>
#include <stdexcept>

// The gate's answer (outside the anonymous namespace: coroutine frames capture it).
class BrowserCommonGateAnswer : public QObject {
    Q_OBJECT
signals:
    // Emitting this resumes the gate functions waiting on it. An emission that nobody awaits is
    // lost, so a test starts the gate first and emits afterwards.
    void given();
};

namespace {

// The using lines make these ScreenController members public here, so the tests can call each step
// of the life cycle alone and read its result.
class TestScreen : public ScreenController {
public:
    using ScreenController::beginDispose;
    using ScreenController::beginStart;
    using ScreenController::showProfile;
    using ScreenController::switchedProfile;
};

// Only the id is set; the profile tests tell users apart by nothing else.
std::optional<User> userWithId(const QString &id)
{
    User user;
    user.id = id;
    return user;
}

// Stands in for the one-shot timer of SelectHold and never runs the callback, so a press stays a
// plain held press however long the test takes. The shared_ptr<void> still deletes the int
// correctly, as it keeps the deleter it was made with.
std::shared_ptr<void> noOneShot(int, std::function<void()>)
{
    return std::make_shared<int>(0);
}

} // namespace

// No test shares state with another. The gate tests hold a start half-way: the gate function waits
// for a signal, the test changes something meanwhile, then emits and reads the result.
class TestBrowserCommon : public QObject {
    Q_OBJECT

private slots:
    void filtersLabel()
    {
        // With no filter set the label is the plain one; the tick and the number appear only for a
        // count above zero.
        QCOMPARE(browse::filtersLabel(0), QStringLiteral("Filters & Sort"));
        QCOMPARE(browse::filtersLabel(2), QStringLiteral("Filters ✓ (2)"));
        const QVariantList chips = browse::filterChips(QStringLiteral("fav"), QStringLiteral("flt"), QStringLiteral("L"));
        QCOMPARE(chips.size(), 2);
    }

    // A selection inside the list is kept. Otherwise the choice is index 2, or 0 when the list is
    // too short for it: 4 of 2 gives 0, while 10 of 10 is one past the end and gives 2. An empty
    // list also gives 0, which is then no valid row.
    void selectedCategory_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside") << 5 << 10 << 5;
        QTest::newRow("none") << -1 << 10 << 2;
        QTest::newRow("past the end") << 10 << 10 << 2;
        QTest::newRow("short list") << 4 << 2 << 0;
        QTest::newRow("short list inside") << 1 << 2 << 1;
        QTest::newRow("empty") << 0 << 0 << 0;
    }

    void selectedCategory()
    {
        QFETCH(int, selected);
        QFETCH(int, count);
        QFETCH(int, expected);
        QCOMPARE(browse::selectedCategoryIn(selected, count), expected);
    }

    void narrow()
    {
        QVERIFY(browse::isNarrow(400, 800));
        QVERIFY(!browse::isNarrow(800, 400));
        // Taller than wide is not enough: at 600 the page is already too wide to be narrow.
        QVERIFY(!browse::isNarrow(600, 900));
    }

    void favouritesCount()
    {
        CategoryListModel categories;
        categories.replaceAll({{QStringLiteral("favourites"), QStringLiteral("Favourites"), 1, true, true},
                               {QStringLiteral("all"), QStringLiteral("All"), 9, true, true},
                               {QStringLiteral("c1"), QStringLiteral("News"), 9, false, false}});
        // The row is found by its id, and its count goes from 1 to 4.
        browse::setFavouritesCount(&categories, QStringLiteral("favourites"), 4);
        QCOMPARE(categories.at(0)->itemCount, 4);
        // A provider category is never taken for the special one.
        browse::setFavouritesCount(&categories, QStringLiteral("c1"), 7);
        QCOMPARE(categories.at(2)->itemCount, 9);
    }

    void releasesWhileHeld()
    {
        SelectHold hold(noOneShot, [] {});
        BackKeyRule back;
        hold.press(false);
        // The release is taken and ends the hold, so the key isn't left looking pressed after an
        // overlay took its release.
        QVERIFY(browse::releaseWhileHeld(Qt::Key_Return, false, true, hold, back));
        QVERIFY(!hold.isDown());

        back.press(Qt::Key_Escape, false);
        // The repeat's release keeps the press; the real release forgets it.
        QVERIFY(browse::releaseWhileHeld(Qt::Key_Escape, true, false, hold, back));
        QVERIFY(back.pressPending());
        QVERIFY(browse::releaseWhileHeld(Qt::Key_Escape, false, false, hold, back));
        QVERIFY(!back.pressPending());

        // A key that belongs to neither rule is not taken and stays free for other handlers.
        QVERIFY(!browse::releaseWhileHeld(Qt::Key_Left, false, false, hold, back));
    }

    void backKeyRelease()
    {
        BackKeyRule rule;
        int backs = 0;
        const auto back = [&] { ++backs; };
        // The result says whether the key was taken, not whether it went back: Left is refused,
        // while an Escape without a press is taken without calling back.
        QVERIFY(!browse::releaseBackKey(Qt::Key_Left, false, rule, back));
        // A release whose press was not seen does nothing but is taken.
        QVERIFY(browse::releaseBackKey(Qt::Key_Escape, false, rule, back));
        QCOMPARE(backs, 0);
        rule.press(Qt::Key_Escape, false);
        QVERIFY(browse::releaseBackKey(Qt::Key_Escape, false, rule, back));
        QCOMPARE(backs, 1);
    }

    void oneChannelStartAtATime()
    {
        ChannelStartGate gate;
        BrowserCommonGateAnswer answer;
        QObject owner;
        QStringList asked;
        // The captures live in this lambda object, not in the coroutine's frame, so it must
        // outlive the suspended task. It notes the name before waiting, which shows who was really
        // asked.
        const ParentalGate::GateFunction pin = [&](QString name) -> QCoro::Task<bool> {
            asked.append(name);
            co_await qCoro(&answer, &BrowserCommonGateAnswer::given);
            co_return true;
        };
        // Named: GCC 12 destroys temporaries passed to a coroutine twice.
        const QPointer<QObject> alive(&owner);
        // Answers whether the screen has stopped, so false means it still runs.
        const std::function<bool()> running = [] { return false; };
        const QString one = QStringLiteral("One");
        const QString two = QStringLiteral("Two");
        // The task runs at once up to the wait inside pin, so the gate is already asking when the
        // call returns.
        QCoro::Task<bool> first = gate.pass(alive, running, pin, one);
        QVERIFY(gate.isAsking());
        QCoro::Task<bool> second = gate.pass(alive, running, pin, two);
        // The second start has to end by itself with false. If it queued behind the first, this
        // would wait forever, as the answer is given only below.
        QVERIFY(!QCoro::waitFor(second));
        emit answer.given();
        QVERIFY(QCoro::waitFor(first));
        QVERIFY(!gate.isAsking());
        // "Two" never reached the gate function: it was refused before anyone was asked.
        QCOMPARE(asked, QStringList{QStringLiteral("One")});
    }

    void startGateOwnerGoneOrStopped()
    {
        ChannelStartGate gate;
        BrowserCommonGateAnswer answer;
        const ParentalGate::GateFunction pin = [&](QString) -> QCoro::Task<bool> {
            co_await qCoro(&answer, &BrowserCommonGateAnswer::given);
            co_return true;
        };
        auto owner = std::make_unique<QObject>();
        const QPointer<QObject> going(owner.get());
        const std::function<bool()> running = [] { return false; };
        const std::function<bool()> halted = [] { return true; };
        const QString name = QStringLiteral("A");
        QCoro::Task<bool> gone = gate.pass(going, running, pin, name);
        // The owner goes while the question is open, and the QPointer turns null. The answer is
        // still true, but the gate must look at the owner again after the wait and refuse.
        owner.reset();
        emit answer.given();
        QVERIFY(!QCoro::waitFor(gone));

        ChannelStartGate second;
        QObject kept;
        const QPointer<QObject> alive(&kept);
        // Here the owner lives but reports that it has stopped; that too outweighs a gate function
        // that would answer true.
        QCoro::Task<bool> stopped = second.pass(alive, halted, pin, name);
        emit answer.given();
        QVERIFY(!QCoro::waitFor(stopped));
    }

    void startGateFailure()
    {
        ChannelStartGate gate;
        QObject owner;
        // The co_return is never reached, but it makes the lambda a coroutine. The exception is
        // then stored in the task and thrown at the await; without it the call itself would throw.
        const ParentalGate::GateFunction failing = [](QString) -> QCoro::Task<bool> {
            throw std::runtime_error("no gate");
            co_return false;
        };
        const QPointer<QObject> alive(&owner);
        const std::function<bool()> running = [] { return false; };
        const QString name = QStringLiteral("A");
        bool threw = false;
        // waitFor blocks until the coroutine is done, so the temporary lambda and the locals it
        // refers to stay alive throughout. The catch sits inside, around the await, where the
        // stored exception is thrown again.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                QCoro::Task<bool> asking = gate.pass(alive, running, failing, name);
                co_await asking;
            } catch (const std::runtime_error &) {
                threw = true;
            }
        }());
        QVERIFY(threw);
        // The flag must be cleared on the failing path as well. If it stayed set, each later start
        // would be refused like the second one in oneChannelStartAtATime.
        QVERIFY(!gate.isAsking());
    }

    void screenStartsAndStopsOnce()
    {
        TestScreen screen;
        QVERIFY(screen.beginStart());
        // The result tells the caller whether to do the work, so a repeated start or stop does
        // nothing twice.
        QVERIFY(!screen.beginStart());
        QVERIFY(screen.beginDispose());
        QVERIFY(!screen.beginDispose());

        TestScreen stoppedFirst;
        QVERIFY(stoppedFirst.beginDispose());
        // Stopping is final: a start that comes after it is refused and leaves the screen not
        // started.
        QVERIFY(!stoppedFirst.beginStart());
        QVERIFY(!stoppedFirst.isStarted());
    }

    void profileSwitches()
    {
        TestScreen screen;
        // Sets the profile that later ones are compared with.
        screen.showProfile(userWithId(QStringLiteral("a")));
        QVERIFY(!screen.switchedProfile(userWithId(QStringLiteral("a"))));
        // Losing the profile is not a switch, so nothing is reloaded for nobody.
        QVERIFY(!screen.switchedProfile(std::nullopt));
        QVERIFY(screen.switchedProfile(userWithId(QStringLiteral("b"))));
        // A reported switch also becomes the new profile to compare with: "b" counts once, and the
        // second "b" is no change.
        QVERIFY(!screen.switchedProfile(userWithId(QStringLiteral("b"))));

        // Started without a profile: the first one is another one.
        TestScreen empty;
        empty.showProfile(std::nullopt);
        QVERIFY(empty.switchedProfile(userWithId(QStringLiteral("a"))));
    }
};

QM_TEST_CLASS(TestBrowserCommon)
#include "tst_browser_common.moc"
