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
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include <QCoroFuture>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace {

using browse::guarded;
using browse::runLogged;

bool isSelectKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

const QString kDown = QStringLiteral("down");

} // namespace

// --- the twins' differences -----------------------------------------------------------------

const CatalogueBrowserState::Traits &CatalogueBrowserState::traitsOf(Kind kind)
{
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
    screenDependencyOverride<Dependencies>() = std::move(provider);
}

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
    if (!m_deps.time)
        m_deps.time = ScreenTimeSource::system();
    if (!m_deps.loadCategory) {
        QPointer<SyncNotifier> sync = m_deps.sync;
        m_deps.loadCategory = [sync](Kind kind, QString categoryId) -> QCoro::Task<void> {
            if (!sync)
                co_return;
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
    QQmlEngine::setObjectOwnership(m_titles, QQmlEngine::CppOwnership);
    m_selectHold = browse::makeSelectHold(
        m_deps.time, [this] { guarded(traits().logTag, "select hold", [this] { onSelectHoldFired(); }); }, kSelectHoldMs);
}

CatalogueBrowserState::~CatalogueBrowserState()
{
    dispose();
}

void CatalogueBrowserState::componentComplete()
{
    guarded(traits().logTag, "start", [this] { start(); });
}

void CatalogueBrowserState::setKind(int kind)
{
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
    if (m_router)
        m_pageId = m_router->topPageId();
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
    m_zone = header ? HeaderZone : bar ? FilterBarZone : (!sidebar.isValid() || sidebar.toBool()) ? SidebarZone : GridZone;
}

// --- small helpers --------------------------------------------------------------------------

std::optional<User> CatalogueBrowserState::profile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

bool CatalogueBrowserState::hideAdult() const
{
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
    storeValue(kStoreHeader, zone == HeaderZone);
    storeValue(kStoreFilterBar, zone == FilterBarZone);
    storeValue(kStoreSidebar, zone == SidebarZone);
    // The bar gives the keyboard focus to the search field or a chip; leaving the bar hands it
    // back to the screen's focus item.
    const bool inBar = zone == FilterBarZone;
    if (m_keysInBar && !inBar)
        emit keyFocusReturned();
    m_keysInBar = inBar;
    emitChanged();
}

void CatalogueBrowserState::recordTileMove(int index)
{
    m_focusedTileIndex = index;
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex))
        m_tileByCategory.insert(entry->categoryId, index);
    storeValue(kStoreTile, index);
    emit focusMoved();
}

// --- categories -----------------------------------------------------------------------------

QCoro::Task<QList<CategoryEntry>> CatalogueBrowserState::readCategories(QString userId)
{
    // The page may close while the catalogue answers: nothing of this object is read after the
    // wait, the caller checks that it is still there.
    const bool series = m_kind == Series;
    const bool hideAdult = this->hideAdult();
    AppDatabase *const database = m_deps.database;
    QList<CategoryEntry> entries;
    auto specials = [&entries, series](qint64 favourites, qint64 total) {
        for (const SpecialCategory &s : CategoryLoader::createSpecialCategories(
                 series ? ContentType::Series : ContentType::Vod, favourites, total))
            entries.append({s.categoryId, s.name, s.itemCount, true, true});
    };
    if (series) {
        QCoro::Task<CategoryLoadResult<SeriesCategory>> load =
            CategoryLoader::loadSeriesCategories(database, userId, hideAdult);
        const CategoryLoadResult<SeriesCategory> result = co_await load;
        specials(result.favoriteCount, result.totalCount);
        for (const SeriesCategory &c : CategoryLoader::enrichCategoriesWithCounts(result.categoryCounts, result.categories))
            entries.append({c.categoryId, c.name, qint64(c.itemCount), bool(c.isLoaded), false});
    } else {
        QCoro::Task<CategoryLoadResult<VodCategory>> load = CategoryLoader::loadVodCategories(database, userId, hideAdult);
        const CategoryLoadResult<VodCategory> result = co_await load;
        specials(result.favoriteCount, result.totalCount);
        for (const VodCategory &c : CategoryLoader::enrichCategoriesWithCounts(result.categoryCounts, result.categories))
            entries.append({c.categoryId, c.name, qint64(c.itemCount), bool(c.isLoaded), false});
    }
    co_return entries;
}

