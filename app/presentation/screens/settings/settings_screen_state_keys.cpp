/*
 * Turns key presses and releases into focus moves, tile actions and dialog answers. An open dialog
 * takes every key before the page does, tried in the order choice, logout, about. On the page,
 * arrows and Select act on the press, while Back is followed by m_back through press and release
 * and leaves the page on the release. Focus is an index into m_tiles, and moves are worked out
 * from the tiles' boxes, not from their order.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/screens/settings/settings_screen_log.h"

// The page's keys: the virtual focus over the tiles, and the keys of the dialog shown.

using namespace SettingsScreenLog;

void SettingsScreenState::setFocused(int index, bool scroll)
{
    // Without tiles the upper bound below would be -1, under the lower bound of 0, which qBound
    // does not accept.
    if (m_tiles.isEmpty())
        return;
    // With 5 tiles, index 7 becomes 4 and index -2 becomes 0.
    index = qBound(0, index, int(m_tiles.size()) - 1);
    if (index != m_focused) {
        m_focused = index;
        emit focusChanged();
    }
    // Sent even when the focus did not change, so a focused tile that was scrolled out of sight
    // can be brought back.
    if (scroll)
        emit scrollToTile(index);
}

// Moves the focus to the tile with the lowest score among those lying in the given direction. At
// an edge no tile qualifies and the focus stays, yet the key still counts as handled; false is
// returned only when no valid tile has the focus.
bool SettingsScreenState::navigate(NavDirection direction)
{
    if (m_focused < 0 || m_focused >= m_tiles.size())
        return false;
    const QRectF from = m_tiles[m_focused].box;
    if (direction == NavDirection::Left || direction == NavDirection::Right) {
        // Only to the other tile of the pair; always handled.
        logNavigation(QStringLiteral("[NAV] _handleNavigation: %1 from %2").arg(navDirectionName(direction), focusedKey()));
    }
    int best = -1;
    double bestScore = 0;
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (i == m_focused)
            continue;
        const QRectF &box = m_tiles[i].box;
        // Tiles of one row are recognised by an exactly equal top edge, so Left and Right cannot
        // slip into another row.
        if ((direction == NavDirection::Left || direction == NavDirection::Right) && box.top() != from.top())
            continue;
        if (!SpatialNavigationEngine::isInDirection(from, box, direction))
            continue;
        // The margin of 1e-9 treats scores that differ only by rounding as equal: after 10.0, a
        // score of 9.9999999999 does not replace the earlier tile.
        const double s = SpatialNavigationEngine::score(from, box, direction);
        // On equal scores (a full-width tile above a pair) the earlier tile, the left one, wins.
        if (best < 0 || s < bestScore - 1e-9) {
            best = i;
            bestScore = s;
        }
    }
    if (best >= 0)
        setFocused(best, true);
    return true;
}

bool SettingsScreenState::keyPressed(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    // An exception from a key's action is logged here and the key is reported as not handled, so
    // it does not travel on to the caller.
    try {
        if (m_choice.open)
            return choiceKey(key, autoRepeat, false);
        if (m_logoutOpen)
            return logoutKey(key, autoRepeat, false);
        if (m_aboutOpen)
            return aboutKey(key, autoRepeat, false);
        // A Back key is swallowed on the press; the matching release in keyReleased decides
        // whether the page is left.
        if (m_back.press(key, autoRepeat) != BackKeyRule::NotBack)
            return true;
        const NavDirection direction = KeyboardUtils::toDirection(key);
        if (isMovement(direction))
            return navigate(direction);
        if (direction == NavDirection::Select) {
            // Tiles act on the press; a held key does not repeat the action.
            if (!autoRepeat)
                select(m_focused);
            return true;
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("[SETTINGS] Key failed: ") + exceptionText(std::current_exception()),
                         LogCategory::Ui, kTag);
    }
    return false;
}

bool SettingsScreenState::keyReleased(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    if (m_choice.open)
        return choiceKey(key, autoRepeat, true);
    if (m_logoutOpen)
        return logoutKey(key, autoRepeat, true);
    if (m_aboutOpen)
        return aboutKey(key, autoRepeat, true);
    // Act alone leaves the page. Consume swallows the release without acting, and any other step
    // reports the key as not handled.
    const BackKeyRule::Step step = m_back.release(key, autoRepeat);
    if (step != BackKeyRule::Act)
        return step == BackKeyRule::Consume;
    logNavigation(QStringLiteral("[SETTINGS_KEY] Escape/Back KeyUp - Triggering Back"));
    leave();
    return true;
}

// Returns true for every key, known or not, so nothing reaches the page behind the dialog. A held
// Up or Down keeps moving, but Back and Select ignore repeats so that one long press acts once.
bool SettingsScreenState::choiceKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (released)
        return true;
    if (direction == NavDirection::Back) {
        if (!autoRepeat)
            closeChoice();
        return true;
    }
    if (direction == NavDirection::Up || direction == NavDirection::Down) {
        // The focus stops at both ends instead of wrapping: with 4 labels, Down on entry 3 gives
        // 4, is cut back to 3, and no signal is sent.
        const int next = qBound(0, m_choice.focused + (direction == NavDirection::Up ? -1 : 1),
                                int(m_choice.labels.size()) - 1);
        if (next != m_choice.focused) {
            m_choice.focused = next;
            emit dialogChanged();
        }
        return true;
    }
    if (direction == NavDirection::Select && !autoRepeat)
        chooseOption(m_choice.focused);
    return true;
}

bool SettingsScreenState::logoutKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (released)
        return true;
    if (direction == NavDirection::Back) {
        if (!autoRepeat)
            closeLogout();
    } else if (direction == NavDirection::Left || direction == NavDirection::Right) {
        // Button 0 cancels and button 1 confirms. Left and Right name the button directly, so
        // pressing the same arrow again changes nothing.
        const int next = direction == NavDirection::Left ? 0 : 1;
        if (next != m_logoutFocused) {
            m_logoutFocused = next;
            emit dialogChanged();
        }
    } else if (direction == NavDirection::Select && !autoRepeat) {
        if (m_logoutFocused == 1)
            confirmLogout();
        else
            closeLogout();
    }
    return true;
}

bool SettingsScreenState::aboutKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    // Back and Select both close the dialog, on the first press only; all other keys and every
    // release are swallowed.
    if (!released && !autoRepeat && (direction == NavDirection::Back || direction == NavDirection::Select))
        closeAbout();
    return true;
}
