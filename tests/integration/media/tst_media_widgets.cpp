// The My Media building blocks without a window: the grid moves, the card texts, the select
// hold under X11 auto-repeat, the search bar's debounce on a manual clock, the options sheet,
// the info rows and the rename dialog's rules.
#include "core/models/local_media.h"
#include "core/models/network_share.h"
#include "core/utils/media/grid_move.h"
#include "core/utils/media/media_format.h"
#include "multi_test.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/screens/player/screen_time.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/media/folder_info_dialog_state.h"
#include "presentation/widgets/media/folder_options_overlay_state.h"
#include "presentation/widgets/media/folder_search_bar_controller.h"
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The returned callable holds the clock by reference, so the ManualScreenTime must outlive
// whatever stores it. Callers declare the clock first, which makes it the last of the two to be
// destroyed. The result of singleShot is passed straight on to the caller.
FolderSearchBarController::OneShot oneShotOn(ManualScreenTime &time)
{
    return [&time](int ms, std::function<void()> fire) { return time.singleShot(ms, std::move(fire)); };
}

// Keeps the row order, so comparing the result with a fixed list checks the order as well as which
// rows are present.
QStringList labels(const QList<FolderPropertyItem> &rows)
{
    QStringList list;
    for (const FolderPropertyItem &row : rows)
        list << row.label;
    return list;
}

QString valueOf(const QList<FolderPropertyItem> &rows, const QString &label)
{
    for (const FolderPropertyItem &row : rows) {
        if (row.label == label)
            return row.value;
    }
    return QStringLiteral("<none>");
}
} // namespace

