/*
 * Works out the next index of a list or grid move and scrolls the matching view to it. A step
 * names the edge to favour, and index and edge then go to a scroll method. That method notes the
 * time and index, places a built content item by its measured geometry and anything else by index
 * times a configured extent, and restarts one shared timer. When the timer fires, a row still
 * close to an edge is centred. Sidebar and content exclude each other: a move in one clears the
 * remembered index of the other.
 */
#include "presentation/behaviours/list_scroll_behaviour.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/key_time.h"
#include "core/services/focus/monotonic_clock.h"
#include "presentation/behaviours/control_style.h"
#include "presentation/behaviours/scroll_view.h"

#include <QQuickWindow>
#include <cmath>

namespace {

// Directions are compared as text with these two. Another value, such as "none", matches neither
// edge, so a slow list step then scrolls only if the row is fully out of view.
const QString kUp = QStringLiteral("up");
const QString kDown = QStringLiteral("down");

QEasingCurve easeOutCubic()
{
    return QEasingCurve(QEasingCurve::OutCubic);
}

} // namespace

QVariantMap NavigationResult::toMap() const
{
    // QML reads the result by these key names, so renaming one breaks its callers.
    return {{QStringLiteral("newIndex"), newIndex},
            {QStringLiteral("wrapped"), wrapped},
            {QStringLiteral("scrollDirection"), scrollDirection}};
}

ListScrollBehaviour::ListScrollBehaviour(QObject *parent)
    : QObject(parent)
{
    m_stopTimer.setSingleShot(true);
    // A coarse timer may be off by about five percent; the delay is meant to be measured from the
    // last move.
    m_stopTimer.setTimerType(Qt::PreciseTimer);
    m_stopTimer.setInterval(kScrollStopMs);
    // Exceptions must not travel through Qt's event loop, so a failed check is logged here and the
    // next move can start the timer again.
    connect(&m_stopTimer, &QTimer::timeout, this, [this] {
        try {
            onScrollStop();
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Scroll-stop check failed: %1")
                                 .arg(QString::fromUtf8(e.what())),
                             LogCategory::Ui, u"ListScrollMixin");
        }
    });
}

ListScrollBehaviour::~ListScrollBehaviour()
{
    m_stopTimer.stop();
}

// --- steps ------------------------------------------------------------------------------------

NavigationResult ListScrollBehaviour::stepUp(int current, int length, bool wrap)
{
    // An empty list has no valid index, so the current one comes back unchanged and not wrapped.
    if (length <= 0)
        return {current, false, kUp};
    if (current - 1 >= 0)
        return {current - 1, false, kUp};
    // A wrap lands at the opposite end, so the direction flips: from 0 in a list of 5 the result
    // is 4 with "down", which brings the last row in at the bottom edge.
    if (wrap)
        return {length - 1, true, kDown};
    return {current, false, kUp};
}

NavigationResult ListScrollBehaviour::stepDown(int current, int length)
{
    if (length <= 0)
        return {current, false, kDown};
    if (current + 1 < length)
        return {current + 1, false, kDown};
    // Past the end the selection returns to the first row, and "up" makes the scroll favour the
    // top edge.
    return {0, true, kUp};
}

// Cells are numbered row by row, so the remainder is the column and adding or subtracting one
// row's width keeps it. With 12 cells, down from 6 gives 11, while down from 8 would give 13,
// which does not exist, and wraps to 3.
NavigationResult ListScrollBehaviour::stepGridVertical(int current, bool down, int count)
{
    if (count <= 0)
        return {current, false, down ? kDown : kUp};
    const int column = current % kGridColumns;
    if (down) {
        if (current + kGridColumns < count)
            return {current + kGridColumns, false, kDown};
        return {column < count ? column : 0, true, kUp};
    }
    if (current - kGridColumns >= 0)
        return {current - kGridColumns, false, kUp};
    // The start of the last row plus the column. With 12 cells the last row starts at 10: up from
    // 1 gives 11, but up from 3 gives 13, which is past the end and becomes 11, the last cell.
    int target = column + ((count - 1) / kGridColumns) * kGridColumns;
    if (target >= count)
        target = count - 1;
    return {target, true, kDown};
}

QVariantMap ListScrollBehaviour::navigateUp(int current, int length, bool wrap) const
{
    return stepUp(current, length, wrap).toMap();
}

QVariantMap ListScrollBehaviour::navigateDown(int current, int length) const
{
    return stepDown(current, length).toMap();
}

QVariantMap ListScrollBehaviour::navigateGridVertical(int current, bool down, int count) const
{
    return stepGridVertical(current, down, count).toMap();
}

