/*
 * Renders two QML scenes, puts their controls into chosen states, saves the grabs as pictures for
 * a person to look at, and checks a few pixels and modes in between. States come from properties
 * written in the QML, from calls on the C++ control, or from the real keyboard focus, which one
 * item at a time can hold. C++ finds the items by objectName, so a name changed in a sheet has to
 * change in the test as well. Each test brings its scene to the wanted state, waits for frames and
 * then grabs, because a grab shows what was last rendered.
 */
#include "controls_test_support.h"
#include "multi_test.h"
#include "presentation/behaviours/focusable_control.h"
#include "presentation/behaviours/tv_text_field_behaviour.h"
#include "quick_harness/quick_harness.h"

#include <QPainter>
#include <QtTest>

using namespace ControlsTest;

namespace {

// Every state of the focusable control side by side, each cell labelled.
const QByteArray kFocusableSheet = R"QML(
import QtQuick
import Quillmere.Controls

Rectangle {
    id: root
    color: "#000000"

    component Cell: Column {
        property string label: ""
        default property alias body: holder.data
        spacing: 14
        width: 190
        Item { id: holder; width: 190; height: 70 }
        Text {
            width: 190
            text: parent.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#B0B0B0"
            font.pixelSize: 12
        }
    }
    component Card: FocusableWidget {
        id: cardRoot
        anchors.centerIn: parent
        width: 150; height: 56
        property string title: "Live TV"
        onTap: {}
        // No background of its own, so the control's tint shows.
        Text {
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: cardRoot.title
            objectName: "cardTitle"
            textFormat: Text.PlainText
            color: "#E0E0E0"
            font.pixelSize: 16
        }
    }

    Grid {
        x: 20; y: 30
        columns: 5
        rowSpacing: 30
        columnSpacing: 10
        Cell { label: "idle"; Card { objectName: "idle" } }
        Cell { label: "hovered (1.02, half frame)"; Card { objectName: "hovered" } }
        Cell { label: "focused (1.03, frame, tint)"; Card { objectName: "focused" } }
        Cell { label: "focused with glow"; Card { objectName: "glow"; showGlow: true } }
        Cell { label: "pressed (0.98, pressed tint)"; Card { objectName: "pressed" } }
        Cell { label: "focused and pressed"; Card { objectName: "focusedPressed"; showGlow: true } }
        Cell { label: "forceFocused true, unfocused"; Card { objectName: "forced"; forceFocused: true; showGlow: true } }
        Cell { label: "focus look off (forceFocused false)"; Card { objectName: "forcedOff"; forceFocused: false } }
        Cell { label: "enableScale false, focused"; Card { objectName: "noScale"; enableScale: false; forceFocused: true } }
        Cell { label: "showBorder false, focused"; Card { objectName: "noBorder"; showBorder: false; forceFocused: true } }
        Cell { label: "own colour, radius 12"; Card { objectName: "coloured"; focusColor: "#FF6B35"; borderRadius: 12; forceFocused: true; showGlow: true } }
        Cell { label: "canFocus false, hovered"; Card { objectName: "noFocus"; canFocus: false } }
        Cell { label: "custom look (builder), focused"; FocusableWidget {
            id: customCard
            objectName: "custom"
            anchors.centerIn: parent
            width: 150; height: 56
            customLook: true
            forceFocused: true
            Rectangle {
                anchors.fill: parent
                color: customCard.effectiveFocused ? "#00D9FF" : "#141414"
                Text { anchors.centerIn: parent; text: "custom"; textFormat: Text.PlainText; color: "#000000" }
            }
        } }
        Cell { label: "provider text, shown as plain text"; Card {
            objectName: "plainText"
            title: "<b>Provider</b> name"
        } }
    }
}
)QML";

// The other controls: icon and header buttons, spatial controls, touchables, text fields.
const QByteArray kOtherSheet = R"QML(
import QtQuick
import Quillmere.Controls

