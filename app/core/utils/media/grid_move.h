#pragma once

#include <optional>

// Key moves over a grid of `count` entries laid out in rows of `columns`, in reading order.
// Each move yields the new index, or none when there is no entry that way (the caller decides
// whether the focus stays or leaves the grid).
namespace GridMove {

// What down does from a row above the last, incomplete row when no entry lies straight below.
enum class LastRow {
    Stay,        // nothing below: none
    SameColumn,  // into the incomplete last row: the same column, or its last entry
};

std::optional<int> up(int index, int columns);
std::optional<int> down(int index, int count, int columns, LastRow rule = LastRow::Stay);
std::optional<int> left(int index, int columns);
std::optional<int> right(int index, int count, int columns);

// The first index of the last row (0 for an empty grid).
int lastRowStart(int count, int columns);

} // namespace GridMove
