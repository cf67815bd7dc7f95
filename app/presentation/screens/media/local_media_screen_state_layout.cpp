/*
 * Computes how many cards fit and how large they are from the view size and text scale, and finds
 * the scroll offset that shows a given card. setViewSize feeds the measurements in; columns()
 * drives both the card width and the row arithmetic in scrollTarget.
 */
#include "presentation/screens/media/local_media_screen_state.h"

#include <algorithm>
#include <cmath>

// The card geometry of the two grids, and the scrolling that brings a card into view.

qreal MediaHubLayout::ratio() const
{
    // Large text lowers the ratio: in a wide view, scale 1.4 gives 0.85 - 0.2 * 0.15 = 0.82, and
    // scale 2 would give 0.73 but stops at 0.8.
    qreal r = wide() ? 0.85 : 1.0;
    if (textScale > 1.2)
        r = std::clamp(r - (textScale - 1.2) * 0.15, 0.8, 1.2);
    return r;
}

int MediaHubLayout::columns() const
{
    return std::clamp(int(std::floor((width - 32) / maxCardWidth())), 2, 6);
}

qreal MediaHubLayout::cardWidth() const
{
    const int c = columns();
    // The gaps between cards are taken off here: 3 columns in 1000 leave (968 - 32) / 3 = 312
    // each.
    const qreal fitting = (width - 32 - (c - 1) * 16) / c;
    return std::max<qreal>(1, std::min(maxCardWidth(), fitting));
}

qreal MediaHubLayout::badgeSize() const
{
    return std::clamp((wide() ? 64 : 48) * 0.35, 16.0, 28.0);
}

void LocalMediaScreenState::setViewSize(qreal width, qreal height, qreal textScale)
{
    // A view not yet laid out keeps the earlier geometry.
    if (width <= 0 || height <= 0)
        return;
    m_viewWidth = width;
    m_viewHeight = height;
    m_layout.width = width;
    m_layout.textScale = textScale > 0 ? textScale : 1.0;
    emit layoutChanged();
}

// Returns an empty value when the card already fits. With pitch 200, viewport 500 and network row
// 3, y is 616, so offsets from 356 to 596 stay; a smaller one becomes 356, a larger one 596,
// within maxOffset.
QVariant LocalMediaScreenState::scrollTarget(const QString &zone, int index, qreal offset, qreal viewportHeight,
                                             qreal maxOffset) const
{
    const int c = columns();
    const qreal pitch = m_layout.rowPitch();
    const int row = index / c;
    const qsizetype m = m_shares.size();
    const qreal networkBlock = m == 0 ? 0 : std::ceil(qreal(m) / c) * pitch + 32 + 24;
    const qreal y = zone == kZoneNetwork ? row * pitch + 16 : networkBlock + 16 + 20 + 12 + row * pitch;
    const qreal top = std::clamp<qreal>(y - 20, 0, std::max<qreal>(0, maxOffset));
    const qreal bottom = std::clamp<qreal>(y + pitch - viewportHeight + 40, 0, std::max<qreal>(0, maxOffset));
    if (offset > top)
        return top;
    if (offset < bottom)
        return bottom;
    return {};
}