QCoro::Task<void> CatalogueBrowserState::loadCategories()
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database || m_disposed)
        co_return;
    const quint64 generation = ++m_categoriesGeneration;
    QPointer<CatalogueBrowserState> self(this);
    QList<CategoryEntry> entries;
    try {
        QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
        entries = co_await read;
    } catch (const std::exception &e) {
        if (!self || m_disposed || generation != m_categoriesGeneration)
            co_return;
        AppLogger::error(QStringLiteral("Error loading categories: ") + QString::fromUtf8(e.what()), LogCategory::Database,
                         traits().logTag);
        m_categoryErrorText = QStringLiteral("Could not load the categories.");
        emitChanged();
        co_return;
    }
    if (!self || m_disposed || generation != m_categoriesGeneration)
        co_return;
    m_categoryErrorText.clear();
    m_categories->replaceAll(entries);
    m_selectedCategoryIndex = browse::selectedCategoryIn(m_selectedCategoryIndex, m_categories->count());
    m_focusedCategoryIndex = m_selectedCategoryIndex;
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex)) {
        // The stored tile belongs to the stored category.
        if (m_restoredTile)
            m_tileByCategory.insert(entry->categoryId, *m_restoredTile);
        m_restoredTile.reset();
        chooseCategory(entry->categoryId);
    }
    setZone(m_narrow ? GridZone : SidebarZone);
    emit scrollCategoryTo(m_focusedCategoryIndex, kDown, true);
    emit categoriesLoaded();
}

void CatalogueBrowserState::retryCategories()
{
    guarded(traits().logTag, "retry", [this] {
        m_categoryErrorText.clear();
        emitChanged();
        runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
    });
}

void CatalogueBrowserState::chooseCategory(const QString &categoryId)
{
    m_searchQuery.clear();
    m_favouritesOnly = false;
    m_sortBy.reset();
    if (traits().choosingClearsRanges) {
        m_minRating.reset();
        m_maxRating.reset();
        m_minYear.reset();
        m_maxYear.reset();
    }
    m_currentCategoryId = categoryId;
    startPageLoad(true);
}

void CatalogueBrowserState::applyFilters()
{
    if (!profile())
        return;
    const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex);
    if (!entry)
        return;
    m_currentCategoryId = entry->categoryId;
    startPageLoad(true);
}

// --- pages ----------------------------------------------------------------------------------

void CatalogueBrowserState::startPageLoad(bool reset)
{
    if (m_disposed || !m_currentCategoryId || !m_deps.database || !profile())
        return;
    if (!reset) {
        const std::optional<CataloguePaging::Ticket> next = m_paging.beginNext();
        if (!next)
            return;
        emitChanged();
        runLogged(runNextPage(*next), traits().logTag, QStringLiteral("next page"));
        return;
    }
    const CataloguePaging::Ticket ticket = m_paging.beginReset();
    m_errorText.clear();
    emitChanged();
    // A provider category whose titles were never downloaded is downloaded first. The download
    // holds up no other category: one chosen meanwhile is queried at once, and the download
    // ends in the background.
    const QString categoryId = m_currentCategoryId.value_or(kAll);
    const CategoryEntry *entry = m_categories->at(m_categories->indexOf(categoryId));
    if (entry && !entry->isSpecial && !entry->isLoaded) {
        if (!m_downloading.contains(categoryId)) {
            m_downloading.insert(categoryId);
            runLogged(downloadCategory(categoryId), traits().logTag, QStringLiteral("category download"));
        }
        return;
    }
    queueFirstPage(ticket);
}

void CatalogueBrowserState::queueFirstPage(CataloguePaging::Ticket ticket)
{
    if (m_firstPageRunning) {
        // The running query's reply is dropped; only the newest request waits behind it.
        m_waitingFirstPage = ticket;
        return;
    }
    runLogged(runFirstPage(ticket), traits().logTag, QStringLiteral("first page"));
}

