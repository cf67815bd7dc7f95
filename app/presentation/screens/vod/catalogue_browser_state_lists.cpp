/*
 * Fills the sidebar with categories and the grid with titles, page by page, through coroutines
 * that read the database. Choosing a category or changing a filter leads to startPageLoad, which
 * takes a ticket from m_paging and then queries the first page, at once or after a download, or
 * fetches the next page. A reset outdates earlier tickets, and a page is applied only while its
 * ticket is current. First pages run one at a time, with a single waiting slot for the newest
 * request. After a wait, the object must be checked for still existing and not being disposed
 * before its members are touched.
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

// The browsers' category list and their title pages.

using namespace CatalogueBrowserLog;

// --- categories -----------------------------------------------------------------------------

QCoro::Task<QList<CategoryEntry>> CatalogueBrowserState::readCategories(QString userId)
{
    // The page may close while the catalogue answers: nothing of this object is read after the
    // wait, the caller checks that it is still there.
    const bool series = m_kind == Series;
    const bool hideAdult = this->hideAdult();
    AppDatabase *const database = m_deps.database;
    QList<CategoryEntry> entries;
    // Both kinds of catalogue put their special entries on top, so this runs before the provider's
    // categories are appended. The two trailing true values mark an entry as loaded and special,
    // which keeps startPageLoad from trying to download it.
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
        // The counts come separately from the categories and are merged here. These entries keep
        // their own loaded mark, and a false one makes startPageLoad download the titles before it
        // queries them.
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

// Reads the list, then restores the selection and starts the first page of the selected category
// through chooseCategory. Without a profile or a database it returns and leaves the present list
// as it is.
QCoro::Task<void> CatalogueBrowserState::loadCategories()
{
    const std::optional<User> user = profile();
    if (!user || !m_deps.database || m_disposed)
        co_return;
    // The newest call wins. If a second load starts while the first still waits, the counter goes
    // from 1 to 2, and the first finds its 1 outdated and drops its result or its error.
    const quint64 generation = ++m_categoriesGeneration;
    QPointer<CatalogueBrowserState> self(this);
    QList<CategoryEntry> entries;
    try {
        QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
        entries = co_await read;
    } catch (const std::exception &e) {
        // The order of the tests matters: self must be tested first, because the other two read
        // members of an object that may be gone.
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
    // The index may come from an earlier list, so it is passed along with the new count before
    // anything is looked up with it.
    m_selectedCategoryIndex = browse::selectedCategoryIn(m_selectedCategoryIndex, m_categories->count());
    m_focusedCategoryIndex = m_selectedCategoryIndex;
    // An empty list gives no entry here, so no page load is started and the restored tile is kept
    // for a later load.
    if (const CategoryEntry *entry = m_categories->at(m_selectedCategoryIndex)) {
        // The stored tile belongs to the stored category.
        if (m_restoredTile)
            m_tileByCategory.insert(entry->categoryId, *m_restoredTile);
        // Used up after the first list that has a selection. A later reload must not overwrite the
        // tile remembered for whichever category is selected by then.
        m_restoredTile.reset();
        chooseCategory(entry->categoryId);
    }
    setZone(m_narrow ? GridZone : SidebarZone);
    emit scrollCategoryTo(m_focusedCategoryIndex, kDown, true);
    emit categoriesLoaded();
}

// Removes the old error before the new read starts, so the message does not stay on the page
// during the wait.
void CatalogueBrowserState::retryCategories()
{
    guarded(traits().logTag, "retry", [this] {
        m_categoryErrorText.clear();
        emitChanged();
        runLogged(loadCategories(), traits().logTag, QStringLiteral("categories"));
    });
}

// Makes a category current with a fresh start: search text, favourites filter and sort order are
// dropped, while the rating and year ranges go only where the traits ask for it. The fields must
// be set before startPageLoad, as the query is built from them.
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

// Reloads the selected category from its first page with the filters as they stand, whereas
// chooseCategory clears them. The category is taken from the sidebar selection, so with nothing
// selected nothing is loaded.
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
    // Entry point for both kinds of page: reset starts over at the first page, otherwise the page
    // after the last one is fetched. Without a category, a database or a profile the call does
    // nothing.
    if (m_disposed || !m_currentCategoryId || !m_deps.database || !profile())
        return;
    if (!reset) {
        // No ticket means that no further page can be started now, so repeated calls from
        // scrolling and from the keys do not start the same page twice.
        const std::optional<CataloguePaging::Ticket> next = m_paging.beginNext();
        if (!next)
            return;
        emitChanged();
        runLogged(runNextPage(*next), traits().logTag, QStringLiteral("next page"));
        return;
    }
    // Taken before the decision about a download, so that replies still on their way for the
    // former category or filters are outdated from here on.
    const CataloguePaging::Ticket ticket = m_paging.beginReset();
    m_errorText.clear();
    emitChanged();
    // A provider category whose titles were never downloaded is downloaded first. The download
    // holds up no other category: one chosen meanwhile is queried at once, and the download
    // ends in the background.
    const QString categoryId = m_currentCategoryId.value_or(kAll);
    const CategoryEntry *entry = m_categories->at(m_categories->indexOf(categoryId));
    if (entry && !entry->isSpecial && !entry->isLoaded) {
        // A category left and chosen again during its download does not start a second one. The
        // running download finds it current again when it ends and serves the newest request.
        if (!m_downloading.contains(categoryId)) {
            m_downloading.insert(categoryId);
            runLogged(downloadCategory(categoryId), traits().logTag, QStringLiteral("category download"));
        }
        // The ticket is not passed on. The paging stays in its loading state, and downloadCategory
        // makes a ticket for the generation that is current when it ends.
        return;
    }
    queueFirstPage(ticket);
}

// Keeps first page queries from running side by side. If A runs while B and then C are asked for,
// C overwrites B in the waiting slot, and B is never queried.
void CatalogueBrowserState::queueFirstPage(CataloguePaging::Ticket ticket)
{
    if (m_firstPageRunning) {
        // The running query's reply is dropped; only the newest request waits behind it.
        m_waitingFirstPage = ticket;
        return;
    }
    runLogged(runFirstPage(ticket), traits().logTag, QStringLiteral("first page"));
}

// Downloads the titles of one category, reads the sidebar list again and then queues the first
// page, provided the category is still the one shown. The id is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<void> CatalogueBrowserState::downloadCategory(QString categoryId)
{
    QPointer<CatalogueBrowserState> self(this);
    const std::optional<User> user = profile();
    // The failure is kept rather than handled in the catch block, so that success and failure
    // share the clean-up and the profile check below.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> download = m_deps.loadCategory(m_kind, categoryId);
        co_await download;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    // Must come before the profile check: if the id stayed in the set, startPageLoad would take
    // the download as still running and never start another for this category.
    m_downloading.remove(categoryId);
    const std::optional<User> now = profile();
    if (!user || !now || now->id != user->id)
        co_return; // another profile's list is shown by now
    // Still the category shown and waiting for its first page: its query, or its failure.
    auto waiting = [&]() -> std::optional<CataloguePaging::Ticket> {
        if (m_currentCategoryId.value_or(kAll) != categoryId || !m_paging.isLoading())
            return std::nullopt;
        // Built from the current generation because the filters may have been changed, or the
        // category chosen again, since the download began. The offset is 0, as this stands for a
        // first page.
        return CataloguePaging::Ticket{m_paging.generation(), 0, true};
    };
    if (failure) {
        // A failed download of a category that is no longer shown changes nothing on the page and
        // is not logged here.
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
        // If this read fails, it is only logged. The titles are already downloaded, so the first
        // page is still queried below.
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
    // Asked anew after the second wait, since another category may have been chosen while the list
    // was being read.
    if (const std::optional<CataloguePaging::Ticket> ticket = waiting())
        queueFirstPage(*ticket);
}

// Reads one page from the given offset with the current filters and turns the rows of either kind
// into GridTitle. Members are read only before the wait; afterwards just locals are used, so the
// page may close meanwhile and the caller does the checking.
QCoro::Task<QList<GridTitle>> CatalogueBrowserState::readPage(QString categoryId, int offset)
{
    db::queries::ContentPageQuery query;
    query.userId = profile() ? profile()->id : QString();
    // kAll is no category of its own in the query: it becomes an absent filter, as an empty search
    // text does further down.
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

// Queries the first page and replaces the titles with it, then runs the request that has been
// waiting meanwhile. An outdated reply or error leaves the grid alone but still lets the waiting
// request go ahead.
QCoro::Task<void> CatalogueBrowserState::runFirstPage(CataloguePaging::Ticket ticket)
{
    QPointer<CatalogueBrowserState> self(this);
    // Set before the first wait, so that queueFirstPage sees the query as running and parks any
    // newer request.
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
        // Cleared before the ticket is checked. If only a current reply cleared it, one outdated
        // reply would leave all later first pages waiting.
        m_firstPageRunning = false;
        if (!stale()) {
            m_paging.pageArrived(ticket, int(page.size()));
            const int rows = int(page.size());
            m_titles->replaceAll(std::move(page));
            // Coming from the sidebar, the focus goes to the tile remembered for this category. In
            // another zone the focused tile stays where it is, unless the new page is too short
            // for it.
            if (m_zone == SidebarZone) {
                // A category not visited before starts on its first tile.
                const int remembered = m_tileByCategory.value(categoryId, 0);
                // The list may have shrunk since the last visit: a remembered tile 12 in a page of
                // 10 rows falls back to tile 0.
                m_focusedTileIndex = remembered < rows ? remembered : 0;
            } else if (m_focusedTileIndex >= rows) {
                m_focusedTileIndex = 0;
            }
            // Sets the loaded mark even if the list could not be read again after a download;
            // otherwise choosing the category once more would download it again.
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
        // Copied out before the slot is emptied, because the nested run may fill the slot again
        // with a newer request.
        const CataloguePaging::Ticket next = *m_waitingFirstPage;
        m_waitingFirstPage.reset();
        // The waiting request can be outdated too, for example when a category that needs a
        // download was chosen after it and took a newer ticket without queuing.
        if (m_paging.isCurrent(next)) {
            QCoro::Task<void> run = runFirstPage(next);
            co_await run;
        }
    }
}

// Appends the page at the ticket's offset. A reset during the wait outdates the ticket, and the
// rows are dropped, as they would otherwise be added to another category or another set of
// filters.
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
        // The titles already shown stay and no error text is set, unlike after a failed first
        // page.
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
    // Starts the next page before the focus reaches the end. With 40 titles, 5 columns and a
    // distance of 2 rows, for example, the limit is 40 - 2 * 5 = 30, so index 30 triggers the load
    // and 29 does not.
    if (index >= m_titles->count() - kNextPageDistanceRows * kColumns)
        startPageLoad(false);
}

// The counterpart of maybeLoadNextPageNear for scrolling, measured in pixels from the end of the
// content instead of in rows from the focused tile.
void CatalogueBrowserState::contentScrolled(qreal offset, qreal maxOffset)
{
    guarded(traits().logTag, "scroll", [&] {
        if (m_paging.canLoadNext() && offset >= maxOffset - kNextPageDistancePx)
            startPageLoad(false);
    });
}

// Holds the focus in place when a step down would leave the loaded titles while more may come.
// With 5 columns and 20 titles, a step from 17 aims at 22, so the focus stays at 17 instead of
// following the rule for the end of a finished list.
NavigationResult CatalogueBrowserState::gridStep(int current, bool down, int count, bool moreMayCome)
{
    if (down && moreMayCome && current + kColumns >= count)
        return {current, false, kDown};
    return ListScrollBehaviour::stepGridVertical(current, down, count);
}
