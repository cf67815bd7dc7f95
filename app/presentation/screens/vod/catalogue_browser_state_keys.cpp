/*
 * Turns key presses, key releases and platform navigation into moves between four focus zones:
 * header, filter bar, sidebar and grid. keyPressed first deals with the states that override the
 * zones, then hands the key to the handler of the current zone. Back, and select in the header and
 * the grid, are only armed by the press and take effect in keyReleased, so the two methods must
 * see the same key sequence. handleEngineNavigation feeds arrows into the same zone handlers. The
 * boolean results say whether the key was used up.
 */
#include "presentation/screens/vod/catalogue_browser_state.h"

#include "core/logging/app_logger.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/queries/category_loader.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/vod/catalogue_browser_log.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include <QCoroFuture>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

// The browsers' keys and focus zones.

using namespace CatalogueBrowserLog;

// --- keys -----------------------------------------------------------------------------------

bool CatalogueBrowserState::keyPressed(int key, bool autoRepeat)
{
    bool handled = false;
    guarded(traits().logTag, "key", [&] {
        const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
        // Set before the early returns below, so the flag also drops when a sheet opens during a
        // repeat. The first press of an arrow leaves it false; only repeats in a usable grid raise
        // it.
        setGridKeyHeld(autoRepeat && arrow && m_zone == GridZone && !m_narrow && !m_isNavigating
                       && !m_filterOverlayOpen && !m_searchDialogOpen);
        // Reported as handled so that the key does not act on the screen behind.
        if (m_isNavigating || m_filterOverlayOpen || m_searchDialogOpen) {
            handled = true;
            return;
        }
        if (BackKeyRule::isBackKey(key)) {
            // Acts on the release, once per press (keyReleased). While the search text is
            // edited the field keeps Escape.
            if (key == Qt::Key_Escape && searchFieldFocused() && isEditingText())
                return;
            m_backKey.press(key, autoRepeat);
            handled = true;
            return;
        }
        // The narrow form has no zones to move through, so only S is used and other keys are
        // passed on. Back has to be checked above this to work here too.
        if (m_narrow) {
            if (!autoRepeat && key == Qt::Key_S) {
                openSearchDialog();
                handled = true;
            }
            return;
        }
        // These keys move the cursor or delete text, so they are left to the field. Up and Down
        // are not listed and still change the zone while text is edited.
        if (searchFieldFocused() && isEditingText()
            && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Backspace || key == Qt::Key_Delete))
            return;
        // Nothing opens yet: the release decides whether this was a tap, which opens the tile,
        // while a hold toggles the favourite through onSelectHoldFired.
        if (isSelectKey(key) && m_zone == GridZone) {
            m_selectHold->press(autoRepeat);
            handled = true;
            return;
        }
        if (isSelectKey(key) && m_zone == HeaderZone) {
            // Only a fresh press arms the header. A repeat from a key that went down in another
            // zone must not make its release go home.
            if (!autoRepeat)
                m_headerSelectDown = true;
            handled = true;
            return;
        }
        // Select reaches this switch only in the filter bar and the sidebar, where it acts on the
        // press.
        switch (m_zone) {
        case HeaderZone:
            handled = handleHeader(key, autoRepeat);
            break;
        case FilterBarZone:
            handled = handleFilterBar(key, autoRepeat);
            break;
        case SidebarZone:
            handled = handleSidebar(key, autoRepeat);
            break;
        case GridZone:
            handled = handleGrid(key, autoRepeat);
            break;
        }
    });
    return handled;
}

bool CatalogueBrowserState::keyReleased(int key, bool autoRepeat)
{
    // Qt can send release and press pairs while a key is held down. Those releases carry
    // autoRepeat and must not end the held state.
    if (!autoRepeat)
        setGridKeyHeld(false);
    bool handled = false;
    guarded(traits().logTag, "key release", [&] {
        if (m_isNavigating || m_filterOverlayOpen || m_searchDialogOpen) {
            // The press may have come before the sheet or dialog opened, so the release is still
            // passed to the select hold and the back key instead of being dropped.
            handled = browse::releaseWhileHeld(key, autoRepeat, isSelectKey(key), *m_selectHold, m_backKey);
            return;
        }
        if (browse::releaseBackKey(key, autoRepeat, m_backKey, [this] { handleEngineBack(); })) {
            handled = true;
            return;
        }
        if (!isSelectKey(key) || m_narrow)
            return;
        if (m_zone == HeaderZone) {
            handled = true;
            // Going home needs a press that began in the header and a real release.
            if (!autoRepeat && m_headerSelectDown) {
                m_headerSelectDown = false;
                goHome();
            }
            return;
        }
        // A press armed in the header but released in another zone is forgotten here, so it cannot
        // pair with a later release.
        m_headerSelectDown = false;
        if (m_zone != GridZone)
            return;
        handled = true;
        // A repeat's release, or a release whose press went elsewhere, opens nothing.
        if (m_selectHold->release(autoRepeat) == SelectHold::Release::Tap)
            tileClicked(m_focusedTileIndex);
    });
    return handled;
}