QCoro::Task<void> CatalogueBrowserState::downloadCategory(QString categoryId)
{
    QPointer<CatalogueBrowserState> self(this);
    const std::optional<User> user = profile();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> download = m_deps.loadCategory(m_kind, categoryId);
        co_await download;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    m_downloading.remove(categoryId);
    const std::optional<User> now = profile();
    if (!user || !now || now->id != user->id)
        co_return; // another profile's list is shown by now
    // Still the category shown and waiting for its first page: its query, or its failure.
    auto waiting = [&]() -> std::optional<CataloguePaging::Ticket> {
        if (m_currentCategoryId.value_or(kAll) != categoryId || !m_paging.isLoading())
            return std::nullopt;
        return CataloguePaging::Ticket{m_paging.generation(), 0, true};
    };
    if (failure) {
        if (const std::optional<CataloguePaging::Ticket> ticket = waiting()) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                AppLogger::error(QStringLiteral("Error loading a first page: ") + QString::fromUtf8(e.what()),
                                 LogCategory::Database, traits().logTag);
            } catch (...) {
            }
            m_paging.failed(*ticket);
            // Never the previous category's titles under this category's name.
            m_titles->clear();
            m_focusedTileIndex = 0;
            m_errorText = traits().pageError;
            emitChanged();
        }
        co_return;
    }
    // The list is read again so the sidebar shows the category's count and loaded mark.
    try {
        QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
        const QList<CategoryEntry> entries = co_await read;
        if (!self || m_disposed)
            co_return;
        m_categories->replaceAll(entries);
    } catch (const std::exception &e) {
        if (!self || m_disposed)
            co_return;
        AppLogger::error(QStringLiteral("Error loading categories: ") + QString::fromUtf8(e.what()),
                         LogCategory::Database, traits().logTag);
    }
    if (const std::optional<CataloguePaging::Ticket> ticket = waiting())
        queueFirstPage(*ticket);
}

QCoro::Task<QList<GridTitle>> CatalogueBrowserState::readPage(QString categoryId, int offset)
{
    db::queries::ContentPageQuery query;
    query.userId = profile() ? profile()->id : QString();
    query.category = categoryId == kAll ? std::nullopt : std::optional<QString>(categoryId);
    query.hideAdult = hideAdult();
    query.minRating = m_minRating;
    query.maxRating = m_maxRating;
    query.fromYear = m_minYear;
    query.toYear = m_maxYear;
    query.favoritesOnly = m_favouritesOnly;
    query.offset = offset;
    query.nameFilter = m_searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(m_searchQuery);
    query.sortKey = m_sortBy;
    QList<GridTitle> out;
    if (m_kind == Series) {
        QCoro::Task<QList<SeriesTableData>> read = m_deps.database->getPagedSeries(query);
        const QList<SeriesTableData> rows = co_await read;
        out.reserve(rows.size());
        for (const SeriesTableData &row : rows)
            out.append(GridTitle::of(row));
    } else {
        QCoro::Task<QList<Vod>> read = m_deps.database->getPagedVods(query);
        const QList<Vod> rows = co_await read;
        out.reserve(rows.size());
        for (const Vod &row : rows)
            out.append(GridTitle::of(row));
    }
    co_return out;
}

QCoro::Task<void> CatalogueBrowserState::runFirstPage(CataloguePaging::Ticket ticket)
{
    QPointer<CatalogueBrowserState> self(this);
    m_firstPageRunning = true;
    ++m_firstPageQueries;
    const QString categoryId = m_currentCategoryId.value_or(kAll);
    auto stale = [&] { return !self || self->m_disposed || !self->m_paging.isCurrent(ticket); };
    try {
        QList<GridTitle> page;
        if (!stale()) {
            QCoro::Task<QList<GridTitle>> read = readPage(categoryId, 0);
            page = co_await read;
        }
        if (!self || m_disposed)
            co_return;
        m_firstPageRunning = false;
        if (!stale()) {
            m_paging.pageArrived(ticket, int(page.size()));
            const int rows = int(page.size());
            m_titles->replaceAll(std::move(page));
            if (m_zone == SidebarZone) {
                // A category not visited before starts on its first tile.
                const int remembered = m_tileByCategory.value(categoryId, 0);
                m_focusedTileIndex = remembered < rows ? remembered : 0;
            } else if (m_focusedTileIndex >= rows) {
                m_focusedTileIndex = 0;
            }
            if (const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex); selected && !selected->isSpecial)
                m_categories->replaceAt(m_selectedCategoryIndex, selected->copyWith(selected->itemCount, true));
            emitChanged();
            emit scrollGridToTop();
            emit pageApplied(true, rows);
        }
    } catch (const std::exception &e) {
        if (!self || m_disposed)
            co_return;
        m_firstPageRunning = false;
        if (!stale()) {
            AppLogger::error(QStringLiteral("Error loading a first page: ") + QString::fromUtf8(e.what()),
                             LogCategory::Database, traits().logTag);
            m_paging.failed(ticket);
            // Never the previous category's titles under this category's name.
            m_titles->clear();
            m_focusedTileIndex = 0;
            m_errorText = traits().pageError;
            emitChanged();
        }
    }
    if (!self || m_disposed)
        co_return;
    if (m_waitingFirstPage) {
        const CataloguePaging::Ticket next = *m_waitingFirstPage;
        m_waitingFirstPage.reset();
        if (m_paging.isCurrent(next)) {
            QCoro::Task<void> run = runFirstPage(next);
            co_await run;
        }
    }
}

