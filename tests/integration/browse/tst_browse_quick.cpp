// The browsing controls and the PIN dialogs in a real window, driven by keys through the
// platform event path: search bar, search dialog, narrow layout with its category and filter
// sheets and pickers, the PIN dialogs with the parental gate, and network images served by the
// fake provider through the disk cache.
#include "multi_test.h"

#include "core/preferences/preferences_store.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "core/services/settings/settings_service.h"
#include "fake_provider/fake_provider.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/widgets/browse/mobile_filter_state.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"
#include "quick_harness/quick_harness.h"

#include <QDir>
#include <QImage>
#include <QNetworkDiskCache>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A Text that interprets this would show a bold x and try to load the image; one set to plain text
// shows the tags themselves. The tests use it as a chip label, a search result, a category name
// and a list entry.
const QString kMarkup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/evil.png\">");

// An unset variable and an empty one both give the default folder under the system's temporary
// folder.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("browse")) : dir;
}

// Takes ASCII letters and digits only, since the key code is worked out from the character: '7'
// gives Key_0 + 7, and 'n' gives Key_A + 13, which is Key_N. Any other character would get a wrong
// code. sendEvent() delivers directly, so the window has handled each press and release before the
// next one is sent.
void typeText(QuickHarness &h, const QString &text)
{
    for (QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : Qt::Key_A + (c.toUpper().unicode() - u'A');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(h.window(), &press);
        QCoreApplication::sendEvent(h.window(), &release);
    }
}

// Whether the keyboard focus is on the item named `name` or inside it.
bool focusIn(QuickHarness &h, const QString &name)
{
    // Goes up the visual parents from the item with the focus, so a control counts as focused when
    // an inner field holds the focus. Without a focus item the loop does not run and the answer is
    // false.
    for (QQuickItem *item = h.activeFocusItem(); item; item = item->parentItem()) {
        if (item->objectName() == name)
            return true;
    }
    return false;
}

// The first Text under `root` that shows `text`.
QQuickItem *textItem(QQuickItem *root, const QString &text)
{
    if (!root)
        return nullptr;
    // The class test keeps out other items with a `text` property, such as an input field that
    // holds the same string. Visibility plays no part here, so a hidden Text can be the one found.
    if (root->property("text").toString() == text && root->inherits("QQuickText"))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = textItem(child, text))
            return found;
    }
    return nullptr;
}

// The `text` property reads the same whether or not the tags are interpreted, so the format has to
// be checked as well. Only the first match below `root` is judged: if that one is hidden, the
// result is false even when a later one is visible.
bool showsLiterally(QQuickItem *root, const QString &text)
{
    QQuickItem *t = textItem(root, text);
    return t && t->property("textFormat").toInt() == Qt::PlainText && t->isVisible();
}

} // namespace

// The opacity of a picture at the moment its status turns ready.
class OpacityWhenReady : public QObject {
    Q_OBJECT
public:
    // The status property is looked up by name and its notify signal connected through the
    // meta-object, so no C++ header of the picture's type is needed. `picture` must not be null
    // and must have that property. Both objects live on one thread, so the slot runs inside the
    // signal, before the opacity can move on.
    explicit OpacityWhenReady(QQuickItem *picture)
        : m_picture(picture)
    {
        const QMetaObject *meta = picture->metaObject();
        const QMetaMethod changed = meta->property(meta->indexOfProperty("status")).notifySignal();
        connect(picture, changed, this, metaObject()->method(metaObject()->indexOfSlot("statusChanged()")));
    }
    // Negative until the picture has been ready once; real opacities lie between 0 and 1, so the
    // tests can wait for a value of at least 0.
    qreal opacity = -1;

public slots:
    void statusChanged()
    {
        // Only the first ready state is recorded. A later one, for example after a reload at
        // another size, leaves the value alone.
        if (opacity < 0 && m_picture->property("status").toInt() == 1 /* Image.Ready */)
            opacity = m_picture->opacity();
    }

private:
    QQuickItem *m_picture;
};

