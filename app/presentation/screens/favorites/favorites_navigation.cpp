/*
 * Works out where a direction key leads from the tab, its entry count and the highlighted index
 * alone. It changes no state; the caller applies the returned Move, and None means there is
 * nowhere to go.
 */
#include "presentation/screens/favorites/favorites_navigation.h"

#include <algorithm>

namespace FavoritesNavigation {

namespace {

Move previousTab(int tab)
{
    return tab > 0 ? Move::tab(tab - 1) : Move::none();
}

Move nextTab(int tab)
{
    return tab < kTabCount - 1 ? Move::tab(tab + 1) : Move::none();
}

} // namespace

Move navigate(int tab, int count, int focused, NavDirection direction)
{
    if (count <= 0) {
        if (direction == NavDirection::Left)
            return previousTab(tab);
        if (direction == NavDirection::Right)
            return nextTab(tab);
        return Move::none();
    }
    // A stale index is pulled into the list; count is at least 1 here, so the bounds are valid.
    focused = std::clamp(focused, 0, count - 1);
    if (tab == 0) {
        switch (direction) {
        case NavDirection::Up: return focused > 0 ? Move::entry(focused - 1) : Move::none();
        case NavDirection::Down: return focused < count - 1 ? Move::entry(focused + 1) : Move::none();
        case NavDirection::Right: return nextTab(tab);
        default: return Move::none();
        }
    }
    const int row = focused / kGridColumns;
    const int column = focused % kGridColumns;
    // Rounded up, so a partly filled row counts: 10 entries make 3 rows.
    const int rows = (count + kGridColumns - 1) / kGridColumns;
    switch (direction) {
    case NavDirection::Up:
        return row > 0 ? Move::entry(focused - kGridColumns) : Move::none();
    case NavDirection::Down:
        if (row >= rows - 1)
            return Move::none();
        // Above a short last row the move ends on the last entry: with 10 entries, 7 leads to 9,
        // not 11.
        return Move::entry(std::min(focused + kGridColumns, count - 1));
    case NavDirection::Left:
        return column > 0 ? Move::entry(focused - 1) : previousTab(tab);
    case NavDirection::Right:
        if (column < kGridColumns - 1 && focused < count - 1)
            return Move::entry(focused + 1);
        return nextTab(tab);
    default:
        return Move::none();
    }
}

} // namespace FavoritesNavigation