QCoro::Task<void> CatalogueBrowserState::runNextPage(CataloguePaging::Ticket ticket)
{
    QPointer<CatalogueBrowserState> self(this);
    const QString categoryId = m_currentCategoryId.value_or(kAll);
    try {
        QCoro::Task<QList<GridTitle>> read = readPage(categoryId, ticket.offset);
        const QList<GridTitle> page = co_await read;
        if (!self || m_disposed || !m_paging.isCurrent(ticket))
            co_return;
        m_paging.pageArrived(ticket, int(page.size()));
        m_titles->append(page);
        emitChanged();
        emit pageApplied(false, int(page.size()));
        // Keys may have run ahead of the page.
        maybeLoadNextPageNear(m_focusedTileIndex);
    } catch (const std::exception &e) {
        if (!self || m_disposed || !m_paging.isCurrent(ticket))
            co_return;
        AppLogger::error(QStringLiteral("Error loading a next page: ") + QString::fromUtf8(e.what()), LogCategory::Database,
                         traits().logTag);
        m_paging.failed(ticket);
        emitChanged();
    }
}

void CatalogueBrowserState::loadNextPage()
{
    startPageLoad(false);
}

void CatalogueBrowserState::maybeLoadNextPageNear(int index)
{
    if (!m_paging.canLoadNext())
        return;
    if (index >= m_titles->count() - kNextPageDistanceRows * kColumns)
        startPageLoad(false);
}

void CatalogueBrowserState::contentScrolled(qreal offset, qreal maxOffset)
{
    guarded(traits().logTag, "scroll", [&] {
        if (m_paging.canLoadNext() && offset >= maxOffset - kNextPageDistancePx)
            startPageLoad(false);
    });
}

NavigationResult CatalogueBrowserState::gridStep(int current, bool down, int count, bool moreMayCome)
{
    if (down && moreMayCome && current + kColumns >= count)
        return {current, false, kDown};
    return ListScrollBehaviour::stepGridVertical(current, down, count);
}

// --- search, filters, sort ------------------------------------------------------------------

void CatalogueBrowserState::setSearchQuery(const QString &text)
{
    guarded(traits().logTag, "search", [&] {
        if (text == m_searchQuery)
            return;
        m_searchQuery = text;
        if (traits().searchMovesToBar && !text.isEmpty() && m_zone == SidebarZone) {
            m_filterBarFocusIndex = SearchField;
            setZone(FilterBarZone);
        }
        applyFilters();
    });
}

void CatalogueBrowserState::searchSubmitted()
{
    QPointer<CatalogueBrowserState> self(this);
    // The field reports the submit while it handles the Enter press; the grid takes over after it.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && !self->m_disposed && self->searchFieldFocused())
                self->setZone(GridZone);
        },
        Qt::QueuedConnection);
}

void CatalogueBrowserState::searchFieldTookFocus()
{
    if (searchFieldFocused() || m_narrow || m_isNavigating)
        return;
    m_filterBarFocusIndex = SearchField;
    setZone(FilterBarZone);
}

void CatalogueBrowserState::filterToggled(const QString &key)
{
    guarded(traits().logTag, "chip", [&] {
        if (key != kFavourites)
            return;
        m_favouritesOnly = !m_favouritesOnly;
        applyFilters();
    });
}

void CatalogueBrowserState::filterDropdownTapped(const QString &key)
{
    if (key == kFiltersChip)
        showFilterOverlay();
}

void CatalogueBrowserState::clearFilters(bool keepSort)
{
    m_searchQuery.clear();
    m_favouritesOnly = false;
    m_minRating.reset();
    m_maxRating.reset();
    m_minYear.reset();
    m_maxYear.reset();
    if (!keepSort)
        m_sortBy.reset();
}

