#include "core/services/focus/key_time.h"
#include "multi_test.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QtTest>

#include <memory>

namespace keytime_test {

std::unique_ptr<QKeyEvent> stamped(qint64 timestamp)
{
    auto event = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    event->setTimestamp(ulong(timestamp));
    return event;
}

} // namespace keytime_test

using namespace keytime_test;

// Where the times of keys come from: their stamps, placed on the monotonic line by the quickest
// delivery seen; no stamp, a stamp from the future, or one from another clock: now.
class TestKeyTime : public QObject {
    Q_OBJECT

private slots:
    void init() { KeyTime::resetForTests(); }
    void cleanup() { KeyTime::resetForTests(); }

    void stampsAreMeasuredFromTheQuickestDelivery()
    {
        // Stamps of a clock 1,000,000 ms behind the monotonic one (the X server's, say).
        const qint64 offset = KeyTime::monotonicMs() - 1'000'000;
        const auto server = [&] { return KeyTime::monotonicMs() - offset; };
        QCOMPARE(KeyTime::ageOf(*stamped(server())), 0);
        // Pressed 300 ms ago, handled now (the UI thread was busy).
        QVERIFY(qAbs(KeyTime::ageOf(*stamped(server() - 300)) - 300) <= 2);
        // A first key that was itself late teaches too little: a quicker one corrects it.
        KeyTime::resetForTests();
        QCOMPARE(KeyTime::ageOf(*stamped(server() - 500)), 0);
        QCOMPARE(KeyTime::ageOf(*stamped(server())), 0);
        QVERIFY(qAbs(KeyTime::ageOf(*stamped(server() - 150)) - 150) <= 2);
    }

    void keysWithoutAUsableStampCountAsNow()
    {
        const qint64 now = KeyTime::monotonicMs();
        QCOMPARE(KeyTime::ageOf(*stamped(now)), 0);
        // No stamp (an event the application or a test made).
        QCOMPARE(KeyTime::ageOf(*stamped(0)), 0);
        // A stamp from the future: the clocks moved; it becomes the new reference.
        QCOMPARE(KeyTime::ageOf(*stamped(now + 60'000)), 0);
        QVERIFY(qAbs(KeyTime::ageOf(*stamped(KeyTime::monotonicMs() + 60'000 - 200)) - 200) <= 2);
        // A stamp more than minutes behind: another (or a wrapped) clock.
        QCOMPARE(KeyTime::ageOf(*stamped(KeyTime::monotonicMs() - 3'600'000)), 0);
    }

    void theKeyBeingDeliveredUntilTheEventLoopComesBack()
    {
        const qint64 now = KeyTime::monotonicMs();
        KeyTime::ageOf(*stamped(now));
        QCOMPARE(KeyTime::age(), 0); // no key being delivered
        const auto late = stamped(now - 400);
        KeyTime::note(*late);
        QVERIFY(KeyTime::age() >= 400);
        QVERIFY(KeyTime::at(10'000) <= 10'000 - 400);
        // Noted again (the window, then an item): the same key.
        KeyTime::note(*late);
        QVERIFY(KeyTime::age() >= 400);
        // The delivery is over when posted events run.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(KeyTime::age(), 0);
    }
};

QM_TEST_CLASS(TestKeyTime)
#include "tst_key_time.moc"
