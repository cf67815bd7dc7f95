// The diagnosis dialogs and the consent page in a window (X11 under Xvfb), driven by keys, in
// the private network namespace: the header states, "Retry", scrolling, closing mid-run, and the
// consent page's callbacks. Screenshots with QUILLMERE_SCREENSHOT_DIR.
#include "support_fixture.h"

#include "core/preferences/preferences_store.h"
#include "presentation/router/account_state_source.h"
#include "presentation/router/app_router.h"
#include "presentation/router/route_table.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "presentation/behaviours/tv_text_field_behaviour.h"
#include "presentation/widgets/support/feedback_dialog_state.h"
#include "quick_harness/quick_harness.h"
#include "x11_keys.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include "multi_test.h"

// The QML modules are linked as static plugins. Without these imports nothing refers to them, and
// the `import Quillmere...` lines of the scenes below could not be resolved.
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_SupportPlugin)

using namespace SupportTest;

namespace {

// The dialog lies over an item that has the focus at first, in the place of a screen underneath.
// `diagnosis` is a context property, and showDialog() has to set it under exactly this name.
const QByteArray kDialogScene = R"QML(
import QtQuick
import Quillmere.Controls
import Quillmere.Support

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
    Item { id: below; objectName: "below"; anchors.fill: parent; focus: true }
    DiagnosisDialog { objectName: "dialog"; anchors.fill: parent; controller: diagnosis }
}
)QML";

// Same layout for the feedback form; `feedback` is the context property set in
// feedbackMessageByKeys().
const QByteArray kFeedbackScene = R"QML(
import QtQuick
import Quillmere.Controls
import Quillmere.Support

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
    Item { objectName: "below"; anchors.fill: parent; focus: true }
    FeedbackDialog { objectName: "feedbackDialog"; anchors.fill: parent; controller: feedback }
}
)QML";

// Shows whatever page `testRouter` is at. Animations are off so that a page change does not pass
// through half-finished frames.
const QByteArray kRouterScene = R"QML(
import QtQuick
import Quillmere.Shell
import Quillmere.Controls

Item {
    Rectangle { anchors.fill: parent; color: ControlStyle.surface }
    RouterView { anchors.fill: parent; focus: true; router: testRouter; animationsEnabled: false }
}
)QML";

} // namespace

// The states are C++ objects and the scenes only bind to them. The tests therefore press keys in
// the window and then check both sides: the state object for what happened, and the QML items,
// found by objectName, for what is shown.
class TestSupportScreens : public QObject {
    Q_OBJECT

    SupportFixture f;
    std::unique_ptr<PreferencesStore> m_preferences;
    // Created without a window; showDialog() hands it to the scene. The run is started on this
    // object directly, not through the scene.
    std::unique_ptr<DiagnosisDialogState> m_dialog;
    // Declared last, so that it is also destroyed first by default: its scene binds to the state
    // above.
    std::unique_ptr<QuickHarness> m_harness;