// --- properties -------------------------------------------------------------------------------

void ListScrollBehaviour::setCategoryView(QQuickItem *view)
{
    if (m_categoryView == view)
        return;
    m_categoryView = view;
    emit viewsChanged();
}

void ListScrollBehaviour::setContentView(QQuickItem *view)
{
    if (m_contentView == view)
        return;
    m_contentView = view;
    emit viewsChanged();
}

void ListScrollBehaviour::setKeyboardFocusItem(QQuickItem *item)
{
    if (m_keyboardFocusItem == item)
        return;
    m_keyboardFocusItem = item;
    emit viewsChanged();
}

void ListScrollBehaviour::setSidebarFocused(bool on)
{
    if (m_sidebarFocused == on)
        return;
    m_sidebarFocused = on;
    emit sidebarFocusedChanged();
}

void ListScrollBehaviour::setConfig(const ListNavigationConfig &config)
{
    m_config = config;
    emit configChanged();
}

void ListScrollBehaviour::setCategoryItemHeight(qreal h)
{
    m_config.categoryItemHeight = h;
    emit configChanged();
}

void ListScrollBehaviour::setContentItemHeight(qreal h)
{
    m_config.contentItemHeight = h;
    emit configChanged();
}

void ListScrollBehaviour::setGridItemHeight(qreal h)
{
    m_config.gridItemHeight = h;
    emit configChanged();
}

void ListScrollBehaviour::setGridColumnCount(int n)
{
    // The count is used as a divisor to turn a cell index into a row, so zero and negative values
    // are stored as 1.
    m_config.gridColumnCount = n > 0 ? n : 1;
    emit configChanged();
}

void ListScrollBehaviour::setClock(MonotonicClock *clock)
{
    // The pointer is neither owned nor tracked: the clock has to outlive its use here or be
    // replaced first.
    m_clock = clock;
}

void ListScrollBehaviour::componentComplete()
{
    if (!m_keyboardFocusItem)
        return;
    // The focus request runs a frame later. A QPointer becomes null if the item is destroyed in
    // between, where a raw pointer would dangle.
    QPointer<QQuickItem> item = m_keyboardFocusItem;
    FrameScheduler::afterNextFrame(
        this, [item] { FocusNode::requestFocus(item); }, item->window());
}

// --- item keys --------------------------------------------------------------------------------

void ListScrollBehaviour::registerContentItem(int index, QQuickItem *item)
{
    m_contentItems.insert(index, item);
}

void ListScrollBehaviour::registerGridItem(int index, QQuickItem *item)
{
    m_gridItems.insert(index, item);
}

void ListScrollBehaviour::unregisterContentItem(int index, QQuickItem *item)
{
    const auto it = m_contentItems.constFind(index);
    // Another delegate may already have registered for this index. Removing the entry only when it
    // still holds this item keeps the newcomer's registration.
    if (it != m_contentItems.constEnd() && it->data() == item)
        m_contentItems.remove(index);
}

void ListScrollBehaviour::unregisterGridItem(int index, QQuickItem *item)
{
    const auto it = m_gridItems.constFind(index);
    if (it != m_gridItems.constEnd() && it->data() == item)
        m_gridItems.remove(index);
}

void ListScrollBehaviour::clearContentItemKeys()
{
    m_contentItems.clear();
}

void ListScrollBehaviour::clearGridItemKeys()
{
    m_gridItems.clear();
}

bool ListScrollBehaviour::isBuilt(const QPointer<QQuickItem> &item)
{
    // The QPointer is null once the delegate is destroyed. An item outside a window or hidden,
    // also through a hidden parent, is no use for measuring either.
    return item && item->window() && item->isVisible();
}

QQuickItem *ListScrollBehaviour::builtItem(const QHash<int, QPointer<QQuickItem>> &items,
                                           int index) const
{
    const auto it = items.constFind(index);
    return it != items.constEnd() && isBuilt(*it) ? it->data() : nullptr;
}

// --- scrolling --------------------------------------------------------------------------------

qint64 ListScrollBehaviour::nowNs() const
{
    // During a key: its press, so that presses a busy UI thread handles in one burst are not
    // taken for a held key.
    return KeyTime::atNs((m_clock ? *m_clock : MonotonicClock::system()).nowNs());
}

bool ListScrollBehaviour::isFast(const std::optional<qint64> &previous, qint64 now) const
{
    // Without an earlier move the answer is false, so the first one animates. A gap of 199 ms is
    // fast, one of 200 ms is not.
    return previous && elapsedWholeMs(*previous, now) < kFastMoveMs;
}

