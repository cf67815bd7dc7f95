// The QML side: the router's pages in a window, their transitions, the placeholder, the error
// page and the splash screen.
#include "presentation/router/app_router.h"
#include "presentation/screens/splash/splash_screen_state.h"
#include "core/services/focus/global_focus_engine.h"
#include "quick_harness/quick_harness.h"
#include "font_check.h"
#include "core/services/theme/theme_data.h"
#include "presentation/behaviours/control_style.h"

#include <QCoro/QCoroQml>
#include <QQmlContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "multi_test.h"

// Drives an AppRouter from C++ and checks the page stack that RouterView.qml builds from it. The
// tests create the account state first, then the router, then the view, so destruction in reverse
// order removes the view before the router it points to. Scene supplies the window where pages are
// inspected, QuickHarness the one that receives keys and clicks, and the push result test runs on
// a bare QML engine. With animations off, pages can be compared right after a router call; with
// them on, the tests wait for the stack's busy property to drop.
Q_IMPORT_QML_PLUGIN(Quillmere_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)

namespace {

// Searches at any depth below root, following object parents rather than visual ones; root itself
// is not matched. A null root gives null.
QQuickItem *findItem(QObject *root, const QString &objectName)
{
    return root ? root->findChild<QQuickItem *>(objectName) : nullptr;
}

// A missing item gives an empty string, so a comparison with an expected text fails with a
// readable message instead of dereferencing null.
QString textOf(QObject *root, const QString &objectName)
{
    QQuickItem *item = findItem(root, objectName);
    return item ? item->property("text").toString() : QString();
}

// A window with the router view filling it.
class Scene {
public:
    // If loading fails, the window is not shown, ok() stays false and errors() holds the text for
    // the test's failure message. That is why a test checks ok() before it touches the pages.
    Scene(AppRouter *router, bool animations)
    {
        m_view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QCoro::Qml::registerTypes();
        // The initial properties have to be set before setSource, which creates the root item and
        // hands them to it during creation.
        m_view.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(router)},
                                     {QStringLiteral("animationsEnabled"), animations}});
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.resize(800, 600);
        m_view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Shell/RouterView.qml")));
        // A qrc source loads synchronously, so the status is already final here and needs no
        // waiting.
        if (m_view.status() == QQuickView::Ready) {
            m_view.show();
            m_ok = QTest::qWaitForWindowExposed(&m_view);
        }
        for (const QQmlError &e : m_view.errors())
            m_errors += e.toString() + u'\n';
    }

    bool ok() const { return m_ok; }
    QString errors() const { return m_errors; }
    // The root item is the page stack itself. It is null after a failed load, and current(),
    // busy() and depth() dereference it, so they may be called only once ok() is true.
    QQuickItem *stack() const { return m_view.rootObject(); }
    QQuickItem *current() const { return stack()->property("currentItem").value<QQuickItem *>(); }
    bool busy() const { return stack()->property("busy").toBool(); }
    int depth() const { return stack()->property("depth").toInt(); }
    QQuickView &view() { return m_view; }

private:
    QQuickView m_view;
    bool m_ok = false;
    QString m_errors;
};

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data only fills the rows for its
// namesake. Each test builds its own accounts and router, so no location or stack carries over to
// the next.
class TestRouterView : public QObject {
    Q_OBJECT

private slots:
    void pagesFollowTheRouterWithoutAnimations()
    {
        ManualAccountState accounts;
        // The profile is set before the router exists, so the stack opens on the home hub. Without
        // one it opens on the splash screen, as splashIsTheFirstPageAndMovesOn shows.
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        Scene scene(&router, false);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QCOMPARE(scene.depth(), 1);
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderScreen")), QStringLiteral("HomeScreen"));

        // Kept to compare identities later: after the pop the very same item must be current
        // again, not a rebuilt copy.
        QQuickItem *home = scene.current();
        QVERIFY(home);
        router.push(QStringLiteral("/settings"));
        // No transition at all: the page is in place at once and the one below did not move.
        QVERIFY(!scene.busy());
        QCOMPARE(scene.depth(), 2);
        QQuickItem *settings = scene.current();
        QVERIFY(settings && settings != home);
        QCOMPARE(settings->opacity(), 1.0);
        QCOMPARE(settings->x(), 0.0);
        QCOMPARE(home->x(), 0.0);
        QCOMPARE(textOf(settings, QStringLiteral("placeholderScreen")), QStringLiteral("SettingsScreen"));
        QCOMPARE(textOf(settings, QStringLiteral("placeholderLocation")), QStringLiteral("/settings"));
        // The view also hands the page its route data as a map, from which a screen can read its
        // own name and location.
        QCOMPARE(settings->property("routePage").toMap().value("screen").toString(), QStringLiteral("SettingsScreen"));

        router.pop();
        QVERIFY(!scene.busy());
        QCOMPARE(scene.depth(), 1);
        QCOMPARE(scene.current(), home);
        QVERIFY(home->isVisible());

        // Unlike push, go replaces the stack: push took the depth from 1 to 2, while this goes
        // from /home to /live and the depth stays 1.
        router.go(QStringLiteral("/live"));
        QVERIFY(!scene.busy());
        QCOMPARE(scene.depth(), 1);
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderScreen")), QStringLiteral("LiveCategoriesScreen"));
    }

