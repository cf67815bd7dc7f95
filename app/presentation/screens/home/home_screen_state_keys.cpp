/*
 * Moves the focus over the card grid, taps or long-presses the focused card, and leads the back
 * keys to the exit dialog. Select is spread over time: the press starts m_selectHold, a release
 * that counts as a tap opens the card, and a hold that fires long-presses it. Directions go
 * through handleEngineNavigation, which works on the focused index and the column count. The
 * returned bool tells the caller whether the key was used.
 */
#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/screens/home/home_screen_log.h"

// Keys of the card grid: movement, select with its hold, and the back keys.

using namespace HomeScreenLog;

bool HomeScreenState::keyPressed(int key, bool autoRepeat)
{
    return guarded(QStringLiteral("[HOME] Key"), [&] {
        // Go Back (the window's back, which the hub refuses as a pop) asks to exit on its
        // release, by the one back-key rule; Escape and Backspace are the hub's shortcuts.
        if (key == Qt::Key_Back)
            return m_back.press(key, autoRepeat) != BackKeyRule::NotBack;
        const KeyEventKind kind = autoRepeat ? KeyEventKind::Repeat : KeyEventKind::Down;
        bool handled = false;
        if (SelectHold::isSelectKey(key)) {
            m_selectHold->press(kind != KeyEventKind::Down);
            handled = true;
        } else {
            const NavDirection direction = KeyboardUtils::toDirection(key);
            // Repeats pass only for movement, so a held arrow runs along the cards while other
            // directions need a fresh press.
            if (kind == KeyEventKind::Down || isMovement(direction))
                handled = handleEngineNavigation(direction);
        }
        // handleEngineNavigation refuses Back, so a key mapped to it gets past this line and can
        // still reach the shortcuts below.
        if (handled)
            return true;
        // The hub's shortcuts: Escape and Backspace lead to the exit dialog.
        if ((key == Qt::Key_Escape || key == Qt::Key_Backspace) && !m_exitDialogOpen) {
            AppLogger::info(QStringLiteral("BackEvent: shortcut ") + KeyboardUtils::keyName(key), LogCategory::Navigation,
                            kTag);
            handleBackPress();
            return true;
        }
        return false;
    });
}

bool HomeScreenState::keyReleased(int key, bool autoRepeat)
{
    return guarded(QStringLiteral("[HOME] Key"), [&] {
        if (key == Qt::Key_Back) {
            if (m_back.release(key, autoRepeat) == BackKeyRule::Act && !m_exitDialogOpen) {
                AppLogger::info(QStringLiteral("BackEvent: ") + KeyboardUtils::keyName(key), LogCategory::Navigation, kTag);
                handleBackPress();
            }
            // The release of Back is used up even when the rule does not act or the exit dialog is
            // already open.
            return true;
        }
        if (!SelectHold::isSelectKey(key))
            return false;
        // A repeat's release, or a release whose press went elsewhere (the Enter that answered a
        // dialog or left the screen above), selects nothing.
        if (m_selectHold->release(autoRepeat) == SelectHold::Release::Tap)
            handleEngineNavigation(NavDirection::Select);
        return true;
    });
}

// handleBackPress calls this before it opens the exit dialog, so a Select key still held down
// cannot long-press a card underneath.
void HomeScreenState::cancelSelectHold()
{
    m_selectHold->cancel();
}

void HomeScreenState::onSelectHoldFired()
{
    // The hold fires some time after its press, when the hub may be gone or the list shorter, so
    // both are checked again.
    if (!*m_mounted)
        return;
    if (m_focusedIndex >= 0 && m_focusedIndex < m_cards->rowCount() && !m_userFocused && !m_exitFocused)
        handleCardLongPress(m_focusedIndex);
}

bool HomeScreenState::handleEngineNavigation(NavDirection direction)
{
    const int c = columnCount();
    const int n = m_cards->rowCount();
    // Rounds up, so a part-filled last row counts: 10 cards in 4 columns make 3 rows.
    const int rows = (n + c - 1) / c;
    const int i = m_focusedIndex;
    // An index of -1 means no card has the focus; row -1 then matches neither branch of Up.
    const int row = i >= 0 ? i / c : -1;
    const int column = i >= 0 ? i % c : 0;
    int t = i;
    switch (direction) {
    case NavDirection::Up:
        if (row > 0) {
            t = i - c;
        } else if (row == 0) {
            // From the top row the focus leaves the grid: the index becomes -1 and the users
            // button takes over.
            setFocus(-1, true, m_feedbackFocused, false);
            requestFocus(UserButton);
            return true;
        }
        break;
    case NavDirection::Down:
        // Where the row below is too short, the last card is taken: with 10 cards in 4 columns,
        // Down from 7 aims at 11 and lands on 9. From the last row nothing moves.
        if (row < rows - 1)
            t = i + c < n ? i + c : n - 1;
        break;
    case NavDirection::Left:
        if (column > 0)
            t = i - 1;
        break;
    case NavDirection::Right:
        // Stops at the row's end and does not wrap: in 4 columns, Right on card 3 stays there.
        if (column < c - 1 && i < n - 1)
            t = i + 1;
        break;
    case NavDirection::Select: {
        if (i < 0 || i >= n)
            return true;
        // A Select that comes too soon after the focus scope was restored is used up without
        // opening a card, since it may be left over from the screen above.
        const std::optional<qint64> since = m_deps.msSinceScopeRestore();
        if (since && *since < kRestoreSelectGuardMs) {
            QM_LOG(Debug, Navigation, "HomeScreen",
                   QStringLiteral("[HOME_NAV] Ignoring SELECT event - scope was restored %1ms ago (ghost key cooldown)")
                       .arg(*since));
            return true;
        }
        handleCardTap(i);
        return true;
    }
    case NavDirection::Back:
    case NavDirection::None:
        return false;
    }
    // A move against an edge comes back unhandled, so the caller may still use the key.
    if (t == i || t < 0 || t >= n)
        return false;
    setFocus(t, false, m_feedbackFocused, false);
    QM_LOG(Debug, Ui, "HomeScreen", QStringLiteral("[HOME_SELECTION] Selected card: %1 (Index: %2)").arg(titleAt(t)).arg(t));
    emit revealCard(t);
    return true;
}