// Each test loads a small QML scene into a QuickHarness of its own. Where a control reports
// through signals, the scene's root plays the owner and records them in properties that the C++
// side reads back. Results that may come later are polled with the QTRY macros. m_dir is shared by
// the tests, so each file or cache folder in it needs a name of its own.
class TestBrowseQuick : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test calls this before every test function. The four objects are singletons that outlive
    // a harness, so what one test left in them would otherwise reach the next.
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        FocusTooltipService::instance()->resetForTests();
        InputModeService::instance()->resetForTests();
        ControlStyle::instance()->setTheme(nullptr);
    }

    void searchBarByKeys()
    {
        QuickHarness h;
        // Set before the scene is loaded, because the bindings that use `markup` are evaluated
        // during loading.
        h.engine()->rootContext()->setContextProperty("markup", kMarkup);
        // The bar is only told which element is focused; the scene keeps the index. Index 0 is the
        // search box and 1 to 3 are the chips, so a select passes idx - 1 to the controller. The
        // toggle handler changes a copy of the list and assigns it back, since changing the array
        // in place would not notify the binding on activeFilters.
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    id: root
    property int idx: 0
    property string query: ""
    property var active: []
    property var drops: []
    focus: true
    readonly property var options: [
        {key: "favourites", label: "Favourites", icon: "heart", type: SearchFilterBarController.Toggle},
        {key: "provider", label: markup, icon: "hd", type: SearchFilterBarController.Toggle},
        {key: "filters", label: "Filters & Sort", icon: "tune", type: SearchFilterBarController.Dropdown}]
    SearchFilterBar {
        objectName: "bar"
        width: parent.width
        hintText: "Search channels..."
        searchQuery: root.query
        filterOptions: root.options
        activeFilters: root.active
        isFocused: true
        focusedIndex: root.idx
        onSearchChanged: (t) => root.query = t
        onFilterToggle: (k) => {
            const a = root.active.slice()
            const i = a.indexOf(k)
            if (i >= 0) a.splice(i, 1); else a.push(k)
            root.active = a
        }
        onDropdownTap: (k, v) => root.drops = root.drops.concat([k + ":" + v])
    }
    // The owner's keys: left and right move the index, select on a chip taps it.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Left && root.idx > 0) root.idx--
        else if (event.key === Qt.Key_Right && root.idx < 3) root.idx++
        else if (event.key === Qt.Key_Return && root.idx > 0) bar.controller.chipTapped(root.idx - 1)
        else return
        event.accepted = true
    }
    property Item bar: children[0]
}
)",
                           QSize(1280, 200)),
                 qPrintable(h.errors()));
        QObject *root = h.rootObject();
        h.keyClick(Qt::Key_Right);
        QTRY_VERIFY(focusIn(h, "filterChip_favourites"));
        h.keyClick(Qt::Key_Return);
        QCOMPARE(root->property("active").toStringList(), QStringList{"favourites"});
        h.keyClick(Qt::Key_Right);
        QTRY_VERIFY(focusIn(h, "filterChip_provider"));
        h.keyClick(Qt::Key_Right);
        h.keyClick(Qt::Key_Return);
        // The index is now 3, so chip 2, the dropdown, was tapped. It comes with a null value,
        // which the scene's string joining turns into "filters:null".
        QCOMPARE(root->property("drops").toStringList(), QStringList{"filters:null"});
        // The provider chip has the markup as its label.
        QVERIFY(showsLiterally(h.item("bar"), kMarkup));
        h.saveScreenshot(screenshotDir(), "search_filter_bar");
        // Back to the search box; a printable key starts typing.
        for (int i = 0; i < 3; ++i)
            h.keyClick(Qt::Key_Left);
        // Three presses of Left take the index from 3 to 0, the search box. Typing has to wait for
        // the focus to arrive there, or the letters would go to a chip.
        QTRY_VERIFY(focusIn(h, "filterBarSearch"));
        typeText(h, "news");
        QTRY_COMPARE(root->property("query").toString(), QString("news"));
        // The owner clears its query: the field follows.
        root->setProperty("query", QString());
        QTRY_COMPARE(h.item("filterBarSearch")->property("text").toString(), QString());
    }

    void searchDialogByKeys()
    {
        QuickHarness h;
        h.engine()->rootContext()->setContextProperty("markup", kMarkup);
        // The handler answers inside the request itself, with the request's own id. failNext makes
        // exactly one answer a failure, because the handler clears it before delivering. A success
        // gives two rows, the query followed by " One" and the markup text.
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    id: root
    property string chosen: ""
    property bool failNext: false
    property int searches: 0
    CategorySearchDialog {
        id: dialog
        objectName: "dialog"
        title: "Search Channels"
        hintText: "Search by channel name..."
        delegate: Text { text: modelData.name; textFormat: Text.PlainText; color: "white"; font.pixelSize: 18 }
        onSearchRequested: (query, requestId) => {
            root.searches++
            if (root.failNext) { root.failNext = false; controller.deliverFailure(requestId); return }
            controller.deliverResults(requestId, [{name: query + " One"}, {name: markup}])
        }
        onItemSelected: (item) => root.chosen = item.name
    }
    function openIt() { dialog.show() }
}
)",
                           QSize(1280, 720)),
                 qPrintable(h.errors()));
        QObject *root = h.rootObject();
        QMetaObject::invokeMethod(root, "openIt");
        QTRY_VERIFY(focusIn(h, "searchDialogField"));
        // One letter is below the minimum of two, so a hint appears instead of a search.
        typeText(h, "n");
        QTRY_COMPARE(h.item("searchDialogMessageText")->property("text").toString(),
                     QString("Type at least 2 characters to search"));
        // Has to be set before the second letter, because that letter completes the shortest text
        // that is searched.
        root->setProperty("failNext", true);
        typeText(h, "e");
        QTRY_COMPARE(root->property("searches").toInt(), 1);
        // The failed text is forgotten: Enter retries it.
        h.keyClick(Qt::Key_Return);
        // The text is still "ne", so the count reaches 2 only if the dialog does not treat the
        // failed query as already searched.
        QTRY_COMPARE(root->property("searches").toInt(), 2);
        QTRY_VERIFY(h.item("searchDialogResults")->isVisible());
        QVERIFY(showsLiterally(h.item("dialog"), kMarkup));
        h.saveScreenshot(screenshotDir(), "category_search_dialog");
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Down);
        QObject *controller = h.item("dialog")->property("controller").value<QObject *>();
        // Two presses of Down from the field end on row 1, the second result, whose name is the
        // markup text. That is why `chosen` is compared with it below.
        QTRY_COMPARE(controller->property("focusedRow").toInt(), 1);
        h.keyClick(Qt::Key_Return);
        QTRY_COMPARE(root->property("chosen").toString(), kMarkup);
        QVERIFY(!h.item("dialog")->isVisible());

        // Back keys close it without a choice.
        root->setProperty("chosen", QString());
        QMetaObject::invokeMethod(root, "openIt");
        QTRY_VERIFY(focusIn(h, "searchDialogField"));
        // One Escape may only end the editing in the field, so several are allowed. The limit of
        // three makes a dialog that stays open fail the check below instead of looping forever.
        for (int i = 0; i < 3 && h.item("dialog")->isVisible(); ++i)
            h.keyClick(Qt::Key_Escape);
        QTRY_VERIFY(!h.item("dialog")->isVisible());
        // `chosen` was cleared before the dialog was opened again, so the first choice cannot hide
        // or fake a result here.
        QVERIFY(root->property("chosen").toString().isEmpty());
    }

    void narrowLayoutSheetsByKeys()
    {
        QuickHarness h;
        h.engine()->rootContext()->setContextProperty("markup", kMarkup);
        // The handlers write the chosen category and the filter state back to the layout, as an
        // owning page would, and what the layout shows later depends on that. The markup category
        // has null as its count, so a category without a number is covered too. filterCalls tells
        // one report of all choices from a report for each change.
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
import Quillmere.Controls
MobileCategoryLayout {
    id: layout
    objectName: "layout"
    property int chosenCategory: -1
    property var applied: null
    property int activated: -1
    property int filterCalls: 0
    title: "Live TV"
    categoryNames: ["Favourites", "All Channels", "News", markup, "Sports"]
    categoryCounts: [2, 40, 12, null, 5]
    selectedCategoryIndex: 1
    emptyMessage: "No channels in this category"
    contentType: ContentFilterType.Live
    hasGridButton: true
    model: ["BBC One", markup, "Sky News", "Eurosport"]
    itemCount: 4
    delegate: Rectangle {
        required property var modelData
        required property int index
        width: ListView.view.width; height: 64
        color: ListView.isCurrentItem && ListView.view.activeFocus ? ControlStyle.withAlpha(ControlStyle.primary, 0.25) : ControlStyle.surfaceContainerHighest
        Text { anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; color: ControlStyle.onSurface; font.pixelSize: 18 }
    }
    onCategorySelected: (i) => { chosenCategory = i; selectedCategoryIndex = i }
    onFilterChanged: (s) => { applied = s; filterState = s; filterCalls++ }
    onItemActivated: (i) => activated = i
}
)",
                           QSize(400, 800)),
                 qPrintable(h.errors()));
        QObject *layout = h.rootObject();
        QTRY_COMPARE(h.item("layoutCategoryName")->property("text").toString(), QString("All Channels"));
        QVERIFY(showsLiterally(h.item("layoutList"), kMarkup));
        h.saveScreenshot(screenshotDir(), "narrow_layout");

        // The category sheet: Down twice from "All Channels", Enter.
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(h.item("categoryOverlayList")->isVisible());
        QVERIFY(showsLiterally(h.item("categoryOverlayList"), kMarkup));
        h.keyClick(Qt::Key_Down);
        h.saveScreenshot(screenshotDir(), "category_overlay");
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        // The sheet starts on the selected category, index 1, so two presses of Down lead to 3,
        // the markup entry. The handler also makes it the selected category.
        QTRY_COMPARE(layout->property("chosenCategory").toInt(), 3);
        QTRY_VERIFY(!h.item("categoryOverlayList")->isVisible());
        // Typing on the sheet searches; Enter on a sheet with no match chooses nothing.
        QTRY_VERIFY(focusIn(h, "layout"));
        // Sent only after the focus is back on the layout; while the closing sheet still held it,
        // the key would go there.
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(h.item("categoryOverlayList")->isVisible());
        typeText(h, "zz");
        // No category name contains "zz", so the list is empty and the Enter that follows has no
        // row to choose.
        QTRY_COMPARE(h.item("categoryOverlayCount")->property("text").toString(), QString("0 categories"));
        h.keyClick(Qt::Key_Escape); // the field: editing -> caret
        h.keyClick(Qt::Key_Return);
        // Still the value from the first choice, so the Enter on the empty list reported no other
        // category.
        QCOMPARE(layout->property("chosenCategory").toInt(), 3);
        // How many presses are needed depends on whether the field or the sheet takes the key, so
        // up to four are sent, and none once the sheet has closed.
        for (int i = 0; i < 4 && h.item("categoryOverlayList")->isVisible(); ++i)
            h.keyClick(Qt::Key_Escape);
        QTRY_VERIFY(!h.item("categoryOverlayList")->isVisible());

        // The filter sheet opens for live channels; favourites, HD and a sort go back together.
        QTRY_VERIFY(focusIn(h, "layout"));
        h.keyClick(Qt::Key_Right);
        h.keyClick(Qt::Key_Return);
        // The section may not exist until the sheet has been opened. QTRY evaluates the whole
        // expression again on each round, so the null test has to stand before isVisible().
        QTRY_VERIFY(h.item("filterSection_1") && h.item("filterSection_1")->isVisible());
        QVERIFY(textItem(h.item("filterSection_1"), "HD Only"));
        // The keys from here on select favourites, go down to section 1 and select HD, then pass
        // over section 2 and open the picker of section 3. The section passed over is why hasEpg
        // is expected to be false at the end.
        h.keyClick(Qt::Key_Return);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return); // the sort picker
        QTRY_VERIFY(h.item("sortOption_name") && h.item("sortOption_name")->isVisible());
        h.saveScreenshot(screenshotDir(), "sort_picker");
        // Two presses of Down from where the picker opens lead to "Name (Z-A)". The section's
        // subtitle shows that label, while the filter state holds the key "name_desc".
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(!h.item("sortOption_name")->isVisible());
        QTRY_COMPARE(h.item("filterSectionSubtitle_3")->property("text").toString(), QString("Name (Z-A)"));
        h.saveScreenshot(screenshotDir(), "filter_sheet_live");
        // Three choices have been made and none reported: the sheet keeps them to itself until
        // they are applied.
        QCOMPARE(layout->property("filterCalls").toInt(), 0);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return); // "Apply Filters"
        // Exactly one call, so the three choices arrive in a single state.
        QTRY_COMPARE(layout->property("filterCalls").toInt(), 1);
        // The QML property holds the state as a value, so this is a copy that later changes in the
        // layout do not touch.
        const auto applied = layout->property("applied").value<MobileFilterState>();
        QVERIFY(applied.showFavouritesOnly && applied.hdOnly && !applied.hasEpg);
        QCOMPARE(applied.sortBy, std::optional<QString>("name_desc"));
        // The dot and the clear button follow filterState, which the scene's handler set from the
        // applied state.
        QTRY_VERIFY(h.item("layoutFilterDot")->isVisible());
        QTRY_VERIFY(h.item("layoutClearFilters")->isVisible());

        // Into the list and back.
        QTRY_VERIFY(focusIn(h, "layout"));
        h.keyClick(Qt::Key_Down);
        QTRY_VERIFY(focusIn(h, "layoutList"));
        // The first Down entered the list at row 0 and this one goes to row 1, so Enter reports
        // index 1.
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QCOMPARE(layout->property("activated").toInt(), 1);
        // The first Up goes back from row 1 to row 0, the second leaves the list for the controls
        // above it.
        h.keyClick(Qt::Key_Up);
        h.keyClick(Qt::Key_Up);
        QTRY_VERIFY(focusIn(h, "layout"));
        h.saveScreenshot(screenshotDir(), "narrow_layout_filtered");

        // Empty category.
        layout->setProperty("model", QVariantList());
        layout->setProperty("itemCount", 0);
        QTRY_VERIFY(h.item("layoutEmpty")->isVisible());
        QCOMPARE(h.item("layoutEmptyMessage")->property("text").toString(), QString("No channels in this category"));
        h.saveScreenshot(screenshotDir(), "narrow_layout_empty");
    }

    void ratingPickerOverFilterSheet()
    {
        QuickHarness h;
        // The sheet is opened for films with its own controller's current state. `applied` starts
        // as null and is written only by the applied signal, which lets the end of the test tell a
        // cancelled sheet from an applied one.
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    id: root
    property var applied: null
    MobileFilterOverlay { id: sheet; objectName: "sheet"; onApplied: (s) => root.applied = s }
    function openIt() { sheet.show(sheet.controller.state, ContentFilterType.Vod) }
}
)",
                           QSize(480, 900)),
                 qPrintable(h.errors()));
        QMetaObject::invokeMethod(h.rootObject(), "openIt");
        QTRY_VERIFY(h.item("filterSection_1")->isVisible());
        // Section 1 is the rating range here, whereas for live channels the same position holds
        // "HD Only": the content type decides which sections the sheet has.
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(h.item("rangeBlock") && h.item("rangeBlock")->isVisible());
        h.keyClick(Qt::Key_Right);
        h.keyClick(Qt::Key_Right);
        QTRY_COMPARE(h.item("rangeLower")->property("value").toString(), QString("1.0"));
        h.saveScreenshot(screenshotDir(), "rating_picker");
        // Two presses of Down go from the lower bound past the upper one to the button that
        // confirms. The upper bound is left alone, so the subtitle reads "1.0 - 10.0".
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_COMPARE(h.item("filterSectionSubtitle_1")->property("text").toString(), QString("1.0 - 10.0"));
        // The sheet has the keys again: up to favourites, close with Escape; nothing applied.
        h.keyClick(Qt::Key_Up);
        h.keyClick(Qt::Key_Escape);
        QTRY_VERIFY(!h.item("filterSection_1")->isVisible());
        // A QML null can reach C++ as an invalid variant or as a null one, and both mean that the
        // signal never came.
        QVERIFY(!h.rootObject()->property("applied").isValid() || h.rootObject()->property("applied").isNull());
    }

    void pinDialogSetByKeys()
    {
        QuickHarness h;
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    id: root
    property string hash: ""
    property bool success: false
    PinDialog { id: dialog; objectName: "dialog"; onFinished: (ok, h) => { root.success = ok; root.hash = h } }
    function openIt() { dialog.show(PinDialogController.Set) }
}
)",
                           QSize(800, 800)),
                 qPrintable(h.errors()));
        QMetaObject::invokeMethod(h.rootObject(), "openIt");
        QTRY_VERIFY(h.item("dialog")->isVisible());
        // Nothing has been typed yet, so confirming must give the length error and leave the
        // dialog open for the digits that follow.
        h.keyClick(Qt::Key_Return);
        QTRY_COMPARE(h.item("pinError")->property("text").toString(), QString("PIN must be 4 digits"));
        typeText(h, "1357");
        h.saveScreenshot(screenshotDir(), "pin_dialog_set");
        h.keyClick(Qt::Key_Return);
        // The first PIN is not reported yet: the dialog asks for it a second time, and only the
        // matching repeat finishes it.
        QTRY_COMPARE(h.item("pinTitle")->property("text").toString(), QString("Confirm PIN"));
        typeText(h, "1357");
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(h.rootObject()->property("success").toBool());
        // The dialog hands out the hash, not the digits. Comparing it with a fresh hash works
        // because hashPin() gives the same result for the same PIN.
        QCOMPARE(h.rootObject()->property("hash").toString(), PinHash::hashPin("1357"));
        QVERIFY(!h.item("dialog")->isVisible());
    }

    void gatePromptByKeys()
    {
        PreferencesStore store(m_dir.filePath("gate.json"));
        SettingsService settings(store);
        settings.setParentalControlEnabled(true);
        const QString hash = PinHash::hashPin("2468");
        // The gate keeps a pointer to the settings, and the scene uses the gate's dialog. The
        // order of declaration matters: the harness is destroyed first, then the gate, then the
        // settings and their store.
        ParentalGate gate({.settings = &settings,
                           .profileId = [] { return QStringLiteral("p1"); },
                           .pinHash = [hash]() -> std::optional<QString> { return hash; }});
        QuickHarness h;
        h.engine()->rootContext()->setContextProperty("gate", &gate);
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    PinDialogWithRemember { objectName: "dialog"; controller: gate.dialog }
}
)",
                           QSize(800, 800)),
                 qPrintable(h.errors()));
        // Watching starts before the first request, so no decision can be missed. Argument 1 of
        // the signal tells whether access was given.
        QSignalSpy decided(&gate, &ParentalGate::accessDecided);
        gate.requestAccess("Adult Movies", 1);
        QTRY_VERIFY(h.item("dialog")->isVisible());
        QTRY_VERIFY(h.item("dialog")->hasActiveFocus());
        // No Enter follows: the fourth digit submits the entry by itself, unlike in the dialog
        // that sets a PIN.
        typeText(h, "1111");
        QTRY_COMPARE(h.item("pinError")->property("text").toString(), QString("Incorrect PIN"));
        // A second select while the prompt is open: refused, no second prompt.
        gate.requestAccess("Adult Movies", 2);
        // The one decision so far is the refusal of the second request. The wrong PIN decided
        // nothing, and the first request is still waiting for its answer.
        QTRY_COMPARE(decided.size(), 1);
        QVERIFY(!decided.at(0).at(1).toBool());
        // The remember row lies below the whole bottom row: Down from OK reaches it, Up goes
        // back to OK.
        QCOMPARE(gate.dialog()->keypadIndex(), 11);
        h.keyClick(Qt::Key_Down);
        // The twelve keys of the keypad have the indexes 0 to 11, with OK last, and the remember
        // row comes after them as 12.
        QCOMPARE(gate.dialog()->keypadIndex(), 12);
        QTRY_VERIFY(h.item("pinRemember")->property("marked").toBool());
        h.keyClick(Qt::Key_Up);
        QCOMPARE(gate.dialog()->keypadIndex(), 11);
        // Remember row by keys: OK -> 0 -> C -> remember, select.
        h.keyClick(Qt::Key_Left);
        h.keyClick(Qt::Key_Left);
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QTRY_VERIFY(gate.dialog()->remember());
        h.saveScreenshot(screenshotDir(), "pin_dialog_remember");
        // The rejected "1111" was never deleted by a key, so the prompt must have dropped it;
        // otherwise these four digits would not make up the right PIN.
        typeText(h, "2468");
        QTRY_COMPARE(decided.size(), 2);
        QVERIFY(decided.at(1).at(1).toBool());
        // The unlocked state is kept in the settings and not in the dialog, which is how the
        // request after this one can pass with the dialog closed.
        QVERIFY(settings.parentalSessionUnlocked());
        QVERIFY(!h.item("dialog")->isVisible());
        // Unlocked: the next adult title opens without a prompt.
        gate.requestAccess("XXX late", 3);
        QTRY_COMPARE(decided.size(), 3);
        QVERIFY(decided.at(2).at(1).toBool());
        QVERIFY(!h.item("dialog")->isVisible());
    }

    void networkImagesThroughTheDiskCache()
    {
        QTemporaryDir files;
        // Much larger than any of the items, so a picture decoded at its own size can be told from
        // one decoded at the item's size.
        QImage logo(400, 400, QImage::Format_RGB32);
        logo.fill(QColor("#e53935"));
        QVERIFY(logo.save(files.filePath("logo.png")));
        // The same pixels under a second address, so that the fading check does not meet a picture
        // that the "good" item has already loaded.
        QVERIFY(logo.save(files.filePath("fading.png")));
        fake::FakeProvider provider;
        QVERIFY(provider.listen());
        provider.addStaticFolder("/logos/", files.path());
        const QString cacheDir = m_dir.filePath("imagecache");
        const QString good = provider.baseUrl().toString() + "/logos/logo.png";

        QuickHarness h;
        // Installed before the scene is loaded, because the items with an address request their
        // pictures as soon as they are created.
        NetworkImages::installDiskCache(h.engine(), cacheDir);
        h.engine()->rootContext()->setContextProperty("goodUrl", good);
        h.engine()->rootContext()->setContextProperty("missingUrl", provider.baseUrl().toString() + "/logos/none.png");
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Row {
    spacing: 20
    OptimizedNetworkImage { objectName: "good"; width: 120; height: 120; kind: NetworkImages.ChannelLogo; imageUrl: goodUrl }
    OptimizedNetworkImage { objectName: "empty"; width: 120; height: 180; kind: NetworkImages.VodPoster; imageUrl: "" }
    OptimizedNetworkImage { objectName: "missing"; width: 120; height: 180; kind: NetworkImages.SeriesPoster; imageUrl: missingUrl }
    OptimizedNetworkImage { objectName: "custom"; width: 30; height: 44; kind: NetworkImages.Custom; imageUrl: goodUrl }
    OptimizedNetworkImage { objectName: "fading"; width: 60; height: 60; kind: NetworkImages.ChannelLogo }
    OptimizedNetworkImage { objectName: "instant"; width: 60; height: 60; kind: NetworkImages.ChannelLogo; fadeIn: false }
}
)",
                           QSize(700, 240)),
                 qPrintable(h.errors()));
        // A picture fades in from nothing; with fadeIn false (a grid under a held key) it shows at once.
        // (Their address is given once the opacity is watched: a picture can be ready at once.)
        OpacityWhenReady fading(h.item("fading")->findChild<QQuickItem *>("networkPicture"));
        OpacityWhenReady instant(h.item("instant")->findChild<QQuickItem *>("networkPicture"));
        const QString fadingUrl = provider.baseUrl().toString() + QStringLiteral("/logos/fading.png");
        h.item("fading")->setProperty("imageUrl", fadingUrl);
        h.item("instant")->setProperty("imageUrl", fadingUrl);
        QTRY_VERIFY_WITH_TIMEOUT(fading.opacity >= 0 && instant.opacity >= 0, 10000);
        // At the moment of readiness the fade has not begun, so the opacity is still exactly 0;
        // the item without a fade is at 1 at that same moment.
        QCOMPARE(fading.opacity, 0.0);
        QCOMPARE(instant.opacity, 1.0);
        QQuickItem *goodItem = h.item("good");
        QTRY_COMPARE_WITH_TIMEOUT(goodItem->property("status").toInt(), 1 /* Image.Ready */, 10000);
        QQuickItem *picture = goodItem->findChild<QQuickItem *>("networkPicture");
        // The 400 by 400 file is decoded at the item's size of 120 by 120, which saves memory. The
        // custom item keeps its 30 by 44 in the same way.
        QCOMPARE(picture->property("sourceSize").toSize(), QSize(120, 120));
        QCOMPARE(h.item("custom")->findChild<QQuickItem *>("networkPicture")->property("sourceSize").toSize(),
                 QSize(30, 44));
        QVERIFY(h.item("empty")->findChild<QQuickItem *>("imageFallback")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(h.item("missing")->property("status").toInt(), 3 /* Image.Error */, 10000);
        QVERIFY(h.item("missing")->findChild<QQuickItem *>("imageFallback")->isVisible());
        // The request reached the provider, so the error status comes from its answer. More than
        // one request is accepted.
        QVERIFY(provider.requests("/logos/none.png").size() >= 1);
        // The empty URL never reached the network; the picture went through the disk cache.
        for (const auto &r : provider.requests())
            QVERIFY(!r.rawPath.isEmpty() && r.rawPath != "/");
        QTRY_COMPARE(picture->opacity(), 1.0); // faded in
        QVERIFY(h.waitForFrame());
        h.saveScreenshot(screenshotDir(), "network_images");
        // A second cache object on the same folder reads what the engine's cache has stored. Valid
        // metadata for the address shows that there is an entry, and the check is polled because
        // it may be written after the picture is shown.
        QNetworkDiskCache cache;
        cache.setCacheDirectory(cacheDir);
        QTRY_VERIFY(cache.metaData(QUrl(good)).isValid());

        // High quality doubles the decode size, not for a full-resolution cover.
        NetworkImages::instance()->setHighQualityImages(true);
        // 120 doubled is 240 in both directions, and the picture already on screen follows the
        // change without a new scene.
        QTRY_COMPARE(picture->property("sourceSize").toSize(), QSize(240, 240));
        QCOMPARE(h.item("custom")->findChild<QQuickItem *>("networkPicture")->property("sourceSize").toSize(),
                 QSize(30, 44));
        // The setting belongs to a singleton that init() does not reset, so it is put back here
        // for the tests that follow.
        NetworkImages::instance()->setHighQualityImages(false);
    }

    // Logos whose address never answers, stalls after the headers or answers with something
    // that is no picture end in the fallback symbol; the placeholder does not shimmer on. The
    // fallback stands in from the start, not only once the request has given up.
    void logosThatNeverLoadShowTheFallback()
    {
        fake::FakeProvider provider;
        QVERIFY(provider.listen());
        QTemporaryDir files;
        QImage logo(64, 64, QImage::Format_RGB32);
        logo.fill(QColor("#1e88e5"));
        QVERIFY(logo.save(files.filePath("good.png")));
        provider.addStaticFolder("/logos/", files.path());
        fake::Fault silent;
        silent.path = "/logos/silent.png";
        silent.kind = fake::FaultKind::Silence;
        provider.addFault(silent);
        fake::Fault page;
        page.path = "/logos/page.png";
        page.kind = fake::FaultKind::HtmlPage;
        provider.addFault(page);
        fake::Fault stalled;
        stalled.path = "/logos/stalled.png";
        stalled.kind = fake::FaultKind::SlowBody;
        // The bytes are no picture, but the content type says they are. They go out in two parts a
        // minute apart, so the reply has begun and then stands still far beyond the time limit
        // used below.
        stalled.body = QByteArray(4096, 'x');
        stalled.contentType = "image/png";
        stalled.chunks = 2;
        stalled.chunkDelayMs = 60000;
        provider.addFault(stalled);

        QuickHarness h;
        // The cache may hold 1 MiB, and a request is given up after 700 ms. That is short enough
        // for the silent and the stalled address to fail well within the 10 s the checks wait.
        NetworkImages::installDiskCache(h.engine(), m_dir.filePath("timeoutcache"), 1024 * 1024, 700);
        h.engine()->rootContext()->setContextProperty("base", provider.baseUrl().toString() + "/logos/");
        QVERIFY2(h.loadQml(R"(
import QtQuick
import Quillmere.Browse
Row {
    spacing: 20
    OptimizedNetworkImage { objectName: "silent"; width: 80; height: 80; kind: NetworkImages.ChannelLogo; imageUrl: base + "silent.png" }
    OptimizedNetworkImage { objectName: "page"; width: 80; height: 80; kind: NetworkImages.ChannelLogo; imageUrl: base + "page.png" }
    OptimizedNetworkImage { objectName: "stalled"; width: 80; height: 80; kind: NetworkImages.ChannelLogo; imageUrl: base + "stalled.png" }
    OptimizedNetworkImage { objectName: "good"; width: 80; height: 80; kind: NetworkImages.ChannelLogo; imageUrl: base + "good.png" }
}
)",
                           QSize(420, 120)),
                 qPrintable(h.errors()));
        // The good logo loads under the same short limit, so the failures below come from the
        // faults and not from the limit as such.
        QTRY_COMPARE_WITH_TIMEOUT(h.item("good")->property("status").toInt(), 1 /* Image.Ready */, 10000);
        for (const char *name : {"silent", "page", "stalled"}) {
            QQuickItem *image = h.item(QString::fromLatin1(name));
            // The page fails because its content cannot be decoded, the other two because their
            // time runs out; all of them must end in the same status.
            QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 3 /* Image.Error */, 10000);
            QVERIFY2(image->findChild<QQuickItem *>("imageFallback")->isVisible(), name);
            QVERIFY2(!image->findChild<QQuickItem *>("imagePlaceholder")->isVisible(), name);
        }
        // The fallback stands in from the start, so it has to disappear once the picture is ready.
        QVERIFY(!h.item("good")->findChild<QQuickItem *>("imageFallback")->isVisible());
        QVERIFY(h.waitForFrame());
        h.saveScreenshot(screenshotDir(), "network_images_fallbacks");

        // While a logo's request is still waiting (its server silent, the time limit a minute
        // away) the fallback is shown, not an empty box.
        QuickHarness waiting;
        // A cache folder and a limit of its own: with 60 s the silent request is still open while
        // the checks run, whereas with 700 ms it could already have turned into an error.
        NetworkImages::installDiskCache(waiting.engine(), m_dir.filePath("waitingcache"), 1024 * 1024, 60000);
        waiting.engine()->rootContext()->setContextProperty("base", provider.baseUrl().toString() + "/logos/");
        QVERIFY2(waiting.loadQml(R"(
import QtQuick
import Quillmere.Browse
Item {
    OptimizedNetworkImage { objectName: "silent"; width: 80; height: 80; kind: NetworkImages.ChannelLogo; imageUrl: base + "silent.png" }
}
)",
                                 QSize(120, 120)),
                 qPrintable(waiting.errors()));
        QQuickItem *unanswered = waiting.item(QStringLiteral("silent"));
        // Confirms that the request is under way, so the fallback seen next is the one for a
        // waiting logo and not the one for a failed logo.
        QTRY_COMPARE(unanswered->property("status").toInt(), 2 /* Image.Loading */);
        QVERIFY(unanswered->findChild<QQuickItem *>("imageFallback")->isVisible());
        QVERIFY(!unanswered->findChild<QQuickItem *>("imagePlaceholder")->isVisible());
    }
};

QM_TEST_CLASS(TestBrowseQuick)
#include "tst_browse_quick.moc"
