/*
 * Gathers what a category screen needs for one content type: the category rows, the item count per
 * category, the total and the number of favourites. Each of the three loaders starts its four
 * queries before awaiting any of them, then moves the tasks into load. There settle awaits them
 * one after another and keeps a failure aside, so load either returns a complete
 * CategoryLoadResult or throws once every query has ended. The rest are plain helpers: the text
 * form of a content type, and building and copying the special entries for favourites and for
 * everything.
 */
#include "core/utils/category_loader/category_loader.h"

#include "data/database/app_database.h"

#include <exception>

QString contentTypeText(ContentType type)
{
    // The switch has no default label, so compilers that check enum switches can point out a newly
    // added type; until it gets a case, the return below gives it the live text.
    switch (type) {
    case ContentType::Live:
        return QStringLiteral("ContentType.live");
    case ContentType::Vod:
        return QStringLiteral("ContentType.vod");
    case ContentType::Series:
        return QStringLiteral("ContentType.series");
    }
    return QStringLiteral("ContentType.live");
}

SpecialCategory SpecialCategory::copyWith(const Changes &changes) const
{
    // The tests ask whether a field was given, not what it holds: a given count of 0 or a given
    // false still replaces the old value, and fields left unset keep theirs.
    SpecialCategory out = *this;
    if (changes.categoryId)
        out.categoryId = *changes.categoryId;
    if (changes.name)
        out.name = *changes.name;
    if (changes.itemCount)
        out.itemCount = *changes.itemCount;
    if (changes.isLoaded)
        out.isLoaded = *changes.isLoaded;
    return out;
}

QList<SpecialCategory> CategoryLoader::createSpecialCategories(ContentType type, qint64 favoriteCount,
                                                               qint64 totalCount)
{
    // Only the name of the second entry depends on the type. Favourites comes first in the list,
    // and both entries are marked loaded because their counts are passed in.
    QString allName;
    switch (type) {
    case ContentType::Live:
        allName = QStringLiteral("All Channels");
        break;
    case ContentType::Vod:
        allName = QStringLiteral("All Movies");
        break;
    case ContentType::Series:
        allName = QStringLiteral("All Series");
        break;
    }
    return {SpecialCategory{SpecialCategory::kFavourites, QStringLiteral("Favourites"), favoriteCount, true},
            SpecialCategory{SpecialCategory::kAll, allName, totalCount, true}};
}

namespace {

// Awaits one of the four queries, keeping its failure instead of leaving early.
template <typename T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> &task, std::exception_ptr &failure)
{
    // Both the task and the failure slot are references, so they must outlive this coroutine; load
    // keeps them in its own frame while it awaits.
    try {
        T value = co_await task;
        co_return value;
    } catch (...) {
        // The first failure is kept; a later one is dropped, and its query just yields nullopt.
        if (!failure)
            failure = std::current_exception();
    }
    co_return std::nullopt;
}

// The tasks are taken by value so that this coroutine's frame owns them until all four have been
// awaited.
template <typename Row>
QCoro::Task<CategoryLoadResult<Row>> load(QCoro::Task<QList<Row>> categoriesTask,
                                          QCoro::Task<QHash<QString, qint64>> countsTask,
                                          QCoro::Task<qint64> totalTask, QCoro::Task<qint64> favouritesTask)
{
    // Shared by the four settle calls below, which run strictly one after another, so there is no
    // competing access to it.
    std::exception_ptr failure;
    // The tasks were started by the caller, all four at once; they finish in order on the
    // database thread.
    QCoro::Task<std::optional<QList<Row>>> a = settle(categoriesTask, failure);
    std::optional<QList<Row>> categories = co_await a;
    QCoro::Task<std::optional<QHash<QString, qint64>>> b = settle(countsTask, failure);
    std::optional<QHash<QString, qint64>> counts = co_await b;
    QCoro::Task<std::optional<qint64>> c = settle(totalTask, failure);
    std::optional<qint64> total = co_await c;
    QCoro::Task<std::optional<qint64>> d = settle(favouritesTask, failure);
    std::optional<qint64> favourites = co_await d;
    // Checked only now, so no query is still pending when the exception leaves. It also protects
    // the dereferences below: an empty optional occurs only together with a recorded failure.
    if (failure)
        std::rethrow_exception(failure);
    CategoryLoadResult<Row> result;
    result.categories = std::move(*categories);
    result.categoryCounts = std::move(*counts);
    result.totalCount = *total;
    result.favoriteCount = *favourites;
    co_return result;
}

} // namespace

QCoro::Task<CategoryLoadResult<LiveCategory>> CategoryLoader::loadLiveCategories(AppDatabase *database,
                                                                                 QString userId)
{
    // Calling a query starts it, so all four are under way before the first await. userId is a
    // by-value parameter and lives in this coroutine's frame until the end; database is used
    // without a null check.
    QCoro::Task<QList<LiveCategory>> categories = database->getLiveCategoriesForUser(userId);
    QCoro::Task<QHash<QString, qint64>> counts = database->getAllChannelCountsForUser(userId);
    QCoro::Task<qint64> total = database->getTotalChannelCount(userId);
    QCoro::Task<qint64> favourites = database->getFavoriteChannelCount(userId);
    QCoro::Task<CategoryLoadResult<LiveCategory>> all =
        load(std::move(categories), std::move(counts), std::move(total), std::move(favourites));
    co_return co_await all;
}

QCoro::Task<CategoryLoadResult<VodCategory>> CategoryLoader::loadVodCategories(AppDatabase *database,
                                                                               QString userId)
{
    // Same pattern as for live categories: awaiting one of these before starting the next would
    // run the queries in sequence.
    QCoro::Task<QList<VodCategory>> categories = database->getVodCategoriesForUser(userId);
    QCoro::Task<QHash<QString, qint64>> counts = database->getAllVodCountsForUser(userId);
    QCoro::Task<qint64> total = database->getTotalVodCount(userId);
    QCoro::Task<qint64> favourites = database->getFavoriteVodCount(userId);
    QCoro::Task<CategoryLoadResult<VodCategory>> all =
        load(std::move(categories), std::move(counts), std::move(total), std::move(favourites));
    co_return co_await all;
}

QCoro::Task<CategoryLoadResult<SeriesCategory>> CategoryLoader::loadSeriesCategories(AppDatabase *database,
                                                                                     QString userId)
{
    // The order of the four tasks must match load's parameters; total and favourites have the same
    // type, so swapping them would still compile.
    QCoro::Task<QList<SeriesCategory>> categories = database->getSeriesCategoriesForUser(userId);
    QCoro::Task<QHash<QString, qint64>> counts = database->getAllSeriesCountsForUser(userId);
    QCoro::Task<qint64> total = database->getTotalSeriesCount(userId);
    QCoro::Task<qint64> favourites = database->getFavoriteSeriesCount(userId);
    QCoro::Task<CategoryLoadResult<SeriesCategory>> all =
        load(std::move(categories), std::move(counts), std::move(total), std::move(favourites));
    co_return co_await all;
}
