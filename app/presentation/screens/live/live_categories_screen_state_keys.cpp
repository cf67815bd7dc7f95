/*
 * Routes remote, keyboard and pointer input to the focused zone and turns it into focus moves,
 * loads, favourite toggles, playback or navigation. A press passes a chain of checks (navigation
 * pause, open overlay, Back, narrow form, Select, shortcuts) before it reaches the handler of
 * m_zone. Back and Select only arm on the press: Back acts on the release, Select on the release
 * or when the hold fires. Directions from the focus engine enter through handleEngineNavigation
 * and share the zone handlers, with a few different targets. m_isNavigating is set before the
 * screen is left, and while it is set key input is swallowed until the pause after a return is
 * over.
 */
#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/key_time.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/database/queries/catalogue_queries.h"
#include "data/database/queries/category_loader.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/epg/epg_provider.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/live/live_categories_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <exception>

// The live screen's keys, focus zones and pointer input.

using namespace LiveCategoriesLog;

// --- keys -----------------------------------------------------------------------------------

bool LiveCategoriesScreenState::keyPressed(int key, bool autoRepeat)
{
    // Lives outside the lambda, since each early return below leaves only the lambda. False hands
    // the key back to the view, for example to the search field.
    bool handled = false;
    guarded("key", [&] {
        // The press that ends the pause is not lost: navigationGuardOver clears the flag and the
        // key goes on through the checks below.
        if (m_isNavigating && !navigationGuardOver()) {
            handled = true;
            return;
        }
        if (m_filterOverlayOpen || m_searchDialogOpen) {
            // The overlay or dialog holds the keys while it is open; a stray one is swallowed.
            handled = true;
            return;
        }
        if (isBackKey(key)) {
            // Acts on the release (keyReleased), once per press. While the search text is
            // edited only Go Back gets here (the field keeps Escape): it clears the search.
            m_backKey.press(key, autoRepeat);
            handled = true;
            return;
        }
        if (m_narrow) {
            // The narrow layout takes its own keys; of those it leaves, S opens the search
            // dialog and G the guide.
            if (autoRepeat)
                return;
            if (key == Qt::Key_S) {
                openSearchDialog();
                handled = true;
            } else if (key == Qt::Key_G) {
                navigateTo(QStringLiteral("/live/epg"));
                handled = true;
            }
            return;
        }
        // Select on the search field is the field's (editing, submit); it arms nothing here.
        if (isSelectKey(key) && searchFieldFocused())
            return;
        if (isSelectKey(key)) {
            // Nothing is selected yet: keyReleased asks the hold whether this was a tap, and
            // onSelectHoldFired acts if the key stays down.
            m_selectHold->press(autoRepeat);
            handled = true;
            return;
        }
        // These keys move the cursor or delete text while the field is edited, so they must stay
        // unhandled and come before the Backspace rule below.
        if (textEditing() && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Backspace
                              || key == Qt::Key_Delete))
            return;
        // S and G are shortcuts only outside the filter bar: the search field sits there, and the
        // letters may be typed text.
        if (key == Qt::Key_S && m_zone != FilterBarZone) {
            m_filterBarFocusIndex = SearchField;
            // The heart's state is saved and put back around the zone change, so it survives
            // whatever setZone does to it. emitChanged follows the restore so that the view reads
            // the final value.
            const bool heart = m_isFavouriteButtonFocused;
            setZone(FilterBarZone);
            m_isFavouriteButtonFocused = heart;
            emitChanged();
            handled = true;
            return;
        }
        if (key == Qt::Key_G && m_zone != FilterBarZone) {
            navigateTo(QStringLiteral("/live/epg"));
            handled = true;
            return;
        }
        if (key == Qt::Key_Backspace) {
            if (isEditingText())
                return;
            // Backspace goes home from everywhere but the search field. On the field it falls
            // through to handleFilterBar, which leaves it unhandled.
            if (!searchFieldFocused()) {
                if (m_router && !m_isNavigating) {
                    m_isNavigating = true;
                    m_router->go(QStringLiteral("/home"));
                }
                handled = true;
                return;
            }
        }
        // The handlers get released = false here; selectReleased calls them with true for the
        // action of Select.
        switch (m_zone) {
        case HeaderZone:
            handled = handleHeader(key, false, autoRepeat);
            break;
        case FilterBarZone:
            handled = handleFilterBar(key, false, autoRepeat);
            break;
        case SidebarZone:
            handled = handleSidebar(key, false, autoRepeat);
            break;
        case ContentZone:
            handled = handleChannelList(key, false, autoRepeat);
            break;
        }
    });
    return handled;
}

