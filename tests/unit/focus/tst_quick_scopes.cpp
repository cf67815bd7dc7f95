#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "core/services/focus/monotonic_clock.h"
#include "multi_test.h"
#include "quick_harness/quick_harness.h"

#include <QQmlProperty>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmere_FocusPlugin)

namespace {

// Two screens that share a scope name, the upper one in a loader; a counter on the root
// outlives the upper screen.
const QByteArray kTwoScreens = R"(
import QtQuick
import Quillmere.Focus

NavigableScaffold {
    id: root
    property int lowerBacks: 0
    property int upperBacks: 0
    property int upperSelects: 0
    property int lowerSelects: 0
    property int unhandled: 0

    onUnhandledKey: (event, released) => { root.unhandled++ }

    Item {
        objectName: "lower"
        anchors.fill: parent
        NavigationScope {
            scopeId: "vod_detail_screen"
            mainFocusItem: lowerMain
            backHandler: function() { root.lowerBacks++; return true }
            selectHandler: function() { root.lowerSelects++; return true }
        }
        Rectangle { id: lowerMain; objectName: "lowerMain"; width: 100; height: 40 }
    }
    Loader {
        id: upperLoader
        objectName: "upperLoader"
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            NavigationScope {
                scopeId: "vod_detail_screen"
                mainFocusItem: upperMain
                backHandler: function() { root.upperBacks++; return true }
                selectHandler: function() { root.upperSelects++; return true }
            }
            Rectangle { id: upperMain; objectName: "upperMain"; y: 100; width: 100; height: 40 }
        }
    }
}
)";

// A screen below two loaders: a page that closes and the next page opened right after it.
const QByteArray kClosedThenOpened = R"(
import QtQuick
import Quillmere.Focus

Item {
    width: 400; height: 300
    Item {
        anchors.fill: parent
        NavigationScope { scopeId: "home_screen"; mainFocusItem: lowerMain }
        Rectangle { id: lowerMain; objectName: "lowerMain"; width: 100; height: 40 }
    }
    Loader {
        objectName: "closingLoader"
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            NavigationScope { scopeId: "user_manager_screen"; mainFocusItem: closingMain }
            Rectangle { id: closingMain; objectName: "closingMain"; y: 100; width: 100; height: 40 }
        }
    }
    Loader {
        objectName: "nextLoader"
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            NavigationScope { scopeId: "settings_screen"; mainFocusItem: nextMain }
            Rectangle { id: nextMain; objectName: "nextMain"; y: 200; width: 100; height: 40 }
        }
    }
}
)";

// A scaffold around a control that handles Down itself, and a scope without a select handler.
const QByteArray kScaffold = R"(
import QtQuick
import Quillmere.Focus

Item {
    id: outer
    property int outerKeys: 0
    property int unhandledSelects: 0
    property int navigations: 0
    property int controlDowns: 0
    property alias control: control
    Keys.onPressed: (event) => { outer.outerKeys++ }

    NavigableScaffold {
        objectName: "scaffold"
        anchors.fill: parent
        onUnhandledKey: (event, released) => {
            if (event.key === Qt.Key_Return && !released) {
                outer.unhandledSelects++
                event.accepted = true
            }
        }
        NavigationScope {
            scopeId: "xtream_login_screen"
            navigationOverride: function(direction) { outer.navigations++; return direction === "up" }
        }
        Rectangle {
            id: control
            objectName: "control"
            width: 200; height: 40
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Down) { outer.controlDowns++; event.accepted = true }
            }
        }
    }
}
)";

// A screen asking for automatic initial focus; the loader lets a test close it early.
const QByteArray kAutoFocus = R"(
import QtQuick
import Quillmere.Focus

