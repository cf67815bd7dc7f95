/*
 * Fills the live screen's category sidebar and the paged channel list beside it, and moves the
 * focus to match what arrived. Loading the categories picks a selected one and starts its first
 * page; later pages are requested as the focus or the scroll position nears the end of the rows.
 * First and next pages run through one coroutine, which builds its query from the current search,
 * filters and sort. Each read suspends, so a result is applied only after checking that the screen
 * still exists and that no newer load has replaced it.
 */
#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/widgets/browse/browser_common.h"
#include "presentation/widgets/browse/browser_dependencies.h"
#include "presentation/widgets/browse/browser_support.h"
#include "presentation/widgets/browse/category_search_controller.h"

#include "core/logging/app_logger.h"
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

// The live screen's category list and its channel pages.

using namespace LiveCategoriesLog;

// --- categories -----------------------------------------------------------------------------

QCoro::Task<QList<CategoryEntry>> LiveCategoriesScreenState::readCategories(QString userId)
{
    // Counts come from the loader separately from the categories and are merged into copies, so
    // each row carries its count and loaded flag before it becomes a sidebar entry.
    QCoro::Task<CategoryLoadResult<LiveCategory>> load = CategoryLoader::loadLiveCategories(m_deps.database, userId, hideAdult());
    const CategoryLoadResult<LiveCategory> result = co_await load;
    const QList<LiveCategory> enriched = CategoryLoader::enrichCategoriesWithCounts<LiveCategory>(
        result.categoryCounts, result.categories,
        [](const LiveCategory &c, qint64 count, bool loaded) {
            return c.copyWith({.isLoaded = loaded, .itemCount = count});
        },
        [](const LiveCategory &c) { return c.categoryId; }, [](const LiveCategory &c) { return qint64(c.itemCount); },
        [](const LiveCategory &c) { return bool(c.isLoaded); });
    QList<CategoryEntry> entries;
    // The two extra places are for the Favourites and All Channels rows, which come before the
    // provider's categories.
    entries.reserve(enriched.size() + 2);
    // Both fixed rows are created as loaded and special, so selecting them never triggers a
    // channel download in loadPagedChannels.
    entries.append({kFavourites, QStringLiteral("Favourites"), result.favoriteCount, true, true});
    entries.append({kAll, QStringLiteral("All Channels"), result.totalCount, true, true});
    for (const LiveCategory &c : enriched)
        entries.append({c.categoryId, c.name, qint64(c.itemCount), bool(c.isLoaded), false});
    co_return entries;
}

QCoro::Task<void> LiveCategoriesScreenState::loadCategories()
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database)
        co_return;
    // Overlapping calls are told apart by this number: if a second call raises it from 1 to 2
    // while the first is still reading, the first resumes holding 1 and drops its result.
    const quint64 generation = ++m_categoriesGeneration;
    QPointer<LiveCategoriesScreenState> self(this);
    QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
    const QList<CategoryEntry> entries = co_await read;
    // self has to be tested first: once the object is destroyed, reading m_disposed or the
    // generation would touch freed memory.
    if (!self || m_disposed || generation != m_categoriesGeneration)
        co_return;
    m_categories->replaceAll(entries);
    if (m_categories->count() > 0) {
        // The new list may be shorter than the old one, so the index is settled against the new
        // count before the entry is dereferenced for its id.
        m_selectedCategoryIndex = browse::selectedCategoryIn(m_selectedCategoryIndex, m_categories->count());
        m_focusedCategoryIndex = m_selectedCategoryIndex;
        // The channels are not awaited, so categoriesLoaded announces only the sidebar; the first
        // page may still be on its way.
        startLoad(loadChannelsForCategory(m_categories->at(m_selectedCategoryIndex)->categoryId), "channels");
    }
    setZone(m_narrow ? ContentZone : SidebarZone);
    emit scrollCategoryTo(m_focusedCategoryIndex, kDown, true);
    emit categoriesLoaded();
}

