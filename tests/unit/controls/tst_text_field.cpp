/*
 * Sends real key presses and clicks to QML text fields in a live window and checks the mode the
 * field is in, its caret and text, and what gets past it to the focus engine. A scene is loaded
 * afresh before each test; its root item records back presses, directions, submits and changes in
 * properties, and the tests read those back. Helpers go from an item's name to the field, then to
 * its behaviour object and its inner input. Focus engine, style and log settings are shared by the
 * whole process, so they are reset around each test, while a few tests load a different scene of
 * their own.
 */
#include "controls_test_support.h"
#include "core/logging/app_logger.h"
#include "multi_test.h"
#include "presentation/behaviours/tv_text_field_behaviour.h"
#include "quick_harness/quick_harness.h"

#include <QQmlProperty>
#include <QtTest>
#include <mutex>

using namespace ControlsTest;

namespace {

// A sign-in-like page: the scaffold hands passed-on keys to the engine, whose scope counts
// back presses and records the directions it is given.
const QByteArray kScene = R"(
import QtQuick
import Quillmere.Focus
import Quillmere.Controls

NavigableScaffold {
    id: root
    property int backs: 0
    property var navigations: []
    property var submits: []
    property var changes: []
    property var formSubmits: []

    NavigationScope {
        scopeId: "xtream_login_screen"
        backHandler: function() { root.backs++; return true }
        navigationOverride: function(direction) {
            root.navigations = root.navigations.concat([direction]); return true
        }
    }

    Column {
        x: 20; y: 20
        spacing: 16
        TvTextField {
            id: field
            objectName: "field"
            width: 320
            labelText: "Search"
            text: "hello"
            onSubmitted: (text) => root.submits = root.submits.concat(
                [field.mode + ":" + text + ":" + GlobalFocusEngine.textFieldEditingMode])
            onChanged: (text) => root.changes = root.changes.concat([text])
        }
        TvTextFormField {
            id: password
            objectName: "password"
            width: 320
            labelText: "Password"
            obscureText: true
            validator: function(text) { return text.length === 0 ? "Please enter your password" : "" }
            onFieldSubmitted: (text) => root.formSubmits = root.formSubmits.concat([password.mode + ":" + text])
        }
        TvTextFormField {
            id: digits
            objectName: "digits"
            width: 320
            labelText: "Port"
            inputValidator: IntValidator { bottom: 0; top: 65535 }
        }
    }
}
)";

// A field far down a scrolling page.
const QByteArray kScrollScene = R"(
import QtQuick
import Quillmere.Controls

Flickable {
    id: page
    objectName: "page"
    contentHeight: 2000
    Item { width: 10; height: 1200 }
    TvTextField { objectName: "deep"; y: 1200; width: 300 }
}
)";

// The field sits in a Loader so that a test can destroy it while it is being edited, by switching
// active off.
const QByteArray kLoaderScene = R"(
import QtQuick
import Quillmere.Controls

Item {
    Loader {
        objectName: "loader"
        active: true
        sourceComponent: TvTextField { objectName: "temporary"; width: 300 }
    }
}
)";

// A field above a four-line text area (a message), wired like the sign-in scene.
const QByteArray kAreaScene = R"(
import QtQuick
import Quillmere.Focus
import Quillmere.Controls

NavigableScaffold {
    id: root
    property var navigations: []
    property var submits: []

    NavigationScope {
        scopeId: "xtream_login_screen"
        backHandler: function() { return true }
        navigationOverride: function(direction) {
            root.navigations = root.navigations.concat([direction]); return true
        }
    }

    TvTextAreaField {
        id: area
        objectName: "area"
        x: 20; y: 20
        width: 320
        lines: 4
        labelText: "Message"
        hintText: "Describe your feedback in detail"
        onFieldSubmitted: (text) => root.submits = root.submits.concat([area.mode + ":" + text])
    }
}
)";

// Filled by captureLog while it is installed. The list is shared because a message handler is a
// plain function and cannot reach the test object.
QStringList g_log;
std::mutex g_logMutex;
// The handler that was active before captureLog; it has to be put back or later tests would log
// into g_log.
QtMessageHandler g_previous = nullptr;

