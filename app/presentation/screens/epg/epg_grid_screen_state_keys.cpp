/*
 * Turns key presses, taps and scroll positions into calls on the grid notifier. Row moves that
 * succeed are followed by ensureRowVisible, so that the view can scroll along, and Up from a row
 * that cannot move goes to the spatial focus engine to reach the bar. In the other direction the
 * view reports its offsets, which become a row range for the notifier and the flags for scrolling
 * left and right. Search, details, the category menu and a running player start each block the
 * grid keys.
 */
#include "presentation/screens/epg/epg_grid_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/guarded_call.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_provider.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_log.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

// The guide grid's keys, scrolling and taps.

using namespace EpgGridScreenLog;

// ---- grid keys ------------------------------------------------------------------------------

void EpgGridScreenState::keepFocusedRowVisible(bool jump)
{
    emit ensureRowVisible(focusedRow(), jump);
}

bool EpgGridScreenState::traverse(int key)
{
    bool moved = false;
    guarded("traverse", [&] {
        const NavDirection direction = KeyboardUtils::toDirection(key);
        // Only the four arrows may move the focus here; for another direction moved keeps its
        // false.
        if (direction != NavDirection::Up && direction != NavDirection::Down && direction != NavDirection::Left
            && direction != NavDirection::Right)
            return;
        moved = GlobalFocusEngine::instance()->spatialEngine()->navigate(direction);
    });
    return moved;
}

bool EpgGridScreenState::gridKeyPressed(int key, int modifiers, bool autoRepeat)
{
    // Back keys go on to the enclosing views: Escape does not leave the guide.
    if (KeyboardUtils::isBackKey(key))
        return false;
    // Nothing below clears this, so each key other than back counts as handled, even when an
    // overlay blocks it or no case matches.
    bool handled = true;
    guarded("grid key", [&] {
        EpgGridNotifier *grid = m_deps.grid;
        // Overlays have their own key handlers; acting here as well would move the grid behind
        // them.
        if (!grid || m_searchOpen || m_details || m_menuOpen || m_isNavigating)
            return;
        if (grid->state().isLoading) {
            // No grid to act on; the bar stays reachable.
            if (key == Qt::Key_Up)
                traverse(key);
            return;
        }
        const bool shift = modifiers & Qt::ShiftModifier;
        const bool control = modifiers & Qt::ControlModifier;
        switch (key) {
        case Qt::Key_Up:
            // When the row cannot move up, the key leaves the grid for the bar. Down has no such
            // way out and simply stops. The repeat flag doubles as the jump flag, so a held key
            // asks the view to jump.
            if (grid->moveUp())
                keepFocusedRowVisible(autoRepeat);
            else
                traverse(key);
            return;
        case Qt::Key_Down:
            if (grid->moveDown())
                keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // The sign serves both uses: with Shift it is a jump by one hour, without it a single
            // scroll step.
            const int step = key == Qt::Key_Right ? 1 : -1;
            // Repeats of a held arrow are queued rather than each moving the window at once.
            if (autoRepeat && !shift) {
                queueWindowStep(step);
                return;
            }
            // Steps still queued from a held arrow go first, so that this press acts on the window
            // they lead to.
            applyWindowSteps();
            if (shift)
                grid->jumpByHours(step);
            else
                grid->scrollBySteps(step);
            return;
        }
        case Qt::Key_PageUp:
            grid->pageUp();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_PageDown:
            grid->pageDown();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_Home:
            grid->jumpToFirst();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_End:
            grid->jumpToLast();
            keepFocusedRowVisible(autoRepeat);
            return;
        case Qt::Key_N:
            jumpToNow();
            return;
        case Qt::Key_P:
            jumpToPrimeTime();
            return;
        case Qt::Key_BracketLeft:
            previousDay();
            return;
        case Qt::Key_BracketRight:
            nextDay();
            return;
        case Qt::Key_Plus:
        // On US keyboards plus is Shift with the equals key, so accepting both lets the user zoom
        // in without Shift.
        case Qt::Key_Equal:
            zoomIn();
            return;
        case Qt::Key_Minus:
            zoomOut();
            return;
        case Qt::Key_S:
            openSearch();
            return;
        case Qt::Key_F:
            // F without Control is consumed and does nothing.
            if (control)
                openSearch();
            return;
        default:
            break;
        }
        // Reached only through the default branch, as the other cases return.
        if (isSelect(key)) {
            // Right after a screen on top closed (the player), select is swallowed, as on every
            // control: the key that closed it must not start the next channel.
            if (GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs))
                return;
            // An empty result means there is no row to play. Repeats are not filtered here:
            // playChannel itself returns while a start or a PIN question is under way.
            if (const std::optional<Channel> channel = grid->state().focusedChannel())
                startTask(playChannel(*channel), "play");
        }
    });
    return handled;
}

