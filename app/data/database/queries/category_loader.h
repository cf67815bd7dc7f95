#pragma once

#include "data/database/records/row_records.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppDatabase;

namespace ContentTypeNs {
Q_NAMESPACE
// The section a category list belongs to; only names the "all" pseudo-category.
enum class ContentType { Live, Vod, Series };
Q_ENUM_NS(ContentType)
} // namespace ContentTypeNs
using ContentTypeNs::ContentType;

// "ContentType.live", "ContentType.vod", "ContentType.series".
QString contentTypeText(ContentType type);

// A pseudo-category listed before the provider's: "favourites" or "all".
struct SpecialCategory {
    static inline const QString kFavourites = QStringLiteral("favourites");
    static inline const QString kAll = QStringLiteral("all");

    QString categoryId;
    QString name;
    qint64 itemCount = 0;
    bool isLoaded = true;

    struct Changes {
        std::optional<QString> categoryId{};
        std::optional<QString> name{};
        std::optional<qint64> itemCount{};
        std::optional<bool> isLoaded{};
    };
    SpecialCategory copyWith(const Changes &changes) const;

    friend bool operator==(const SpecialCategory &, const SpecialCategory &) = default;
};

// What a category browser needs of one section, read in one step.
template <typename T>
struct CategoryLoadResult {
    QList<T> categories;                   // by order_index
    QHash<QString, qint64> categoryCounts; // stored items per category id
    qint64 totalCount = 0;
    qint64 favoriteCount = 0;
};

// Reads a section's categories with their counts and builds the pseudo-categories.
// Static operations only; the queries run on the database thread.
class CategoryLoader {
public:
    CategoryLoader() = delete;

    // The four queries are issued together; when one fails the load fails with that failure
    // once all of them have finished. With `hideAdult` (adult content hidden) categories with
    // adult names are left out and every count is that of the paged list with adult names
    // left out: a count shows what its list shows.
    static QCoro::Task<CategoryLoadResult<LiveCategory>> loadLiveCategories(AppDatabase *database, QString userId,
                                                                            bool hideAdult = false);
    static QCoro::Task<CategoryLoadResult<VodCategory>> loadVodCategories(AppDatabase *database, QString userId,
                                                                          bool hideAdult = false);
    static QCoro::Task<CategoryLoadResult<SeriesCategory>> loadSeriesCategories(AppDatabase *database,
                                                                                QString userId,
                                                                                bool hideAdult = false);

    // Each category with stored rows comes back loaded with that row count; the others keep
    // their stored count and flag.
    template <typename T>
    static QList<T> enrichCategoriesWithCounts(const QHash<QString, qint64> &counts, const QList<T> &categories,
                                               const std::function<T(const T &, qint64, bool)> &copy,
                                               const std::function<QString(const T &)> &idOf,
                                               const std::function<qint64(const T &)> &countOf,
                                               const std::function<bool(const T &)> &loadedOf)
    {
        QList<T> out;
        out.reserve(categories.size());
        for (const T &category : categories) {
            const qint64 n = counts.value(idOf(category), 0);
            if (n > 0)
                out.append(copy(category, n, true));
            else
                out.append(copy(category, countOf(category), loadedOf(category)));
        }
        return out;
    }

    // The same for a category row record (LiveCategory, VodCategory, SeriesCategory).
    template <typename T>
    static QList<T> enrichCategoriesWithCounts(const QHash<QString, qint64> &counts, const QList<T> &categories)
    {
        return enrichCategoriesWithCounts<T>(
            counts, categories,
            [](const T &c, qint64 n, bool loaded) { return c.copyWith({.isLoaded = loaded, .itemCount = n}); },
            [](const T &c) { return c.categoryId; }, [](const T &c) { return c.itemCount; },
            [](const T &c) { return c.isLoaded; });
    }

    // "favourites" ("Favourites") first, then "all" ("All Channels", "All Movies", "All Series").
    static QList<SpecialCategory> createSpecialCategories(ContentType type, qint64 favoriteCount, qint64 totalCount);
};
