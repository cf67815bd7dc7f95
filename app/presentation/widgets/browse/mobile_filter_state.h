#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The content kinds of the filter sheet: live picks the channel sections and sorts, vod and
// series the catalogue ones.
namespace ContentFilterTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(ContentFilterType)
enum class Value { Live, Vod, Series };
Q_ENUM_NS(Value)
} // namespace ContentFilterTypes

using ContentFilterType = ContentFilterTypes::Value;

// The filters and sort order of a narrow catalogue screen. Immutable: replaced, never changed
// in place. Optional sides read as null in QML.
class MobileFilterState {
    Q_GADGET
    QML_VALUE_TYPE(mobileFilterState)
    Q_PROPERTY(bool showFavouritesOnly READ showFavouritesOnlyValue)
    Q_PROPERTY(QVariant minRating READ minRatingValue)
    Q_PROPERTY(QVariant maxRating READ maxRatingValue)
    Q_PROPERTY(QVariant minYear READ minYearValue)
    Q_PROPERTY(QVariant maxYear READ maxYearValue)
    Q_PROPERTY(QString sortBy READ sortByValue)
    Q_PROPERTY(bool hdOnly READ hdOnlyValue)
    Q_PROPERTY(bool hasEpg READ hasEpgValue)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters)

public:
    bool showFavouritesOnly = false;
    std::optional<double> minRating;
    std::optional<double> maxRating;
    std::optional<int> minYear;
    std::optional<int> maxYear;
    std::optional<QString> sortBy;
    bool hdOnly = false;
    bool hasEpg = false;

    struct Changes {
        std::optional<bool> showFavouritesOnly{};
        std::optional<double> minRating{};
        std::optional<double> maxRating{};
        std::optional<int> minYear{};
        std::optional<int> maxYear{};
        std::optional<QString> sortBy{};
        std::optional<bool> hdOnly{};
        std::optional<bool> hasEpg{};
        bool clearRating = false;
        bool clearYear = false;
    };
    // Given values replace their fields; clearRating / clearYear empty both bounds of that
    // range whatever is given with them.
    MobileFilterState copyWith(const Changes &c) const;

    // A favourites, HD or guide switch, any bound, or a sort key other than "name" and
    // "channel_num".
    bool hasActiveFilters() const;

    bool showFavouritesOnlyValue() const { return showFavouritesOnly; }
    QVariant minRatingValue() const { return minRating ? QVariant(*minRating) : QVariant(); }
    QVariant maxRatingValue() const { return maxRating ? QVariant(*maxRating) : QVariant(); }
    QVariant minYearValue() const { return minYear ? QVariant(*minYear) : QVariant(); }
    QVariant maxYearValue() const { return maxYear ? QVariant(*maxYear) : QVariant(); }
    QString sortByValue() const { return sortBy.value_or(QString()); }
    bool hdOnlyValue() const { return hdOnly; }
    bool hasEpgValue() const { return hasEpg; }

    friend bool operator==(const MobileFilterState &, const MobileFilterState &) = default;
};

Q_DECLARE_METATYPE(MobileFilterState)