// Without a start time (the player is still open) the answer is false for as long as that lasts.
// Otherwise the key's time decides: with a return at 5000 ms, a key at 5400 is 400 ms in and stays
// blocked, while one at 6000 reaches kNavigationGuardMs and ends the pause. A true answer has
// therefore already cleared m_isNavigating.
bool LiveCategoriesScreenState::navigationGuardOver()
{
    if (!m_navigationGuardFrom || KeyTime::at(m_deps.time->monotonicMs()) - *m_navigationGuardFrom < kNavigationGuardMs)
        return false;
    endNavigationGuard();
    return true;
}

void LiveCategoriesScreenState::endNavigationGuard()
{
    // Both members go together: a start time left behind would belong to a pause that no longer
    // exists.
    m_navigationGuardFrom.reset();
    m_isNavigating = false;
    emitChanged();
}

bool LiveCategoriesScreenState::keyReleased(int key, bool autoRepeat)
{
    bool handled = false;
    guarded("key release", [&] {
        // Unlike a press, a release does not end the pause. The hold and the back rule are handed
        // over because either may still carry a press made before the overlay opened or the
        // navigation began.
        if (m_isNavigating || m_filterOverlayOpen || m_searchDialogOpen) {
            handled = browse::releaseWhileHeld(key, autoRepeat, isSelectKey(key), *m_selectHold, m_backKey);
            return;
        }
        if (browse::releaseBackKey(key, autoRepeat, m_backKey, [this] { handleEngineBack(); })) {
            handled = true;
            return;
        }
        // The narrow layout handles Select itself, so its release stays unhandled here.
        if (!isSelectKey(key) || m_narrow)
            return;
        handled = true;
        // A repeat's release, or a release whose press went elsewhere, selects nothing.
        if (m_selectHold->release(autoRepeat) == SelectHold::Release::Tap)
            selectReleased();
    });
    return handled;
}

// Runs the Select action of the focused zone after a tap. Key_Return is passed whichever select
// key was used, since the handlers only test for the kind of key. The channel list is served here
// directly, because handleChannelList ignores releases.
void LiveCategoriesScreenState::selectReleased()
{
    switch (m_zone) {
    case HeaderZone:
        handleHeader(Qt::Key_Return, true, false);
        break;
    case FilterBarZone:
        handleFilterBar(Qt::Key_Return, true, false);
        break;
    case SidebarZone:
        handleSidebar(Qt::Key_Return, true, false);
        break;
    case ContentZone:
        if (const Channel *channel = focusedChannel()) {
            if (m_isFavouriteButtonFocused)
                startLoad(toggleFavorite(*channel), "favourite");
            else
                startLoad(playChannel(*channel), "play");
        }
        break;
    }
}

// A held Select toggles the favourite in the channel list, whether the row or its heart has the
// focus; in the other zones the hold does nothing. The disposed check covers a hold that fires
// after the screen was shut down.
void LiveCategoriesScreenState::onSelectHoldFired()
{
    if (m_disposed)
        return;
    if (m_zone == ContentZone) {
        if (const Channel *channel = focusedChannel())
            startLoad(toggleFavorite(*channel), "favourite");
    }
}

void LiveCategoriesScreenState::searchSubmitted()
{
    // The field reports the submit while it handles the Enter press, which then still travels
    // on to the screen's key handler: the list takes over only after that press, so it cannot
    // also start the focused channel.
    QPointer<LiveCategoriesScreenState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The call is queued, so the state is read afresh: by now the screen may be gone or
            // the focus may have left the field.
            if (!self || self->m_disposed || !self->searchFieldFocused())
                return;
            // A search without a hit keeps the focus on the field: the list has no row to mark.
            if (self->m_channels->count() == 0 && !self->isLoading())
                return;
            guarded("search submit", [&] {
                self->setZone(ContentZone);
                // While the first page is still loading the focus already moves to the list, but
                // there may be no row to jump to yet.
                if (self->m_channels->count() > 0)
                    emit self->jumpContentTo(self->m_focusedChannelIndex);
            });
        },
        Qt::QueuedConnection);
}

void LiveCategoriesScreenState::searchFieldTookFocus()
{
    guarded("search focus", [&] {
        // The field also takes the keyboard focus when the remote focus was moved onto it; that
        // case ends here, as the zone and position already match.
        if (searchFieldFocused() || m_narrow || m_isNavigating)
            return;
        m_filterBarFocusIndex = SearchField;
        setZone(FilterBarZone);
    });
}