void CatalogueBrowserState::showFilterOverlay()
{
    if (m_filterOverlayOpen)
        return;
    m_selectHold->cancel();
    m_filterOverlayOpen = true;
    emit filterOverlayChanged();
}

void CatalogueBrowserState::closeFilterOverlay()
{
    if (!m_filterOverlayOpen)
        return;
    m_filterOverlayOpen = false;
    // A back key whose press closed the sheet does nothing more here.
    m_backKey.reset();
    emit filterOverlayChanged();
}

MobileFilterState CatalogueBrowserState::filterState() const
{
    MobileFilterState state;
    state.showFavouritesOnly = m_favouritesOnly;
    state.minRating = m_minRating;
    state.maxRating = m_maxRating;
    state.minYear = m_minYear;
    state.maxYear = m_maxYear;
    state.sortBy = m_sortBy;
    return state;
}

void CatalogueBrowserState::applyMobileFilters(const MobileFilterState &state)
{
    guarded(traits().logTag, "filters", [&] {
        closeFilterOverlay();
        m_favouritesOnly = state.showFavouritesOnly;
        m_minRating = state.minRating;
        m_maxRating = state.maxRating;
        m_minYear = state.minYear;
        m_maxYear = state.maxYear;
        m_sortBy = state.sortBy && !state.sortBy->isEmpty() ? state.sortBy : std::nullopt;
        applyFilters();
    });
}

QStringList CatalogueBrowserState::overlayCategoryNames() const
{
    return m_categories->names();
}

QVariantList CatalogueBrowserState::overlayCategoryCounts() const
{
    return m_categories->loadedCounts();
}

void CatalogueBrowserState::narrowCategorySelected(int index)
{
    guarded(traits().logTag, "category", [&] {
        const CategoryEntry *entry = m_categories->at(index);
        if (!entry)
            return;
        m_selectedCategoryIndex = m_focusedCategoryIndex = index;
        emitChanged();
        chooseCategory(entry->categoryId);
    });
}

// --- search dialog --------------------------------------------------------------------------

void CatalogueBrowserState::attachSearchDialog(QObject *controller)
{
    browse::attachSearch(controller, this, [this] { return m_disposed; },
                         [this](QString text) { return searchDialogResults(std::move(text)); });
}

namespace {

// The dialog's rows of a search, and id -> name of each: built off the UI thread (a two-letter
// search of a large catalogue finds tens of thousands of titles).
struct DialogRows {
    QVariantList rows;
    QHash<QString, QString> names;
};

DialogRows dialogRowsOf(const QList<GridTitle> &found, bool hideAdult, bool withDate, const QString &dateFallback)
{
    DialogRows out;
    out.rows.reserve(found.size());
    for (const GridTitle &t : found) {
        // The same rule as the grid: adult titles stay hidden while the setting says so.
        if (hideAdult && SettingsService::isAdultContent(t.name))
            continue;
        out.names.insert(t.id, t.name);
        const QString second = withDate ? (t.releaseDate.isEmpty() ? dateFallback : t.releaseDate) : QString();
        out.rows.append(QVariantMap{{QStringLiteral("itemId"), t.id},
                                    {QStringLiteral("name"), t.name.isEmpty() ? QStringLiteral("Unknown") : t.name},
                                    {QStringLiteral("posterUrl"), t.coverUrl},
                                    {QStringLiteral("subtitle"), second}});
    }
    return out;
}

} // namespace

QCoro::Task<QVariantList> CatalogueBrowserState::searchDialogResults(QString text)
{
    const std::optional<User> user = profile();
    QVariantList out;
    if (!user || !m_deps.database)
        co_return out;
    QPointer<CatalogueBrowserState> self(this);
    QList<Vod> vods;
    QList<SeriesTableData> series;
    if (m_kind == Series) {
        QCoro::Task<QList<SeriesTableData>> search = m_deps.database->searchSeries(user->id, text);
        series = co_await search;
    } else {
        QCoro::Task<QList<Vod>> search = m_deps.database->searchVods(user->id, text);
        vods = co_await search;
    }
    if (!self || m_disposed)
        co_return out;
    const bool hide = hideAdult();
    const bool withDate = m_kind == Movies;
    const QString dateFallback = traits().dialogFallback;
    QFuture<DialogRows> building = QtConcurrent::run([vods, series, hide, withDate, dateFallback] {
        QList<GridTitle> found;
        found.reserve(vods.size() + series.size());
        for (const Vod &row : vods)
            found.append(GridTitle::of(row));
        for (const SeriesTableData &row : series)
            found.append(GridTitle::of(row));
        return dialogRowsOf(found, hide, withDate, dateFallback);
    });
    DialogRows built = co_await building;
    if (!self || m_disposed)
        co_return out;
    m_searchHits = built.names;
    out = built.rows;
    co_return out;
}