void CatalogueBrowserState::setGridKeyHeld(bool held)
{
    // Called for every key event, so the signal is sent only when the value really changes.
    if (held == m_gridKeyHeld)
        return;
    m_gridKeyHeld = held;
    emit gridKeyHeldChanged();
}

bool CatalogueBrowserState::handleHeader(int key, bool repeat)
{
    Q_UNUSED(repeat);
    switch (key) {
    case Qt::Key_Right:
        m_filterBarFocusIndex = SearchField;
        setZone(FilterBarZone);
        return true;
    case Qt::Key_Down:
        setZone(SidebarZone);
        return true;
    // There is nothing further in these directions. Claiming the keys keeps focus in the header.
    case Qt::Key_Left:
    case Qt::Key_Up:
        return true;
    default:
        return false;
    }
}

bool CatalogueBrowserState::handleFilterBar(int key, bool repeat)
{
    switch (key) {
    case Qt::Key_Right:
        // Stops at the last control. setZone is called although the zone stays the same, as
        // nothing else here follows the change of index.
        if (m_filterBarFocusIndex < FiltersButton) {
            ++m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Left:
        if (m_filterBarFocusIndex == SearchField) {
            setZone(SidebarZone);
        } else {
            --m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down:
        setZone(GridZone);
        return true;
    case Qt::Key_Up:
        setZone(HeaderZone);
        return true;
    // On the search field the result is false, so Enter reaches the field itself, and its submit
    // then comes back through searchSubmitted.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // The chips act on the press only: a held key never flips the chip again.
        if (m_filterBarFocusIndex == SearchField)
            return false;
        if (!repeat) {
            if (m_filterBarFocusIndex == FavouritesChip)
                filterToggled(kFavourites);
            else
                showFilterOverlay();
        }
        return true;
    default:
        return false;
    }
}

bool CatalogueBrowserState::handleSidebar(int key, bool repeat)
{
    const int n = m_categories->count();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const NavigationResult step = browse::sidebarStep(key == Qt::Key_Up, m_focusedCategoryIndex, n);
        // At the end of the list the index does not change; the key is still used up, but no
        // scroll is asked for.
        if (step.newIndex != m_focusedCategoryIndex) {
            m_focusedCategoryIndex = step.newIndex;
            emit focusMoved();
            emit scrollCategoryTo(m_focusedCategoryIndex, step.scrollDirection, repeat);
        }
        return true;
    }
    case Qt::Key_Left:
        setZone(HeaderZone);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // Without this a held key would select the category and then, on its next repeat, go on
        // into the grid.
        if (repeat)
            return true;
        // A category list that failed shows "Retry" in its place: select runs it.
        if (n == 0 && !m_categoryErrorText.isEmpty()) {
            if (key != Qt::Key_Right)
                retryCategories();
            return true;
        }
        sidebarEnter();
        return true;
    case Qt::Key_S:
        m_filterBarFocusIndex = SearchField;
        setZone(FilterBarZone);
        return true;
    default:
        return false;
    }
}

// Works in two steps. With focus on 4 and selection on 2, the first press selects 4 and loads it;
// the next press finds both equal and moves into the grid.
void CatalogueBrowserState::sidebarEnter()
{
    const CategoryEntry *entry = m_categories->at(m_focusedCategoryIndex);
    if (!entry)
        return;
    if (m_focusedCategoryIndex != m_selectedCategoryIndex) {
        m_selectedCategoryIndex = m_focusedCategoryIndex;
        storeValue(kStoreCategory, m_selectedCategoryIndex);
        emitChanged();
        chooseCategory(entry->categoryId);
        return;
    }
    // There is no tile to focus while the grid is empty or loading, so focus stays in the sidebar.
    if (m_titles->count() == 0 || m_paging.isLoading())
        return;
    // The list may have become shorter since the index was set: index 30 with 12 titles starts
    // again at 0.
    if (m_focusedTileIndex >= m_titles->count())
        m_focusedTileIndex = 0;
    setZone(GridZone);
    emit scrollGridTo(m_focusedTileIndex, kDown);
}