// Opens a category with a clean slate. Search, filters and sort are reset before the load because
// loadPagedChannels reads them from the members when it builds its query. The category id is kept
// so that later next-page requests continue the same list.
QCoro::Task<void> LiveCategoriesScreenState::loadChannelsForCategory(QString categoryId)
{
    m_searchQuery.clear();
    m_activeFilters.clear();
    m_sortBy = kSortChannelNum;
    emitChanged();
    m_currentCategoryId = categoryId;
    QCoro::Task<void> load = loadPagedChannels(categoryId, true);
    co_await load;
}

// --- pages ----------------------------------------------------------------------------------

QCoro::Task<void> LiveCategoriesScreenState::loadPagedChannels(QString categoryId, bool reset)
{
    // Loads the first page when reset is true, replacing the rows, or the following page
    // otherwise, appending to them. The ticket carries the offset to read from and identifies this
    // load after each suspension.
    const std::optional<User> user = profile();
    if (!user || !m_deps.database || m_disposed)
        co_return;
    CataloguePaging::Ticket ticket;
    if (reset) {
        ticket = m_paging.beginReset();
        m_errorText.clear();
    } else {
        // One next page at a time, never while the first page loads, never past the end.
        const std::optional<CataloguePaging::Ticket> next = m_paging.beginNext();
        if (!next)
            co_return;
        ticket = *next;
    }
    emitChanged();
    QPointer<LiveCategoriesScreenState> self(this);
    // Must be asked again after every co_await, before any member is touched; it checks self
    // first, so it also works once the screen is gone.
    auto stale = [&] { return !self || self->m_disposed || !self->m_paging.isCurrent(ticket); };

    try {
        // A provider category whose channels were never downloaded is downloaded first.
        if (reset && categoryId != kAll && categoryId != kFavourites) {
            const int index = m_categories->indexOf(categoryId);
            const CategoryEntry *entry = m_categories->at(index);
            // entry points into the category list, so it is not used after the download suspends,
            // when the list may have been replaced.
            if (entry && !entry->isSpecial && !entry->isLoaded) {
                QCoro::Task<void> download = m_deps.loadCategoryChannels(categoryId);
                co_await download;
                if (stale())
                    co_return;
                // The download changes what the database holds for this category, so counts and
                // loaded flags are read again rather than patched.
                QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
                const QList<CategoryEntry> entries = co_await read;
                if (stale())
                    co_return;
                m_categories->replaceAll(entries);
            }
        }

        db::queries::ChannelPageQuery query;
        query.userId = user->id;
        // All Channels is not a stored category: it becomes no category restriction at all, while
        // the favourites id is passed on like any other.
        query.category = categoryId == kAll ? std::nullopt : std::optional<QString>(categoryId);
        query.hideAdult = hideAdult();
        query.hdOnly = m_activeFilters.contains(kHdOnly);
        query.favoritesOnly = m_activeFilters.contains(kFavourites);
        query.withGuideOnly = m_activeFilters.contains(kHasEpg);
        query.offset = ticket.offset;
        query.nameFilter = m_searchQuery.isEmpty() ? std::nullopt : std::optional<QString>(m_searchQuery);
        query.sortKey = m_sortBy;
        QCoro::Task<QList<Channel>> read = m_deps.database->getPagedChannels(query);
        const QList<Channel> page = co_await read;
        if (stale())
            co_return;

        m_paging.pageArrived(ticket, int(page.size()));
        if (reset) {
            m_channels->replaceAll(page);
            const int remembered = m_rememberedChannelIndex.value(categoryId, 0);
            // Only the first page is present here, so a remembered row beyond it falls back to the
            // top: with 50 rows, 12 is kept but 70 becomes 0. An empty page also gives 0.
            m_focusedChannelIndex = remembered < page.size() ? remembered : 0;
        } else {
            m_channels->append(page);
        }
        // Marks the category as loaded and keeps its count, so selecting it again reads the
        // database without another download.
        if (const CategoryEntry *selected = m_categories->at(m_selectedCategoryIndex); selected && !selected->isSpecial)
            m_categories->replaceAt(m_selectedCategoryIndex, selected->copyWith(selected->itemCount, true));
        emitChanged();
        if (reset) {
            if (m_focusedChannelIndex == 0)
                emit scrollContentToTop();
            else
                emit jumpContentTo(m_focusedChannelIndex);
            leaveEmptyList();
        }
        emit pageApplied(reset, int(page.size()));

        // Now/next for the page: one batch.
        QStringList guideIds;
        // Channels without a guide id are skipped, and a page with none starts no guide request.
        for (const Channel &c : page) {
            if (c.epgChannelId && !c.epgChannelId->isEmpty())
                guideIds.append(*c.epgChannelId);
        }
        if (!guideIds.isEmpty() && m_deps.epg)
            startLoad(m_deps.epg->loadEpgForChannels(guideIds), "now/next");
        // Keys may have run ahead of the page: ask for the next one when the focus is near.
        if (!reset)
            maybeLoadNextPageNear(m_focusedChannelIndex);
    } catch (const std::exception &e) {
        // An error from a superseded load is dropped, otherwise it would clear the rows or set the
        // error text of the newer one.
        if (stale())
            co_return;
        AppLogger::error(QStringLiteral("Error loading paged channels: ") + QString::fromUtf8(e.what()),
                         LogCategory::Database, kTag);
        m_paging.failed(ticket);
        // A failed next page leaves the rows already shown and sets no error text; it is only
        // logged.
        if (reset) {
            // Never the previous category's rows under this category's name.
            m_channels->clear();
            m_focusedChannelIndex = 0;
            m_errorText = QStringLiteral("Could not load the channels of this category.");
        }
        emitChanged();
        if (reset)
            leaveEmptyList();
    }
}