    QQuickItem *item(const QString &name) const { return m_harness->item(name); }
    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<none %1>").arg(name);
    }
    // Walks from the item up to the root, and one hidden ancestor is enough for false. An item
    // that doesn't exist is not visible either, so `!visible(...)` also holds for one that was
    // never created.
    bool visible(const QString &name) const
    {
        for (QQuickItem *i = item(name); i; i = i->parentItem()) {
            if (!i->isVisible())
                return false;
        }
        return item(name) != nullptr;
    }
    void key(int k) { m_harness->keyClick(k); }
    // Does nothing unless the folder is set in the environment. A failing QVERIFY in here marks
    // the test as failed but returns from this helper alone; the calling test function goes on.
    void save(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        // Waits for a frame so that the picture shows the state just reached and not the one
        // before it.
        QVERIFY(m_harness->waitForFrame());
        QVERIFY(!m_harness->saveScreenshot(dir, name).isEmpty());
    }
    void showDialog(const QSize &size = QSize(1920, 1080))
    {
        m_harness = std::make_unique<QuickHarness>();
        // Has to come before loadQml(), because `controller: diagnosis` is evaluated while the
        // scene loads.
        m_harness->engine()->rootContext()->setContextProperty(QStringLiteral("diagnosis"), m_dialog.get());
        QVERIFY2(m_harness->loadQml(kDialogScene, size), qPrintable(m_harness->errors()));
    }
    // Writes the content into the fixture's folder, lets the provider serve it under "/name" and
    // returns the full address. "bare.m3u", for example, becomes the base address followed by
    // "/bare.m3u".
    QString playlistFile(const QString &name, const QByteArray &content)
    {
        QFile file(f.dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        f.provider->addFile(u'/' + name, file.fileName());
        return f.base() + u'/' + name;
    }
    // A target with nothing but an address; isXtream is false so that it is diagnosed as a
    // playlist and not as a provider account.
    ConnectionTarget playlistTarget(const QString &url)
    {
        ConnectionTarget t;
        t.serverUrl = url;
        t.isXtream = false;
        return t;
    }

private slots:
    void init()
    {
        f.start();
        m_preferences = std::make_unique<PreferencesStore>(f.dir.filePath(QStringLiteral("prefs.json")));
        // Sends the internet check to the fixture's host, as the tests run without a real network.
        m_preferences->setString(DiagnosisSettings::kInternetHostKey, kTestHost);
        m_dialog = std::make_unique<DiagnosisDialogState>();
        m_dialog->setPreferences(m_preferences.get());
        // QML needs QCoro's task type before a scene calls methods that return tasks.
        QCoro::Qml::registerTypes();
    }
    void cleanup()
    {
        // The scene goes first because it is bound to the dialog state, then the state, which has
        // a pointer to the preferences. The fixture with their folder is last.
        m_harness.reset();
        m_dialog.reset();
        m_preferences.reset();
        f.stop();
    }

    void runningThenClosedByBack()
    {
        // The protocol probe waits on a silent server: the run stays on screen.
        fake::Fault silence;
        silence.path = QStringLiteral("/player_api.php");
        silence.kind = fake::FaultKind::Silence;
        f.provider->addFault(silence);
        showDialog();
        m_dialog->openConnection(f.xtream(), false);
        // Index 3 is the protocol step. Once it is in progress the earlier steps are over, and the
        // silent server keeps it there long enough to look at the dialog.
        QTRY_VERIFY(m_dialog->stepList().at(3).status == DiagnosisStatus::InProgress);
        QCOMPARE(text(QStringLiteral("diagnosisHeader")), QStringLiteral("Diagnosing Provider..."));
        QCOMPARE(m_dialog->primaryText(), QStringLiteral("Cancel"));
        QVERIFY(!visible(QStringLiteral("diagnosisRetry")));
        save(QStringLiteral("diagnosis-running"));
        // The step can be in progress before its request arrives. Counting only after it has
        // arrived keeps a late first request from looking like one sent after closing.
        QTRY_COMPARE(f.provider->requests(QStringLiteral("/player_api.php")).size(), 1);
        const int requests = int(f.provider->requests().size());
        key(Qt::Key_Escape);
        QVERIFY(!m_dialog->isOpen());
        // Gives a run that was not cancelled time to send more. The same count afterwards shows
        // that Escape ended the run and not just the display.
        QTest::qWait(1500);
        QCOMPARE(int(f.provider->requests().size()), requests);
    }

    void issuesFoundWithDetailsAndRetry()
    {
        fake::Fault page;
        page.path = QStringLiteral("/player_api.php");
        page.kind = fake::FaultKind::HtmlPage;
        page.body = "<html><head><title>Router Login</title></head><body>" + QByteArray(400, 'x')
            + "</body></html>";
        f.provider->addFault(page);
        // A low window, so that the findings don't fit and the list has something to scroll.
        showDialog(QSize(1280, 620));
        m_dialog->openConnection(f.xtream(), false);
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->isCompleted(), 20000);
        QCOMPARE(text(QStringLiteral("diagnosisHeader")), QStringLiteral("Issues Found"));
        QVERIFY(visible(QStringLiteral("diagnosisDetails_protocol")));
        QVERIFY(text(QStringLiteral("diagnosisDetails_protocol")).contains(QStringLiteral("Page Title: Router Login")));
        QVERIFY(visible(QStringLiteral("diagnosisRetry")));
        QCOMPARE(m_dialog->primaryText(), QStringLiteral("Close"));
        // Up and down scroll the list by 80 pixels while there is room.
        QQuickItem *list = item(QStringLiteral("diagnosisSteps"));
        // The content must exceed the view by more than 80 pixels, or one press of Down could not
        // move the full step that is checked below.
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() + 80);
        // Every step in: the list shows its end (the last findings), its scrolling done.
        auto *scroller = list->findChild<QObject *>(QStringLiteral("diagnosisScroller"));
        QVERIFY(scroller);
        // The end position is the content height minus the view height: 900 high content in a 500
        // high view ends at 400. Half a pixel of tolerance absorbs rounding. The animation has to
        // be over as well, since it would overwrite the position set next.
        QTRY_VERIFY(!scroller->property("running").toBool()
                    && qAbs(list->property("contentY").toReal()
                                - (list->property("contentHeight").toReal() - list->height())) < 0.5);
        list->setProperty("contentY", 0);
        key(Qt::Key_Down);
        QTRY_COMPARE(list->property("contentY").toReal(), 80.0);
        key(Qt::Key_Up);
        QTRY_COMPARE(list->property("contentY").toReal(), 0.0);
        save(QStringLiteral("diagnosis-issues-found"));
        // Down past the end: "Retry", which runs it again from an all-pending list.
        for (int i = 0; i < 40 && m_dialog->focusTarget() == DiagnosisDialogState::StepList; ++i) {
            key(Qt::Key_Down);
            QTest::qWait(200); // the 150 ms scroll ends
        }
        QCOMPARE(m_dialog->focusTarget(), int(DiagnosisDialogState::RetryButton));
        // Set up just before the key press, so that it counts the changes of the second run alone.
        QSignalSpy lists(m_dialog.get(), &DiagnosisDialogState::stepsChanged);
        key(Qt::Key_Return);
        // Checked without waiting: the key press itself has to put the dialog back into the
        // running state.
        QVERIFY(!m_dialog->isCompleted());
        QCOMPARE(text(QStringLiteral("diagnosisHeader")), QStringLiteral("Diagnosing Provider..."));
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->isCompleted(), 20000);
        // More than two changes means that the list was refreshed while the steps went on, not
        // just emptied and filled once.
        QVERIFY(lists.count() > 2);
    }

    void warningsAndSuccess()
    {
        showDialog();
        // The playlist has an entry but no #EXTM3U line at the top. It is still usable, so the run
        // ends with warnings rather than issues, and "Retry" is offered.
        m_dialog->openConnection(playlistTarget(playlistFile(QStringLiteral("bare.m3u"), "#EXTINF:-1,A\nhttp://a/1\n")),
                                 false);
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->isCompleted(), 20000);
        QCOMPARE(text(QStringLiteral("diagnosisHeader")), QStringLiteral("Connected with Warnings"));
        QVERIFY(visible(QStringLiteral("diagnosisRetry")));
        save(QStringLiteral("diagnosis-warnings"));
        key(Qt::Key_Escape);
        QVERIFY(!m_dialog->isOpen());

        // Opens the same dialog object for the other kind of run, after it was closed, so nothing
        // of the first run may remain in the header or the buttons.
        m_dialog->openStream(f.streamUrl(1));
        QVERIFY(m_dialog->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->isCompleted(), 20000);
        QCOMPARE(text(QStringLiteral("diagnosisHeader")), QStringLiteral("Stream Available"));
        // A clean result leaves nothing to repeat: unlike with warnings, "Retry" is not shown.
        QVERIFY(!visible(QStringLiteral("diagnosisRetry")));
        save(QStringLiteral("diagnosis-stream-available"));
        // "Close" by keys.
        key(Qt::Key_Down);
        QCOMPARE(m_dialog->focusTarget(), int(DiagnosisDialogState::PrimaryButton));
        key(Qt::Key_Return);
        QVERIFY(!m_dialog->isOpen());
    }

    // The feedback message: four lines, typed by X11 keys; Up and Down walk its lines and
    // leave it from the first or last one; Enter sends, keeping the lines.
    void feedbackMessageByKeys()
    {
        QVERIFY2(x11keys::available(), "xdotool (scripts/deps.txt) is needed");
        FeedbackDialogState feedback; // no active user: a send ends with "No active user"
        m_harness = std::make_unique<QuickHarness>();
        m_harness->engine()->rootContext()->setContextProperty(QStringLiteral("feedback"), &feedback);
        QVERIFY2(m_harness->loadQml(kFeedbackScene, QSize(1280, 720)), qPrintable(m_harness->errors()));
        QQuickWindow *window = m_harness->window();
        // These key presses go through the X server and not straight to the window, so the window
        // must be active before the first one.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        feedback.show();
        QQuickItem *title = item(QStringLiteral("feedbackTitleField"));
        QQuickItem *message = item(QStringLiteral("feedbackMessageField"));
        QTRY_VERIFY(title->property("hasFocus").toBool());
        save(QStringLiteral("feedback-open"));
        // Sends the keys one by one and handles events after each, so that a key acts on the state
        // its predecessor left. Stops with false at the first key that can't be sent.
        const auto keys = [window](std::initializer_list<const char *> names) {
            for (const char *name : names) {
                if (!x11keys::key(window, QString::fromLatin1(name)))
                    return false;
                QCoreApplication::processEvents();
            }
            return true;
        };
        const auto mode = [](QQuickItem *field) { return TvTextFieldMode(field->property("mode").toInt()); };
        // Return starts editing the title, three letters are typed, and Down leaves the single
        // line for the message.
        QVERIFY(keys({"Return", "b", "u", "g", "Down"}));
        QTRY_VERIFY(message->property("hasFocus").toBool());
        QCOMPARE(title->property("text").toString(), QStringLiteral("bug"));
        save(QStringLiteral("feedback-message-focused"));
        // Shift+Return breaks the line where a plain Return would send. The caret ends on the
        // third line.
        QVERIFY(keys({"Return", "o", "n", "e", "shift+Return", "t", "w", "o", "shift+Return", "s", "i", "x"}));
        QTRY_COMPARE(message->property("text").toString(), QStringLiteral("one\ntwo\nsix"));
        QCOMPARE(mode(message), TvTextFieldMode::Editing);
        // From the third line two presses reach the first one, which must not leave the field yet.
        QVERIFY(keys({"Up", "Up"}));
        // Nothing is supposed to change here, so there is no condition to wait for; the pause
        // gives a wrong focus change time to show.
        QTest::qWait(100);
        QCOMPARE(mode(message), TvTextFieldMode::Editing);
        QCOMPARE(feedback.focusTarget(), int(FeedbackDialogState::MessageField));
        save(QStringLiteral("feedback-message-editing"));
        QVERIFY(keys({"Up"})); // from the first line: to the title
        QTRY_VERIFY(title->property("hasFocus").toBool());
        QCOMPARE(feedback.focusTarget(), int(FeedbackDialogState::TitleField));
        // Not editing, Down passes over the message to the buttons and back.
        QVERIFY(keys({"Down", "Down"}));
        QTRY_COMPARE(feedback.focusTarget(), int(FeedbackDialogState::SubmitButton));
        QVERIFY(keys({"Up"}));
        QTRY_VERIFY(message->property("hasFocus").toBool());
        // Editing again from the end: Down leaves from the last line; Enter sends.
        QVERIFY(keys({"Return", "Down"}));
        QTRY_COMPARE(feedback.focusTarget(), int(FeedbackDialogState::SubmitButton));
        // Up returns to the message, the first Return starts editing and the second one sends.
        // With no active user the send fails, so the text stays and the field falls back from
        // editing to focused.
        QVERIFY(keys({"Up", "Return", "Return"}));
        QTRY_COMPARE(feedback.errorText(), QStringLiteral("No active user"));
        QCOMPARE(message->property("text").toString(), QStringLiteral("one\ntwo\nsix"));
        QCOMPARE(mode(message), TvTextFieldMode::Focused);
        // A long message wraps over the four lines and scrolls to the caret.
        QVERIFY(keys({"Return"}));
        // Adds 30 times "word ", 150 characters without a line break, so the view can only have
        // scrolled because of wrapping.
        for (int i = 0; i < 30; ++i)
            QVERIFY(keys({"w", "o", "r", "d", "space"}));
        QTRY_VERIFY(item(QStringLiteral("textAreaView"))->property("contentY").toReal() > 0);
        save(QStringLiteral("feedback-message-long"));
        // Only the end is checked: after these three keys the form is closed.
        QVERIFY(keys({"Escape", "XF86Back", "XF86Back"}));
        QTRY_VERIFY(!feedback.isOpen());
        m_harness.reset(); // before the form it shows
    }

    void consentPage()
    {
        // The router reads the account state through a pointer, so `accounts` is declared before
        // it and outlives it.
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p1"));
        AppRouter router(&accounts);
        router.setScreenComponent(QStringLiteral("ConsentFallbackScreen"),
                                  QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Support/ConsentFallbackScreen.qml")));
        int retries = 0;
        int continues = 0;
        // The callbacks travel as named route arguments. The page finds them by these two keys,
        // and each just counts, so a wrong or doubled call shows in the numbers.
        router.go(QStringLiteral("/consent-fallback"),
                  QVariantMap{{QStringLiteral("onRetry"), QVariant::fromValue(RouteCallback([&] { ++retries; }))},
                              {QStringLiteral("onContinueWithoutAds"),
                               QVariant::fromValue(RouteCallback([&] { ++continues; }))}});
        m_harness = std::make_unique<QuickHarness>();
        m_harness->engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), &router);
        QVERIFY2(m_harness->loadQml(kRouterScene, QSize(1280, 720)), qPrintable(m_harness->errors()));
        QTRY_VERIFY(item(QStringLiteral("consentFallbackScreen")));
        // The page loads after the scene, and keys pressed before its key handler has the focus
        // would be lost.
        QTRY_COMPARE(m_harness->activeFocusItem()->objectName(), QStringLiteral("consentKeys"));
        QVERIFY(item(QStringLiteral("consentRetry"))->property("selected").toBool());
        QCOMPARE(text(QStringLiteral("consentTitle")), QStringLiteral("Privacy Consent Required"));
        save(QStringLiteral("consent-fallback"));
        key(Qt::Key_Right);
        QVERIFY(item(QStringLiteral("consentContinue"))->property("selected").toBool());
        // "Continue" is the last button: neither another Right nor Down may move the selection or
        // wrap round to "Retry".
        key(Qt::Key_Right);
        key(Qt::Key_Down);
        QVERIFY(item(QStringLiteral("consentContinue"))->property("selected").toBool());
        // One press, one action; the page stays.
        key(Qt::Key_Return);
        QCOMPARE(continues, 1);
        QCOMPARE(retries, 0);
        QCOMPARE(router.location(), QStringLiteral("/consent-fallback"));
        // A held Enter's repeats do nothing.
        m_harness->holdKey(Qt::Key_Return, 3);
        QCOMPARE(continues, 2);
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QCOMPARE(retries, 1);

        // Without callbacks nothing happens.
        router.go(QStringLiteral("/consent-fallback"));
        QTRY_VERIFY(item(QStringLiteral("consentFallbackScreen")));
        QTRY_COMPARE(m_harness->activeFocusItem()->objectName(), QStringLiteral("consentKeys"));
        key(Qt::Key_Return);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QCOMPARE(retries, 1);
        QCOMPARE(continues, 2);
        QCOMPARE(router.location(), QStringLiteral("/consent-fallback"));
    }
};

// As the class is defined in this .cpp file, its moc output has to be included here.
QM_TEST_CLASS(TestSupportScreens)
#include "tst_support_screens.moc"
