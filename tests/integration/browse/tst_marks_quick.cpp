// The marks of poster tiles and detail pages and the range filter dialog in a real window:
// the favourite heart (when it can be tapped, one toggle per tap with its pulse), the tile's
// action sheet (keys, closed before its action), the badges and the metadata row, the action
// row's focus reports, the plot's "Read More", the info card and the progress strips; the
// range dialog's entry filters and its two modes. Screenshots with QUILLMERE_SCREENSHOT_DIR.
#include "multi_test.h"

#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "presentation/widgets/browse/grid_item_sheet_controller.h"
#include "presentation/widgets/browse/range_filter_dialog_controller.h"
#include "quick_harness/quick_harness.h"

#include <QDir>
#include <QQmlContext>
#include <QSignalSpy>
#include <QtTest>

namespace {

// If a text item rendered this as rich text, the bold tag would vanish and an image load would be
// tried. The item's text property would still equal the string, so the tests compare the text
// format as well as the text.
const QString kMarkup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/evil.png\">");

// An unset variable and an empty one both give an empty string here, so both fall back to "browse"
// in the system's temporary directory.
QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("browse")) : dir;
}

// Searches the visual tree depth first and returns the first text item whose whole string equals
// `text`; a substring does not match. A null root gives null, so a failed lookup can be passed
// straight in. Visibility is the effective one: text inside a hidden parent does not count, but
// opacity and clipping are not looked at.
QQuickItem *textShowing(QQuickItem *root, const QString &text)
{
    if (!root)
        return nullptr;
    // The class is matched by name because QQuickText is declared only in Qt's private headers.
    if (root->inherits("QQuickText") && root->property("text").toString() == text && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = textShowing(child, text))
            return found;
    }
    return nullptr;
}

// Qt Quick's default format is AutoText, which switches to rich text when the string looks like
// markup, so finding the string is not enough. The format must be PlainText. Only the first match
// in tree order is checked.
bool showsLiterally(QQuickItem *root, const QString &text)
{
    QQuickItem *t = textShowing(root, text);
    return t && t->property("textFormat").toInt() == Qt::PlainText;
}

// An item by name below `root`, through the visual tree (a Repeater's items are not QObject
// children of the page) and then the object tree.
QQuickItem *child(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    // Each child is tested before its own subtree, and `root` itself is never a candidate. Hidden
    // items are found too, which lets the tests assert that something is not visible.
    for (QQuickItem *item : root->childItems()) {
        if (item->objectName() == name)
            return item;
        if (QQuickItem *found = child(item, name))
            return found;
    }
    // Every level of the recursion ends with this fallback, so a match in the object tree of an
    // earlier sibling wins over a visual match in a later one. Names should therefore be unique
    // below the root that is searched.
    return root->findChild<QQuickItem *>(name);
}

// Sends a press and a release per character to the window, which passes them on to the item with
// active focus, so the target field must already have it. sendEvent delivers synchronously, so the
// result can be checked right after the call.
void typeChars(QuickHarness &h, const QString &text)
{
    // The key code is an offset from the first of its range: '7' gives Key_0 + 7, and 'b' is
    // raised to 'B' and gives Key_A + 1. This holds for ASCII digits and letters only. Other
    // characters keep Key_unknown.
    for (QChar c : text) {
        int key = Qt::Key_unknown;
        if (c.isDigit())
            key = Qt::Key_0 + (c.unicode() - u'0');
        else if (c.isLetter())
            key = Qt::Key_A + (c.toUpper().unicode() - u'A');
        else if (c == u'.')
            key = Qt::Key_Period;
        // A text input inserts the event's text, not its key code, so the character has to travel
        // in the last argument.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(h.window(), &press);
        QCoreApplication::sendEvent(h.window(), &release);
    }
}