bool EpgGridScreenState::selectorKeyPressed(int key, bool autoRepeat)
{
    if (isActivate(key)) {
        // A held key is consumed but opens nothing, so one press gives one opening.
        if (!autoRepeat)
            openCategoryMenu();
        return true;
    }
    if (key == Qt::Key_Down) {
        // An empty list has no row to focus: the selector keeps the focus.
        if (hasChannels())
            emit focusGrid();
        return true;
    }
    if (key == Qt::Key_Up) {
        traverse(key);
        return true;
    }
    // Left, Right and the remaining keys are left to the caller.
    return false;
}

void EpgGridScreenState::rowsScrolled(qreal offset, qreal viewportHeight)
{
    guarded("viewport", [&] {
        // Stored before the checks, so the last offset and height are known even if the grid or
        // the row height is not ready yet.
        m_rowsOffset = offset;
        m_rowsViewport = viewportHeight;
        // The row height is a divisor below and must be above 0.
        if (viewportHeight <= 0 || !m_deps.grid || m_sizes.rowHeight <= 0)
            return;
        // A negative offset, as in an overscroll, counts as 0. With rows of 60, an offset of 130
        // and a viewport of 400, first is floor(2.17) = 2 and count is ceil(6.67) = 7.
        const int first = int(std::floor(std::max<qreal>(0, offset) / m_sizes.rowHeight));
        const int count = int(std::ceil(viewportHeight / m_sizes.rowHeight));
        m_deps.grid->onViewportChanged(first, count);
    });
}

void EpgGridScreenState::programsScrolled(qreal offset, qreal maxOffset, qreal viewportWidth)
{
    // Without a width there is nothing to judge by, so the flags keep their last values.
    if (viewportWidth <= 0)
        return;
    // Within 10 of an end counts as being at that end. With maxOffset 500, left turns on above 10
    // and right turns off from 490 on.
    const bool left = offset > 10;
    const bool right = offset < maxOffset - 10;
    // Scrolling reports many offsets; the signal goes out only when a flag flips.
    if (left == m_canScrollLeft && right == m_canScrollRight)
        return;
    m_canScrollLeft = left;
    m_canScrollRight = right;
    emit scrollIndicatorsChanged();
}

qreal EpgGridScreenState::scrollTarget(int row, qreal offset, qreal viewportHeight, qreal maxOffset) const
{
    // -1 means that the geometry gave no target, so the caller must test for it before scrolling.
    return EpgGridGeometry::scrollTargetFor(row, m_sizes.rowHeight, offset, viewportHeight, maxOffset).value_or(-1);
}

void EpgGridScreenState::channelTapped(int row)
{
    guarded("channel tap", [&] {
        if (m_deps.grid)
            m_deps.grid->focusRow(row);
    });
}

void EpgGridScreenState::blockTapped(int row, const QString &programId)
{
    guarded("block tap", [&] {
        if (!m_deps.grid)
            return;
        const EpgGridState &s = m_deps.grid->state();
        // The tapped row may be out of date if the filter changed the list in the meantime.
        if (row < 0 || row >= s.filteredChannels().size())
            return;
        // A copy, because focusRow changes the notifier's state before the channel is used again.
        const Channel channel = s.filteredChannels().at(row);
        m_deps.grid->focusRow(row);
        // The state is read afresh after the focus change. If the id is no longer among the
        // channel's programmes, the row keeps the focus and no details open.
        for (const EpgProgram &p : m_deps.grid->state().getProgramsForChannel(channel.epgChannelId)) {
            if (p.id == programId) {
                showProgramDetails(p, channel);
                return;
            }
        }
    });
}