void CatalogueBrowserState::openSearchDialog()
{
    if (m_searchDialogOpen || !profile())
        return;
    m_selectHold->cancel();
    m_searchDialogOpen = true;
    emit searchDialogChanged();
}

void CatalogueBrowserState::closeSearchDialog()
{
    if (!m_searchDialogOpen)
        return;
    m_searchDialogOpen = false;
    m_backKey.reset();
    emit searchDialogChanged();
}

void CatalogueBrowserState::searchResultChosen(const QVariant &item)
{
    guarded(traits().logTag, "search result", [&] {
        closeSearchDialog();
        const QString id = item.toMap().value(QStringLiteral("itemId")).toString();
        if (m_searchHits.contains(id))
            openDetail(id);
    });
}

// --- favourites -----------------------------------------------------------------------------

QCoro::Task<void> CatalogueBrowserState::toggleFavourite(QString titleId)
{
    if (!m_deps.database)
        co_return;
    QPointer<CatalogueBrowserState> self(this);
    std::optional<bool> mark;
    if (m_kind == Series) {
        QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleSeriesFavorite(titleId);
        mark = co_await toggle;
        if (!mark) {
            QCoro::Task<std::optional<SeriesTableData>> reread = m_deps.database->getSeriesById(titleId);
            if (const std::optional<SeriesTableData> row = co_await reread)
                mark = row->isFavorite;
        }
    } else {
        QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleVodFavorite(titleId);
        mark = co_await toggle;
        if (!mark) {
            QCoro::Task<std::optional<Vod>> reread = m_deps.database->getVodById(titleId);
            if (const std::optional<Vod> row = co_await reread)
                mark = row->isFavorite;
        }
    }
    const std::optional<User> user = profile();
    if (!self || m_disposed || !mark || !user)
        co_return;
    QCoro::Task<qint64> count = m_kind == Series ? m_deps.database->getFavoriteSeriesCount(user->id, hideAdult())
                                                 : m_deps.database->getFavoriteVodCount(user->id, hideAdult());
    const qint64 favourites = co_await count;
    if (!self || m_disposed)
        co_return;
    // One tile and one sidebar count change; the grid is not read again.
    m_titles->setFavorite(titleId, *mark);
    browse::setFavouritesCount(m_categories, kFavourites, favourites);
}

QCoro::Task<void> CatalogueBrowserState::refreshAfterReturn()
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database || m_disposed || m_categories->count() == 0)
        co_return;
    QPointer<CatalogueBrowserState> self(this);
    const quint64 generation = m_categoriesGeneration;
    QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
    const QList<CategoryEntry> entries = co_await read;
    if (!self || m_disposed || generation != m_categoriesGeneration)
        co_return;
    // The same categories in the same places: the counts change, the selection stays.
    bool same = entries.size() == m_categories->count();
    for (int i = 0; same && i < entries.size(); ++i)
        same = entries.at(i).categoryId == m_categories->at(i)->categoryId;
    if (same) {
        for (int i = 0; i < entries.size(); ++i) {
            const CategoryEntry *shown = m_categories->at(i);
            if (shown->itemCount != entries.at(i).itemCount || shown->isLoaded != entries.at(i).isLoaded)
                m_categories->replaceAt(i, entries.at(i));
        }
    }
    // A favourite mark changed on a detail page shows on its tile.
    const QString table = m_kind == Series ? QStringLiteral("series") : QStringLiteral("vods");
    QCoro::Task<QList<db::SqlRow>> marks = m_deps.database->select(
        QStringLiteral("SELECT \"id\" FROM \"%1\" WHERE \"user_id\" = ? AND \"is_favorite\" = 1").arg(table),
        {user->id});
    const QList<db::SqlRow> rows = co_await marks;
    if (!self || m_disposed)
        co_return;
    QSet<QString> favourites;
    for (const db::SqlRow &row : rows)
        favourites.insert(row.at(0).toText());
    m_titles->setFavorites(favourites);
}