// Five tiles cover favourite and focus in every combination, plus one whose title and badge text
// are markup. The lists inside the delegate are read by tile index, so a new tile needs an entry
// in each of them and in `toggles` and `taps`. The handlers copy a counter array, change the copy
// and assign it back, because changing an element in place would not notify bindings of the `var`
// property. `markup` is no QML property: it must be set on the context before loading.
const QByteArray kMarksPage = R"qml(
import QtQuick
import Quillmere.Browse
import Quillmere.Controls

Rectangle {
    id: page
    color: ControlStyle.surface
    property var toggles: [0, 0, 0, 0, 0]
    property var taps: [0, 0, 0, 0, 0]
    property var reports: []
    property string longPlot: "A retired safecracker is pulled back for one last job across three cities, where every lock hides a memory he tried to forget, and every partner carries a debt he never paid. The crew moves at night; the city watches. What begins as a simple heist turns into a reckoning with the people he left behind, the daughter who stopped writing, and the one door he could never open."

    Column {
        x: 24; y: 24
        spacing: 24
        Row {
            spacing: 20
            Repeater {
                model: [
                    { title: "Favourite", fav: true, focus: false },
                    { title: "Favourite, focused", fav: true, focus: true },
                    { title: "Not favourite", fav: false, focus: false },
                    { title: "Not favourite, focused", fav: false, focus: true },
                    { title: markup, fav: true, focus: false }
                ]
                delegate: Column {
                    id: cell
                    required property var modelData
                    required property int index
                    spacing: 6
                    FavouritableGridItem {
                        objectName: "tile" + cell.index
                        width: 180; height: 270
                        favourite: cell.modelData.fav
                        focused: cell.modelData.focus
                        title: cell.modelData.title
                        accentColor: "#8B5CF6"
                        onToggleRequested: { const t = page.toggles.slice(); t[cell.index]++; page.toggles = t }
                        onTapped: { const t = page.taps.slice(); t[cell.index]++; page.taps = t }
                        Rectangle {
                            anchors.fill: parent
                            color: ["#34495e", "#16a085", "#8e44ad", "#c0392b", "#2c3e50"][cell.index]
                            border.width: cell.modelData.focus ? 2 : 0
                            border.color: "#8B5CF6"
                        }
                        MediaBadge {
                            x: 8; y: parent.height - height - 8
                            releaseText: ["2019-05-01", "2021", "", "1999-01-01", markup][cell.index]
                            rating: [7.5, 8.0, 6.04, 0, 9.25][cell.index]
                        }
                    }
                    Text {
                        width: 180
                        text: cell.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: ControlStyle.fontFamily
                        color: ControlStyle.onSurface
                    }
                    ContentMetaRow {
                        releaseText: ["2019", "", "2001", "1999", ""][cell.index]
                        rating: [7.5, 8.0, null, 6.04, null][cell.index]
                        size: ContentMetaRow.Medium
                    }
                }
            }
            Column {
                spacing: 8
                DateAddedBadge { objectName: "dateBadge"; addedAt: new Date(2024, 2, 5, 12, 0) }
                MediaBadge { objectName: "hiddenBadge"; releaseText: ""; rating: 0 }
                MediaBadge { releaseText: "2019-05-01"; rating: 0 }
                ContentMetaRow { objectName: "emptyMetaRow"; releaseText: ""; rating: null }
            }
        }
        Row {
            spacing: 40
            ActionButtonRow {
                objectName: "actionsPlay"
                favourite: false
                resuming: false
                focusedIndex: 0
                onFocusReported: (i) => page.reports = page.reports.concat([i])
            }
            ActionButtonRow {
                objectName: "actionsResume"
                favourite: true
                resuming: true
                focusedIndex: 1
                onFocusReported: (i) => page.reports = page.reports.concat([i])
            }
        }
        Row {
            spacing: 40
            ExpandableText { objectName: "plotCollapsedBox"; width: 520; text: page.longPlot; maxLines: 3 }
            ExpandableText { objectName: "plotExpandedBox"; width: 520; text: page.longPlot; maxLines: 3; expanded: true }
            ExpandableText { objectName: "plotShortBox"; width: 520; text: "A short plot."; maxLines: 3 }
        }
        Row {
            spacing: 40
            MediaInfoCard {
                objectName: "infoCard"
                width: 600
                genre: "Drama, , Crime ,Thriller"
                cast: "Ann Lee, Bo Park ,Cy Ray, Di Moss, Ed Finn, Flo Bright, Gus Vale"
                director: "Nolan Shaw"
                releaseDate: "2019-05-01"
                duration: 7200
            }
            MediaInfoCard { objectName: "blankCard"; width: 300; genre: " "; cast: ""; director: "   " }
            Column {
                spacing: 16
                width: 300
                Repeater {
                    model: [0, 0.05, 0.5, 0.95]
                    delegate: Column {
                        required property var modelData
                        spacing: 4
                        width: 300
                        Text { text: "progress " + modelData; color: ControlStyle.onSurface; font.family: ControlStyle.fontFamily }
                        WatchProgressBar { objectName: "progress_" + modelData; width: 300; progress: modelData; barHeight: 5; showResumeBadge: true }
                    }
                }
            }
        }
    }
}
)qml";

