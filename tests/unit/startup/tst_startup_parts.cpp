// The error filter and the desktop lifecycle.
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "root/startup/error_filter.h"
#include "root/startup/lifecycle_background_source.h"

#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "multi_test.h"

namespace {

// Checks the message filter and the mapping from window conditions to a lifecycle state, first as
// pure decisions over tables and then wired to the real thing: Qt's message handler and live
// windows. This list is the shared state of the filter tests: the recording handler takes the
// place of the previous handler and appends what the filter lets through, so each test clears it
// before sending. The window tests run the path end to end, from a window event through the
// lifecycle service to the background source.
QStringList g_passed;

// Qt's handler type is a plain function pointer, so the text is kept in a global and not in a
// captured object.
void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_passed.append(message);
}

} // namespace

class TestStartupParts : public QObject {
    Q_OBJECT

private slots:
    void errorFilter_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        // The two fragments may stand anywhere in the message. The near miss lacks the word "is",
        // which shows that the whole fragment has to match.
        QTest::newRow("key up at the start") << "KeyUpEvent is dispatched, but no key down" << true;
        QTest::newRow("key up inside") << "Assertion: A KeyUpEvent is dispatched twice" << true;
        QTest::newRow("pressed keys inside") << "failed: _pressedKeys.containsKey(physicalKey) is not true" << true;
        QTest::newRow("other") << "QML Text: Binding loop detected" << false;
        QTest::newRow("near miss") << "KeyUpEvent dispatched" << false;
        QTest::newRow("empty") << "" << false;
    }

    void errorFilter()
    {
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        QCOMPARE(ErrorFilter::isSpurious(message), dropped);
        g_passed.clear();
        const QMessageLogContext context;
        ErrorFilter::filter(&recordingHandler, QtWarningMsg, context, message);
        // A kept message has to arrive once and unchanged. For the empty message the expected list
        // holds one empty string, so it is still passed on.
        QCOMPARE(g_passed, dropped ? QStringList() : QStringList{message});
        // Without a previous handler nothing is passed on (and nothing breaks).
        g_passed.clear();
        ErrorFilter::filter(nullptr, QtWarningMsg, context, message);
        QVERIFY(g_passed.isEmpty());
    }

    void errorFilterInstalledOverTheCurrentHandler()
    {
        // The handler is process-wide, so the one found here is put back at the end.
        const QtMessageHandler before = qInstallMessageHandler(&recordingHandler);
        const QtMessageHandler previous = ErrorFilter::install();
        QVERIFY(previous == &recordingHandler);
        // A second install keeps the first one.
        QVERIFY(ErrorFilter::install() == &recordingHandler);
        g_passed.clear();
        qWarning("KeyUpEvent is dispatched");
        qWarning("something else");
        QCOMPARE(g_passed, QStringList{QStringLiteral("something else")});
        qInstallMessageHandler(before);
    }

    void lifecycleDecision_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("exposed");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("wasActive");
        QTest::addColumn<AppLifecycleState>("expected");
        using S = AppLifecycleState;
        // Quitting outranks a shown, focused window, and a minimised or unmapped one is Hidden.
        // Among shown windows without focus, wasActive alone decides: false gives Resumed, so a
        // window that has not had the focus yet does not count as left, and true gives Inactive.
        QTest::newRow("shown, focused") << false << true << true << false << true << true << S::Resumed;
        QTest::newRow("shown, never focused") << false << true << true << false << false << false << S::Resumed;
        QTest::newRow("shown, focus lost") << false << true << true << false << false << true << S::Inactive;
        QTest::newRow("minimised") << false << true << true << true << false << true << S::Hidden;
        QTest::newRow("unmapped") << false << true << false << false << false << false << S::Hidden;
        QTest::newRow("not shown yet") << false << false << false << false << false << false << S::Hidden;
        QTest::newRow("quitting while shown") << true << true << true << false << true << true << S::Detached;
    }

    void lifecycleDecision()
    {
        QFETCH(bool, quitting);
        QFETCH(bool, visible);
        QFETCH(bool, exposed);
        QFETCH(bool, minimized);
        QFETCH(bool, active);
        QFETCH(bool, wasActive);
        QFETCH(AppLifecycleState, expected);
        Lifecycle::WindowFacts facts;
        facts.quitting = quitting;
        facts.visible = visible;
        facts.exposed = exposed;
        facts.minimized = minimized;
        facts.active = active;
        facts.wasActive = wasActive;
        QCOMPARE(Lifecycle::decide(facts), expected);
    }

    void lifecycleFollowsAWindow()
    {
        AppLifecycleService service;
        // Set up before attach, so the last check sees the service's whole signal history.
        QSignalSpy spy(&service, &AppLifecycleService::stateChanged);
        QCOMPARE(service.state(), AppLifecycleState::Hidden);

        QWindow window;
        window.resize(200, 100);
        service.attach(&window);
        QCOMPARE(service.state(), AppLifecycleState::Hidden);
        window.show();
        QTRY_COMPARE(service.state(), AppLifecycleState::Resumed);

        // Focus taken by another window of the application: inactive; back: resumed.
        window.requestActivate();
        // Focus has to be held before it can be lost: without this wait the state could stay
        // Resumed, as in the never focused row.
        QTRY_VERIFY(window.isActive());
        QWindow other;
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_COMPARE(service.state(), AppLifecycleState::Inactive);
        window.requestActivate();
        QTRY_COMPARE(service.state(), AppLifecycleState::Resumed);

        window.showMinimized();
        QTRY_COMPARE(service.state(), AppLifecycleState::Hidden);
        window.showNormal();
        QTRY_COMPARE(service.state(), AppLifecycleState::Resumed);
        window.hide();
        QTRY_COMPARE(service.state(), AppLifecycleState::Hidden);
        window.show();
        QTRY_COMPARE(service.state(), AppLifecycleState::Resumed);

        service.markDetached();
        // Read at once, without polling, as markDetached changes the state before it returns.
        QCOMPARE(service.state(), AppLifecycleState::Detached);
        // Detached stays.
        window.hide();
        window.show();
        // The wait lets the window events from hide and show be handled, so they get a chance to
        // move the state.
        QTest::qWait(50);
        QCOMPARE(service.state(), AppLifecycleState::Detached);

        // One signal per change, never twice the same state in a row.
        for (int i = 1; i < spy.size(); ++i)
            QVERIFY(spy.at(i).at(0) != spy.at(i - 1).at(0));
        QCOMPARE(spy.last().at(0).value<AppLifecycleState>(), AppLifecycleState::Detached);
    }
    void backgroundFollowsTheLifecycle()
    {
        AppLifecycleService service;
        QWindow window;
        window.resize(200, 100);
        service.attach(&window);
        window.show();
        // The source has to start from a resumed service, so that it begins in the foreground and
        // the spy counts only the changes made below.
        QTRY_COMPARE(service.state(), AppLifecycleState::Resumed);
        {
            LifecycleBackgroundSource source(&service);
            // Constructing the source makes it the application's; the scope ends its life before
            // the last check.
            QCOMPARE(AppBackgroundSource::applicationSource(), &source);
            QSignalSpy spy(&source, &AppBackgroundSource::backgroundChanged);
            QVERIFY(!source.isInBackground());

            // Another window taking the focus is not the background.
            window.requestActivate();
            QTRY_VERIFY(window.isActive());
            QWindow other;
            other.resize(50, 50);
            other.show();
            other.requestActivate();
            QTRY_COMPARE(service.state(), AppLifecycleState::Inactive);
            QVERIFY(!source.isInBackground());
            QCOMPARE(spy.size(), 0);

            window.showMinimized();
            QTRY_VERIFY(source.isInBackground());
            window.showNormal();
            QTRY_VERIFY(!source.isInBackground());
            window.hide();
            QTRY_VERIFY(source.isInBackground());
            // Minimise, restore and hide are one change each; the loss of focus added none.
            QCOMPARE(spy.size(), 3);
        }
        // A destroyed source is no longer the application's.
        QCOMPARE(AppBackgroundSource::applicationSource(), nullptr);
    }
};

QM_TEST_CLASS(TestStartupParts)
#include "tst_startup_parts.moc"