// Keeps the bare message text and drops type and context, so searches in g_log can match the
// message alone. Nothing is passed on to the previous handler, so messages are not printed while
// this one is installed.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // Qt may call a message handler from several threads at once.
        std::lock_guard lock(g_logMutex);
        g_log.append(message);
    }
    Q_UNUSED(type);
    Q_UNUSED(context);
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// data row. The tests therefore do not depend on each other's order, and the counters in the scene
// start from zero every time.
class TestTextField : public QObject {
    Q_OBJECT

private:
    // Owns the window and its items. Pointers from the helpers below die when this is reset or
    // replaced, so fetch them again after loading another scene.
    std::unique_ptr<QuickHarness> m_h;

    // The name must exist in the scene held by m_h, since the helpers below use the result without
    // a null check. Items in a test's own local harness are not found here.
    QQuickItem *field(const char *name = "field") { return m_h->item(QString::fromLatin1(name)); }
    // The object that holds the mode, the keyboard state and the colours; the field exposes it as
    // a property.
    TvTextFieldBehaviour *behaviour(const char *name = "field")
    {
        return qvariant_cast<TvTextFieldBehaviour *>(field(name)->property("behaviour"));
    }
    // The inner item that holds text, caret, selection and active focus. Text and caret are read
    // and set here, not on the outer field.
    QQuickItem *input(const char *name = "field")
    {
        return qvariant_cast<QQuickItem *>(field(name)->property("inputItem"));
    }
    TvTextFieldMode mode(const char *name = "field") { return behaviour(name)->mode(); }
    int backs() { return integer(m_h->rootObject(), "backs"); }
    QStringList navigations() { return m_h->rootObject()->property("navigations").toStringList(); }
    // Reads a flag in a process-wide singleton, so it also answers for fields that live in another
    // harness than m_h.
    bool engineEditing() { return GlobalFocusEngine::instance()->textFieldEditingMode(); }
    // Focus is given to the outer field and must arrive at its inner input. A failing QVERIFY
    // returns from this helper alone: the test is marked as failed but its next lines still run.
    void focusField(const char *name = "field")
    {
        field(name)->forceActiveFocus();
        QVERIFY(input(name)->hasActiveFocus());
    }
    // A position between characters: for "hello" it runs from 0, before the h, to 5, behind the o.
    int cursor(const char *name = "field") { return input(name)->property("cursorPosition").toInt(); }

private slots:
    // If a check in here fails, Qt Test does not run the test function itself.
    void init()
    {
        resetAll();
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kScene), qPrintable(m_h->errors()));
        // The scaffold focuses itself after the first frame; let that happen first.
        QTRY_VERIFY(m_h->item(QStringLiteral("NavigableScaffold"))->hasActiveFocus());
    }
    // The window goes first, so whatever the fields do to the shared engine while being destroyed
    // happens before the reset and cannot leak into the next test.
    void cleanup()
    {
        m_h.reset();
        resetAll();
    }

    // The text area: Up and Down move between its lines (typed breaks and wrapped lines) in
    // editing and cursor mode and leave it from the first or last line; Enter submits,
    // Shift+Enter breaks the line; the caret's line stays in view.
    void textAreaLinesAndKeys()
    {
        // Replaces the scene loaded by init, so the wait for the scaffold's own focus has to be
        // repeated; otherwise it could take the focus away from the area later.
        m_h = std::make_unique<QuickHarness>();
        QVERIFY2(m_h->loadQml(kAreaScene), qPrintable(m_h->errors()));
        QTRY_VERIFY(m_h->item(QStringLiteral("NavigableScaffold"))->hasActiveFocus());
        focusField("area");
        QCOMPARE(mode("area"), TvTextFieldMode::Focused);
        // In focused mode the line rules do not apply yet and both keys go to the engine. The
        // scene's override records the direction and returns true without moving the focus, which
        // is why the test can go on pressing keys in the same field.
        m_h->keyClick(Qt::Key_Down);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(navigations(), (QStringList{"down", "up"}));

        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(mode("area"), TvTextFieldMode::Editing);
        // Shift goes with Return alone: a plain Return would submit at the first line break.
        for (int key : {Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return, Qt::Key_C})
            m_h->keyClick(key, key == Qt::Key_Return ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(input("area")->property("text").toString(), QStringLiteral("a\nb\nc"));
        QCOMPARE(mode("area"), TvTextFieldMode::Editing);
        // From the last line: up twice stays in the field, the third press leaves it.
        m_h->keyClick(Qt::Key_Up);
        // "a\nb\nc" has five characters, and its lines end at positions 1, 3 and 5. Typing left
        // the caret at 5, so Up goes to 3 and then to 1.
        QCOMPARE(cursor("area"), 3);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(cursor("area"), 1);
        QCOMPARE(mode("area"), TvTextFieldMode::Editing);
        QCOMPARE(navigations(), (QStringList{"down", "up"}));
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(cursor("area"), 3);
        // From 3, the first Up goes to 1, on the first line. The second has no line above it, so
        // it ends editing and is recorded as one more "up".
        m_h->keyClick(Qt::Key_Up);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(mode("area"), TvTextFieldMode::Focused);
        QCOMPARE(navigations(), (QStringList{"down", "up", "up"}));
        QCOMPARE(input("area")->property("text").toString(), QStringLiteral("a\nb\nc"));

        // Cursor mode moves between the lines too; Down from the last line leaves.
        m_h->keyClick(Qt::Key_Return); // editing, caret at the end
        // Entering from focused mode has moved the caret from 1 to 5, so the Up below starts on
        // the last line again.
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(mode("area"), TvTextFieldMode::CursorMode);
        m_h->keyClick(Qt::Key_Up);
        QCOMPARE(cursor("area"), 3);
        QCOMPARE(mode("area"), TvTextFieldMode::CursorMode);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(cursor("area"), 5);
        // The caret is at 5, on the last line, so this press goes to the engine.
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(navigations(), (QStringList{"down", "up", "up", "down"}));
        QCOMPARE(input("area")->property("text").toString(), QStringLiteral("a\nb\nc"));

        // Enter while editing submits the text as it is, no line added.
        m_h->keyClick(Qt::Key_Return);
        // The Return before this one opened editing; this one submits. The "0:" in the recorded
        // string is the area's mode when the handler ran, so it was already focused by then.
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(mode("area"), TvTextFieldMode::Focused);
        QCOMPARE(m_h->rootObject()->property("submits").toStringList(), QStringList{QStringLiteral("0:a\nb\nc")});
        QCOMPARE(input("area")->property("text").toString(), QStringLiteral("a\nb\nc"));

        // A long text wraps: a held Up walks the wrapped lines from the end to the first, then
        // leaves; the caret's line is scrolled into view.
        const QString words = QStringLiteral("word ").repeated(80).trimmed();
        // 80 words with single spaces make 399 characters without a typed line break, so any line
        // movement from here on is over wrapped lines.
        input("area")->setProperty("text", words);
        QQuickItem *view = m_h->item(QStringLiteral("textAreaView"));
        // Makes sure the text is far taller than the view; if it fitted, the scroll checks below
        // would prove nothing.
        QVERIFY(view->property("contentHeight").toReal() > 3 * view->height());
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(cursor("area"), words.size());
        QTRY_VERIFY(view->property("contentY").toReal() > 0);
        // The caret's rectangle is in the input's own coordinates, so the bottom of the visible
        // part is contentY plus the view's height. The half pixel allows for fractional positions.
        const QRectF last = QQmlProperty::read(input("area"), QStringLiteral("cursorRectangle")).toRectF();
        QVERIFY(last.bottom() <= view->property("contentY").toReal() + view->height() + 0.5);
        int ups = 0;
        // Leaving from the first line ends editing and with it the loop. The limit of 100 keeps a
        // field that never lets go from hanging the test.
        while (mode("area") == TvTextFieldMode::Editing && ups < 100) {
            m_h->keyClick(Qt::Key_Up);
            ++ups;
        }
        // If the text counted as a single line for lack of typed breaks, the first Up would
        // already leave and ups would be 1.
        QVERIFY2(ups > 4 && ups < 100, qPrintable(QString::number(ups)));
        // It left from the first line.
        QCOMPARE(QQmlProperty::read(input("area"), QStringLiteral("cursorRectangle")).toRectF().top(), 0.0);
        QCOMPARE(view->property("contentY").toReal(), 0.0);
        // Four directions were recorded before the long text. Exactly one more means that the
        // presses between wrapped lines stayed in the field and just the last got out.
        QCOMPARE(navigations().size(), 5);
        QCOMPARE(input("area")->property("text").toString(), words);
    }

    void focusArrivesInFocusedModeAndDirectionsMoveOn()
    {
        focusField();
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QVERIFY(behaviour()->hasFocus());
        QVERIFY(!behaviour()->keyboardShown());
        // The input has the active focus even in this mode. Being read-only with a hidden caret is
        // what sets focused mode apart from editing; cursor mode is read-only too but shows the
        // caret.
        QVERIFY(input()->property("readOnly").toBool());
        QVERIFY(!input()->property("cursorVisible").toBool());
        m_h->keyClick(Qt::Key_Down);
        m_h->keyClick(Qt::Key_Left);
        QCOMPARE(navigations(), (QStringList{"down", "left"}));
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hello"));
    }

    // Walks the whole way out: editing, cursor mode, focused, then the engine, one Escape for each
    // step. Press and release are sent apart where it matters which of the two acts.
    void selectEditsEscapeGivesCursorModeBackGivesFocused()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        QVERIFY(engineEditing());
        QVERIFY(!input()->property("readOnly").toBool());
        // The keyboard may come up a little after the mode has changed, so this waits. Leaving
        // editing hides it at once, which is why the checks after Escape do not wait.
        QTRY_VERIFY(behaviour()->keyboardShown());

        // Escape: cursor mode; neither its key-down nor its key-up reaches the engine.
        m_h->keyPress(Qt::Key_Escape);
        QCOMPARE(mode(), TvTextFieldMode::CursorMode);
        QVERIFY(!engineEditing());
        QVERIFY(!behaviour()->keyboardShown());
        QVERIFY(input()->property("readOnly").toBool());
        QVERIFY(input()->property("cursorVisible").toBool());
        // The engine runs back on the key-up. If the field consumed the press but let this release
        // through, backs would become 1 although the field had already used the key.
        m_h->keyRelease(Qt::Key_Escape);
        QCOMPARE(backs(), 0);

        // Back again: focused, its key-up consumed too.
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QCOMPARE(backs(), 0);

        // A third back reaches the engine, once, on its key-up.
        m_h->keyPress(Qt::Key_Escape);
        QCOMPARE(backs(), 0);
        m_h->keyRelease(Qt::Key_Escape);
        QCOMPARE(backs(), 1);
        QCOMPARE(mode(), TvTextFieldMode::Focused);
    }

    void goBackLeavesCursorModeToo()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(mode(), TvTextFieldMode::CursorMode);
        // In cursor mode Back does the same as Escape. While editing they differ: there Escape is
        // taken by the field and Back goes to the engine.
        m_h->keyClick(Qt::Key_Back);
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QCOMPARE(backs(), 0);
    }

    void heldEscapeInEditingActsOnce()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        // Held with X11 auto-repeat pairs: only the first press acts, the real release is
        // consumed, and the engine never runs back.
        m_h->holdKey(Qt::Key_Escape, 4);
        // If the repeats acted too, the second would turn cursor mode into focused mode and later
        // ones would get through to the engine.
        QCOMPARE(mode(), TvTextFieldMode::CursorMode);
        QCOMPARE(backs(), 0);
    }

    void cursorModeWithholdsLeftAndRightAndLetsUpAndDownLeave()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(mode(), TvTextFieldMode::CursorMode);
        // Sets a known start, the end of "hello", so the positions below can be counted from 5.
        input()->setProperty("cursorPosition", 5);
        m_h->keyClick(Qt::Key_Left);
        QCOMPARE(cursor(), 4);
        m_h->keyClick(Qt::Key_Right);
        QCOMPARE(cursor(), 5);
        // At the end of the text the input has nothing to do with it, and still nobody else
        // sees it.
        m_h->keyClick(Qt::Key_Right);
        QCOMPARE(cursor(), 5);
        // A held left keeps moving the caret; none of its repeats escapes.
        m_h->holdKey(Qt::Key_Left, 3);
        // The first press and three repeats make four steps: 5 - 4 = 1.
        QCOMPARE(cursor(), 1);
        // Covers all the Left and Right presses so far, including the one at the end of the text
        // that moved nothing.
        QCOMPARE(navigations(), QStringList());
        QCOMPARE(mode(), TvTextFieldMode::CursorMode);

        m_h->keyClick(Qt::Key_Up);
        m_h->keyClick(Qt::Key_Down);
        QCOMPARE(navigations(), (QStringList{"up", "down"}));
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hello"));

        // Select goes back to editing.
        m_h->keyClick(Qt::Key_Select);
        // Up and Down were passed on, but the scene kept the focus here and the field stayed in
        // cursor mode. Entering from focused mode would have put the caret at 5 instead of leaving
        // it at 1, where the k then goes in.
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        // Editing goes on where the caret was put.
        QCOMPARE(cursor(), 1);
        m_h->keyClick(Qt::Key_K);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hkello"));
    }

    void editingKeepsLeftAndRightUpAndDownLeave()
    {
        focusField();
        m_h->keyClick(Qt::Key_Enter); // numpad Enter confirms too
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        // The caret goes from 5 to 4, between the second l and the o, so the x typed there gives
        // "hellxo" and Backspace takes that same x away again.
        input()->setProperty("cursorPosition", 5);
        m_h->keyClick(Qt::Key_Left);
        QCOMPARE(cursor(), 4);
        QCOMPARE(navigations(), QStringList());
        m_h->keyClick(Qt::Key_X);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hellxo"));
        m_h->keyClick(Qt::Key_Backspace);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hello"));

        // Go Back is no way out of editing for the field: it goes to the engine.
        m_h->keyClick(Qt::Key_Back);
        QCOMPARE(backs(), 1);
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        QCOMPARE(m_h->rootObject()->property("changes").toStringList(),
                 (QStringList{"hellxo", "hello"}));

        // Up and Down end editing and go on to move the focus; nothing is typed.
        for (int key : {int(Qt::Key_Down), int(Qt::Key_Up)}) {
            // The first round starts out still editing from the steps above; its Down ends that,
            // so the second round has to open editing again before Up.
            if (mode() != TvTextFieldMode::Editing)
                m_h->keyClick(Qt::Key_Return);
            QCOMPARE(mode(), TvTextFieldMode::Editing);
            m_h->keyClick(key);
            QCOMPARE(mode(), TvTextFieldMode::Focused);
            QVERIFY(!engineEditing());
            QCOMPARE(input()->property("text").toString(), QStringLiteral("hello"));
        }
        QCOMPARE(navigations(), (QStringList{"down", "up"}));
    }

    // Re-entering a filled field by a key puts the caret at the end: Backspace removes the last
    // character, typing appends; a caret placed in cursor mode or a selection stays (tests
    // above). The field left before had its caret put back to the start (the sign-in fields do).
    void reenteringAFilledFieldEditsAtItsEnd_data()
    {
        // An enterKey of 0 means that no key opens editing first: the edit key itself has to do
        // it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("enterKey");
        QTest::addColumn<int>("editKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("field, Enter, Backspace") << "field" << int(Qt::Key_Return) << int(Qt::Key_Backspace) << "hell";
        QTest::newRow("field, Select, Backspace") << "field" << int(Qt::Key_Select) << int(Qt::Key_Backspace) << "hell";
        QTest::newRow("field, typed") << "field" << 0 << int(Qt::Key_S) << "hellos";
        QTest::newRow("password, Enter, Backspace") << "password" << int(Qt::Key_Return) << int(Qt::Key_Backspace) << "secre";
        QTest::newRow("digits, Enter, Backspace") << "digits" << int(Qt::Key_Return) << int(Qt::Key_Backspace) << "808";
    }
    void reenteringAFilledFieldEditsAtItsEnd()
    {
        QFETCH(QString, name);
        QFETCH(int, enterKey);
        QFETCH(int, editKey);
        QFETCH(QString, expected);
        // Keeps the Latin-1 bytes alive for the constData pointers handed to the helpers below.
        const QByteArray id = name.toLatin1();
        // Password and digits start out empty in the scene, so these rows fill them first; "field"
        // already holds "hello".
        if (name == u"password")
            input(id.constData())->setProperty("text", QStringLiteral("secret"));
        if (name == u"digits")
            input(id.constData())->setProperty("text", QStringLiteral("8080"));
        focusField(id.constData());
        // Puts the caret where the wrong result would show. If it stayed at 0, Backspace would
        // remove nothing and the typed s would give "shello" instead of "hellos".
        input(id.constData())->setProperty("cursorPosition", 0);
        if (enterKey)
            m_h->keyClick(enterKey);
        m_h->keyClick(editKey);
        QCOMPARE(mode(id.constData()), TvTextFieldMode::Editing);
        QCOMPARE(input(id.constData())->property("text").toString(), expected);
    }

    // One key press both opens editing and is typed. A single recorded change and a caret at 6
    // show that the character is inserted once, behind the five that were there.
    void typingInFocusedModeStartsEditing()
    {
        focusField();
        m_h->keyClick(Qt::Key_A);
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        QVERIFY(engineEditing());
        QCOMPARE(input()->property("text").toString(), QStringLiteral("helloa"));
        QCOMPARE(cursor(), 6);
        QCOMPARE(m_h->rootObject()->property("changes").toStringList(), QStringList{"helloa"});
        QCOMPARE(navigations(), QStringList());
    }

    // The selection from 1 to 4 is "ell", so h, y and o remain and the caret stands behind the y,
    // at 2. Moving the caret to the end first, as for a plain re-entry, would drop the selection
    // and give "helloy".
    void typingOverASelectionReplacesIt()
    {
        focusField();
        QMetaObject::invokeMethod(input(), "select", Q_ARG(int, 1), Q_ARG(int, 4));
        m_h->keyClick(Qt::Key_Y);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hyo"));
        QCOMPARE(cursor(), 2);
    }

    // Space counts as text here and does not merely open editing as Return, Enter and Select do.
    void spaceInFocusedModeTypesASpace()
    {
        focusField();
        m_h->keyClick(Qt::Key_Space);
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hello "));
    }

    // The q opens editing but the IntValidator turns it away, so the text stays empty; the 8 is
    // then accepted. The first character thus follows the same rules as those typed later.
    void firstTypedCharacterPassesTheInputsValidator()
    {
        focusField("digits");
        m_h->keyClick(Qt::Key_Q);
        QCOMPARE(mode("digits"), TvTextFieldMode::Editing);
        QCOMPARE(input("digits")->property("text").toString(), QString());
        m_h->keyClick(Qt::Key_8);
        QCOMPARE(input("digits")->property("text").toString(), QStringLiteral("8"));
    }

    // A Tab press can carry a tab character as its text, so it must not be taken for typing, which
    // would start editing and change "hello".
    void tabInFocusedModeMovesTheFocus()
    {
        focusField();
        m_h->keyClick(Qt::Key_Tab);
        QCOMPARE(input()->property("text").toString(), QStringLiteral("hello"));
        QTRY_VERIFY(input("password")->hasActiveFocus());
        // Focused is also the resting mode of a field that has lost the focus, so the mode alone
        // does not tell whether a field has it.
        QCOMPARE(mode(), TvTextFieldMode::Focused);
    }

    // The scene's handler writes mode, text and engine flag into one string while it runs, so the
    // order is tested and not just the state afterwards.
    void submitReturnsToFocusedBeforeTheCallback()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QVERIFY(!engineEditing());
        QVERIFY(!behaviour()->keyboardShown());
        // Mode 0 (focused) and the engine flag off when the callback ran.
        QCOMPARE(m_h->rootObject()->property("submits").toStringList(),
                 QStringList{"0:hello:false"});
    }

    void losingTheFocusWhileEditingReturnsToFocused()
    {
        focusField();
        m_h->keyClick(Qt::Key_Return);
        // The keyboard has to be up before the focus moves, or the check that it is hidden
        // afterwards would pass without anything having been closed.
        QTRY_VERIFY(behaviour()->keyboardShown());
        focusField("password");
        QCOMPARE(mode(), TvTextFieldMode::Focused);
        QVERIFY(!engineEditing());
        QVERIFY(!behaviour()->keyboardShown());
    }

    // One click goes straight to editing, without a stop in focused mode. The mode changes at
    // once; focus and keyboard are given time to follow.
    void tapStartsEditing()
    {
        m_h->mouseClick(QuickHarness::centreOf(field()));
        QCOMPARE(mode(), TvTextFieldMode::Editing);
        QTRY_VERIFY(input()->hasActiveFocus());
        QTRY_VERIFY(behaviour()->keyboardShown());
        QVERIFY(engineEditing());
    }

    void formFieldShowsItsValidatorOnlyAfterValidation()
    {
        auto *form = field("password");
        // Looks through this field's own children, because the digits field is of the same type
        // and a search of the whole scene by name could return its item.
        auto *error = [&]() -> QQuickItem * {
            for (QQuickItem *child : form->childItems())
                if (child->objectName() == QLatin1String("textFieldError"))
                    return child;
            return nullptr;
        }();
        QVERIFY(error);
        QVERIFY(!error->isVisible());
        // A QML function without a declared return type hands back a QVariant, so the call needs
        // one here and not a bool.
        QVariant valid;
        QMetaObject::invokeMethod(form, "validate", Q_RETURN_ARG(QVariant, valid));
        QVERIFY(!valid.toBool());
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("Please enter your password"));
        // Plain text shows a validator's message literally, even if it contains something that
        // looks like markup.
        QCOMPARE(error->property("textFormat").toInt(), int(Qt::PlainText));

        // Typing alone does not clear it; the next validation does.
        focusField("password");
        m_h->keyClick(Qt::Key_S);
        QVERIFY(error->isVisible());
        QMetaObject::invokeMethod(form, "validate", Q_RETURN_ARG(QVariant, valid));
        QVERIFY(valid.toBool());
        QVERIFY(!error->isVisible());

        // Obscured: the input shows no character of the text.
        QCOMPARE(input("password")->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(input("password")->property("displayText").toString() != QStringLiteral("s"));

        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(m_h->rootObject()->property("formSubmits").toStringList(), QStringList{"0:s"});
    }

    void keysAndTypedCharactersNeverReachTheLog()
    {
        // Logging has to be switched on for the field to write anything; on silent output the
        // search for typed characters would pass without testing anything.
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Focus, true);
        g_log.clear();
        g_previous = qInstallMessageHandler(captureLog);
        focusField("password");
        for (int key : {Qt::Key_7, Qt::Key_3, Qt::Key_Q, Qt::Key_Z})
            m_h->keyClick(key);
        m_h->keyClick(Qt::Key_Left);
        m_h->keyClick(Qt::Key_Escape);
        // Put back before the first check that can return from this function; otherwise a failure
        // would leave captureLog installed for the tests that follow.
        qInstallMessageHandler(g_previous);
        AppLogger::setCategoryOverride(LogCategory::Focus, false);
        AppLogger::setOutputEnabled(false);

        QCOMPARE(input("password")->property("text").toString(), QStringLiteral("73qz"));
        const QString all = g_log.join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("TV_TEXT_FIELD")), "the field logged nothing");
        // Key names do get logged for keys that type nothing. That gives meaning to the missing
        // Key_Q and Key_Z below.
        QVERIFY(all.contains(QStringLiteral("Key_Left")));
        // A lone q or z would turn up in ordinary words, so letters are searched as key names and
        // as the typed pair. The digits are searched bare, so a field line with any number
        // containing 7 or 3, such as a position, fails as well.
        for (const QString &secret : {QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("Key_Q"),
                                      QStringLiteral("Key_Z"), QStringLiteral("qz")}) {
            const auto lines = g_log.filter(QStringLiteral("TV_TEXT_FIELD"));
            for (const QString &line : lines)
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void modeColoursAndSuffixIcon()
    {
        auto *style = ControlStyle::instance();
        auto *b = behaviour();
        // Without focus the fill is this surface colour at half opacity. The expected colours are
        // built with the same float alpha steps, so they compare equal without a tolerance.
        QColor outline = style->surfaceContainerHighest();
        outline.setAlphaF(0.5f);
        QCOMPARE(b->fillColor(), outline);
        focusField();
        auto *icon = m_h->item(QStringLiteral("textFieldModeIcon"));
        QVERIFY(icon);
        QCOMPARE(b->modeColor(), style->primary());
        QCOMPARE(icon->property("name").toString(), QStringLiteral("keyboard"));
        m_h->keyClick(Qt::Key_Return);
        QCOMPARE(b->modeColor(), style->secondary());
        QCOMPARE(icon->property("name").toString(), QString());
        // With a mode active, the fill is the mode's own colour made almost transparent: 10 % for
        // editing and 12 % for cursor mode.
        QColor fill = style->secondary();
        fill.setAlphaF(0.1f);
        QCOMPARE(b->fillColor(), fill);
        m_h->keyClick(Qt::Key_Escape);
        QCOMPARE(b->modeColor(), style->tertiary());
        QCOMPARE(icon->property("name").toString(), QStringLiteral("text_fields"));
        fill = style->tertiary();
        fill.setAlphaF(0.12f);
        QCOMPARE(b->fillColor(), fill);
    }

    void glowBoxAnimatesUnlessAnimationsAreOff()
    {
        auto *box = m_h->item(QStringLiteral("textFieldBox"));
        QVERIFY(box);
        const QColor primary = ControlStyle::instance()->primary();
        focusField();
        // 150 ms towards the focused outline.
        QVERIFY(box->property("outlineColor").value<QColor>() != primary);
        // The check before this one sees the outline still on its way, which a sudden change would
        // fail; this one waits for it to arrive.
        QTRY_COMPARE(box->property("outlineColor").value<QColor>(), primary);
        QVERIFY(m_h->item(QStringLiteral("textFieldGlow"))->isVisible());

        setAnimationsDisabled(true);
        m_h->keyClick(Qt::Key_Return);
        // Does not wait: with animations off the outline must have its new colour as soon as the
        // key is handled.
        QCOMPARE(box->property("outlineColor").value<QColor>(), ControlStyle::instance()->secondary());
    }

    // If the outer field and its inner input both took Tab, the second press would stay within the
    // password field and not reach digits.
    void tabStopsOnceAtEachField()
    {
        focusField();
        m_h->keyClick(Qt::Key_Tab);
        QTRY_VERIFY(input("password")->hasActiveFocus());
        m_h->keyClick(Qt::Key_Tab);
        QTRY_VERIFY(input("digits")->hasActiveFocus());
    }

    void editingScrollsTheFieldIntoView()
    {
        setAnimationsDisabled(true);
        // A harness of its own with a fixed size, because the expected position depends on the
        // page being 600 high. Animations are switched off before it loads.
        QuickHarness h;
        QVERIFY2(h.loadQml(kScrollScene, QSize(400, 600)), qPrintable(h.errors()));
        auto *page = h.item(QStringLiteral("page"));
        auto *deep = h.item(QStringLiteral("deep"));
        deep->forceActiveFocus();
        h.keyClick(Qt::Key_Return);
        // Its top at 10 % of the free height: 1200 - 0.1 * (600 - field height).
        const qreal expected = 1200 - 0.1 * (600 - deep->height());
        QTRY_COMPARE(page->property("contentY").toReal(), expected);
    }

    void editingScrollAnimates()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kScrollScene, QSize(400, 600)), qPrintable(h.errors()));
        auto *page = h.item(QStringLiteral("page"));
        auto *deep = h.item(QStringLiteral("deep"));
        deep->forceActiveFocus();
        h.keyClick(Qt::Key_Return);
        const qreal expected = 1200 - 0.1 * (600 - deep->height());
        // Catches the page while it moves: it has left 0 but is still short of the target. A jump
        // would already be at the target here and fail the next check.
        QTRY_VERIFY(page->property("contentY").toReal() > 0);
        QVERIFY(page->property("contentY").toReal() < expected);
        QTRY_COMPARE(page->property("contentY").toReal(), expected);
    }

    void fieldDestroyedWhileEditingClearsTheEngineFlag()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kLoaderScene), qPrintable(h.errors()));
        auto *temporary = h.item(QStringLiteral("temporary"));
        QVERIFY(temporary);
        temporary->forceActiveFocus();
        h.keyClick(Qt::Key_Return);
        QVERIFY(engineEditing());
        // The Loader may delete its item only once control is back in the event loop, hence the
        // wait. The flag lives in the engine and outlasts the field, so the field has to clear it
        // while being destroyed, with no key or focus change to prompt it.
        h.item(QStringLiteral("loader"))->setProperty("active", false);
        QTRY_VERIFY(!engineEditing());
    }
};

QM_TEST_CLASS(TestTextField)
#include "tst_text_field.moc"
