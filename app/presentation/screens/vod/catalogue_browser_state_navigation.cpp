/*
 * Handles clicks, hovering and the ways out of the browser. openDetail, leave and goHome share
 * m_isNavigating: whichever comes first sets it, and the others return at once while it is set. A
 * category click instead stays on the page and starts a page load through chooseCategory.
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

// Opening a title from the browsers, and leaving them.

using namespace CatalogueBrowserLog;

// --- navigation -----------------------------------------------------------------------------

void CatalogueBrowserState::openDetail(const QString &titleId)
{
    if (m_isNavigating || !m_router)
        return;
    m_isNavigating = true;
    emitChanged();
    // Named: GCC 12 destroys temporaries passed to a coroutine twice.
    const QPointer<ScreenController> self(this);
    const QString path = AppRouter::pathWithId(traits().detailPrefix, titleId);
    // Frees the flag once the push has run its course, so that titles can be opened again.
    const std::function<void()> arrived = [this] {
        m_isNavigating = false;
        emitChanged();
    };
    runLogged(pushThen(m_router, path, self, arrived), traits().logTag, QStringLiteral("detail"));
}

void CatalogueBrowserState::tileClicked(int index)
{
    guarded(traits().logTag, "tile", [&] {
        if (const GridTitle *t = m_titles->at(index))
            openDetail(t->id);
    });
}

// Unlike openDetail, this does not clear the flag again, so a second back press while the page is
// going away does not pop another page.
void CatalogueBrowserState::leave()
{
    if (!m_router || m_isNavigating)
        return;
    m_isNavigating = true;
    emitChanged();
    popOrGoHome();
}

void CatalogueBrowserState::goHome()
{
    if (!m_router || m_isNavigating)
        return;
    m_isNavigating = true;
    emitChanged();
    m_router->go(QStringLiteral("/home"));
}

void CatalogueBrowserState::backClicked()
{
    guarded(traits().logTag, "back", [&] { leave(); });
}

void CatalogueBrowserState::categoryClicked(int index)
{
    guarded(traits().logTag, "category click", [&] {
        // Only while the sidebar is the zone: a stray tap elsewhere changes nothing.
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry || m_zone != SidebarZone)
            return;
        // Both indexes must be set before chooseCategory, because the first page, when it arrives,
        // marks the category at the selected index as loaded.
        m_focusedCategoryIndex = m_selectedCategoryIndex = index;
        storeValue(kStoreCategory, index);
        setZone(SidebarZone);
        chooseCategory(entry->categoryId);
    });
}

// The row being left may report after the row being entered. If row 4 is entered and then row 3
// reports its leaving, the index is 4 and not 3, so the hover on 4 is kept.
void CatalogueBrowserState::categoryHovered(int index, bool hovered)
{
    if (hovered)
        m_hoveredCategoryIndex = index;
    else if (m_hoveredCategoryIndex == index)
        m_hoveredCategoryIndex = -1;
    emit focusMoved();
}
