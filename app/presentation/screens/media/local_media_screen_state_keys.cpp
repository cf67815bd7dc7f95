/*
 * Turns raw key events into moves of a focus that exists only as data: a zone name plus one index
 * each for the header, the network grid and the local grid. keyPressed and keyReleased take Select
 * for themselves and hand other keys to GlobalFocusEngine; handleNavigation, handleSelect and
 * handleBack then act on the current zone. The lists are rebuilt before an index is read, so a
 * move or a selection works on the entries as they are now. Views learn of changes through
 * focusChanged and scrollRequested, which is why an index is set before the zone change that
 * announces it.
 */
#include "presentation/screens/media/local_media_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/media/grid_move.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/media/local_media_log.h"

// The hub's keys: the virtual focus over the header and the two grids, select (a hold opens
// the options), and back.

using namespace LocalMediaLog;

std::optional<qint64> LocalMediaScreenState::msSinceScopeRestore() const
{
    return m_deps.msSinceScopeRestore();
}

// Select acts at once in the header, but in a grid the press only feeds m_selectHold, because a
// tap and a hold can't be told apart until later. Repeats in the header are consumed without
// acting, so holding the key runs an action once.
bool LocalMediaScreenState::keyPressed(int key, bool autoRepeat)
{
    return guarded(QStringLiteral("Key"), [&] {
        if (SelectHold::isSelectKey(key)) {
            if (m_zone == kZoneButtons) {
                if (!autoRepeat)
                    handleSelect();
                return true;
            }
            m_selectHold.press(autoRepeat);
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    });
}

bool LocalMediaScreenState::keyReleased(int key, bool autoRepeat)
{
    return guarded(QStringLiteral("Key"), [&] {
        if (SelectHold::isSelectKey(key)) {
            // The header already acted on the press, and an auto-repeat release is not the real
            // end of the hold; both are consumed so the engine doesn't see half of a key stroke.
            if (m_zone == kZoneButtons || autoRepeat)
                return true;
            const std::optional<qint64> since = msSinceScopeRestore();
            // A release this soon after a focus scope came back most likely ends a press made in
            // the layer that just closed. Without the guard it could open the card underneath.
            // When no restore time is known the release counts as usual.
            if (since && *since < kSelectRestoreGuardMs) {
                logNav(QStringLiteral("[LOCAL_MEDIA] Blocking Select KeyUp due to scope restore cooldown"));
                m_selectHold.cancel();
                return true;
            }
            if (m_selectHold.release(false) == SelectHold::Release::Tap)
                handleSelect();
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, true, autoRepeat);
    });
}

// Entering the zone already in force does nothing and emits nothing, so callers that also changed
// an index emit focusChanged themselves. A real change drops the pending hold, so a press begun on
// one zone's card can't finish on another's.
void LocalMediaScreenState::setZone(const QString &zone, const QString &reason)
{
    if (m_zone == zone)
        return;
    m_zone = zone;
    m_selectHold.cancel();
    AppLogger::debug(QStringLiteral("[LOCAL_MEDIA] Focus zone changed to: %1 | Reason: %2").arg(zone, reason),
                     LogCategory::Focus, kTag);
    emit focusChanged();
}

bool LocalMediaScreenState::handleNavigation(NavDirection direction)
{
    rebuildLists();
    logFocus(QStringLiteral("[LOCAL_MEDIA] Navigation: %1, zone=%2, buttonIdx=%3")
                 .arg(navDirectionName(direction), m_zone)
                 .arg(m_headerIndex));
    if (direction != NavDirection::Up && direction != NavDirection::Down && direction != NavDirection::Left
        && direction != NavDirection::Right)
        return false;
    if (m_zone == kZoneButtons)
        return handleButtonBarNavigation(direction);
    if (m_zone == kZoneNetwork)
        return handleNetworkGridNavigation(direction);
    if (m_zone == kZoneLocal)
        return handleLocalGridNavigation(direction);
    return false;
}

// The header index runs from -1, the back arrow, through 0 to lastHeaderIndex(), the actions. With
// a last index of 2, Right goes -1, 0, 1, 2 and stays there, while Left from 0 reaches -1 and
// stays. Up is reported as not handled.
bool LocalMediaScreenState::handleButtonBarNavigation(NavDirection direction)
{
    const int last = lastHeaderIndex();
    int h = m_headerIndex;
    switch (direction) {
    case NavDirection::Up:
        return false;
    case NavDirection::Right:
        h = h < 0 ? 0 : std::min(h + 1, last);
        break;
    case NavDirection::Left:
        h = h <= 0 ? -1 : h - 1;
        break;
    case NavDirection::Down:
        // From the back arrow and from every action alike: into the first grid with cards.
        if (!m_shares.isEmpty()) {
            m_networkIndex = 0;
            setZone(kZoneNetwork, QStringLiteral("Header down to network"));
        } else if (!m_folders.isEmpty()) {
            m_localIndex = 0;
            setZone(kZoneLocal, QStringLiteral("Header down to local"));
        }
        // Emitted even when both grids are empty; the key still counts as handled and the focus
        // stays in the header.
        emit focusChanged();
        return true;
    default:
        return false;
    }
    if (h != m_headerIndex) {
        m_headerIndex = h;
        emit focusChanged();
    }
    return true;
}

// Moves the focus inside one grid. Callers pass the current index when GridMove finds no
// neighbour, so a blocked move ends at the first check without a signal or a scroll.
void LocalMediaScreenState::moveIndex(const QString &zone, int next, int count)
{
    int &index = zone == kZoneNetwork ? m_networkIndex : m_localIndex;
    if (next == index || next < 0 || next >= count)
        return;
    index = next;
    emit focusChanged();
    emit scrollRequested(zone, next);
}

bool LocalMediaScreenState::handleNetworkGridNavigation(NavDirection direction)
{
    const int n = int(m_shares.size());
    if (n == 0)
        return false;
    const int c = columns();
    const int i = m_networkIndex;
    switch (direction) {
    case NavDirection::Right:
        moveIndex(kZoneNetwork, GridMove::right(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Left:
        moveIndex(kZoneNetwork, GridMove::left(i, c).value_or(i), n);
        return true;
    case NavDirection::Down:
        // Below the last card the focus crosses to the first local folder. With no folders it
        // stays where it is, and the key is still consumed.
        if (const auto next = GridMove::down(i, n, c)) {
            moveIndex(kZoneNetwork, *next, n);
        } else if (!m_folders.isEmpty()) {
            m_localIndex = 0;
            setZone(kZoneLocal, QStringLiteral("Network grid down to local"));
            emit focusChanged();
        }
        return true;
    case NavDirection::Up:
        if (const auto next = GridMove::up(i, c)) {
            moveIndex(kZoneNetwork, *next, n);
        } else {
            // Going up enters the header at its first action, not at the back arrow, which only
            // Left or Back reaches.
            m_headerIndex = 0;
            setZone(kZoneButtons, QStringLiteral("Network grid up to header"));
            emit focusChanged();
        }
        return true;
    default:
        return false;
    }
}

bool LocalMediaScreenState::handleLocalGridNavigation(NavDirection direction)
{
    const int n = int(m_folders.size());
    if (n == 0)
        return false;
    const int c = columns();
    const int i = m_localIndex;
    switch (direction) {
    case NavDirection::Right:
        moveIndex(kZoneLocal, GridMove::right(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Left:
        moveIndex(kZoneLocal, GridMove::left(i, c).value_or(i), n);
        return true;
    case NavDirection::Down:
        // Nothing lies below the local grid, so a failed move down keeps the card instead of
        // changing zone.
        moveIndex(kZoneLocal, GridMove::down(i, n, c).value_or(i), n);
        return true;
    case NavDirection::Up:
        if (const auto next = GridMove::up(i, c)) {
            moveIndex(kZoneLocal, *next, n);
        } else if (!m_shares.isEmpty()) {
            const int m = int(m_shares.size());
            // Coming from below, the focus enters the network grid at the place
            // GridMove::lastRowStart gives for the number of shares and columns, not at its first
            // card.
            m_networkIndex = GridMove::lastRowStart(m, c);
            setZone(kZoneNetwork, QStringLiteral("Local grid up to network"));
            emit focusChanged();
        } else {
            m_headerIndex = 0;
            setZone(kZoneButtons, QStringLiteral("Local grid up to header"));
            emit focusChanged();
        }
        return true;
    default:
        return false;
    }
}

// Shared by the header's key press and the grids' tap on release. The rebuild can shorten a list
// under a stored index, so the grid branches check the range and return false instead of reading
// past the end.
bool LocalMediaScreenState::handleSelect()
{
    rebuildLists();
    if (m_zone == kZoneButtons) {
        if (m_headerIndex == -1) {
            logNav(QStringLiteral("[LOCAL_MEDIA] 🔙 Back button selected via Enter/Select key"));
            popScreen();
        } else {
            runHeaderAction(m_headerIndex);
        }
        return true;
    }
    if (m_zone == kZoneNetwork) {
        if (m_networkIndex < 0 || m_networkIndex >= m_shares.size())
            return false;
        openShare(m_shares.at(m_networkIndex));
        return true;
    }
    if (m_zone == kZoneLocal) {
        if (m_localIndex < 0 || m_localIndex >= m_folders.size())
            return false;
        openFolder(m_folders.at(m_localIndex));
        return true;
    }
    return false;
}

// Does nothing in the header or when the index no longer has an entry after the rebuild; otherwise
// it opens the options of the focused card.
void LocalMediaScreenState::handleLongPress()
{
    rebuildLists();
    if (m_zone == kZoneNetwork && m_networkIndex >= 0 && m_networkIndex < m_shares.size())
        showNetworkShareOptions(m_shares.at(m_networkIndex));
    else if (m_zone == kZoneLocal && m_localIndex >= 0 && m_localIndex < m_folders.size())
        showLocalFolderOptions(m_folders.at(m_localIndex));
}

// Back leaves in two steps: from a grid or a header action it first moves to the back arrow (-1),
// and only a second press there pops the screen. The key is consumed in each case.
bool LocalMediaScreenState::handleBack()
{
    if (m_zone != kZoneButtons) {
        m_headerIndex = -1;
        setZone(kZoneButtons, QStringLiteral("Back pressed"));
        emit focusChanged();
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed in content - moving focus to Header Back Button"));
    } else if (m_headerIndex == -1) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed at header back button - popping screen"));
        popScreen();
    } else {
        m_headerIndex = -1;
        emit focusChanged();
        logNav(QStringLiteral("[LOCAL_MEDIA] Back pressed in header actions - moving focus to Header Back Button"));
    }
    return true;
}

// The focus scope is popped before the route, so this screen's handlers give up the keys before
// the router moves to the page below.
void LocalMediaScreenState::popScreen()
{
    m_selectHold.cancel();
    if (m_scope)
        m_scope->pop();
    if (m_router && m_router->canPop()) {
        logNav(QStringLiteral("[LOCAL_MEDIA] Popping screen"));
        m_router->pop();
    }
}