void CatalogueBrowserState::tileFavouriteToggled(int index)
{
    guarded(traits().logTag, "favourite", [&] {
        if (const GridTitle *t = m_titles->at(index))
            runLogged(toggleFavourite(t->id), traits().logTag, QStringLiteral("favourite"));
    });
}

void CatalogueBrowserState::onSelectHoldFired()
{
    if (m_disposed || m_zone != GridZone)
        return;
    tileFavouriteToggled(m_focusedTileIndex);
}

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
        m_focusedCategoryIndex = m_selectedCategoryIndex = index;
        storeValue(kStoreCategory, index);
        setZone(SidebarZone);
        chooseCategory(entry->categoryId);
    });
}

void CatalogueBrowserState::categoryHovered(int index, bool hovered)
{
    if (hovered)
        m_hoveredCategoryIndex = index;
    else if (m_hoveredCategoryIndex == index)
        m_hoveredCategoryIndex = -1;
    emit focusMoved();
}

// --- shared state ---------------------------------------------------------------------------

void CatalogueBrowserState::profileChanged()
{
    if (!switchedProfile(profile()))
        return;
    AppLogger::info(QStringLiteral("User changed, refreshing categories..."), LogCategory::Sync, traits().logTag);
    m_paging.clear();
    m_waitingFirstPage.reset();
    m_restoredTile.reset();
    m_categories->replaceAll({});
    m_titles->clear();
    m_tileByCategory.clear();
    m_selectedCategoryIndex = m_focusedCategoryIndex = 2;
    m_focusedTileIndex = 0;
    m_currentCategoryId.reset();
    m_errorText.clear();
    emitChanged();
    runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
}

void CatalogueBrowserState::syncCompleted()
{
    AppLogger::info(QStringLiteral("Sync completed, refreshing categories..."), LogCategory::Sync, traits().logTag);
    runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
}

// --- keys -----------------------------------------------------------------------------------

bool CatalogueBrowserState::keyPressed(int key, bool autoRepeat)
{
    bool handled = false;
    guarded(traits().logTag, "key", [&] {
        const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
        setGridKeyHeld(autoRepeat && arrow && m_zone == GridZone && !m_narrow && !m_isNavigating
                       && !m_filterOverlayOpen && !m_searchDialogOpen);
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
        if (m_narrow) {
            if (!autoRepeat && key == Qt::Key_S) {
                openSearchDialog();
                handled = true;
            }
            return;
        }
        if (searchFieldFocused() && isEditingText()
            && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Backspace || key == Qt::Key_Delete))
            return;
        if (isSelectKey(key) && m_zone == GridZone) {
            m_selectHold->press(autoRepeat);
            handled = true;
            return;
        }
        if (isSelectKey(key) && m_zone == HeaderZone) {
            if (!autoRepeat)
                m_headerSelectDown = true;
            handled = true;
            return;
        }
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
    if (!autoRepeat)
        setGridKeyHeld(false);
    bool handled = false;
    guarded(traits().logTag, "key release", [&] {
        if (m_isNavigating || m_filterOverlayOpen || m_searchDialogOpen) {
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
            if (!autoRepeat && m_headerSelectDown) {
                m_headerSelectDown = false;
                goHome();
            }
            return;
        }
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
    if (m_titles->count() == 0 || m_paging.isLoading())
        return;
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
        const NavigationResult step = gridStep(m_focusedTileIndex, true, n, m_paging.hasMore());
        if (step.newIndex != m_focusedTileIndex) {
            recordTileMove(step.newIndex);
            emit scrollGridTo(step.newIndex, step.scrollDirection);
        }
        maybeLoadNextPageNear(step.newIndex);
        return true;
    }
    case Qt::Key_Left:
        if (m_focusedTileIndex % kColumns == 0 || n == 0) {
            m_focusedCategoryIndex = m_selectedCategoryIndex;
            setZone(SidebarZone);
            emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
        } else {
            recordTileMove(m_focusedTileIndex - 1);
        }
        return true;
    case Qt::Key_Right:
        if (m_focusedTileIndex + 1 < n) {
            recordTileMove(m_focusedTileIndex + 1);
            maybeLoadNextPageNear(m_focusedTileIndex);
        }
        return true;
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
    if (m_zone == HeaderZone && key == Qt::Key_Left)
        return false;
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