Item {
    property alias screenActive: loader.active
    Loader {
        id: loader
        objectName: "loader"
        anchors.fill: parent
        active: false
        sourceComponent: Item {
            NavigationScope {
                id: scope
                objectName: "scope"
                scopeId: "local_folder_screen_1"
                initialFocusItem: first
                autoFocus: true
            }
            Rectangle { id: first; objectName: "first"; width: 100; height: 40 }
        }
    }
    Rectangle { objectName: "elsewhere"; y: 200; width: 100; height: 40; focus: true }
}
)";

// Something else claims the focus while the scene is built; the scaffold takes it after the
// first frame.
const QByteArray kScaffoldTakesFocus = R"(
import QtQuick
import Quillmere.Focus

Item {
    Rectangle { objectName: "other"; y: 200; width: 100; height: 40; focus: true }
    NavigableScaffold { objectName: "scaffold"; width: 100; height: 100 }
}
)";

int intProperty(QObject *o, const char *name)
{
    return o->property(name).toInt();
}

} // namespace

class TestQuickScopes : public QObject {
    Q_OBJECT

private:
    ManualClock m_clock;

private slots:
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        GlobalFocusEngine::instance()->setClock(&m_clock);
        InputModeService::instance()->resetForTests();
    }
    void cleanup() { GlobalFocusEngine::instance()->resetForTests(); }

    void destroyedScreenSharingItsNameIsNeverCalledAgain()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kTwoScreens), qPrintable(h.errors()));
        QObject *root = h.rootObject();
        auto *engine = GlobalFocusEngine::instance();
        // The second screen opens over the first.
        QQmlProperty::write(h.item("upperLoader"), QStringLiteral("active"), true);
        QCOMPARE(engine->scopeStack(),
                 (QStringList{"vod_detail_screen", "vod_detail_screen"}));
        QTRY_VERIFY(h.item("NavigableScaffold")->hasActiveFocus());

        // Back held down (X11 repeats) acts once, on the real release, for the top screen.
        h.holdKey(Qt::Key_Escape, 3);
        QCOMPARE(intProperty(root, "upperBacks"), 1);
        QCOMPARE(intProperty(root, "lowerBacks"), 0);

        QSignalSpy restored(engine, &GlobalFocusEngine::focusRestored);
        QStringList order;
        // The connections end with this test (the engine outlives it).
        QObject context;
        QObject::connect(h.window(), &QQuickWindow::frameSwapped, &context,
                         [&order] { order << QStringLiteral("frame"); });
        QObject::connect(engine, &GlobalFocusEngine::focusRestored, &context,
                         [&order] { order << QStringLiteral("restored"); });
        QQmlProperty::write(h.item("upperLoader"), QStringLiteral("active"), false);
        // The loader deletes the screen later; its scope goes with it. Focus comes back after
        // the next frame, to the survivor's own main item.
        QTRY_COMPARE(engine->scopeStack(), QStringList{"vod_detail_screen"});
        QTRY_COMPARE(restored.count(), 1);
        QCOMPARE(h.activeFocusItem(), h.item("lowerMain"));
        QVERIFY(order.indexOf(QStringLiteral("frame")) >= 0);
        QVERIFY(order.indexOf(QStringLiteral("frame")) < order.indexOf(QStringLiteral("restored")));

        // The key that closed the screen does not act again below it: one back within 800 ms
        // and selects within 500 ms are swallowed.
        m_clock.advanceMs(300);
        h.keyClick(Qt::Key_Return);
        h.keyClick(Qt::Key_Escape);
        QCOMPARE(intProperty(root, "lowerSelects"), 0);
        QCOMPARE(intProperty(root, "lowerBacks"), 0);
        m_clock.advanceMs(300);
        h.keyClick(Qt::Key_Escape);
        h.keyClick(Qt::Key_Return);
        QCOMPARE(intProperty(root, "lowerBacks"), 1);
        QCOMPARE(intProperty(root, "lowerSelects"), 1);
        QCOMPARE(intProperty(root, "upperBacks"), 1);
        QCOMPARE(intProperty(root, "upperSelects"), 0);
    }

    // A page closes and the next one opens before the frame after which the page below would
    // get its focus back: that restore is dropped and the new page keeps the focus.
    void aPageOpenedBeforeTheRestoreKeepsTheFocus()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kClosedThenOpened), qPrintable(h.errors()));
        auto *engine = GlobalFocusEngine::instance();
        // The item a loader made (its page's main item is its only visual child).
        const auto pageMain = [&h](const char *loader) -> QQuickItem * {
            auto *page = h.item(QString::fromLatin1(loader))->property("item").value<QQuickItem *>();
            return page && !page->childItems().isEmpty() ? page->childItems().constLast() : nullptr;
        };
        QQmlProperty::write(h.item("closingLoader"), QStringLiteral("active"), true);
        QCOMPARE(engine->scopeStack(), (QStringList{"home_screen", "user_manager_screen"}));
        QVERIFY(pageMain("closingLoader"));
        pageMain("closingLoader")->forceActiveFocus();
        QTRY_COMPARE(h.activeFocusItem(), pageMain("closingLoader"));

        QSignalSpy restored(engine, &GlobalFocusEngine::focusRestored);
        QObject *next = h.item("nextLoader");
        QPointer<QQuickItem> nextMain;
        QObject context; // ends the connection with this function
        QObject::connect(engine, &GlobalFocusEngine::scopeStackChanged, &context, [&] {
            if (engine->currentScopeName() != QLatin1String("home_screen") || next->property("active").toBool())
                return;
            // The new page takes the focus as it opens.
            next->setProperty("active", true);
            nextMain = pageMain("nextLoader");
            if (nextMain)
                nextMain->forceActiveFocus();
        });
        QQmlProperty::write(h.item("closingLoader"), QStringLiteral("active"), false);
        QTRY_COMPARE(restored.count(), 1);
        QVERIFY(nextMain);
        QCOMPARE(nextMain->objectName(), QStringLiteral("nextMain"));
        QCOMPARE(engine->scopeStack(), (QStringList{"home_screen", "settings_screen"}));
        QCOMPARE(restored.at(0).at(0).toString(), QStringLiteral("home_screen"));
        QCOMPARE(restored.at(0).at(1).toBool(), false);
        QCOMPARE(h.activeFocusItem(), nextMain.data());
        QVERIFY(h.waitForFrame());
        QCOMPARE(h.activeFocusItem(), nextMain.data());
    }

    void autoFocusInitialRunsOnceAfterTheFirstFrame()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kAutoFocus), qPrintable(h.errors()));
        QTRY_COMPARE(h.activeFocusItem(), h.item("elsewhere"));
        h.rootObject()->setProperty("screenActive", true);
        QVERIFY(h.activeFocusItem() != h.item("first")); // not during creation
        QTRY_COMPARE(h.activeFocusItem(), h.item("first"));

        // Asked again: nothing happens, the focus stays where the user put it.
        h.item("elsewhere")->forceActiveFocus();
        auto *scope = h.rootObject()->findChild<QObject *>(QStringLiteral("scope"));
        QVERIFY(scope);
        scope->setProperty("autoFocus", false);
        scope->setProperty("autoFocus", true);
        QVERIFY(h.waitForFrame());
        QVERIFY(h.waitForFrame());
        QCOMPARE(h.activeFocusItem(), h.item("elsewhere"));
    }

    void autoFocusOfAClosedScreenDoesNothing()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kAutoFocus), qPrintable(h.errors()));
        QTRY_COMPARE(h.activeFocusItem(), h.item("elsewhere"));
        h.rootObject()->setProperty("screenActive", true);
        h.rootObject()->setProperty("screenActive", false); // closed before its first frame
        QTRY_VERIFY(GlobalFocusEngine::instance()->scopeStack().isEmpty());
        QVERIFY(h.waitForFrame());
        QVERIFY(h.waitForFrame());
        QCOMPARE(h.activeFocusItem(), h.item("elsewhere"));
    }

    void scaffoldTakesTheFocusAfterItsFirstFrame()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kScaffoldTakesFocus), qPrintable(h.errors()));
        QTRY_COMPARE(h.activeFocusItem(), h.item("scaffold"));
    }

    // The cooldown after a restore counts from the presses of the keys, not from when a busy
    // UI thread handles them: Back closes the screen on top, the next key comes `gapMs` after
    // Back's release, and both reach the engine in one burst after a 500 ms block.
    void cooldownCountsFromThePresses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("acted");
        QTest::newRow("select 150 ms later: swallowed") << int(Qt::Key_Return) << 150 << 0;
        QTest::newRow("select 600 ms later: acts") << int(Qt::Key_Return) << 600 << 1;
        QTest::newRow("select 20 ms later: swallowed") << int(Qt::Key_Return) << 20 << 0;
        QTest::newRow("back 900 ms later: acts") << int(Qt::Key_Escape) << 900 << 1;
        QTest::newRow("back 20 ms later: swallowed") << int(Qt::Key_Escape) << 20 << 0;
    }
    void cooldownCountsFromThePresses()
    {
        QFETCH(int, key);
        QFETCH(int, gapMs);
        QFETCH(int, acted);
        QuickHarness h;
        QVERIFY2(h.loadQml(kScaffoldTakesFocus), qPrintable(h.errors()));
        QTRY_COMPARE(h.activeFocusItem(), h.item("scaffold"));
        auto *engine = GlobalFocusEngine::instance();
        int selects = 0;
        int backs = 0;
        engine->pushScope(QStringLiteral("below"));
        engine->setSelectHandler([&] { return ++selects > 0; });
        engine->setBackHandler([&] { return ++backs > 0; });
        engine->pushScope(QStringLiteral("above"));
        engine->setBackHandler([engine] { return engine->popScope(QStringLiteral("above")).has_value(); });

        h.burst({{Qt::Key_Escape, 0}, {Qt::Key_Escape, 10, true}, {key, 10 + gapMs}, {key, 20 + gapMs, true}});
        QCOMPARE(engine->scopeStack(), QStringList{QStringLiteral("below")});
        QCOMPARE(key == Qt::Key_Return ? selects : backs, acted);
    }

    void scaffoldSendsKeysToTheEngineFirst()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kScaffold), qPrintable(h.errors()));
        QObject *root = h.rootObject();
        QQuickItem *scaffold = h.item(QStringLiteral("scaffold"));
        // The scaffold takes the focus after its first frame.
        QTRY_COMPARE(h.activeFocusItem(), scaffold);

        h.keyClick(Qt::Key_Up); // the override takes it
        QCOMPARE(intProperty(root, "navigations"), 1);
        QCOMPARE(intProperty(root, "outerKeys"), 0);

        h.keyClick(Qt::Key_Left); // the override declines: the key goes on up
        QCOMPARE(intProperty(root, "navigations"), 2);
        QCOMPARE(intProperty(root, "outerKeys"), 1);

        // No select handler in the scope: the screen's own fallback acts.
        h.keyClick(Qt::Key_Return);
        QCOMPARE(intProperty(root, "unhandledSelects"), 1);
        QCOMPARE(intProperty(root, "outerKeys"), 1);

        // Neither handles a letter: it reaches the enclosing item.
        h.keyClick(Qt::Key_X);
        QCOMPARE(intProperty(root, "outerKeys"), 2);

        // A focused control that handles a key keeps it from the engine.
        auto *control = h.item(QStringLiteral("control"));
        control->forceActiveFocus();
        h.keyClick(Qt::Key_Down);
        QCOMPARE(intProperty(root, "controlDowns"), 1);
        QCOMPARE(intProperty(root, "navigations"), 2);
    }
};

QM_TEST_CLASS(TestQuickScopes)
#include "tst_quick_scopes.moc"