// `result` stays the string "pending" until the dialog finishes, so a missing signal can be told
// from a real result. `show` passes null for both bounds, which opens the dialog without a preset
// range.
const QByteArray kRangePage = R"qml(
import QtQuick
import Quillmere.Browse
import Quillmere.Controls

Rectangle {
    color: ControlStyle.surface
    property var result: "pending"
    RangeFilterDialog {
        id: dialog
        objectName: "rangeDialogFrame"
        onFinished: (r) => parent.result = r
    }
    function show(title, kind) { dialog.show(title, kind, null, null, "#8B5CF6") }
}
)qml";

} // namespace

// Each test function builds its own harness and page; what they share are the process-wide
// services that `init` resets.
class TestMarksQuick : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each data row, so focus or input mode
    // left by one run cannot decide the outcome of the next.
    void init()
    {
        GlobalFocusEngine::instance()->resetForTests();
        InputModeService::instance()->resetForTests();
    }

    // All steps work on one loaded page, and its counters are never cleared. Later expectations
    // build on earlier clicks, so moving or adding a step can change the counts that follow.
    void tilesBadgesAndDetailPieces()
    {
        QuickHarness h;
        // This has to come before loading, since the bindings that read `markup` are evaluated
        // while the page is created.
        h.engine()->rootContext()->setContextProperty(QStringLiteral("markup"), kMarkup);
        QVERIFY2(h.loadQml(kMarksPage, QSize(1920, 1080)), qPrintable(h.errors()));
        QQuickItem *root = h.rootItem();
        QVERIFY(h.waitForFrame());
        h.saveScreenshot(screenshotDir(), QStringLiteral("marks_page"));

        // Names with markup show as text in the tile and the badge.
        QVERIFY(showsLiterally(root, kMarkup));
        // The last tile's badge gets the markup as its release text and shows the first four
        // characters where a year would stand: "<b>x".
        QVERIFY(showsLiterally(child(root, QStringLiteral("tile4")), kMarkup.left(4)));
        // Badges: the year of a date, the rating text, nothing for rating 0 without a text.
        QVERIFY(showsLiterally(child(root, QStringLiteral("tile0")), QStringLiteral("2019")));
        QVERIFY(showsLiterally(child(root, QStringLiteral("tile0")), QStringLiteral("7.5")));
        QVERIFY(showsLiterally(child(root, QStringLiteral("tile1")), QStringLiteral("8")));
        // 6.04 is rounded to one decimal and keeps its zero, "6.0", while the whole rating 8.0
        // above is expected as plain "8".
        QVERIFY(showsLiterally(child(root, QStringLiteral("tile2")), QStringLiteral("6.0")));
        QVERIFY(!child(root, QStringLiteral("hiddenBadge"))->isVisible());
        QVERIFY(!child(root, QStringLiteral("emptyMetaRow"))->isVisible());
        // Months in a JavaScript Date count from zero, so `new Date(2024, 2, 5, 12, 0)` is 5
        // March.
        QVERIFY(showsLiterally(child(root, QStringLiteral("dateBadge")), QStringLiteral("5 Mar 2024")));

        // The heart: a favourite's filled heart cannot be tapped until the tile is hovered or
        // focused; a focused tile's heart can.
        // (MouseArea's own "enabled", not the item's.)
        auto heartButton = [&](int i) { return child(child(root, QStringLiteral("tile%1").arg(i)), QStringLiteral("favouriteHeartButton")); };
        // Tile 0 is a favourite without focus: its heart is drawn even while it cannot be tapped.
        QVERIFY(child(child(root, QStringLiteral("tile0")), QStringLiteral("favouriteHeart"))->isVisible());
        // The pointer away from every tile first (where it starts is the platform's choice).
        h.mouseMove(QPointF(1900, 1070));
        // The hover state follows the pointer through the event loop, so this polls instead of
        // checking once.
        QTRY_VERIFY(!heartButton(0)->property("enabled").toBool());
        QVERIFY(heartButton(1)->property("enabled").toBool());
        // Tile 2 is neither favourite nor focused, so it has no heart at all; tile 3 is not a
        // favourite either, but its focus makes the heart available.
        QVERIFY(!child(child(root, QStringLiteral("tile2")), QStringLiteral("favouriteHeart"))->isVisible());
        QVERIFY(heartButton(3)->property("enabled").toBool());
        // Hovered, the same heart takes the tap: one toggle per tap, with the pulse.
        QSignalSpy light(HapticFeedback::instance(), &HapticFeedback::lightImpactRequested);
        // The pointer must rest on the tile before the click. A disabled MouseArea lets mouse
        // events through, so an early click would not reach the heart.
        h.mouseMove(QuickHarness::centreOf(heartButton(0)));
        QTRY_VERIFY(heartButton(0)->property("enabled").toBool());
        h.mouseClick(QuickHarness::centreOf(heartButton(0)));
        // The pulse is brief, so it is polled for right after the click, before the counters are
        // compared.
        QTRY_VERIFY(child(root, QStringLiteral("tile0"))->property("pulse").toReal() > 1.0);
        QCOMPARE(root->property("toggles").toList().at(0).toInt(), 1);
        // A tap on the heart must not also count as a tap on the tile below it.
        QCOMPARE(root->property("taps").toList().at(0).toInt(), 0);
        QCOMPARE(light.size(), 1);
        // Waits for the pulse to settle, so the animation is over before the next clicks.
        QTRY_COMPARE(child(root, QStringLiteral("tile0"))->property("pulse").toReal(), 1.0);
        // A tap on the tile itself asks for the details.
        h.mouseClick(QuickHarness::centreOf(child(root, QStringLiteral("tile2"))));
        QCOMPARE(root->property("taps").toList().at(2).toInt(), 1);
        QCOMPARE(root->property("toggles").toList().at(2).toInt(), 0);

        // The action sheet of a long press takes the keys; its entries close it first.
        QQuickItem *tile = child(root, QStringLiteral("tile4"));
        // Calls the method by name, so no real long press has to be timed. The call returns false
        // if the tile has no such method.
        QVERIFY(QMetaObject::invokeMethod(tile, "showActionSheet"));
        // Looks the controller up anew on every call, because it disappears some time after the
        // sheet closes and a stored pointer would dangle. The search starts at the window's
        // content item, not at the tile.
        auto sheet = [&] { return h.window()->contentItem()->findChild<GridItemSheetController *>(); };
        QTRY_VERIFY(sheet() && sheet()->isOpen());
        QVERIFY(showsLiterally(h.window()->contentItem(), kMarkup));
        // Tile 4 is a favourite, so the entry offers removal.
        QVERIFY(textShowing(h.window()->contentItem(), QStringLiteral("Remove from Favourites")));
        h.saveScreenshot(screenshotDir(), QStringLiteral("tile_action_sheet"));
        bool closedFirst = false;
        // The slot runs during the emission, so `closedFirst` records whether the sheet was
        // already closed when the choice was announced, not merely afterwards.
        connect(sheet(), &GridItemSheetController::detailsChosen, this, [&] { closedFirst = !sheet()->isOpen(); });
        // The sheet opens on the favourite entry; one Down moves to the details entry, which
        // Return then chooses.
        h.keyClick(Qt::Key_Down);
        h.keyClick(Qt::Key_Return);
        QVERIFY(closedFirst);
        QCOMPARE(root->property("taps").toList().at(4).toInt(), 1);
        // The old controller must be gone before the sheet is shown again, or the next lookup
        // could find it instead of the new one.
        QTRY_VERIFY(!sheet());
        QVERIFY(QMetaObject::invokeMethod(tile, "showActionSheet"));
        QTRY_VERIFY(sheet() && sheet()->isOpen());
        h.keyClick(Qt::Key_Return); // the favourite entry
        QCOMPARE(root->property("toggles").toList().at(4).toInt(), 1);
        QTRY_VERIFY(!sheet());
        QVERIFY(QMetaObject::invokeMethod(tile, "showActionSheet"));
        QTRY_VERIFY(sheet() && sheet()->isOpen());
        h.holdKey(Qt::Key_Escape, 2);
        QTRY_VERIFY(!sheet());
        // Both counters still hold the 1 from the two earlier choices, so Escape closed the sheet
        // without choosing an entry.
        QCOMPARE(root->property("toggles").toList().at(4).toInt(), 1);
        QCOMPARE(root->property("taps").toList().at(4).toInt(), 1);

        // The action row: labels, and a button focused by the pointer reports its place.
        QVERIFY(textShowing(child(root, QStringLiteral("actionsPlay")), QStringLiteral("Play")));
        QVERIFY(textShowing(child(root, QStringLiteral("actionsPlay")), QStringLiteral("Favorite")));
        QVERIFY(textShowing(child(root, QStringLiteral("actionsResume")), QStringLiteral("Resume")));
        QVERIFY(textShowing(child(root, QStringLiteral("actionsResume")), QStringLiteral("Favorited")));
        // Favourite is clicked before Play, so the expected reports are 1 and then 0. Both rows
        // append to the same list, and the exact comparison also shows that the preset
        // `focusedIndex` values caused no report of their own.
        h.mouseClick(QuickHarness::centreOf(child(child(root, QStringLiteral("actionsPlay")), QStringLiteral("actionFavourite"))));
        h.mouseClick(QuickHarness::centreOf(child(child(root, QStringLiteral("actionsPlay")), QStringLiteral("actionPlay"))));
        QTRY_COMPARE(root->property("reports").toList(), (QVariantList{1, 0}));

        // The plot: "Read More" only when cut; "Read Less" with the arrow up once expanded.
        QQuickItem *collapsed = child(root, QStringLiteral("plotCollapsedBox"));
        QQuickItem *shortPlot = child(root, QStringLiteral("plotShortBox"));
        QVERIFY(collapsed->property("needsExpansion").toBool());
        QVERIFY(!shortPlot->property("needsExpansion").toBool());
        QVERIFY(!child(shortPlot, QStringLiteral("plotToggle"))->isVisible());
        QCOMPARE(child(collapsed, QStringLiteral("plotToggleLabel"))->property("text").toString(), QStringLiteral("Read More"));
        QQuickItem *expanded = child(root, QStringLiteral("plotExpandedBox"));
        // This box is created with `expanded: true`, so its label is checked without any click.
        QCOMPARE(child(expanded, QStringLiteral("plotToggleLabel"))->property("text").toString(), QStringLiteral("Read Less"));
        QTRY_COMPARE(child(expanded, QStringLiteral("plotToggleArrow"))->property("rotation").toReal(), 180.0);
        h.mouseClick(QuickHarness::centreOf(child(collapsed, QStringLiteral("plotToggle"))));
        QTRY_COMPARE(child(collapsed, QStringLiteral("plotToggleLabel"))->property("text").toString(), QStringLiteral("Read Less"));
        QTRY_COMPARE(child(collapsed, QStringLiteral("plotToggleArrow"))->property("rotation").toReal(), 180.0);
        // Wide enough, the same plot fits its lines: the toggle goes; narrow again, it is back.
        shortPlot->setProperty("text", root->property("longPlot"));
        QTRY_VERIFY(shortPlot->property("needsExpansion").toBool());
        // `needsExpansion` has to follow both text and width: the long plot is cut to three lines
        // at 520, fits at 1800 and is cut again at 520. Each change is polled for, as the layout
        // may settle later.
        shortPlot->setProperty("width", 1800);
        QTRY_VERIFY(!shortPlot->property("needsExpansion").toBool());
        shortPlot->setProperty("width", 520);
        QTRY_VERIFY(shortPlot->property("needsExpansion").toBool());

        // The info card: genres as chips, five of seven cast names, the director; a blank card
        // shows nothing.
        QQuickItem *card = child(root, QStringLiteral("infoCard"));
        QVERIFY(textShowing(card, QStringLiteral("GENRE")));
        // The match is on the whole string, so finding "Crime" proves that " Crime " was split at
        // the commas and trimmed.
        QVERIFY(textShowing(card, QStringLiteral("Crime")));
        // The input has uneven spaces around its commas; the names come out trimmed and joined
        // again with ", ", and the last two are dropped.
        QCOMPARE(child(card, QStringLiteral("castText"))->property("text").toString(),
                 QStringLiteral("Ann Lee, Bo Park, Cy Ray, Di Moss, Ed Finn"));
        QVERIFY(textShowing(card, QStringLiteral("Nolan Shaw")));
        // The card is given this date, but must not show it in its raw form.
        QVERIFY(!textShowing(card, QStringLiteral("2019-05-01")));
        // Genre and director of this card hold only spaces, which count as empty just like the
        // empty cast.
        QVERIFY(!child(root, QStringLiteral("blankCard"))->isVisible());

        // The progress strips: nothing at 0, no badge at 0.05, the badge at 0.5, the watched
        // colour at 0.95.
        auto progress = [&](const char *p) { return child(root, QStringLiteral("progress_%1").arg(QLatin1String(p))); };
        // The names come from "progress_" plus the model number as JavaScript prints it, so the
        // strings passed here must be spelled the same way: "0", "0.05".
        QVERIFY(!progress("0")->isVisible());
        // All four bars set `showResumeBadge`, so the difference between them comes from the
        // progress value alone.
        QVERIFY(!child(progress("0.05"), QStringLiteral("resumeBadge"))->isVisible());
        QVERIFY(child(progress("0.5"), QStringLiteral("resumeBadge"))->isVisible());
        QVERIFY(!child(progress("0.95"), QStringLiteral("resumeBadge"))->isVisible());
        // The colours are compared with the style's current values, so a change of palette does
        // not break the test.
        QCOMPARE(child(progress("0.95"), QStringLiteral("progressFill"))->property("color").value<QColor>(),
                 ControlStyle::instance()->tertiary());
        QCOMPARE(child(progress("0.5"), QStringLiteral("progressFill"))->property("color").value<QColor>(),
                 ControlStyle::instance()->primary());
        h.saveScreenshot(screenshotDir(), QStringLiteral("marks_page_after"));
    }

    // The range dialog in a window: the entry filters of both kinds and the two modes.
    void rangeDialogInAWindow_data()
    {
        // The column's name and type must match the QFETCH in the test function, which is why the
        // enum values are stored as int.
        QTest::addColumn<int>("kind");
        QTest::newRow("rating") << int(RangeFilterDialogController::Rating);
        QTest::newRow("year") << int(RangeFilterDialogController::Year);
    }
    void rangeDialogInAWindow()
    {
        QFETCH(int, kind);
        const bool year = kind == RangeFilterDialogController::Year;
        QuickHarness h;
        QVERIFY2(h.loadQml(kRangePage, QSize(1920, 1080)), qPrintable(h.errors()));
        QQuickItem *root = h.rootItem();
        // Untyped parameters of a QML function are seen from C++ as QVariant, so both arguments
        // must be passed as QVariant for the call to find the function.
        QVERIFY(QMetaObject::invokeMethod(root, "show", Q_ARG(QVariant, year ? QStringLiteral("Release Year Range") : QStringLiteral("Rating Range")),
                                          Q_ARG(QVariant, kind)));
        auto *d = child(root, QStringLiteral("rangeDialogFrame"))->property("controller").value<RangeFilterDialogController *>();
        QVERIFY(d && d->isOpen());
        // Keys go to the item with active focus, so the first key press has to wait until the
        // dialog has it.
        QTRY_VERIFY(child(root, QStringLiteral("rangeDialogFrame"))->hasActiveFocus());
        h.keyClick(Qt::Key_Right);
        // A single Right is enough to change the minimum, so the dialog opens on that row. One
        // step leads to 0.5 for a rating and to 1901 for a year.
        QCOMPARE(d->minText(), year ? QStringLiteral("1901") : QStringLiteral("0.5"));
        const QString tag = year ? QStringLiteral("year") : QStringLiteral("rating");
        h.saveScreenshot(screenshotDir(), QStringLiteral("range_dialog_") + tag);
        // Text mode: the field has the focus and its text selected; letters never pass, the
        // point passes for ratings only.
        h.keyClick(Qt::Key_Return);
        // Return on a bound's row switches to typing; the Return further down commits the text and
        // switches back.
        QVERIFY(d->textMode());
        QQuickItem *field = child(root, QStringLiteral("rangeField_0"));
        QTRY_VERIFY(field->hasActiveFocus());
        // Rejected letters must not delete the selected text either, so the field still has to
        // show the old minimum afterwards.
        typeChars(h, QStringLiteral("ab"));
        QCOMPARE(field->property("text").toString(), d->minText()); // still selected, unchanged
        // The first accepted character replaces the selection. For a year, "19.95" loses its point
        // and becomes "1995"; for a rating, "7.x35" loses only the letter and becomes "7.35".
        typeChars(h, year ? QStringLiteral("19.95") : QStringLiteral("7.x35"));
        QCOMPARE(field->property("text").toString(), year ? QStringLiteral("1995") : QStringLiteral("7.35"));
        h.saveScreenshot(screenshotDir(), QStringLiteral("range_dialog_") + tag + QStringLiteral("_typing"));
        h.keyClick(Qt::Key_Return);
        QVERIFY(!d->textMode());
        // The focus has to return from the field to the dialog frame before the arrow keys below
        // can move between rows.
        QTRY_VERIFY(child(root, QStringLiteral("rangeDialogFrame"))->hasActiveFocus());
        // A typed rating is rounded to one decimal, 7.35 to 7.4, and is not snapped to the 0.5
        // that an arrow key moved it by. The year is taken as typed.
        QCOMPARE(d->minText(), year ? QStringLiteral("1995") : QStringLiteral("7.4"));
        // Down from the maximum lands on "Apply"; select finishes with the bounds.
        h.keyClick(Qt::Key_Down);
        // The first Down goes from the minimum to the maximum, this one from there to "Apply".
        h.keyClick(Qt::Key_Down);
        QCOMPARE(d->focusedRow(), int(RangeFilterDialogController::ApplyRow));
        h.keyClick(Qt::Key_Return);
        QVERIFY(!d->isOpen());
        // If the dialog never finished, `result` would still be "pending", which converts to an
        // empty map. The minimum would then read 0 and fail the comparison below.
        const QVariantMap result = root->property("result").toMap();
        QCOMPARE(result.value(QStringLiteral("min")).toDouble(), year ? 1995.0 : 7.4);
        // The maximum was passed as null and never edited, so it must come back as null, meaning
        // no upper bound, and not as the top of the scale.
        QVERIFY(result.value(QStringLiteral("max")).isNull());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output included below must come after
// the class definition, or its meta-object code would not compile.
QM_TEST_CLASS(TestMarksQuick)
#include "tst_marks_quick.moc"
