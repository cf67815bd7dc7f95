/*
 * Handles the controls above the guide grid: leaving the screen, stepping days, jumping in time,
 * zooming, the favourites filter and the category menu. Grid calls that hand back a task go
 * through startTask, the immediate ones through guarded, and each is skipped when there is no grid
 * notifier. The notifier holds the categories and the filter; the menu adds just an open flag and
 * a highlighted index, announced through menuChanged. Choosing an entry closes the menu, gives the
 * focus to the grid and then starts the load.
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

// The guide grid's bar: days, zoom, now, favourites and the category menu.

using namespace EpgGridScreenLog;

// ---- bar ------------------------------------------------------------------------------------

void EpgGridScreenState::leave()
{
    // playChannel sets m_isNavigating while it resolves the address and pushes the player, so a
    // back press in that span does not pop a route under it.
    if (!m_router || m_isNavigating)
        return;
    // With nothing beneath the guide to pop, the live screen takes its place.
    if (m_router->canPop())
        m_router->pop();
    else
        m_router->go(QStringLiteral("/live"));
}

void EpgGridScreenState::backClicked()
{
    guarded("back", [this] { leave(); });
}

bool EpgGridScreenState::systemBackKey(int key, bool released, bool autoRepeat)
{
    // Go Back is the system's back: it pops the guide as the bar's back control does. Escape
    // stays the focus engine's, which does not leave the guide.
    if (key != Qt::Key_Back)
        return false;
    // The press is only recorded; the decision to leave falls on the release.
    if (!released) {
        m_systemBack.press(key, autoRepeat);
        return true;
    }
    // release comes first in the condition, so m_systemBack gets each release even while search,
    // details or the menu is open. In those cases the key is still consumed, but the guide stays.
    if (m_systemBack.release(key, autoRepeat) == BackKeyRule::Act && !m_searchOpen && !m_details && !m_menuOpen)
        guarded("system back", [this] { leave(); });
    return true;
}

void EpgGridScreenState::previousDay()
{
    if (m_deps.grid)
        startTask(m_deps.grid->previousDay(), "previous day");
}

void EpgGridScreenState::nextDay()
{
    if (m_deps.grid)
        startTask(m_deps.grid->nextDay(), "next day");
}

void EpgGridScreenState::goToToday()
{
    if (m_deps.grid)
        startTask(m_deps.grid->goToToday(), "today");
}

void EpgGridScreenState::toggleFavorites()
{
    guarded("favourites", [this] {
        if (!m_deps.grid)
            return;
        m_deps.grid->toggleFavorites();
        // The filter changes which rows are listed, so the focused row may now lie outside the
        // view.
        keepFocusedRowVisible(true);
    });
}

void EpgGridScreenState::jumpToNow()
{
    if (m_deps.grid)
        startTask(m_deps.grid->jumpToNow(), "now");
}

void EpgGridScreenState::jumpToPrimeTime()
{
    if (m_deps.grid)
        startTask(m_deps.grid->jumpToPrimeTime(), "prime time");
}

void EpgGridScreenState::zoomIn()
{
    guarded("zoom", [this] {
        if (m_deps.grid)
            m_deps.grid->zoomIn();
    });
}

void EpgGridScreenState::zoomOut()
{
    guarded("zoom", [this] {
        if (m_deps.grid)
            m_deps.grid->zoomOut();
    });
}

// ---- category menu --------------------------------------------------------------------------

void EpgGridScreenState::openCategoryMenu()
{
    // A second call while the menu is open would throw away the highlight the user has moved.
    if (!m_deps.grid || m_deps.grid->state().categories.isEmpty() || m_menuOpen)
        return;
    m_menuOpen = true;
    // The index is -1 when no category is set or its id is not in the list; the highlight then
    // starts at 0.
    m_menuIndex = std::max(0, selectedCategoryIndex());
    emit menuChanged();
}

void EpgGridScreenState::closeCategoryMenu()
{
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    emit menuChanged();
}

void EpgGridScreenState::chooseCategory(int index)
{
    guarded("category", [&] {
        closeCategoryMenu();
        if (!m_deps.grid)
            return;
        const QList<LiveCategory> &categories = m_deps.grid->state().categories;
        // The index comes from outside, and the list may have shrunk since the menu opened.
        if (index < 0 || index >= categories.size())
            return;
        // The focus first: the load may end before this returns (and then moves it itself).
        emit focusGrid();
        startTask(m_deps.grid->setCategory(categories.at(index).categoryId), "category");
    });
}

bool EpgGridScreenState::menuKeyPressed(int key, bool autoRepeat)
{
    if (!m_menuOpen)
        return false;
    const int n = m_deps.grid ? int(m_deps.grid->state().categories.size()) : 0;
    if (KeyboardUtils::isBackKey(key)) {
        // A held key is consumed without closing, so closing takes a fresh press.
        if (!autoRepeat)
            closeCategoryMenu();
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The highlight stops at the ends instead of wrapping: with 5 entries, Down on 4 stays at
        // 4 and sends no signal. With n at 0 the inner max keeps the range at 0 to 0, as clamp
        // needs a low bound no higher than the high one.
        const int next = std::clamp(m_menuIndex + (key == Qt::Key_Up ? -1 : 1), 0, std::max(0, n - 1));
        if (next != m_menuIndex) {
            m_menuIndex = next;
            emit menuChanged();
        }
        return true;
    }
    if (isActivate(key) && !autoRepeat)
        chooseCategory(m_menuIndex);
    return true;
}
