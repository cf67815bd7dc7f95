/*
 * Reads a section's categories together with their item counts, through one coroutine template
 * that the three public loaders instantiate with a row type and AppDatabase member functions. A
 * load starts its database tasks first and then awaits them one after another through a helper
 * that records the first exception. The result is unpacked only once no failure was recorded.
 * Pseudo-categories are built separately, from counts the caller passes in.
 */
#include "data/database/queries/category_loader.h"

#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"

#include <exception>

QString contentTypeText(ContentType type)
{
    switch (type) {
    case ContentType::Live:
        return QStringLiteral("ContentType.live");
    case ContentType::Vod:
        return QStringLiteral("ContentType.vod");
    case ContentType::Series:
        return QStringLiteral("ContentType.series");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it reads
    // as live.
    return QStringLiteral("ContentType.live");
}

SpecialCategory SpecialCategory::copyWith(const Changes &changes) const
{
    // Starting from a full copy keeps every field whose change is unset. A set change always
    // overwrites, even with 0 or an empty string: {.itemCount = 0} zeroes the count and leaves the
    // name alone.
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
    try {
        T value = co_await task;
        co_return value;
    } catch (...) {
        // The first failure in await order wins: if the counts and the total both fail, the
        // exception of the counts is the one rethrown.
        if (!failure)
            failure = std::current_exception();
    }
    // Reached only after a caught exception, so an empty optional implies that failure is set. The
    // dereferences in load rely on this.
    co_return std::nullopt;
}

// One section's categories, counts per category, total and favourites. The four queries are
// issued at once and finish in order on the database thread. With `hideAdult` the categories
// with adult names are left out and the counts are those of the paged lists (adult names
// left out), from one query.
template <typename Row, auto categoriesOf, auto countsOf, auto totalOf, auto favouritesOf>
QCoro::Task<CategoryLoadResult<Row>> load(AppDatabase *database, QString userId, db::TableId table, bool hideAdult)
{
    if (hideAdult) {
        // A QCoro task starts when it is called, not when it is awaited, so both queries are
        // requested before the first co_await.
        QCoro::Task<QList<Row>> categoriesTask = (database->*categoriesOf)(userId);
        QCoro::Task<db::queries::SectionCounts> countsTask = database->getSectionCounts(table, userId, true);
        std::exception_ptr failure;
        // settle takes the task and failure by reference; both live in this coroutine's frame,
        // which stays alive while it awaits.
        QCoro::Task<std::optional<QList<Row>>> a = settle(categoriesTask, failure);
        std::optional<QList<Row>> categories = co_await a;
        QCoro::Task<std::optional<db::queries::SectionCounts>> b = settle(countsTask, failure);
        std::optional<db::queries::SectionCounts> counts = co_await b;
        // Must stay after the last await and before the dereferences below, because a failed query
        // leaves its optional empty.
        if (failure)
            std::rethrow_exception(failure);
        CategoryLoadResult<Row> result;
        for (const Row &category : std::as_const(*categories)) {
            // Only the category list is filtered here. The counts are taken over as queried, so
            // they can still include rows of a category dropped by its name.
            if (!SettingsService::isAdultContent(category.name))
                result.categories.append(category);
        }
        result.categoryCounts = std::move(counts->perCategory);
        result.totalCount = counts->total;
        result.favoriteCount = counts->favourites;
        co_return result;
    }
    QCoro::Task<QList<Row>> categoriesTask = (database->*categoriesOf)(userId);
    QCoro::Task<QHash<QString, qint64>> countsTask = (database->*countsOf)(userId);
    QCoro::Task<qint64> totalTask = (database->*totalOf)(userId);
    QCoro::Task<qint64> favouritesTask = (database->*favouritesOf)(userId, false);
    std::exception_ptr failure;
    QCoro::Task<std::optional<QList<Row>>> a = settle(categoriesTask, failure);
    std::optional<QList<Row>> categories = co_await a;
    QCoro::Task<std::optional<QHash<QString, qint64>>> b = settle(countsTask, failure);
    std::optional<QHash<QString, qint64>> counts = co_await b;
    QCoro::Task<std::optional<qint64>> c = settle(totalTask, failure);
    std::optional<qint64> total = co_await c;
    QCoro::Task<std::optional<qint64>> d = settle(favouritesTask, failure);
    std::optional<qint64> favourites = co_await d;
    // One check covers all four optionals; past it each of them holds a value.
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
                                                                                 QString userId, bool hideAdult)
{
    // userId moves into the coroutine's own parameter, but database is only borrowed and must
    // outlive the returned task. The count functions share their result types across sections, so
    // one from another section would compile and give wrong numbers.
    return load<LiveCategory, &AppDatabase::getLiveCategoriesForUser, &AppDatabase::getAllChannelCountsForUser,
                &AppDatabase::getTotalChannelCount, &AppDatabase::getFavoriteChannelCount>(
        database, std::move(userId), db::TableId::Channels, hideAdult);
}

QCoro::Task<CategoryLoadResult<VodCategory>> CategoryLoader::loadVodCategories(AppDatabase *database,
                                                                               QString userId, bool hideAdult)
{
    // With hideAdult the three count functions go unused and the table id selects what is counted;
    // without it the table id goes unused.
    return load<VodCategory, &AppDatabase::getVodCategoriesForUser, &AppDatabase::getAllVodCountsForUser,
                &AppDatabase::getTotalVodCount, &AppDatabase::getFavoriteVodCount>(database, std::move(userId),
                                                                                    db::TableId::Vods, hideAdult);
}

QCoro::Task<CategoryLoadResult<SeriesCategory>> CategoryLoader::loadSeriesCategories(AppDatabase *database,
                                                                                     QString userId, bool hideAdult)
{
    return load<SeriesCategory, &AppDatabase::getSeriesCategoriesForUser, &AppDatabase::getAllSeriesCountsForUser,
                &AppDatabase::getTotalSeriesCount, &AppDatabase::getFavoriteSeriesCount>(
        database, std::move(userId), db::TableId::Series, hideAdult);
}
