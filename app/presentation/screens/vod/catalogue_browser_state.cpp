/*
 * Builds one controller that serves as either browser, with a Traits table picked by kind
 * supplying what differs. Construction only fills in missing dependencies and makes the models and
 * the hold timer. The work begins in start(), which takes the focus scope, restores the stored
 * position, subscribes to profile, sync and return events, and then reads the categories. Later
 * events arrive through m_reloads and lead back to loadCategories(), after a full reset when the
 * profile is another one. Zone and tile changes go through setZone() and recordTileMove(), so page
 * storage and the view's signals stay in step with the members.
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

// The film and series browsers' differences, services, life with the view, page storage and
// reactions to shared state. The rest is in catalogue_browser_state_<concern>.cpp: lists
// (categories and title pages), filters (search, filters, sort, the search dialog), favourites,
// navigation (opening a title, leaving) and keys.

using namespace CatalogueBrowserLog;

// --- the twins' differences -----------------------------------------------------------------

const CatalogueBrowserState::Traits &CatalogueBrowserState::traitsOf(Kind kind)
{
    // Both tables are function-local statics, built on first use and alive until the program ends,
    // so the reference handed out by traits() stays valid across a change of kind.
    static const Traits movies{
        .title = QStringLiteral("Movies"),
        .searchHint = QStringLiteral("Search movies..."),
        .emptyText = QStringLiteral("No movies in this category"),
        .pageError = QStringLiteral("Could not load the movies of this category."),
        .allName = QStringLiteral("All Movies"),
        .dialogTitle = QStringLiteral("Search Movies"),
        .dialogHint = QStringLiteral("Search by movie title..."),
        .dialogFallback = QStringLiteral("Movie"),
        .detailPrefix = QStringLiteral("/vod/"),
        .scopeName = QStringLiteral("vod_categories_screen"),
        .logTag = QStringLiteral("VodCategoriesScreen"),
        .accent = QColor(0x8B, 0x5C, 0xF6),
        .filterType = ContentFilterType::Vod,
        .pageStorage = true,
        .choosingClearsRanges = false,
        .searchMovesToBar = false,
    };
    // With pageStorage off, storeValue() and restoreFromPageStorage() do nothing for this kind,
    // and the browser starts from the members' initial values.
    static const Traits series{
        .title = QStringLiteral("TV Series"),
        .searchHint = QStringLiteral("Search series..."),
        .emptyText = QStringLiteral("No series in this category"),
        .pageError = QStringLiteral("Could not load the series of this category."),
        .allName = QStringLiteral("All Series"),
        .dialogTitle = QStringLiteral("Search Series"),
        .dialogHint = QStringLiteral("Search by series title..."),
        .dialogFallback = QString(),
        .detailPrefix = QStringLiteral("/series/"),
        .scopeName = QStringLiteral("series_categories_screen"),
        .logTag = QStringLiteral("SeriesCategoriesScreen"),
        .accent = QColor(0x3B, 0x82, 0xF6),
        .filterType = ContentFilterType::Series,
        .pageStorage = false,
        .choosingClearsRanges = true,
        .searchMovesToBar = true,
    };
    return kind == Series ? series : movies;
}

// --- dependencies and lifecycle -------------------------------------------------------------

CatalogueBrowserState::Dependencies CatalogueBrowserState::defaultDependencies()
{
    return screenDependencies<Dependencies>([] { return browse::servicesOf<Dependencies>(AppServices::current()); });
}

void CatalogueBrowserState::setDependencyOverride(std::function<Dependencies()> provider)
{
    // A browser copies its dependencies once, at construction, so a provider set here does not
    // reach one that already exists.
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

// QML can only create the object without arguments, so it begins as Movies and the kind property
// may change that until start() has run.
CatalogueBrowserState::CatalogueBrowserState(QObject *parent)
    : CatalogueBrowserState(Movies, defaultDependencies(), parent)
{
}

CatalogueBrowserState::CatalogueBrowserState(Kind kind, Dependencies dependencies, QObject *parent)
    : ScreenController(parent)
    , m_kind(kind)
    , m_deps(std::move(dependencies))
    , m_categories(new CategoryListModel(this))
    , m_titles(new TitleGridModel(this))
{
    // The time source must be filled in before the select hold is made below, which is handed this
    // pointer.
    if (!m_deps.time)
        m_deps.time = ScreenTimeSource::system();
    if (!m_deps.loadCategory) {
        // The notifier can be destroyed before this browser is, so the lambda holds a guarded
        // pointer and finishes without loading once it is null.
        QPointer<SyncNotifier> sync = m_deps.sync;
        m_deps.loadCategory = [sync](Kind kind, QString categoryId) -> QCoro::Task<void> {
            if (!sync)
                co_return;
            // The captured pointer is used only before the first suspension. Captures live in the
            // lambda object and not in the coroutine frame, whereas the categoryId parameter is
            // copied into the frame and survives the wait.
            if (kind == Series) {
                QCoro::Task<void> load = sync->loadCategorySeries(categoryId);
                co_await load;
            } else {
                QCoro::Task<void> load = sync->loadCategoryVods(categoryId);
                co_await load;
            }
        };
    }
    if (!m_deps.msSinceScopeRestore)
        m_deps.msSinceScopeRestore = [] { return GlobalFocusEngine::msSinceLastScopeRestore(); };
    browse::attachCategoryList(m_categories, this);
    // The model is a child of this object and is also exposed to QML; explicit C++ ownership keeps
    // the JavaScript garbage collector from deleting it.
    QQmlEngine::setObjectOwnership(m_titles, QQmlEngine::CppOwnership);
    m_selectHold = browse::makeSelectHold(
        m_deps.time, [this] { guarded(traits().logTag, "select hold", [this] { onSelectHoldFired(); }); }, kSelectHoldMs);
}

CatalogueBrowserState::~CatalogueBrowserState()
{
    // dispose() can also be called from QML, so beginDispose() decides whether there is still
    // anything to tear down.
    dispose();
}

void CatalogueBrowserState::componentComplete()
{
    // QML calls this after the initial property values are set, so start() sees the final kind and
    // router.
    guarded(traits().logTag, "start", [this] { start(); });
}

void CatalogueBrowserState::setKind(int kind)
{
    // Any number other than Series counts as Movies, so 7 gives Movies. After the start the kind
    // is fixed, because the scope name, the stored position and the loaded lists already belong to
    // it.
    const Kind k = kind == Series ? Series : Movies;
    if (k == m_kind || m_started)
        return;
    m_kind = k;
    emit kindChanged();
}

void CatalogueBrowserState::start()
{
    if (!beginStart())
        return;
    if (m_deps.registerFocusScope)
        m_scope.push(traits().scopeName, this, traits().logTag,
                     [this](NavDirection direction) { return handleEngineNavigation(direction); },
                     [this] { handleEngineBack(); });
    // The id is taken while this page is on top of the router's stack. It stays 0 without a
    // router, and 0 switches off both page storage and the watch for returns.
    if (m_router)
        m_pageId = m_router->topPageId();
    // The stored indices must be in place before loadCategories() runs, since that is what fills
    // the lists they point into.
    restoreFromPageStorage();
    BrowserReloads::Callbacks reloads;
    reloads.msSinceScopeRestore = m_deps.msSinceScopeRestore;
    reloads.profileChanged = [this] { guarded(traits().logTag, "profile change", [this] { profileChanged(); }); };
    reloads.syncCompleted = [this] { guarded(traits().logTag, "sync change", [this] { syncCompleted(); }); };
    reloads.returned = [this] {
        runLogged(refreshAfterReturn(), traits().logTag, QStringLiteral("return"));
    };
    m_reloads.listen(this, m_deps.users, m_deps.sync, std::move(reloads));
    if (m_router && m_pageId)
        m_reloads.watchReturns(m_router.data(), m_pageId);
    showProfile(profile());
    runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
}

void CatalogueBrowserState::dispose()
{
    if (!beginDispose())
        return;
    // The hold's callback captures this object, so a pending one must not fire after disposal.
    if (m_selectHold)
        m_selectHold->cancel();
    m_scope.pop();
    m_reloads.stop();
}

void CatalogueBrowserState::setMainFocusItem(QQuickItem *item)
{
    m_scope.setMainFocusItem(item);
}

// --- page storage ---------------------------------------------------------------------------

void CatalogueBrowserState::storeValue(const QString &key, const QVariant &value)
{
    if (traits().pageStorage && m_router && m_pageId)
        m_router->setPageValue(m_pageId, key, value);
}

void CatalogueBrowserState::restoreFromPageStorage()
{
    if (!traits().pageStorage || !m_router || !m_pageId)
        return;
    auto value = [this](const QString &key) { return m_router->pageValue(m_pageId, key); };
    const QVariant category = value(kStoreCategory);
    // Negative values become 0, but there is no upper limit here because the categories are not
    // loaded yet.
    if (category.isValid())
        m_selectedCategoryIndex = m_focusedCategoryIndex = std::max(0, category.toInt());
    const QVariant tile = value(kStoreTile);
    if (tile.isValid()) {
        m_focusedTileIndex = std::max(0, tile.toInt());
        m_restoredTile = m_focusedTileIndex;
    }
    const bool header = value(kStoreHeader).toBool();
    const bool bar = value(kStoreFilterBar).toBool();
    const QVariant sidebar = value(kStoreSidebar);
    // The header wins over the bar, and the bar over the sidebar. With nothing stored the sidebar
    // value is invalid and gives SidebarZone, while a stored false for all three gives GridZone.
    // The member is set directly, so restoring neither writes storage nor emits signals.
    m_zone = header ? HeaderZone : bar ? FilterBarZone : (!sidebar.isValid() || sidebar.toBool()) ? SidebarZone : GridZone;
}

// --- small helpers --------------------------------------------------------------------------

std::optional<User> CatalogueBrowserState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

bool CatalogueBrowserState::hideAdult() const
{
    // Without a settings service the answer is false.
    return m_deps.settings && m_deps.settings->settings().hideAdultChannels;
}

bool CatalogueBrowserState::isEditingText() const
{
    return GlobalFocusEngine::instance()->textFieldEditingMode();
}

bool CatalogueBrowserState::isNarrow(qreal width, qreal height)
{
    return browse::isNarrow(width, height);
}

void CatalogueBrowserState::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    emitChanged();
}

QStringList CatalogueBrowserState::activeFilters() const
{
    return m_favouritesOnly ? QStringList{kFavourites} : QStringList{};
}

QString CatalogueBrowserState::filtersLabel() const
{
    // Counts groups, not single bounds: ratings from 7 to 9, years from 2000 and sorting by "name"
    // give 2, as "name" is not counted. The favourites chip is left out too.
    int n = 0;
    if (m_minRating || m_maxRating)
        ++n;
    if (m_minYear || m_maxYear)
        ++n;
    if (m_sortBy && *m_sortBy != QStringLiteral("name"))
        ++n;
    return browse::filtersLabel(n);
}

QVariantList CatalogueBrowserState::filterOptions() const
{
    return browse::filterChips(kFavourites, kFiltersChip, filtersLabel());
}

void CatalogueBrowserState::emitChanged()
{
    browse::emitBrowserChanged(this, m_shownFiltersLabel);
}

void CatalogueBrowserState::setZone(Zone zone)
{
    m_zone = zone;
    // At most one of the three flags is true; the grid has no flag of its own and is stored as
    // three times false.
    storeValue(kStoreHeader, zone == HeaderZone);
    storeValue(kStoreFilterBar, zone == FilterBarZone);
    storeValue(kStoreSidebar, zone == SidebarZone);
    // The bar gives the keyboard focus to the search field or a chip; leaving the bar hands it
    // back to the screen's focus item.
    const bool inBar = zone == FilterBarZone;
    // Compares with the previous call, so the signal goes out only on the step from the bar to
    // another zone. m_zone is already the new one when handlers run.
    if (m_keysInBar && !inBar)
        emit keyFocusReturned();
    m_keysInBar = inBar;
    emitChanged();
}

void CatalogueBrowserState::recordTileMove(int index)
{
    m_focusedTileIndex = index;
    // The tile is remembered by category id, as an index could mean another category after a
    // reload. Without an entry at the selected index only this step is skipped.
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex))
        m_tileByCategory.insert(entry->categoryId, index);
    storeValue(kStoreTile, index);
    // Only the focus signal is emitted, which spares the bindings on changed() a re-evaluation at
    // each key step.
    emit focusMoved();
}

// --- shared state ---------------------------------------------------------------------------

void CatalogueBrowserState::profileChanged()
{
    if (!switchedProfile(profile()))
        return;
    AppLogger::info(QStringLiteral("User changed, refreshing categories..."), LogCategory::Sync, traits().logTag);
    m_paging.clear();
    // A first page still waiting in the queue was asked for by the previous profile and must not
    // run for the new one.
    m_waitingFirstPage.reset();
    m_restoredTile.reset();
    m_categories->replaceAll({});
    m_titles->clear();
    m_tileByCategory.clear();
    // Indices 0 and 1 are "Favourites" and the "All" entry, so 2 is the first category after them.
    m_selectedCategoryIndex = m_focusedCategoryIndex = 2;
    m_focusedTileIndex = 0;
    m_currentCategoryId.reset();
    m_errorText.clear();
    // Emitted before the load, so the view drops the old profile's titles at once instead of
    // showing them until the new categories arrive.
    emitChanged();
    runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
}

void CatalogueBrowserState::syncCompleted()
{
    AppLogger::info(QStringLiteral("Sync completed, refreshing categories..."), LogCategory::Sync, traits().logTag);
    // Unlike a profile change, nothing is cleared here: the lists, the selection and the filters
    // stay as they are when the reload begins.
    runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
}