Rectangle {
    id: root
    color: "#0A0A0A"
    property alias field: field

    component Label: Text {
        textFormat: Text.PlainText
        color: "#B0B0B0"
        font.pixelSize: 12
    }

    Row {
        x: 30; y: 30
        spacing: 30
        Column { spacing: 8; FocusableIconButton { objectName: "iconIdle"; icon: "arrow_back"; tooltip: "Go Back" } Label { text: "icon idle" } }
        Column { spacing: 8; FocusableIconButton { objectName: "iconHover"; icon: "grid_view"; tooltip: "EPG Grid" } Label { text: "icon hovered" } }
        Column { spacing: 8; FocusableIconButton { objectName: "iconForced"; icon: "grid_view"; tooltip: "EPG Grid"; canFocus: false; forceFocused: true } Label { text: "icon forced" } }
        Column { spacing: 8; FocusableIconButton { objectName: "iconColour"; icon: "search"; color: "#FF6B35"; forceFocused: true } Label { text: "icon own colour" } }
        Column { spacing: 8; FocusableHeaderButton { objectName: "header"; isFocused: true } Label { text: "header isFocused" } }
        Column { spacing: 8; FocusableHeaderButton { objectName: "headerIdle" } Label { text: "header idle" } }
    }

    Row {
        x: 30; y: 140
        spacing: 30
        Column { spacing: 8
            SpatialFocusableWidget { objectName: "spatialFocused"; targetId: "activate_button"; group: "form"; width: 160; height: 44; showHighlight: true
                Rectangle { anchors.fill: parent; color: "#141414"; Text { anchors.centerIn: parent; text: "Activate"; color: "#E0E0E0"; textFormat: Text.PlainText } } }
            Label { text: "spatial focused, highlight" } }
        Column { spacing: 8
            SpatialFocusableWidget { objectName: "spatialIdle"; targetId: "cancel_button"; group: "form"; width: 160; height: 44
                Rectangle { anchors.fill: parent; color: "#141414"; Text { anchors.centerIn: parent; text: "Cancel"; color: "#E0E0E0"; textFormat: Text.PlainText } } }
            Label { text: "spatial idle" } }
        Column { spacing: 8
            TouchableButton { width: 120; height: 44; backgroundColor: "#1A1A1A"; onTap: {}
                Text { anchors.centerIn: parent; text: "Apply"; color: "#E0E0E0"; textFormat: Text.PlainText } }
            Label { text: "touchable button" } }
        Column { spacing: 8
            TouchableCircle { size: 36; onTap: {}
                Rectangle { anchors.fill: parent; radius: 18; color: "#141414"
                    ControlIcon { anchors.centerIn: parent; name: "close"; size: 20; color: "#E0E0E0" } } }
            Label { text: "touchable circle" } }
    }

    Column {
        x: 30; y: 250
        spacing: 6
        TvTextField { id: field; objectName: "field"; width: 420; labelText: "Search channels"; text: "News 24"; prefixIcon: "search" }
        Label { objectName: "fieldLabel"; text: "text field" }
        TvTextFormField { objectName: "password"; width: 420; labelText: "Password"; obscureText: true; text: "secret"
            validator: function(t) { return "Wrong password" } }
        Label { text: "form field, obscured, after validation" }
        TvTextField { objectName: "empty"; width: 420; hintText: "Server URL" }
        Label { text: "empty field with hint" }
    }
}
)QML";

// Logs the name before handing back null, since the callers in this file use the result without a
// check and the log then tells which objectName did not match.
QQuickItem *itemIn(QuickHarness &h, const char *name)
{
    QQuickItem *i = h.item(QString::fromLatin1(name));
    if (!i)
        qWarning("missing item %s", name);
    return i;
}

// Gives null in two cases: no item has the name, which itemIn() logs, or the item is no
// FocusableControl, which leaves no message.
FocusableControl *card(QuickHarness &h, const char *name)
{
    return qobject_cast<FocusableControl *>(itemIn(h, name));
}

} // namespace