void LiveCategoriesScreenState::filterToggled(const QString &key)
{
    if (key == kFavourites)
        toggleFavouritesFilter();
}

void LiveCategoriesScreenState::filterDropdownTapped(const QString &key)
{
    if (key == kFiltersChip)
        showFilterOverlay();
}

// On a release, Select at position 0 goes home, and the release counts as handled either way. On a
// press, Right and Down leave for the filter bar and the sidebar, and Up stays unhandled.
bool LiveCategoriesScreenState::handleHeader(int key, bool released, bool repeat)
{
    if (released) {
        if (isEnterOrSelect(key) && m_headerFocusIndex == 0 && !m_isNavigating && m_router) {
            // Set before the router is called, so a second Select cannot start another navigation.
            m_isNavigating = true;
            emitChanged();
            m_router->go(QStringLiteral("/home"));
        }
        return true;
    }
    Q_UNUSED(repeat);
    switch (key) {
    case Qt::Key_Right:
        m_filterBarFocusIndex = GuideButton;
        setZone(FilterBarZone);
        return true;
    case Qt::Key_Left:
        if (m_headerFocusIndex > 0) {
            --m_headerFocusIndex;
            emitChanged();
        }
        return true;
    case Qt::Key_Down:
        setZone(SidebarZone);
        return true;
    default:
        return false;
    }
}

// Positions run from GuideButton (0) to FiltersButton (3). Arrows act on the press and the buttons
// on the release of Select.
bool LiveCategoriesScreenState::handleFilterBar(int key, bool released, bool repeat)
{
    if (released) {
        if (!isEnterOrSelect(key))
            return false;
        switch (m_filterBarFocusIndex) {
        case GuideButton:
            navigateTo(QStringLiteral("/live/epg"));
            return true;
        case SearchField:
            // Unhandled on purpose: editing and submitting belong to the field, whose submit
            // arrives through searchSubmitted.
            return false;
        case FavouritesChip:
            toggleFavouritesFilter();
            return true;
        case FiltersButton:
            showFilterOverlay();
            return true;
        default:
            return false;
        }
    }
    // A held arrow moves one position only, so it cannot run through the bar and out into another
    // zone.
    if (repeat)
        return false;
    switch (key) {
    case Qt::Key_Right:
        // At the last position the key is still consumed but nothing moves. Where it does move,
        // the index changes before setZone so that setZone sees the new position.
        if (m_filterBarFocusIndex < FiltersButton) {
            ++m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Left:
        // Left from position 0 leaves for the sidebar, which also keeps the index from going below
        // 0.
        if (m_filterBarFocusIndex == GuideButton) {
            setZone(SidebarZone);
        } else {
            --m_filterBarFocusIndex;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down:
        setZone(ContentZone);
        if (m_channels->count() > 0)
            emit jumpContentTo(m_focusedChannelIndex);
        return true;
    case Qt::Key_Up:
        m_headerFocusIndex = 0;
        setZone(HeaderZone);
        return true;
    default:
        break;
    }
    return false;
}

// Up and Down move the highlight only; the channels stay those of the selected category until
// sidebarEnter opens another one.
bool LiveCategoriesScreenState::handleSidebar(int key, bool released, bool repeat)
{
    if (released) {
        if (isEnterOrSelect(key))
            sidebarEnter();
        return true;
    }
    const int n = m_categories->count();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const NavigationResult step = browse::sidebarStep(key == Qt::Key_Up, m_focusedCategoryIndex, n);
        // No signal goes out when the step ends where it began, for instance at a list edge or in
        // an empty list.
        if (step.newIndex != m_focusedCategoryIndex) {
            m_focusedCategoryIndex = step.newIndex;
            emitChanged();
            emit scrollCategoryTo(m_focusedCategoryIndex, step.scrollDirection, repeat);
        }
        return true;
    }
    case Qt::Key_Left:
        m_headerFocusIndex = 0;
        setZone(HeaderZone);
        return true;
    case Qt::Key_Right:
        // A held Right opens the category once, on the first press.
        if (!repeat)
            sidebarEnter();
        return true;
    default:
        return false;
    }
}