// Each private slot is a test run by Qt Test, and gridMoves runs once per row of gridMoves_data.
// The class has no fields: a test builds its own objects, and its own manual clock where timing
// matters, so nothing waits in real time and tests do not depend on each other's order. The one
// process-wide setting touched is the default locale, which infoRows changes and puts back.
class TestMediaWidgets : public QObject {
    Q_OBJECT

private slots:
    void gridMoves_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sameColumnRule");
        // A real index is never negative, so -1 can stand for an empty optional in the table.
        QTest::addColumn<int>("to"); // -1: none
        // The local folder's five columns.
        QTest::newRow("12: 7 down to the last row") << 12 << 5 << 7 << "down" << true << 11;
        // With 12 items in 5 columns the last row holds just 10 and 11, so there is no row below
        // 11. The case before it differs: 7 + 5 = 12 does not exist, but a last row does lie
        // below, so the move lands on its last item, 11.
        QTest::newRow("12: 11 down stays") << 12 << 5 << 11 << "down" << true << -1;
        // Index 4 is the last column of the first row and 5 the first column of the second. Left
        // and right do not wrap between rows, although the neighbouring index exists.
        QTest::newRow("12: 4 right stays") << 12 << 5 << 4 << "right" << true << -1;
        QTest::newRow("12: 5 left stays") << 12 << 5 << 5 << "left" << true << -1;
        QTest::newRow("12: 6 down to 11") << 12 << 5 << 6 << "down" << true << 11;
        QTest::newRow("12: 3 down to 8") << 12 << 5 << 3 << "down" << true << 8;
        // Ten items fill two rows exactly, so 6 is already in the last row and the fallback to the
        // last item must not apply.
        QTest::newRow("10: 6 down stays") << 10 << 5 << 6 << "down" << true << -1;
        QTest::newRow("3 up leaves") << 12 << 5 << 3 << "up" << true << -1;
        // 11 is in the second column (11 % 5 = 1), so it is the item count, not the row's edge,
        // that stops this move.
        QTest::newRow("11 right at the last") << 12 << 5 << 11 << "right" << true << -1;
        // The hub's four columns: nothing below leaves the grid.
        QTest::newRow("7 shares: 2 down to 6") << 7 << 4 << 2 << "down" << false << 6;
        // 3 + 4 = 7 equals the count, so no item lies below. Under the Stay rule there is no
        // fallback to 6, unlike in the five-column cases.
        QTest::newRow("7 shares: 3 down leaves") << 7 << 4 << 3 << "down" << false << -1;
        QTest::newRow("7 shares: 4 up to 0") << 7 << 4 << 4 << "up" << false << 0;
        QTest::newRow("7 shares: 0 up leaves") << 7 << 4 << 0 << "up" << false << -1;
    }
    void gridMoves()
    {
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(int, from);
        QFETCH(QString, key);
        QFETCH(bool, sameColumnRule);
        // The rule flag matters for "down" alone. Any key text other than down, up or left is run
        // as a move to the right, so a new row must spell its key exactly.
        QFETCH(int, to);
        std::optional<int> result;
        if (key == u"down")
            result = GridMove::down(from, count, columns,
                                    sameColumnRule ? GridMove::LastRow::SameColumn : GridMove::LastRow::Stay);
        else if (key == u"up")
            result = GridMove::up(from, columns);
        else if (key == u"left")
            result = GridMove::left(from, columns);
        else
            result = GridMove::right(from, count, columns);
        QCOMPARE(result.value_or(-1), to);
    }

    void lastRowStart()
    {
        // Five items in four columns put item 4 alone in the second row.
        QCOMPARE(GridMove::lastRowStart(5, 4), 4);
        // A full last row starts at 4, not at 8, which would be one past the end. An empty grid
        // gives 0 rather than a negative index.
        QCOMPARE(GridMove::lastRowStart(8, 4), 4);
        QCOMPARE(GridMove::lastRowStart(4, 4), 0);
        QCOMPARE(GridMove::lastRowStart(0, 4), 0);
    }

    void formats()
    {
        // Units step by 1024: 1536 / 1024 = 1.5.
        QCOMPARE(MediaFormat::formatSize(1536), QStringLiteral("1.5 KB"));
        QCOMPARE(MediaFormat::formatSize(500), QStringLiteral("500.0 B"));
        // Zero has no decimal, unlike the 500.0 B above, and negative sizes are shown the same way
        // as zero.
        QCOMPARE(MediaFormat::formatSize(0), QStringLiteral("0 B"));
        QCOMPARE(MediaFormat::formatSize(-4), QStringLiteral("0 B"));
        QCOMPARE(MediaFormat::formatSize(1048576), QStringLiteral("1.0 MB"));
        QCOMPARE(MediaFormat::formatSize(1024), QStringLiteral("1.0 KB"));
        QCOMPARE(MediaFormat::formatDuration(65), QStringLiteral("01:05"));
        // 3725 s = 1 h (3600) + 2 min (120) + 5 s. The hours part appears from 3600 s on, so 3599
        // still reads 59:59.
        QCOMPARE(MediaFormat::formatDuration(3725), QStringLiteral("01:02:05"));
        QCOMPARE(MediaFormat::formatDuration(3599), QStringLiteral("59:59"));
        QCOMPARE(MediaFormat::formatDuration(3600), QStringLiteral("01:00:00"));
        QCOMPARE(MediaFormat::formatDuration(0), QStringLiteral("00:00"));
        // Hours are padded to two digits but not cut or wrapped: 360000 / 3600 = 100.
        QCOMPARE(MediaFormat::formatDuration(360000), QStringLiteral("100:00:00"));
    }

    void selectHoldUnderAutoRepeat()
    {
        ManualScreenTime time;
        int holds = 0;
        SelectHold hold([&](int ms, std::function<void()> fire) { return time.singleShot(ms, std::move(fire)); },
                        [&] { ++holds; });
        // Short press: the release acts.
        hold.press(false);
        // 300 ms is well below the 1 s hold time, so the timer is still pending when the release
        // arrives and must be dropped there.
        time.advanceMs(300);
        QCOMPARE(hold.release(false), SelectHold::Release::Tap);
        QCOMPARE(holds, 0);
        // Held with X11 repeat pairs every 30 ms: the repeat releases end nothing, the hold fires
        // once at 1 s and the final release acts on nothing.
        hold.press(false);
        // 40 rounds of 30 ms make 1200 ms, and the 1 s mark is passed in round 34 (1020 ms). A
        // repeated press must not restart the timer: restarted every 30 ms, it would never get
        // there.
        for (int t = 0; t < 1200; t += 30) {
            time.advanceMs(30);
            QCOMPARE(hold.release(true), SelectHold::Release::Ignored);
            hold.press(true);
        }
        // One and not two also shows that the timer of the earlier short press did not survive its
        // release.
        QCOMPARE(holds, 1);
        QCOMPARE(hold.release(false), SelectHold::Release::AfterHold);
        // A release without a press of ours.
        QCOMPARE(hold.release(false), SelectHold::Release::Ignored);
        // Cancel forgets the press.
        hold.press(false);
        hold.cancel();
        // Twice the hold time, so a timer left running by cancel would have raised the count.
        time.advanceMs(2000);
        QCOMPARE(holds, 1);
        QCOMPARE(hold.release(false), SelectHold::Release::Ignored);
    }

    void searchBarDebounce()
    {
        ManualScreenTime time;
        FolderSearchBarController bar(oneShotOn(time));
        QSignalSpy reports(&bar, &FolderSearchBarController::search);
        // Three fast letters: one report, 300 ms after the last.
        bar.textEdited(QStringLiteral("a"));
        time.advanceMs(100);
        bar.textEdited(QStringLiteral("ab"));
        time.advanceMs(100);
        bar.textEdited(QStringLiteral("abC"));
        // The edits came at 0, 100 and 200 ms, so the report is due at 500. This stops at 499, and
        // the next step of 1 ms reaches it.
        time.advanceMs(299);
        QCOMPARE(reports.size(), 0);
        time.advanceMs(1);
        QCOMPARE(reports.size(), 1);
        // The first index picks the emission, the second its argument. The text is reported with
        // its case unchanged.
        QCOMPARE(reports.at(0).at(0).toString(), QStringLiteral("abC"));
        QVERIFY(bar.hasText());
        // Two letters, a pause, a third: two reports.
        reports.clear();
        bar.textEdited(QStringLiteral("x"));
        bar.textEdited(QStringLiteral("xy"));
        time.advanceMs(300);
        bar.textEdited(QStringLiteral("xyz"));
        time.advanceMs(300);
        // "xy" was reported after the pause and "x" was replaced before its time ran out, which
        // leaves "xy" and "xyz".
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(1).at(0).toString(), QStringLiteral("xyz"));
        // Typing then clearing within 300 ms: only "".
        reports.clear();
        QSignalSpy clears(&bar, &FolderSearchBarController::clearRequested);
        bar.textEdited(QStringLiteral("q"));
        time.advanceMs(100);
        bar.clear();
        time.advanceMs(1000);
        // The pending "q" has to be dropped by clear, or there would be two reports here. The
        // clock has moved on by then, so this does not pin down when the empty report is sent.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.at(0).at(0).toString(), QString());
        QCOMPARE(clears.size(), 1);
        QVERIFY(!bar.hasText());
        // Submit reports at once and drops the pending one.
        reports.clear();
        bar.textEdited(QStringLiteral("sub"));
        bar.submit();
        // The clock has not moved since the edit, so this report comes from submit itself. The 500
        // ms that follow would expose a debounce timer left running.
        QCOMPARE(reports.size(), 1);
        time.advanceMs(500);
        QCOMPARE(reports.size(), 1);
        // Disposal cancels a pending report.
        reports.clear();
        bar.textEdited(QStringLiteral("late"));
        bar.dispose();
        time.advanceMs(1000);
        QCOMPARE(reports.size(), 0);
        // The timer must be gone from the clock, not merely ignored when it fires.
        QCOMPARE(time.activeTimers(), 0);
        // The focus flag follows the field.
        QSignalSpy focus(&bar, &FolderSearchBarController::focusChanged);
        bar.setFocused(true);
        bar.setFocused(true);
        // Setting the same focus state again emits nothing.
        QCOMPARE(focus.size(), 1);
        QVERIFY(bar.hasFocus());
    }

    void optionsSheet()
    {
        FolderOptionsOverlayState sheet;
        LocalFolder folder;
        folder.id = QStringLiteral("f1");
        folder.path = QStringLiteral("/media/films");
        folder.name = QStringLiteral("films");
        folder.isPinned = true;
        QStringList chosen;
        sheet.showForLocalFolder(folder, [&](const QString &id) {
            // A failed QVERIFY returns from the lambda, not from the test. The id is then not
            // recorded.
            QVERIFY(!sheet.isOpen()); // the sheet is closed before the action runs
            chosen << id;
        });
        QVERIFY(sheet.isOpen());
        QCOMPARE(sheet.title(), QStringLiteral("films"));
        QCOMPARE(sheet.subtitle(), QStringLiteral("/media/films"));
        QCOMPARE(sheet.options().size(), 5);
        QCOMPARE(sheet.options().at(3).label, QStringLiteral("Unpin"));
        QCOMPARE(sheet.options().at(3).icon, QStringLiteral("pin_filled"));
        QVERIFY(sheet.options().at(4).destructive);
        // Enter at once chooses "refresh"; hovering does not move the key highlight.
        sheet.hover(2, true);
        // Hover and key focus are separate indexes: the pointer is on option 2, yet Return below
        // picks option 0.
        QCOMPARE(sheet.hoveredIndex(), 2);
        QVERIFY(sheet.keyPressed(Qt::Key_Return, false));
        QCOMPARE(chosen, QStringList{QStringLiteral("refresh")});

        folder.isPinned = false;
        sheet.showForLocalFolder(folder, [&](const QString &id) { chosen << id; });
        // The same sheet object is shown again, so the pin label and icon must be rebuilt from the
        // folder on each show.
        QCOMPARE(sheet.options().at(3).label, QStringLiteral("Pin to Top"));
        QCOMPARE(sheet.options().at(3).icon, QStringLiteral("pin_outline"));
        // Down to "Remove" and past it: stays; a repeat moves nothing; up at the top stays.
        for (int i = 0; i < 7; ++i)
            QVERIFY(sheet.keyPressed(Qt::Key_Down, false));
        // Seven presses are more than five options need. The index stops at 4 without wrapping,
        // and the presses at the end still return true as handled.
        QCOMPARE(sheet.focusedIndex(), 4);
        // A repeat returns false and so does Left, which has no meaning in this vertical list.
        QVERIFY(!sheet.keyPressed(Qt::Key_Up, true));
        QCOMPARE(sheet.focusedIndex(), 4);
        QVERIFY(!sheet.keyPressed(Qt::Key_Left, false));
        QVERIFY(sheet.keyPressed(Qt::Key_Select, false));
        QCOMPARE(chosen.last(), QStringLiteral("remove"));
        // Back keys close without a choice.
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Back)}) {
            // Shown again on each pass because the key before it closed the sheet.
            sheet.showForLocalFolder(folder, [&](const QString &id) { chosen << id; });
            QVERIFY(sheet.keyPressed(key, false));
            QVERIFY(!sheet.isOpen());
        }
        // Just "refresh" and "remove" from the earlier choices. The two closing keys added
        // nothing.
        QCOMPARE(chosen.size(), 2);

        NetworkShare share;
        share.id = QStringLiteral("s1");
        share.name = QStringLiteral("nas");
        share.host = QStringLiteral("10.0.0.2");
        share.protocol = NetworkProtocol::Smb;
        sheet.showForNetworkShare(share, [&](const QString &id) { chosen << id; });
        QCOMPARE(sheet.options().size(), 6);
        QCOMPARE(sheet.options().at(2).label, QStringLiteral("Edit Connection"));
        // Built from the protocol's scheme and the host.
        QCOMPARE(sheet.subtitle(), QStringLiteral("smb://10.0.0.2"));
        sheet.tap(3);
        QCOMPARE(chosen.last(), QStringLiteral("info"));
    }

    void infoRows()
    {
        // A non-English default locale is in force while the rows are built. The English date
        // expected further down therefore holds only if the formatting does not follow the default
        // locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LocalFolder folder;
        folder.path = QStringLiteral("/media/films");
        folder.name = QStringLiteral("films");
        for (const auto &[count, text] : {std::pair{1, "1 video"}, std::pair{0, "0 videos"}, std::pair{2, "2 videos"}}) {
            // 1 takes the singular, while 0 and 2 take the plural.
            folder.videoCount = count;
            QCOMPARE(valueOf(FolderInfoDialogState::rowsForLocalFolder(folder), QStringLiteral("Videos")),
                     QString::fromLatin1(text));
        }
        // No scan time is set yet, so there is no "Last Scanned" row. It appears once lastScanned
        // is filled in below.
        QCOMPARE(labels(FolderInfoDialogState::rowsForLocalFolder(folder)),
                 (QStringList{"Display Name", "Folder Name", "Path", "Videos", "Pinned"}));
        folder.displayName = QString();
        QCOMPARE(valueOf(FolderInfoDialogState::rowsForLocalFolder(folder), QStringLiteral("Display Name")), QString());
        // 15:07 becomes 3:07 PM, and the day has no leading zero.
        folder.lastScanned = LocalTimestamp::fromDateTime(QDateTime(QDate(2025, 1, 5), QTime(15, 7), Qt::LocalTime));
        QCOMPARE(valueOf(FolderInfoDialogState::rowsForLocalFolder(folder), QStringLiteral("Last Scanned")),
                 QStringLiteral("Jan 5, 2025 at 3:07 PM"));
        // The default locale belongs to the whole process, so it is set back before later code
        // formats anything.
        QLocale::setDefault(QLocale::c());

        NetworkShare share;
        share.name = QStringLiteral("nas");
        share.host = QStringLiteral("nas.local");
        share.port = 445;
        share.protocol = NetworkProtocol::Smb;
        const auto rows = FolderInfoDialogState::rowsForNetworkShare(share);
        // Eight rows for a share with no user name, path or error message. Optional fields that
        // are empty get no row.
        QCOMPARE(labels(rows), (QStringList{"Display Name", "Share Name", "URI", "Protocol", "Host", "Status", "Pinned",
                                            "Remember Password"}));
        QCOMPARE(valueOf(rows, QStringLiteral("Protocol")), QStringLiteral("SMB/CIFS"));
        QCOMPARE(valueOf(rows, QStringLiteral("Host")), QStringLiteral("nas.local:445"));
        QCOMPARE(valueOf(rows, QStringLiteral("Status")), QStringLiteral("Disconnected"));
        share.username = QStringLiteral("anna");
        share.path = QStringLiteral("films");
        share.errorMessage = QStringLiteral("Share not found");
        share.status = NetworkConnectionStatus::Error;
        // The user name, path and error message filled in above each add a row: 8 + 3 = 11.
        QCOMPARE(labels(FolderInfoDialogState::rowsForNetworkShare(share)).size(), 11);

        // Keys: Enter and Select close, Space does nothing, up and down scroll by 50.
        ManualScreenTime time;
        SnackBarState snack([&](int ms, std::function<void()> fire) { return time.singleShot(ms, std::move(fire)); });
        QStringList clipboard;
        // The dialog gets a pointer to the snack bar, which is declared first and so outlives it.
        // The clipboard is a callback, which lets the test collect the text without the system
        // clipboard.
        FolderInfoDialogState dialog(&snack, [&](const QString &text) { clipboard << text; });
        QSignalSpy scrolls(&dialog, &FolderInfoDialogState::scrollBy);
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Select), int(Qt::Key_Escape)}) {
            dialog.showForLocalFolder(folder);
            QVERIFY(!dialog.keyPressed(Qt::Key_Space, false));
            QVERIFY(dialog.isOpen());
            QVERIFY(dialog.keyPressed(Qt::Key_Down, false));
            QVERIFY(dialog.keyPressed(Qt::Key_Up, false));
            QVERIFY(dialog.keyPressed(key, false));
            QVERIFY(!dialog.isOpen());
        }
        // Three passes with one Down and one Up each. The dialog emits a relative distance,
        // positive for down, and leaves the scrolling to the receiver.
        QCOMPARE(scrolls.size(), 6);
        QCOMPARE(scrolls.at(0).at(0).toInt(), 50);
        QCOMPARE(scrolls.at(1).at(0).toInt(), -50);
        // The loop left the dialog closed, and copying still works in that state.
        dialog.copyToClipboard(QStringLiteral("Yes"));
        QCOMPARE(clipboard, QStringList{QStringLiteral("Yes")});
        QVERIFY(snack.isVisible());
        QCOMPARE(snack.text(), QStringLiteral("Copied to clipboard"));
        time.advanceMs(2000);
        QVERIFY(!snack.isVisible());
    }

    void renameRules()
    {
        RenameFolderDialogState dialog;
        QStringList renamed;
        // The outer optional tells whether the completion callback has run at all. The inner one
        // is what it was given: the saved name, or none when the dialog was cancelled.
        std::optional<std::optional<QString>> result;
        const auto open = [&](const QString &current, const QString &base) {
            // Cleared on each opening so that a result from an earlier one cannot satisfy a later
            // check. The renamed list is not cleared and collects names over the whole test.
            result.reset();
            dialog.show(current, [&](const QString &name) { renamed << name; }, base, QStringLiteral("Rename Folder"),
                        [&](std::optional<QString> saved) { result = saved; });
        };
        // No display name of its own: never a reset.
        open(QStringLiteral("films"), QStringLiteral("films"));
        QCOMPARE(dialog.originalText(), QStringLiteral("Original: films"));
        dialog.setText(QStringLiteral("other"));
        QVERIFY(!dialog.showReset());
        // A display name of its own: reset once the text differs; reset puts the base name in.
        open(QStringLiteral("Kino"), QStringLiteral("films"));
        // The text still equals the current name "Kino", so there is nothing to reset yet.
        QVERIFY(!dialog.showReset());
        dialog.setText(QStringLiteral("Kino2"));
        QVERIFY(dialog.showReset());
        QSignalSpy fieldTexts(&dialog, &RenameFolderDialogState::fieldTextRequested);
        dialog.resetToOriginal();
        QCOMPARE(dialog.text(), QStringLiteral("films"));
        QCOMPARE(fieldTexts.size(), 1);
        // Reset stays on offer because the text is compared with the name the dialog was opened
        // with: "films" still differs from "Kino".
        QVERIFY(dialog.showReset());
        // Blanks: Save disabled, Enter and Select on Save do nothing.
        dialog.setText(QStringLiteral("   "));
        QVERIFY(!dialog.canSave());
        // Called directly, save has to refuse blank text itself and not rely on the button being
        // disabled.
        dialog.save();
        QVERIFY(dialog.isOpen());
        // Keys: down frames Save, left Cancel, right Save, up the field; right at Save stays.
        QSignalSpy focus(&dialog, &RenameFolderDialogState::focusRequested);
        QVERIFY(dialog.keyPressed(Qt::Key_Down, false));
        QCOMPARE(dialog.focusedButton(), int(RenameFolderDialogState::SaveButton));
        // Save is the rightmost button, so the key is not handled and returns false.
        QVERIFY(!dialog.keyPressed(Qt::Key_Right, false));
        // Select on Save counts as handled even though the blank text keeps the dialog open.
        QVERIFY(dialog.keyPressed(Qt::Key_Select, false));
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.keyPressed(Qt::Key_Left, false));
        QCOMPARE(dialog.focusedButton(), int(RenameFolderDialogState::CancelButton));
        QVERIFY(dialog.keyPressed(Qt::Key_Right, false));
        QVERIFY(dialog.keyPressed(Qt::Key_Up, false));
        QCOMPARE(dialog.focusedButton(), int(RenameFolderDialogState::Field));
        // Down, Left, Right and Up each asked for the focus once. The Right refused at Save and
        // the Select asked for none.
        QCOMPARE(focus.size(), 4);
        QVERIFY(!dialog.keyPressed(Qt::Key_Down, true)); // a repeat
        // Trimmed save.
        dialog.setText(QStringLiteral("  Kino Neu  "));
        QVERIFY(dialog.keyPressed(Qt::Key_Down, false));
        QVERIFY(dialog.keyPressed(Qt::Key_Return, false));
        // Blanks are cut at the ends and kept inside the name. A single entry also shows that the
        // earlier blank saves renamed nothing.
        QCOMPARE(renamed, QStringList{QStringLiteral("Kino Neu")});
        QVERIFY(result.has_value());
        QCOMPARE(*result, std::optional<QString>(QStringLiteral("Kino Neu")));
        QVERIFY(!dialog.isOpen());
        // Cancel and Escape complete with none and rename nothing.
        open(QStringLiteral("Kino"), QStringLiteral("films"));
        QVERIFY(dialog.keyPressed(Qt::Key_Escape, false));
        // The callback has run, and with no name. Checking the outer optional first separates this
        // from a callback that was never called.
        QVERIFY(result.has_value() && !result->has_value());
        open(QStringLiteral("Kino"), QStringLiteral("films"));
        dialog.cancel();
        QVERIFY(result.has_value() && !result->has_value());
        // Still the one name from the trimmed save.
        QCOMPARE(renamed.size(), 1);
        // A button that takes the focus by other means (Tab) moves the frame.
        open(QStringLiteral("Kino"), QStringLiteral("films"));
        dialog.buttonFocused(RenameFolderDialogState::CancelButton);
        QCOMPARE(dialog.focusedButton(), int(RenameFolderDialogState::CancelButton));
        // Return acts on the button that now has the frame, so it cancels and closes the dialog.
        QVERIFY(dialog.keyPressed(Qt::Key_Return, false));
        QVERIFY(!dialog.isOpen());
    }
};

// A class with Q_OBJECT declared in a .cpp file needs its moc output included in that same file,
// after the class, or its meta-object code would be left undefined.
QM_TEST_CLASS(TestMediaWidgets)
#include "tst_media_widgets.moc"
