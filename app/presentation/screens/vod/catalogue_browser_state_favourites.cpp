/*
 * Keeps favourite marks in step between the database, the title grid and the favourites count in
 * the sidebar. A toggle starts from a tile index in tileFavouriteToggled, which launches
 * toggleFavourite: the database is changed first, then the count is read, then one tile and one
 * count are updated. refreshAfterReturn works the other way round and reads counts and marks back
 * from the database. The screen can go away while a query runs, so both coroutines check the
 * QPointer and m_disposed before they change a model.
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

// The browsers' favourites.

using namespace CatalogueBrowserLog;

// --- favourites -----------------------------------------------------------------------------

QCoro::Task<void> CatalogueBrowserState::toggleFavourite(QString titleId)
{
    if (!m_deps.database)
        co_return;
    QPointer<CatalogueBrowserState> self(this);
    // Empty means that the new mark is not known, which is different from a known false.
    std::optional<bool> mark;
    if (m_kind == Series) {
        QCoro::Task<std::optional<bool>> toggle = m_deps.database->toggleSeriesFavorite(titleId);
        mark = co_await toggle;
        // A toggle that reports nothing is followed by a reread, so the tile shows what the row
        // really holds. If the row is missing too, mark stays empty and nothing on screen changes.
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
    // Read after the toggle so that the number includes it, and with the adult setting applied so
    // that hidden titles are not counted.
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
    // Remembered before the wait. If the number has moved on when the read ends, the entries
    // belong to an older list and are dropped.
    const quint64 generation = m_categoriesGeneration;
    QCoro::Task<QList<CategoryEntry>> read = readCategories(user->id);
    const QList<CategoryEntry> entries = co_await read;
    if (!self || m_disposed || generation != m_categoriesGeneration)
        co_return;
    // The same categories in the same places: the counts change, the selection stays.
    bool same = entries.size() == m_categories->count();
    // Differing sizes make same false before the first pass, so at(i) stays inside both lists:
    // with 12 entries read and 11 shown the loop never runs.
    for (int i = 0; same && i < entries.size(); ++i)
        same = entries.at(i).categoryId == m_categories->at(i)->categoryId;
    if (same) {
        // Only rows whose count or loaded flag differs are replaced. When the categories
        // themselves differ, this is skipped and the favourite marks below are still refreshed.
        for (int i = 0; i < entries.size(); ++i) {
            const CategoryEntry *shown = m_categories->at(i);
            if (shown->itemCount != entries.at(i).itemCount || shown->isLoaded != entries.at(i).isLoaded)
                m_categories->replaceAt(i, entries.at(i));
        }
    }
    // A favourite mark changed on a detail page shows on its tile.
    const QString table = m_kind == Series ? QStringLiteral("series") : QStringLiteral("vods");
    // SQL cannot bind a table name, so it is put into the text from one of the two literals above,
    // while the user id is bound as a parameter.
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

// An index without a tile does nothing. toggleFavourite takes the id by value, so the coroutine
// keeps its own copy however the grid changes while it waits.
void CatalogueBrowserState::tileFavouriteToggled(int index)
{
    guarded(traits().logTag, "favourite", [&] {
        if (const GridTitle *t = m_titles->at(index))
            runLogged(toggleFavourite(t->id), traits().logTag, QStringLiteral("favourite"));
    });
}

void CatalogueBrowserState::onSelectHoldFired()
{
    // Focus may have left the grid between the press and this call. The tile is the one focused
    // now, not the one focused at the press.
    if (m_disposed || m_zone != GridZone)
        return;
    tileFavouriteToggled(m_focusedTileIndex);
}