void ListScrollBehaviour::moveTo(QQuickItem *view, qreal target, qreal current, bool fast,
                                 qreal threshold, int durationMs)
{
    // Skips moves too small to matter, which would otherwise start an animation for nothing.
    if (std::abs(target - current) <= threshold)
        return;
    if (fast || ControlStyle::instance()->animationsDisabled())
        ScrollView::jumpTo(view, target);
    else
        ScrollView::animateTo(view, target, durationMs, easeOutCubic());
}

void ListScrollBehaviour::scrollCategoryToIndex(int index, const QString &direction,
                                                bool isKeyRepeat)
{
    // Without sidebar focus the call leaves everything as it was: no index, no time stamp and no
    // timer start.
    if (!m_sidebarFocused)
        return;
    const qint64 now = nowNs();
    // Has to be read before the time stamp is overwritten, or each move would be compared with
    // itself.
    const bool fast = isFast(m_lastCategoryScrollNs, now) || isKeyRepeat;
    m_lastCategoryScrollNs = now;
    m_pendingCategoryIndex = index;
    // Keeps the later scroll-stop check from also centring the content view.
    m_lastContentIndex.reset();
    emit stateChanged();
    scrollByIndex(m_categoryView, index, direction, fast, m_config.categoryItemHeight, 0);
    scheduleScrollStopCheck();
}

void ListScrollBehaviour::scrollContentToIndex(int index, const QString &direction, bool isKeyRepeat)
{
    const qint64 now = nowNs();
    // List and grid moves share one time stamp, so a quick move in one makes a following move in
    // the other fast.
    const bool fast = isFast(m_lastContentScrollNs, now) || isKeyRepeat;
    m_lastContentScrollNs = now;
    m_lastContentIndex = index;
    m_lastContentKind = ContentKind::List;
    m_pendingCategoryIndex.reset();
    emit stateChanged();

    QQuickItem *item = builtItem(m_contentItems, index);
    const auto pos = ScrollView::position(m_contentView);
    // Stays empty when the item is not built or the view has no position; the index-based estimate
    // below then takes over.
    const auto top = item && pos ? ScrollView::itemTop(item, m_contentView) : std::nullopt;
    if (top) {
        const qreal height = item->height();
        std::optional<qreal> target;
        // Scrolls just far enough to restore the margin. With offset 300 and viewport 600, going
        // down to an item at 800 with height 98 ends at 898, beyond 850, so the target is 348 and
        // the item ends 50 above the bottom edge.
        if (direction == kUp && *top < pos->offset + kEdgeMargin)
            target = *top - kEdgeMargin;
        else if (direction == kDown && *top + height > pos->offset + pos->viewport - kEdgeMargin)
            target = *top + height - pos->viewport + kEdgeMargin;
        if (target) {
            // The margin can push the target outside the scroll range: an item at the very top
            // gives -50.
            moveTo(m_contentView, ScrollView::clampOffset(*target, pos->maxOffset), pos->offset,
                   fast, 0.5, kStepScrollMs);
        }
    } else {
        scrollByIndex(m_contentView, index, direction, fast, m_config.contentItemHeight, 0);
    }
    scheduleScrollStopCheck();
}

void ListScrollBehaviour::scrollGridToIndex(int index, const QString &direction)
{
    const qint64 now = nowNs();
    const bool fast = isFast(m_lastContentScrollNs, now);
    m_lastContentScrollNs = now;
    m_lastContentIndex = index;
    m_lastContentKind = ContentKind::Grid;
    m_pendingCategoryIndex.reset();
    emit stateChanged();

    if (QQuickItem *cell = builtItem(m_gridItems, index)) {
        // Every scroll view around the cell, so the cell ends up at the alignment even when it
        // is already visible.
        const qreal alignment = direction == kDown ? 0.85 : 0.15;
        for (QQuickItem *view : ScrollView::enclosingFlickables(cell)) {
            const auto pos = ScrollView::position(view);
            const auto top = ScrollView::itemTop(cell, view);
            if (!pos || !top)
                continue;
            // The alignment divides the free space around the cell. In a viewport of 900 a cell of
            // 280 leaves 620, so "down" puts its top 527 below the view's top, with 93 left
            // beneath it.
            const qreal target = *top - alignment * (pos->viewport - cell->height());
            moveTo(view, ScrollView::clampOffset(target, pos->maxOffset), pos->offset, fast, 0.0,
                   kStepScrollMs);
        }
    } else {
        // An unbuilt cell is found by its row: index 9 with 4 columns is row 2. The lower bound of
        // 1 is needed because setConfig stores the column count unchecked.
        scrollByIndex(m_contentView, index / std::max(1, m_config.gridColumnCount), direction,
                      fast, m_config.gridItemHeight, 0);
    }
    scheduleScrollStopCheck();
}

