// Waiting for a signal with a time-out: the signal, the time-out, a sender that goes away, and an
// emission queued from another thread just as the time-out ends the wait (it must reach nothing:
// the sanitizer build reports any touch of the finished wait).
#include "core/utils/concurrency/signal_gate.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <thread>

using namespace std::chrono_literals;

class Sender : public QObject {
    Q_OBJECT
signals:
    void ping();
    void pingWith(int value);
};

namespace {

// Runs the wait as a detached task and keeps what it returned.
QCoro::Task<> record(QCoro::Task<bool> waiting, std::optional<bool> *result, int *ends)
{
    *result = co_await waiting;
    ++*ends;
}

// The UI thread busy until `ms` have passed (the scenario, not a wait for a result).
void busyFor(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QThread::msleep(quint64(ms - t.elapsed()));
}

} // namespace

class TestSignalGate : public QObject {
    Q_OBJECT
private slots:
    void signalTimeOutAndSenderGone()
    {
        {
            Sender s;
            std::optional<bool> result;
            int ends = 0;
            auto task = record(signalWithin(&s, &Sender::pingWith, 10s), &result, &ends);
            std::thread other([&s] { emit s.pingWith(7); });
            other.join();
            QTRY_COMPARE(ends, 1);
            QCOMPARE(result, std::optional<bool>(true));
        }
        {
            Sender s;
            std::optional<bool> result;
            int ends = 0;
            auto task = record(signalWithin(&s, &Sender::ping, 20ms), &result, &ends);
            QTRY_COMPARE(ends, 1);
            QCOMPARE(result, std::optional<bool>(false));
        }
        {
            auto *s = new Sender;
            std::optional<bool> result;
            int ends = 0;
            auto task = record(signalWithin(s, &Sender::ping, 10s), &result, &ends);
            delete s;
            QTRY_COMPARE(ends, 1);
            QCOMPARE(result, std::optional<bool>(false));
        }
        {
            std::optional<bool> result;
            int ends = 0;
            auto task = record(signalWithin(static_cast<Sender *>(nullptr), &Sender::ping, 10s), &result, &ends);
            QTRY_COMPARE(ends, 1);
            QCOMPARE(result, std::optional<bool>(false));
        }
    }

    void anEmissionQueuedAsTheTimeOutEndsTheWaitReachesNothing()
    {
        for (int round = 0; round < 20; ++round) {
            Sender s;
            std::optional<bool> result;
            int ends = 0;
            // A timer due just before the wait's own: it has the other thread emit, so the
            // emission is queued when the wait's time-out is handled right after it.
            QTimer first;
            first.setSingleShot(true);
            QObject::connect(&first, &QTimer::timeout, &s, [&s] {
                std::thread other([&s] { emit s.ping(); });
                other.join();
            });
            first.start(5ms);
            auto task = record(signalWithin(&s, &Sender::ping, 5ms), &result, &ends);
            busyFor(20);
            QTRY_COMPARE(ends, 1);
            // The queued emission arrives nowhere (the finished wait is gone).
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(ends, 1);
            QVERIFY(result.has_value());
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalGate)
#include "tst_signal_gate.moc"
