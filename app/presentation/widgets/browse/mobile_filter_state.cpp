/*
 * Builds edited copies of a filter state and tells whether a state narrows or reorders the list.
 */
#include "presentation/widgets/browse/mobile_filter_state.h"

MobileFilterState MobileFilterState::copyWith(const Changes &c) const
{
    // An empty optional in the changes means "keep", so only the clear flags can remove a bound.
    MobileFilterState s = *this;
    if (c.showFavouritesOnly)
        s.showFavouritesOnly = *c.showFavouritesOnly;
    if (c.minRating)
        s.minRating = c.minRating;
    if (c.maxRating)
        s.maxRating = c.maxRating;
    if (c.minYear)
        s.minYear = c.minYear;
    if (c.maxYear)
        s.maxYear = c.maxYear;
    if (c.sortBy)
        s.sortBy = c.sortBy;
    if (c.hdOnly)
        s.hdOnly = *c.hdOnly;
    if (c.hasEpg)
        s.hasEpg = *c.hasEpg;
    if (c.clearRating) {
        s.minRating.reset();
        s.maxRating.reset();
    }
    if (c.clearYear) {
        s.minYear.reset();
        s.maxYear.reset();
    }
    return s;
}

bool MobileFilterState::hasActiveFilters() const
{
    if (showFavouritesOnly || hdOnly || hasEpg)
        return true;
    if (minRating || maxRating || minYear || maxYear)
        return true;
    // An explicit "added_date" counts as active, though a missing key gets the same label for
    // films and series.
    return sortBy && !sortBy->isEmpty() && *sortBy != QLatin1String("name") && *sortBy != QLatin1String("channel_num");
}