    // A screen not built yet: its back button has the focus; every back key (held or not), a
    // select on the button and a click leave the page, by a pop or, at the bottom, to the hub.
    void placeholderIsLeftByBackKeysItsButtonAndAClick_data()
    {
        // The value selects the branch in the leave lambda below, where whatever is not one of the
        // four key names falls through to the mouse click. A new row therefore needs its own
        // branch there.
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Go Back (XF86Back)") << "back";
        QTest::newRow("Escape held with X11 pairs") << "held";
        QTest::newRow("select on the button") << "select";
        QTest::newRow("click on the button") << "click";
    }
    void placeholderIsLeftByBackKeysItsButtonAndAClick()
    {
        QFETCH(QString, how);
        // The focus engine is one instance for the whole process. Without the reset, the back
        // cooldown started by an earlier row could still be running when this one presses its key.
        GlobalFocusEngine::instance()->resetForTests();
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        QuickHarness h;
        QCoro::Qml::registerTypes();
        h.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to be set before loadQml, because the snippet resolves testRouter while it is being
        // created.
        h.engine()->rootContext()->setContextProperty(QStringLiteral("testRouter"), &router);
        QVERIFY2(h.loadQml(R"qml(
            import QtQuick
            import Quillmere.Shell
            RouterView { objectName: "routerView"; router: testRouter; animationsEnabled: false; focus: true }
        )qml"),
                 qPrintable(h.errors()));
        // Reads the current page on each call, since the pages change between the steps and a
        // stored pointer would go stale.
        auto current = [&] { return h.item(QStringLiteral("routerView"))->property("currentItem").value<QQuickItem *>(); };
        auto leave = [&] {
            QQuickItem *button = current()->findChild<QQuickItem *>(QStringLiteral("placeholderBackButton"));
            if (how == u"escape") {
                h.keyClick(Qt::Key_Escape);
            } else if (how == u"back") {
                h.keyClick(Qt::Key_Back);
            } else if (how == u"held") {
                h.holdKey(Qt::Key_Escape, 4);
            } else if (how == u"select") {
                h.keyClick(Qt::Key_Return);
            } else {
                h.mouseClick(QuickHarness::centreOf(button));
            }
        };
        // Pushed on top of /home, so leaving the page is a pop: the depth goes from 2 back to 1.
        router.push(QStringLiteral("/settings"));
        QCOMPARE(router.depth(), 2);
        QQuickItem *button = current()->findChild<QQuickItem *>(QStringLiteral("placeholderBackButton"));
        QVERIFY(button && button->isVisible());
        // Key events go to the item with active focus, which may arrive after the push. The select
        // row in particular reaches the button only through its focus.
        QTRY_VERIFY(button->hasActiveFocus());
        leave();
        QTRY_COMPARE(router.depth(), 1);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // At the bottom of the stack it goes to the home hub: one press, one step.
        router.go(QStringLiteral("/settings"));
        QCOMPARE(router.depth(), 1);
        // This is a new page with a new button, so it is looked up again rather than reusing the
        // pointer from the pushed page.
        QTRY_VERIFY(current()->findChild<QQuickItem *>(QStringLiteral("placeholderBackButton"))->hasActiveFocus());
        QTest::qWait(900); // past the focus engine's back cooldown after the pop above
        leave();
        // The location is what to wait for here: the depth is 1 both before and after the step, so
        // it would not show that anything happened.
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(router.depth(), 1);
        GlobalFocusEngine::instance()->resetForTests();
    }

    void aScreenThatFailsToLoadOpensThePlaceholder()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        // Points the screen at a QML file that does not exist, so that the load fails when the
        // page is pushed.
        router.setScreenComponent(QStringLiteral("SettingsScreen"),
                                  QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Missing/Nowhere.qml")));
        Scene scene(&router, false);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // Must come before the push that prints the warning. It also makes the warning mandatory,
        // because Qt Test fails a test whose expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SettingsScreen did not load")));
        router.push(QStringLiteral("/settings"));
        // The failed screen still takes its place in the stack, so the view keeps the same depth
        // as the router and a later pop has a page to remove.
        QCOMPARE(scene.depth(), 2);
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderScreen")), QStringLiteral("SettingsScreen"));
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderLocation")), QStringLiteral("/settings"));
    }