// Opens the focused category and moves the focus into its channels. A category already listed with
// rows is entered without a reload, so its loaded pages and position stay.
void LiveCategoriesScreenState::sidebarEnter()
{
    const CategoryEntry *entry = m_categories->at(m_focusedCategoryIndex);
    if (!entry)
        return;
    if (!m_currentCategoryId || entry->categoryId != *m_currentCategoryId || m_channels->count() == 0) {
        m_selectedCategoryIndex = m_focusedCategoryIndex;
        // Starts at the row last focused in this category, or at the first one if none is
        // remembered. It is set before the load so that the index is in place when the rows
        // arrive.
        m_focusedChannelIndex = std::max(0, m_rememberedChannelIndex.value(entry->categoryId, 0));
        emitChanged();
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    }
    // With no rows and no load under way there is nothing to focus, so the focus stays in the
    // sidebar. During a load the focus moves ahead of the reply.
    if (m_channels->count() == 0 && !m_paging.isLoading())
        return;
    // The remembered row may lie past the loaded ones: index 40 in a list of 25 becomes 0. During
    // a load the index is kept, as the count does not yet tell how many rows will come.
    if (m_focusedChannelIndex >= m_channels->count() && !m_paging.isLoading())
        m_focusedChannelIndex = 0;
    setZone(ContentZone);
    if (!m_paging.isLoading())
        emit scrollContentTo(m_focusedChannelIndex, kDown, false);
}

// Takes the focus to the row of a finished step. The index is stored before rememberFocusedRow and
// the signals, which rely on the new position, and the next page is asked for last.
void LiveCategoriesScreenState::moveChannel(const NavigationResult &step, bool repeat)
{
    if (step.newIndex == m_focusedChannelIndex)
        return;
    m_focusedChannelIndex = step.newIndex;
    rememberFocusedRow();
    // The hot path of a held key: only the focus bindings re-evaluate.
    emit focusMoved();
    emit scrollContentTo(step.newIndex, step.scrollDirection, repeat);
    maybeLoadNextPageNear(step.newIndex);
}

bool LiveCategoriesScreenState::handleChannelList(int key, bool released, bool repeat)
{
    // Select is consumed without effect: its action comes from selectReleased or
    // onSelectHoldFired, and acting here too would run it twice.
    if (released || isSelectKey(key))
        return true;
    const int n = m_channels->count();
    switch (key) {
    case Qt::Key_Up:
        // Moving to another row drops the heart focus first, so the new row starts with the row
        // itself focused.
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        }
        // Up on the first row does not wrap to the end; it leaves for the search field.
        if (m_focusedChannelIndex > 0) {
            moveChannel(ListScrollBehaviour::stepUp(m_focusedChannelIndex, n, false), repeat);
        } else {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
        }
        return true;
    case Qt::Key_Down:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        }
        if (n == 0)
            return true;
        if (m_focusedChannelIndex >= n - 1 && m_paging.hasMore()) {
            // More rows exist past the last loaded one: wait for them instead of wrapping.
            maybeLoadNextPageNear(m_focusedChannelIndex);
        } else {
            moveChannel(ListScrollBehaviour::stepDown(m_focusedChannelIndex, n), repeat);
        }
        return true;
    case Qt::Key_Right:
        // The heart belongs to a row, so it can take the focus only while a channel is focused.
        if (!m_isFavouriteButtonFocused && focusedChannel()) {
            m_isFavouriteButtonFocused = true;
            emitChanged();
        }
        return true;
    case Qt::Key_Left:
        // From the heart, the first Left returns to the row and only a second one leaves for the
        // sidebar.
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
            return true;
        }
        // The highlight returns to the category whose channels are listed, even if it was
        // elsewhere.
        m_focusedCategoryIndex = m_selectedCategoryIndex;
        setZone(SidebarZone);
        emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        return true;
    case Qt::Key_F:
        // Repeats are ignored, or a held F would switch the favourite on and off again.
        if (!repeat) {
            if (const Channel *channel = focusedChannel())
                startLoad(toggleChannelFavourite(*channel), "favourite");
        }
        return true;
    default:
        break;
    }
    return false;
}

// Goes one step back, depending on the zone: from the heart to the row, from the row to the
// sidebar, and from the sidebar or header off the screen. The narrow form has no sidebar to return
// to, so its list leaves at once. The event counts as handled in every case.
bool LiveCategoriesScreenState::handleEngineBack()
{
    if (m_isNavigating)
        return true;
    switch (m_zone) {
    case ContentZone:
        if (m_isFavouriteButtonFocused) {
            m_isFavouriteButtonFocused = false;
            emitChanged();
        } else if (m_narrow) {
            leave();
        } else {
            setZone(SidebarZone);
            emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        }
        break;
    case HeaderZone:
    case SidebarZone:
        leave();
        break;
    case FilterBarZone:
        QM_LOG(Debug, Ui, "LIVE_CATS", QStringLiteral("FilterBar focused. Clearing focus zone and active filters."));
        setZone(ContentZone);
        // Back in the filter bar clears the search and every filter but keeps the sort. One load
        // follows for all of it.
        m_searchQuery.clear();
        m_activeFilters.clear();
        emitChanged();
        startLoad(applyFilters(), "filters");
        break;
    }
    return true;
}