bool CatalogueBrowserState::handleGrid(int key, bool repeat)
{
    const int n = m_titles->count();
    switch (key) {
    case Qt::Key_Up:
        // Below kColumns the focus is in the top row, so Up leaves for the search field instead of
        // stepping.
        if (m_focusedTileIndex >= kColumns) {
            const NavigationResult step = gridStep(m_focusedTileIndex, false, n, false);
            recordTileMove(step.newIndex);
            emit scrollGridTo(step.newIndex, step.scrollDirection);
        } else {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down: {
        // Whether more pages exist is passed in because the loaded titles may not be the end of
        // the list.
        const NavigationResult step = gridStep(m_focusedTileIndex, true, n, m_paging.hasMore());
        if (step.newIndex != m_focusedTileIndex) {
            recordTileMove(step.newIndex);
            emit scrollGridTo(step.newIndex, step.scrollDirection);
        }
        // Runs even when the step did not move, so pressing Down at the end of the loaded titles
        // can still ask for the next page.
        maybeLoadNextPageNear(step.newIndex);
        return true;
    }
    case Qt::Key_Left:
        // Index 0 and each multiple of kColumns is the left edge. The check for n covers an index
        // left over from a longer list.
        if (m_focusedTileIndex % kColumns == 0 || n == 0) {
            // The sidebar is entered at the category whose titles are shown, not where its focus
            // last stood.
            m_focusedCategoryIndex = m_selectedCategoryIndex;
            setZone(SidebarZone);
            emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        } else {
            recordTileMove(m_focusedTileIndex - 1);
        }
        return true;
    case Qt::Key_Right:
        // Right runs on into the next row: if kColumns were 5, index 4 would go to 5. Left from 5
        // would not return to 4 but go to the sidebar.
        if (m_focusedTileIndex + 1 < n) {
            recordTileMove(m_focusedTileIndex + 1);
            maybeLoadNextPageNear(m_focusedTileIndex);
        }
        return true;
    // A held F is used up without acting, since each repeat would flip the mark again.
    case Qt::Key_F:
        if (!repeat)
            tileFavouriteToggled(m_focusedTileIndex);
        return true;
    case Qt::Key_S:
        if (m_kind == Series) {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CatalogueBrowserState::handleEngineBack()
{
    if (m_isNavigating)
        return true;
    if (m_narrow) {
        // The phone form has no zones of its own here: back leaves.
        leave();
        return true;
    }
    // Back goes one level at a time: from the grid to the sidebar, and from there out of the
    // screen. The header leaves directly.
    switch (m_zone) {
    case HeaderZone:
    case SidebarZone:
        leave();
        break;
    case GridZone:
        m_focusedCategoryIndex = m_selectedCategoryIndex;
        setZone(SidebarZone);
        emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        break;
    case FilterBarZone:
        // Dropping the search and the filters keeps the sort. applyFilters comes last, so it sees
        // all the resets in one pass.
        clearFilters(true);
        setZone(GridZone);
        applyFilters();
        break;
    }
    return true;
}

bool CatalogueBrowserState::handleEngineNavigation(NavDirection direction)
{
    const int key = browse::arrowKeyOf(direction);
    if (key == 0)
        return false;
    if (m_isNavigating)
        return true;
    // handleHeader would claim this key. Refusing it here lets the caller act on Left at the edge
    // of the screen.
    if (m_zone == HeaderZone && key == Qt::Key_Left)
        return false;
    // Passed with repeat false, so each navigation event counts as a fresh press; Right in the
    // sidebar, for example, acts every time.
    switch (m_zone) {
    case HeaderZone:
        return handleHeader(key, false);
    case FilterBarZone:
        return handleFilterBar(key, false);
    case SidebarZone:
        return handleSidebar(key, false);
    case GridZone:
        return handleGrid(key, false);
    }
    return false;
}