// Holds no members. Each test keeps its harness on the stack, so the scene is gone by the time
// cleanup() resets the shared state.
class TestControlsSheet : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function. The settings come after resetAll(), so the
    // reset cannot overwrite them.
    void init()
    {
        resetAll();
        // Without animations a card's scale, tint and frame jump to their end values, so a grab a
        // frame or two later does not catch them halfway.
        setAnimationsDisabled(true);
        // A first delay of a minute is far longer than a test runs, so no tooltip of a focused
        // control gets into a picture.
        FocusTooltipService::instance()->setDelaysForTests(60000, 3000);
    }
    // Runs after a failed test too, so the switches set in init() do not reach the next test.
    void cleanup() { resetAll(); }

    // Mixes real and forced states in one picture. What is set through setters needs neither
    // pointer nor focus, so many cards can show an active look at the same time.
    void focusableControlStates()
    {
        QuickHarness h;
        // Five columns of 190 with four gaps of 10, starting at x 20, end at 1010, so the sheet
        // just fits the width of 1020. A failed load ends the test here, before any card is looked
        // up.
        QVERIFY2(h.loadQml(kFocusableSheet, QSize(1020, 680)), qPrintable(h.errors()));
        // The hover flag is set directly because a real pointer could be over one card at a time,
        // and two cards need it.
        card(h, "hovered")->setPointerHovered(true);
        card(h, "noFocus")->setPointerHovered(true);
        card(h, "focused")->forceActiveFocus();
        // Just the press is sent: a release would end the pressed state before the grab.
        card(h, "pressed")->pointerPressed();
        // These two get the focus look by force, because the real focus belongs to the card named
        // "focused".
        card(h, "glow")->setForceFocused(true);
        card(h, "focusedPressed")->setForceFocused(true);
        card(h, "focusedPressed")->pointerPressed();
        card(h, "forcedOff")->forceActiveFocus(); // focused, but the look is forced off
        // Takes the focus back from "forcedOff", as the window has one active focus item. The card
        // labelled as focused has to hold it when the image is grabbed.
        card(h, "focused")->forceActiveFocus();
        // The changes above reach the screen with a later rendered frame, so the grab has to wait
        // for it.
        QVERIFY(h.waitForFrame());
        QVERIFY(h.waitForFrame());
        const QImage image = h.grab();
        // An empty result counts as a failed save. Saving comes before the colour checks, so there
        // is a picture to look at when one of them fails.
        QVERIFY(!h.saveScreenshot(screenshotDir(), QStringLiteral("focusable_control_states")).isEmpty());

        // The focused card's frame is drawn in the primary colour just inside its edge; the idle
        // card has none there.
        const QColor primary = ControlStyle::instance()->primary();
        // Reads one pixel at the middle of the top edge, one unit down: (75, 1) in a card 150
        // wide. The scene position is used as the image position, which needs a grab with one
        // pixel per scene unit.
        auto frameAt = [&](const char *name) {
            QQuickItem *c = itemIn(h, name);
            const QPointF p = c->mapToScene(QPointF(c->width() / 2, 1));
            return image.pixelColor(p.toPoint());
        };
        // Allows each channel to be up to 39 off, which leaves room for smoothed edges and
        // blending. For #FF6B35, that is (255, 107, 53), red from 216, green from 68 to 146 and
        // blue from 14 to 92 pass.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
                && std::abs(a.blue() - b.blue()) < 40;
        };
        // The message carries the colour that was found, which a bare failed comparison would not
        // show.
        QVERIFY2(near(frameAt("focused"), primary), qPrintable(frameAt("focused").name()));
        QVERIFY(!near(frameAt("idle"), primary));
        QVERIFY(!near(frameAt("forcedOff"), primary));
        // Shows that focusColor replaces the primary colour in what is drawn, and not just in the
        // property.
        QVERIFY(near(frameAt("coloured"), QColor("#FF6B35")));
        // Markup from a provider is shown as it is, never interpreted.
        QQuickItem *title = nullptr;
        // Every Card has a text named "cardTitle", so a search of the whole scene could find
        // another card's. Searching below "plainText" yields the right one.
        for (QQuickItem *i : itemIn(h, "plainText")->findChildren<QQuickItem *>())
            if (i->objectName() == QLatin1String("cardTitle"))
                title = i;
        QVERIFY(title);
        // Both checks are needed. The text check proves that the tags were not stripped, and the
        // format check that they are not interpreted: a QML Text left at its default format would
        // take <b> for markup.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(title->property("text").toString().startsWith(QStringLiteral("<b>")));
    }

    // Grabs the whole sheet first and the text field three times after that, since one field can
    // be in one mode at a time, then paints the four images into one picture.
    void otherControlsAndTextFieldModes()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(kOtherSheet, QSize(760, 620)), qPrintable(h.errors()));
        h.item(QStringLiteral("iconHover"))->setProperty("hoveredFlag", true);
        // Has to come before the sheet grab. The text field takes the focus later, and the spatial
        // control would then lose its highlight.
        h.item(QStringLiteral("spatialFocused"))->forceActiveFocus();
        QVariant ignored;
        // The validator returns a message for any text, so this call puts the field in its error
        // state. A QML function without declared types returns a QVariant, which the call has to
        // accept although the value is not used.
        QMetaObject::invokeMethod(h.item(QStringLiteral("password")), "validate",
                                  Q_RETURN_ARG(QVariant, ignored));
        // The spatial control's box animates over 150 ms whatever the settings.
        auto *spatial = h.item(QStringLiteral("spatialFocused"));
        QVERIFY(spatial->hasActiveFocus());
        // Polls until the end value is reached instead of trusting a fixed wait, which could be
        // too short on a busy machine.
        QTRY_COMPARE(qvariant_cast<QQuickItem *>(spatial->property("box"))->scale(), 1.03);
        QTest::qWait(50);
        QVERIFY(h.waitForFrame());
        QImage sheet = h.grab();

        // The text field in each of its modes, one grab each, side by side under the sheet.
        auto *field = h.item(QStringLiteral("field"));
        auto *behaviour = qvariant_cast<TvTextFieldBehaviour *>(field->property("behaviour"));
        // Adds 12 units on each side so that an outline at the edge is not cut off: the field 420
        // wide gives a crop 444 wide. It is computed once, so all three crops cover the same area
        // and can be compared.
        const QRect fieldRect = field->mapRectToScene(QRectF(-12, -12, field->width() + 24, field->height() + 24))
                                    .toRect();
        QList<QImage> modes;
        // Focus alone does not start editing. The field waits in its focused mode until Return is
        // pressed.
        field->forceActiveFocus();
        QCOMPARE(behaviour->mode(), TvTextFieldMode::Focused);
        QVERIFY(h.waitForFrame());
        modes << h.grab().copy(fieldRect);
        h.keyClick(Qt::Key_Return);
        QCOMPARE(behaviour->mode(), TvTextFieldMode::Editing);
        QVERIFY(h.waitForFrame());
        QVERIFY(h.waitForFrame());
        modes << h.grab().copy(fieldRect);
        // Escape leaves editing and Left then enters cursor mode. The mode is checked after both
        // keys, not in between.
        h.keyClick(Qt::Key_Escape);
        h.keyClick(Qt::Key_Left);
        QCOMPARE(behaviour->mode(), TvTextFieldMode::CursorMode);
        QVERIFY(h.waitForFrame());
        modes << h.grab().copy(fieldRect);

        // Each strip under the sheet is 24 higher than its crop: 20 above it for the caption and 4
        // below it as a gap. The factor 3 has to match the number of modes grabbed.
        QImage out(sheet.width(), sheet.height() + 3 * (fieldRect.height() + 24), QImage::Format_ARGB32);
        out.fill(QColor("#0A0A0A"));
        QPainter p(&out);
        p.drawImage(0, 0, sheet);
        p.setPen(QColor("#B0B0B0"));
        // The captions pair with the grabs by index, so they have to stay in the order in which
        // the modes were appended.
        const QStringList names{"focused mode", "editing mode", "cursor mode"};
        for (int i = 0; i < modes.size(); ++i) {
            const int y = sheet.height() + i * (fieldRect.height() + 24);
            p.drawText(30, y + 14, names.at(i));
            p.drawImage(30, y + 20, modes.at(i));
        }
        // The painter has to be finished with the image before the image is saved.
        p.end();
        // mkpath() also succeeds when the directory exists already, so repeated runs pass.
        QVERIFY(QDir().mkpath(screenshotDir()));
        QVERIFY(out.save(QDir(screenshotDir()).filePath(QStringLiteral("controls_sheet.png"))));

        // The three mode grabs differ (outline colour and suffix icon follow the mode).
        QVERIFY(modes.at(0) != modes.at(1));
        // The crops have the same size, so a difference here lies in the pixels. The picture is
        // already on disk by now and can be looked at if this fails.
        QVERIFY(modes.at(1) != modes.at(2));
    }
};

QM_TEST_CLASS(TestControlsSheet)
#include "tst_controls_sheet.moc"
