/*
 * Holds the search text, the filters and the sort, and runs the search dialog. Each change is
 * written to the members first and followed by one applyFilters call, while the filter sheet
 * trades its values through MobileFilterState. For the dialog, searchDialogResults queries the
 * database, builds the rows on a worker thread and remembers their ids, and searchResultChosen
 * opens only an id from that set. The open flags of the sheet and the dialog also matter to the
 * key handling, which swallows key presses while either is set.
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

// The browsers' search, filters and sort, and the search dialog.

using namespace CatalogueBrowserLog;

// --- search, filters, sort ------------------------------------------------------------------

void CatalogueBrowserState::setSearchQuery(const QString &text)
{
    guarded(traits().logTag, "search", [&] {
        // The field may report text that is already stored; returning here saves a needless pass
        // of the filters.
        if (text == m_searchQuery)
            return;
        m_searchQuery = text;
        // Typing while the sidebar has focus brings focus to the search field. Clearing the text
        // does not, so an emptied search leaves the user where they were.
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
            // Checked when the queued call runs, not when it is posted: if focus has left the
            // field by then, the zone stays as it is.
            if (self && !self->m_disposed && self->searchFieldFocused())
                self->setZone(GridZone);
        },
        Qt::QueuedConnection);
}

// Covers focus that reached the field without a key move, and brings the zone in line with it.
// Returning when the zone already matches keeps a focus change caused by the zone from setting it
// again.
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

// Resets the members only; the caller must call applyFilters afterwards, as handleEngineBack does.
// With keepSort the chosen order survives.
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
    // A select key still held down must not fire its hold action on the tile behind the sheet.
    m_selectHold->cancel();
    m_filterOverlayOpen = true;
    emit filterOverlayChanged();
}

void CatalogueBrowserState::closeFilterOverlay()
{
    // applyMobileFilters calls this whether or not the sheet is open. With no sheet open, a back
    // press in progress must stay as it is.
    if (!m_filterOverlayOpen)
        return;
    m_filterOverlayOpen = false;
    // A back key whose press closed the sheet does nothing more here.
    m_backKey.reset();
    emit filterOverlayChanged();
}

MobileFilterState CatalogueBrowserState::filterState() const
{
    // The search text is not part of this state, so applying the sheet leaves the search as it
    // was.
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
        // An empty sort string is stored as no value, so "no sort" has a single form in m_sortBy.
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
        // A tap selects at once, so focus and selection move together; in the sidebar focus can
        // run ahead of the selection.
        m_selectedCategoryIndex = m_focusedCategoryIndex = index;
        emitChanged();
        chooseCategory(entry->categoryId);
    });
}

// --- search dialog --------------------------------------------------------------------------

void CatalogueBrowserState::attachSearchDialog(QObject *controller)
{
    // The first callback lets the search controller ask whether this screen is disposed, the
    // second supplies the rows for a text.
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
        // Filled after the adult check, so a hidden title is missing from both results and cannot
        // be opened by its id. The raw name is kept here even when the row shows "Unknown".
        out.names.insert(t.id, t.name);
        // With dates on, a title without a release date gets dateFallback, and one with a date
        // shows that date. With dates off the subtitle is empty.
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
    // Only the list that matches m_kind is filled. The worker walks both, and the other adds
    // nothing.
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
    // Settings and traits are read here, before the worker starts, and captured by value with the
    // lists. The worker therefore never touches this object, which may be gone before it ends.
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
    // Replaces the ids of the previous search rather than adding to them, so only rows of the
    // latest stored result can be opened.
    m_searchHits = built.names;
    out = built.rows;
    co_return out;
}

void CatalogueBrowserState::openSearchDialog()
{
    // Without a user searchDialogResults could only return an empty list, so the dialog does not
    // open.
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
    // As with the filter sheet, the back press that closed the dialog must not also act on the
    // screen when it is released.
    m_backKey.reset();
    emit searchDialogChanged();
}

void CatalogueBrowserState::searchResultChosen(const QVariant &item)
{
    guarded(traits().logTag, "search result", [&] {
        // Closed before the lookup, so the dialog goes away even when the id is not among the
        // hits, and its open flag is down before the detail page opens.
        closeSearchDialog();
        const QString id = item.toMap().value(QStringLiteral("itemId")).toString();
        if (m_searchHits.contains(id))
            openDetail(id);
    });
}