    // A page that is not the top one cannot take the keys, whether it lies below (covered) or
    // is on its way out (replaced, its transition running): the top page keeps the focus.
    void onlyTheTopPageTakesTheFocus()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        // Animations are on because the second half needs a replaced page that is still alive
        // while its transition runs.
        Scene scene(&router, true);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QTRY_VERIFY(!scene.busy());
        const auto button = [](QQuickItem *page) { return findItem(page, QStringLiteral("placeholderBackButton")); };
        // True when the window's focus item lies inside the given page. A null page or no focus
        // item at all counts as false.
        const auto focusIn = [&](QQuickItem *page) {
            QQuickItem *focus = scene.view().activeFocusItem();
            return focus && page && page->isAncestorOf(focus);
        };
        QQuickItem *home = scene.current();
        router.push(QStringLiteral("/settings"));
        QTRY_VERIFY(!scene.busy());
        QQuickItem *settings = scene.current();
        QTRY_VERIFY(focusIn(settings));
        // The covered page asks for the focus, and the check follows without a retry: the keys
        // must be back with the top page by the time this call returns.
        button(home)->forceActiveFocus();
        QVERIFY(focusIn(settings));

        router.go(QStringLiteral("/live")); // replaces both; they stay until the transition ends
        // Also a precondition for the steps below: the outgoing settings page is only kept until
        // the transition ends.
        QVERIFY(scene.busy());
        // The incoming page is already the current item while the transition is still running.
        QQuickItem *live = scene.current();
        QTRY_VERIFY(focusIn(live));
        button(settings)->forceActiveFocus();
        QVERIFY(focusIn(live));
        QTRY_VERIFY_WITH_TIMEOUT(!scene.busy(), 2000);
        QVERIFY(focusIn(live));
    }

    void animatedPagesTransitionWhenAnimationsAreOn()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        Scene scene(&router, true);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // Lets the first page settle, so that the busy checks below can only refer to the push and
        // the pop.
        QTRY_VERIFY(!scene.busy());
        QQuickItem *home = scene.current();

        router.push(QStringLiteral("/favorites")); // fadeSlide, 250 ms
        // The transition starts within the push call. The checks that follow run before the event
        // loop does and so see its first state: partly transparent and shifted to the right.
        QVERIFY(scene.busy());
        QQuickItem *page = scene.current();
        QVERIFY(page && home && page != home);
        QVERIFY(page->opacity() < 1.0);
        QVERIFY(page->x() > 0.0);
        QCOMPARE(home->x(), 0.0); // the page underneath stays put
        QVERIFY(home->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!scene.busy(), 2000);
        // The end values must be exact; a page left slightly faded or offset would fail here.
        QCOMPARE(page->opacity(), 1.0);
        QCOMPARE(page->x(), 0.0);

        router.pop();
        QVERIFY(scene.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!scene.busy(), 2000);
        // The pop is animated as well, and afterwards the original home item is back, fully
        // opaque.
        QCOMPARE(scene.current(), home);
        QCOMPARE(home->opacity(), 1.0);
    }

    void errorPageNamesTheLocationAndGoesHome()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        Scene scene(&router, false);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // No route matches this path. The error page opens although nobody is signed in, and it
        // shows the whole location, query included.
        router.go(QStringLiteral("/nowhere?x=1"));
        QCOMPARE(textOf(scene.current(), QStringLiteral("errorTitle")), QStringLiteral("Page not found"));
        QCOMPARE(textOf(scene.current(), QStringLiteral("errorLocation")), QStringLiteral("/nowhere?x=1"));
        // One typeface: the error page's texts, its button's included, and the placeholder's.
        ControlStyle::instance();
        // Returns the texts drawn in another family than the theme's, so an empty list is a pass
        // and the entries serve as the failure message.
        QStringList others = fontcheck::textsInOtherFamilies(scene.current(), ThemeData::resolveFontFamily());
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
        // Screenshots are optional: with the variable unset or empty none is written. Otherwise it
        // names a directory, which has to exist because saving does not create it.
        const QString artifacts = qEnvironmentVariable("QUILLMERE_TEST_ARTIFACTS");
        if (!artifacts.isEmpty())
            scene.view().grabWindow().save(artifacts + QStringLiteral("/error-page.png"));
        QQuickItem *button = findItem(scene.current(), QStringLiteral("goHomeButton"));
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), QStringLiteral("Go Home"));
        // Emits the button's signal directly, without pointer events or focus, so the router has
        // already moved when the next line compares the location.
        QMetaObject::invokeMethod(button, "clicked");
        // Nobody is signed in: "/home" is redirected to the sign-in chooser.
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderScreen")), QStringLiteral("LoginScreen"));
        others = fontcheck::textsInOtherFamilies(scene.current(), ThemeData::resolveFontFamily());
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
    }

    void splashIsTheFirstPageAndMovesOn()
    {
        // No profile and no finished load, so the router stays on the splash screen until the test
        // reports the load below.
        ManualAccountState accounts;
        AppRouter router(&accounts);
        Scene scene(&router, false);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        QQuickItem *splash = scene.current();
        QVERIFY(splash);
        QCOMPARE(splash->objectName(), QStringLiteral("splashScreen"));
        QCOMPARE(textOf(splash, QStringLiteral("splashTitle")), QStringLiteral("Quillmere"));
        QCOMPARE(textOf(splash, QStringLiteral("splashSubtitle")), QStringLiteral("The Ultimate Streaming Experience"));
        QQuickItem *logo = findItem(splash, QStringLiteral("splashLogo"));
        QVERIFY(logo);
        QTRY_COMPARE(logo->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(logo->width(), 120.0);

        // The entrance animation runs; the content ends fully shown.
        QQuickItem *content = findItem(splash, QStringLiteral("splashContent"));
        QVERIFY(content);
        // Waiting for full opacity also means the screenshot below shows the finished content, not
        // a frame of the fade.
        QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, 3000);

        const QString artifacts = qEnvironmentVariable("QUILLMERE_TEST_ARTIFACTS");
        if (!artifacts.isEmpty())
            scene.view().grabWindow().save(artifacts + QStringLiteral("/splash.png"));

        // The profile store has loaded with no profile; after the minimum the chooser opens.
        accounts.setUserLoaded(true);
        // The splash has a minimum of 1500 ms, part of which may have passed during the checks
        // above; 3000 ms covers all of it with room to spare.
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), QStringLiteral("/login"), 3000);
        QCOMPARE(textOf(scene.current(), QStringLiteral("placeholderScreen")), QStringLiteral("LoginScreen"));
    }

    void qmlPushCompletesWithTheResult()
    {
        ManualAccountState accounts;
        accounts.setActiveProfileId(QStringLiteral("p"));
        AppRouter router(&accounts);
        QQmlEngine engine;
        QCoro::Qml::registerTypes();
        QQmlComponent component(&engine);
        // The result starts as 'pending' so that a promise that has not completed can be told from
        // one that delivered a value.
        component.setData("import QtQuick\n"
                          "import Quillmere.Shell\n"
                          "QtObject {\n"
                          "    required property AppRouter router\n"
                          "    property var result: 'pending'\n"
                          "    function open() { router.pushRoute('/local-media', { isFilePicker: true })\n"
                          "                          .then(function(value) { result = value }) }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/Caller.qml")));
        // The router is a required property, so it has to be supplied at creation. The caller is
        // declared after the engine and is therefore destroyed before it.
        std::unique_ptr<QObject> caller(
            component.createWithInitialProperties({{QStringLiteral("router"), QVariant::fromValue(&router)}}));
        QVERIFY2(caller, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(caller.get(), "open");
        QCOMPARE(router.location(), QStringLiteral("/local-media"));
        QCOMPARE(router.pages().constLast().arguments.value("isFilePicker").toBool(), true);
        // Opening the page must not complete the promise; only the pop does.
        QCOMPARE(caller->property("result").toString(), QStringLiteral("pending"));
        // The value given to pop becomes the result of the push. The QML handler may run later
        // from the event loop, hence the retry.
        router.pop(QStringLiteral("/media/film.srt"));
        QTRY_COMPARE(caller->property("result").toString(), QStringLiteral("/media/film.srt"));
    }

    void redirectReplacesTheSplashEarly()
    {
        ManualAccountState accounts;
        AppRouter router(&accounts);
        Scene scene(&router, false);
        QVERIFY2(scene.ok(), qPrintable(scene.errors()));
        // A QPointer turns null when its item is deleted, so the wait below proves that the
        // replaced splash is destroyed and not merely hidden.
        QPointer<QQuickItem> splash = scene.current();
        accounts.setActiveProfileId(QStringLiteral("p"));
        accounts.setUserLoaded(true);
        // Compared without waiting: once the profile is set and loaded, the redirect does not sit
        // out the splash's minimum time.
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QTRY_VERIFY(splash.isNull());
        // The splash's own wait has nothing left to do.
        QTest::qWait(1700);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(router.depth(), 1);
    }
};

QM_TEST_CLASS(TestRouterView)
#include "tst_router_view.moc"