// Runs after a first page has either arrived or failed. It acts only in the wide layout with the
// focus in the content, so a user who has already moved elsewhere is not pulled away.
void LiveCategoriesScreenState::leaveEmptyList()
{
    // An empty list has no row to highlight: the focus goes back to where it came from (the
    // search field for a search without hits, else the category), never to nothing.
    if (m_narrow || m_zone != ContentZone || m_channels->count() > 0)
        return;
    if (!m_searchQuery.isEmpty()) {
        m_filterBarFocusIndex = SearchField;
        setZone(FilterBarZone);
        return;
    }
    // The sidebar's focus may have wandered from the selection, so it is set back to the category
    // whose list turned out empty.
    m_focusedCategoryIndex = m_selectedCategoryIndex;
    setZone(SidebarZone);
    emit scrollCategoryTo(m_selectedCategoryIndex, kDown, false);
}

void LiveCategoriesScreenState::maybeLoadNextPageNear(int index)
{
    if (!m_currentCategoryId || !m_paging.canLoadNext())
        return;
    // Counts rows from the end: with 100 rows and a distance of 20, index 80 would start the next
    // page and 79 would not. Repeated calls are harmless, since loadPagedChannels returns when it
    // gets no ticket.
    if (index >= m_channels->count() - kNextPageDistanceRows)
        startLoad(loadPagedChannels(*m_currentCategoryId, false), "next page");
}

// The scrolling counterpart of maybeLoadNextPageNear, measured in pixels because the view can move
// without the focus. When the rows do not fill the view, maxOffset is 0 and offset 0 already meets
// the condition, so another page is requested.
void LiveCategoriesScreenState::contentScrolled(qreal offset, qreal maxOffset)
{
    guarded("scroll", [&] {
        if (!m_paging.canLoadNext() || !m_currentCategoryId)
            return;
        if (offset >= maxOffset - kNextPageDistancePx)
            startLoad(loadPagedChannels(*m_currentCategoryId, false), "next page");
    });
}