void ListScrollBehaviour::scrollByIndex(QPointer<QQuickItem> view, int index, QString direction,
                                        bool fast, qreal extent, int attempt)
{
    const auto pos = ScrollView::position(view);
    if (!pos) {
        // Not attached yet: once more after the next frame. A view that never attaches is given
        // up after a while instead of polling for ever.
        if (!view || attempt >= kMaxAttachRetries)
            return;
        // The retry keeps the speed decided at the key press. The view is captured as a QPointer,
        // so if it is destroyed meanwhile the next attempt sees null.
        FrameScheduler::afterNextFrame(
            this,
            [this, view, index, direction, fast, extent, attempt] {
                scrollByIndex(view, index, direction, fast, extent, attempt + 1);
            },
            view->window());
        return;
    }
    const qreal itemTop = index * extent;
    const qreal itemBottom = itemTop + extent;
    const bool above = itemTop < pos->offset + kEdgeMargin;
    const bool below = itemBottom > pos->offset + pos->viewport - kEdgeMargin;
    const bool outside = itemBottom < pos->offset || itemTop > pos->offset + pos->viewport;

    // A row out of view, or near an edge during fast moves, is centred, so a held key gets about
    // half a viewport before the next jump. Otherwise only the margin is restored. For index 8,
    // extent 72, offset 0 and viewport 600 the row spans 576 to 648: a fast move targets 312, a
    // single step down 98.
    std::optional<qreal> target;
    if (outside || (fast && (above || below)))
        target = itemTop + extent / 2 - pos->viewport / 2;
    else if (direction == kUp && above)
        target = itemTop - kEdgeMargin;
    else if (direction == kDown && below)
        target = itemBottom - pos->viewport + kEdgeMargin;
    if (!target)
        return;
    moveTo(view, ScrollView::clampOffset(*target, pos->maxOffset), pos->offset, fast, 0.5,
           kStepScrollMs);
}

void ListScrollBehaviour::centringPass(QQuickItem *view, int index, qreal extent)
{
    const auto pos = ScrollView::position(view);
    if (!pos)
        return;
    const qreal itemTop = index * extent;
    // This margin is smaller than the one single steps keep (40 against 50), so a row a step has
    // just placed is not moved again.
    if (itemTop >= pos->offset + kCentreMargin
        && itemTop + extent <= pos->offset + pos->viewport - kCentreMargin)
        return;
    // At the ends of the list the row cannot reach the middle; the clamped target then matches the
    // current offset and nothing moves.
    const qreal target = ScrollView::clampOffset(itemTop + extent / 2 - pos->viewport / 2,
                                                 pos->maxOffset);
    moveTo(view, target, pos->offset, false, 1.0, kCentringMs);
}

void ListScrollBehaviour::scheduleScrollStopCheck()
{
    // Starting a running timer restarts it, so a series of moves leads to one check after the last
    // of them.
    m_stopTimer.start();
}

void ListScrollBehaviour::clearPendingSidebarScroll()
{
    m_pendingCategoryIndex.reset();
    // With no earlier time the next sidebar move animates again, unless it is a key repeat. The
    // timer is shared, so stopping it also drops a check still due for the content view.
    m_lastCategoryScrollNs.reset();
    m_stopTimer.stop();
    emit stateChanged();
}

void ListScrollBehaviour::onScrollStop()
{
    if (m_pendingCategoryIndex && ScrollView::position(m_categoryView))
        centringPass(m_categoryView, *m_pendingCategoryIndex, m_config.categoryItemHeight);
    if (m_lastContentIndex) {
        const int index = *m_lastContentIndex;
        const bool built = builtItem(m_contentItems, index) || builtItem(m_gridItems, index);
        // A built item is left where its measured scroll put it; only a position still based on
        // the estimate is corrected.
        if (!built && ScrollView::position(m_contentView)) {
            // A list row is centred by its own extent, a grid cell by its row.
            if (m_lastContentKind == ContentKind::Grid) {
                centringPass(m_contentView, index / std::max(1, m_config.gridColumnCount),
                             m_config.gridItemHeight);
            } else {
                centringPass(m_contentView, index, m_config.contentItemHeight);
            }
        }
    }
    emit scrollStopChecked();
}
