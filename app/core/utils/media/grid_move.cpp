/*
 * Works out key moves in a row-major grid by index arithmetic, checking the bounds first so that
 * no move wraps into another row.
 */
#include "core/utils/media/grid_move.h"

#include <algorithm>

namespace GridMove {

std::optional<int> up(int index, int columns)
{
    if (columns <= 0 || index < columns)
        return std::nullopt;
    return index - columns;
}

std::optional<int> down(int index, int count, int columns, LastRow rule)
{
    if (columns <= 0 || count <= 0 || index < 0)
        return std::nullopt;
    if (index + columns < count)
        return index + columns;
    // With 10 entries in 4 columns, start is 8; down from 7 aims at 8 + 3 = 11 and is clamped to
    // 9. When the last row is full, start equals count and there is no move.
    if (rule == LastRow::SameColumn) {
        const int start = (count / columns) * columns;
        if (index < start && start < count)
            return std::clamp(start + index % columns, 0, count - 1);
    }
    return std::nullopt;
}

std::optional<int> left(int index, int columns)
{
    if (columns <= 0 || index <= 0 || index % columns == 0)
        return std::nullopt;
    return index - 1;
}

std::optional<int> right(int index, int count, int columns)
{
    if (columns <= 0 || index < 0 || index % columns >= columns - 1 || index + 1 >= count)
        return std::nullopt;
    return index + 1;
}

int lastRowStart(int count, int columns)
{
    if (count <= 0 || columns <= 0)
        return 0;
    // The - 1 matters for full rows: 8 entries in 4 columns give 4, not 8.
    return ((count - 1) / columns) * columns;
}

} // namespace GridMove
