#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

// Where a direction key takes the highlight of the favourites screen: the Live tab is a list,
// the Movies and Series tabs are grids of four columns. Left and Right past the edges change
// the tab (also on an empty tab, so a remote user can always reach the next one); Up and Down
// never wrap.
namespace FavoritesNavigation {

constexpr int kTabCount = 3;
constexpr int kGridColumns = 4;

struct Move {
    enum class Kind { None, Entry, Tab };
    Kind kind = Kind::None;
    int target = 0; // the entry's index, or the tab's

    static Move none() { return {}; }
    static Move entry(int index) { return {Kind::Entry, index}; }
    static Move tab(int tab) { return {Kind::Tab, tab}; }
    bool operator==(const Move &) const = default;
};

Move navigate(int tab, int count, int focused, NavDirection direction);

} // namespace FavoritesNavigation