// Directions that the focus engine reports, mapped to arrow keys for the zone handlers; 0 means
// there is no matching arrow. Two targets differ from the key path: Right in the header lands on
// the search field instead of the guide button, and Up on the first channel lands on the guide
// button instead of the search field.
bool LiveCategoriesScreenState::handleEngineNavigation(NavDirection direction)
{
    const int key = browse::arrowKeyOf(direction);
    if (key == 0)
        return false;
    if (m_isNavigating)
        return true;
    switch (m_zone) {
    case HeaderZone:
        if (key == Qt::Key_Right) {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
            return true;
        }
        return handleHeader(key, false, false);
    case FilterBarZone:
        return handleFilterBar(key, false, false);
    case SidebarZone:
        // Passed as a repeat: Up and Down still move the highlight, while Right does not open the
        // category.
        return handleSidebar(key, false, true);
    case ContentZone:
        if (key == Qt::Key_Up && m_focusedChannelIndex == 0) {
            m_filterBarFocusIndex = GuideButton;
            setZone(FilterBarZone);
            return true;
        }
        return handleChannelList(key, false, false);
    }
    return false;
}

// --- pointer input --------------------------------------------------------------------------

void LiveCategoriesScreenState::categoryClicked(int index)
{
    guarded("category click", [&] {
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry)
            return;
        // Unlike sidebarEnter, a click leaves the focus in the sidebar and loads the category even
        // if it is already listed.
        m_focusedCategoryIndex = index;
        m_selectedCategoryIndex = index;
        setZone(SidebarZone);
        startLoad(loadChannelsForCategory(entry->categoryId), "channels");
    });
}

void LiveCategoriesScreenState::categoryHovered(int index, bool hovered)
{
    // The leave of one row can arrive after the enter of the next. With row 4 already hovered, a
    // late leave of row 3 does not match and row 4 stays marked.
    if (hovered)
        m_hoveredCategoryIndex = index;
    else if (m_hoveredCategoryIndex == index)
        m_hoveredCategoryIndex.reset();
    emitChanged();
}

void LiveCategoriesScreenState::channelClicked(int index)
{
    guarded("channel click", [&] {
        // An index without a row does nothing. The channel is handed over by value, so the start
        // does not depend on the row staying in the model.
        if (const Channel *channel = m_channels->at(index))
            startLoad(playChannel(*channel), "play");
    });
}

void LiveCategoriesScreenState::channelLongPressed(int index)
{
    guarded("channel long press", [&] {
        if (const Channel *channel = m_channels->at(index))
            startLoad(toggleFavorite(*channel), "favourite");
    });
}

void LiveCategoriesScreenState::heartClicked(int index)
{
    // The heart toggles just as a long press on the row does.
    channelLongPressed(index);
}

void LiveCategoriesScreenState::backClicked()
{
    // The button leaves the screen from any zone, while the Back key first steps out through the
    // zones.
    guarded("back click", [&] { leave(); });
}

void LiveCategoriesScreenState::narrowBackClicked()
{
    guarded("back click", [&] {
        if (!m_router || m_isNavigating)
            return;
        m_isNavigating = true;
        emitChanged();
        // The router's redirect turns "/" into the home hub.
        m_router->go(QStringLiteral("/"));
    });
}

void LiveCategoriesScreenState::emitChanged()
{
    // The last shown filters label goes along so that filterOptionsChanged can be limited to a
    // change of that label and the bar keeps its chips otherwise.
    browse::emitBrowserChanged(this, m_shownFiltersLabel);
}

void LiveCategoriesScreenState::leave()
{
    if (!m_router || m_isNavigating)
        return;
    // Raised before the navigation, so that a second Back or click during the transition returns
    // above instead of popping another screen.
    m_isNavigating = true;
    emitChanged();
    popOrGoHome();
}

void LiveCategoriesScreenState::guideClicked()
{
    // The same route as the G key and the guide button of the filter bar.
    guarded("guide", [&] { navigateTo(QStringLiteral("/live/epg")); });
}
