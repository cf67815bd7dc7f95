/*
 * Feeds the guide grid from the notifier's state with as few change signals as it can. One model
 * has a row per channel: it compares each new state with the one it holds and announces a reset,
 * all rows or just the rows whose programmes differ. The other holds the blocks of a single row:
 * it listens to the first, fetches the row's blocks again when that row is announced, and turns
 * the old list into the new one by updates, removals, insertions and moves, so that existing
 * delegates live on.
 */
#include "presentation/screens/epg/epg_grid_row_model.h"

#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/screens/epg/epg_grid_geometry.h"

#include <QSet>
#include <QVariantMap>
#include <algorithm>

namespace {

bool sameList(const QList<Channel> &a, const QList<Channel> &b)
{
    if (a.size() != b.size())
        return false;
    // Implicitly shared copies are equal without comparing a single channel, the usual case when
    // only the guide data or the window changed.
    if (a.isSharedWith(b))
        return true;
    return a == b;
}

bool sameProgrammes(const QList<EpgProgram> &a, const QList<EpgProgram> &b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty() || a.isSharedWith(b))
        return true;
    return a == b;
}

QString timeText(const EpgProgram &p)
{
    return p.startTime.toLocalTime().toString(QStringLiteral("HH:mm")) + QStringLiteral(" - ")
        + p.endTime.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

EpgGridRowModel::EpgGridRowModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_now(QDateTime::currentDateTime())
    , m_nowMs(m_now.toMSecsSinceEpoch())
{
}

void EpgGridRowModel::takeTimes()
{
    // Must follow every assignment to m_state: blockItemsOf reads these numbers and not the
    // state's date-times, which would be converted again for each row.
    m_windowStartMs = m_state.windowStart.toMSecsSinceEpoch();
    m_windowEndMs = m_state.windowEnd.toMSecsSinceEpoch();
}

void EpgGridRowModel::setNotifier(EpgGridNotifier *notifier)
{
    if (m_notifier == notifier)
        return;
    // Without this the former notifier would go on calling follow, which reads only the current
    // one.
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = notifier;
    beginResetModel();
    m_state = notifier ? notifier->state() : EpgGridState{};
    takeTimes();
    rebuildGuideRows();
    endResetModel();
    emit countChanged();
    if (notifier)
        connect(notifier, &EpgGridNotifier::stateChanged, this, &EpgGridRowModel::follow);
}

void EpgGridRowModel::setScale(double scale)
{
    // Zero and negative scales are refused, as they would leave no block wide enough to draw.
    if (qFuzzyCompare(scale, m_scale) || scale <= 0)
        return;
    m_scale = scale;
    allBlocksChanged();
}

void EpgGridRowModel::setNow(const QDateTime &now)
{
    m_now = now;
    m_nowMs = now.toMSecsSinceEpoch();
    // The live flag depends on the time, so each row is announced. EpgRowBlocks then compares
    // block by block and passes on only those whose flag flipped.
    allBlocksChanged();
}

void EpgGridRowModel::follow()
{
    if (!m_notifier)
        return;
    const EpgGridState next = m_notifier->state();
    // A different channel list shifts what the row numbers mean, so only a reset is right. Past
    // this point the rows are the same and m_rowsOfGuide stays valid.
    if (!sameList(next.filteredChannels(), m_state.filteredChannels())) {
        beginResetModel();
        m_state = next;
        takeTimes();
        rebuildGuideRows();
        endResetModel();
        emit countChanged();
        return;
    }
    // Kept aside because takeTimes overwrites them; the comparison below needs the old window.
    const qint64 startMs = m_windowStartMs;
    const qint64 endMs = m_windowEndMs;
    const EpgZoomLevel zoom = m_state.zoomLevel;
    const EpgGridState before = m_state;
    // Replaced before any signal goes out, since receivers read the blocks back at once and must
    // find the new state.
    m_state = next;
    takeTimes();
    // Window and zoom enter the position of every block, so comparing programmes row by row would
    // gain nothing.
    if (m_windowStartMs != startMs || m_windowEndMs != endMs || next.zoomLevel != zoom) {
        allBlocksChanged();
        return;
    }
    if (next.epgData.isSharedWith(before.epgData))
        return;
    // Only the rows whose programmes changed.
    QList<int> rows;
    // One guide id can serve several channels; its programmes are compared once and all its rows
    // are announced.
    for (auto it = m_rowsOfGuide.constBegin(); it != m_rowsOfGuide.constEnd(); ++it) {
        if (!sameProgrammes(before.epgData.value(it.key()), next.epgData.value(it.key())))
            rows += it.value();
    }
    for (const int row : std::as_const(rows)) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {BlocksRole});
    }
    m_changedRows += int(rows.size());
}

void EpgGridRowModel::rebuildGuideRows()
{
    m_rowsOfGuide.clear();
    const QList<Channel> &shown = m_state.filteredChannels();
    for (int i = 0; i < shown.size(); ++i) {
        const std::optional<QString> &id = shown.at(i).epgChannelId;
        // Channels without a guide id are left out, so the row-by-row comparison in follow passes
        // them by.
        if (id && !id->isEmpty())
            m_rowsOfGuide[*id].append(i);
    }
}

void EpgGridRowModel::allBlocksChanged()
{
    // An empty model has no last row: index(n - 1) would be invalid.
    const int n = count();
    if (n == 0)
        return;
    emit dataChanged(index(0), index(n - 1), {BlocksRole});
    m_changedRows += n;
}

// Returns the rows announced as changed since the previous call and starts again at zero. Model
// resets are not counted.
int EpgGridRowModel::takeChangedRowCount()
{
    const int n = m_changedRows;
    m_changedRows = 0;
    return n;
}

int EpgGridRowModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> EpgGridRowModel::roleNames() const
{
    return {{ChannelIdRole, "channelId"},
            {ChannelNameRole, "channelName"},
            {LogoUrlRole, "logoUrl"},
            {GuideIdRole, "guideId"},
            {BlocksRole, "blocks"}};
}

QVariant EpgGridRowModel::data(const QModelIndex &index, int role) const
{
    const QList<Channel> &shown = m_state.filteredChannels();
    if (!index.isValid() || index.row() < 0 || index.row() >= shown.size())
        return {};
    const Channel &c = shown.at(index.row());
    switch (role) {
    case ChannelIdRole:
        return c.id;
    case ChannelNameRole:
        return c.name;
    case LogoUrlRole:
        return c.iconUrl.value_or(QString());
    case GuideIdRole:
        return c.epgChannelId.value_or(QString());
    case BlocksRole:
        return blocksOf(index.row());
    default:
        return {};
    }
}

QList<EpgBlock> EpgGridRowModel::blockItemsOf(int row) const
{
    const QList<Channel> &shown = m_state.filteredChannels();
    if (row < 0 || row >= shown.size())
        return {};
    const double ppx = EpgZoom::pixelsPer30Min(m_state.zoomLevel);
    const qint64 now = m_nowMs;
    const qint64 windowStart = m_windowStartMs;
    const qint64 windowEnd = m_windowEndMs;
    QList<EpgBlock> out;
    for (const EpgProgram &p : m_state.getProgramsForChannel(shown.at(row).epgChannelId)) {
        const qint64 start = p.startTime.toMSecsSinceEpoch();
        const qint64 end = p.endTime.toMSecsSinceEpoch();
        const EpgGridGeometry::Block block = EpgGridGeometry::blockForMs(start, end, windowStart, windowEnd, ppx, m_scale);
        if (!block.drawn)
            continue;
        // Both ends are exclusive. At exactly 20:00 neither the programme ending then nor the one
        // starting then is live; a millisecond later the second one is. The programme's own times
        // are used, not those clipped to the window.
        const bool live = start < now && end > now;
        // x and width are those of the drawn box, inset from the programme's full extent.
        out.append(EpgBlock{p.id, block.blockX, block.blockWidth, EpgText::displayTitle(p.title),
                            timeTextOf(p, start, end), live});
    }
    return out;
}

QString EpgGridRowModel::timeTextOf(const EpgProgram &p, qint64 start, qint64 end) const
{
    // Rows are laid out again at every window move: their texts are made once.
    const std::pair<qint64, qint64> key{start, end};
    const auto it = m_timeTexts.constFind(key);
    if (it != m_timeTexts.constEnd())
        return *it;
    // Emptied as a whole when full, which keeps the size bounded without tracking what was used
    // last; the texts still needed are made again on demand.
    if (m_timeTexts.size() >= kTimeTextCache)
        m_timeTexts.clear();
    return *m_timeTexts.insert(key, timeText(p));
}

QVariantList EpgGridRowModel::blocksOf(int row) const
{
    QVariantList out;
    for (const EpgBlock &b : blockItemsOf(row)) {
        out.append(QVariantMap{{QStringLiteral("programId"), b.programId},
                               {QStringLiteral("x"), b.x},
                               {QStringLiteral("width"), b.width},
                               {QStringLiteral("title"), b.title},
                               {QStringLiteral("time"), b.time},
                               {QStringLiteral("live"), b.live}});
    }
    return out;
}

// ---- one row's blocks -----------------------------------------------------------------------

EpgRowBlocks::EpgRowBlocks(QObject *parent)
    : QAbstractListModel(parent)
{
}

void EpgRowBlocks::setSource(EpgGridRowModel *source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    // An empty role list means by Qt's convention that everything may have
                    // changed, so it counts as a change of the blocks.
                    if (m_row >= from.row() && m_row <= to.row()
                        && (roles.isEmpty() || roles.contains(EpgGridRowModel::BlocksRole)))
                        refresh();
                });
        // After a reset the same row number may stand for another channel, so the blocks are
        // fetched again although m_row did not change.
        connect(source, &QAbstractItemModel::modelReset, this, &EpgRowBlocks::refresh);
    }
    emit sourceChanged();
    refresh();
}

void EpgRowBlocks::setRow(int row)
{
    if (m_row == row)
        return;
    m_row = row;
    emit rowChanged();
    refresh();
}

void EpgRowBlocks::refresh()
{
    // Source and row may be set in either order: without a source, or with a row outside it, the
    // list is simply empty.
    apply(m_source ? m_source->blockItemsOf(m_row) : QList<EpgBlock>{});
}

QList<int> EpgRowBlocks::changedRoles(const EpgBlock &a, const EpgBlock &b)
{
    QList<int> roles;
    if (a.programId != b.programId)
        roles << ProgramIdRole;
    if (a.x != b.x)
        roles << XRole;
    if (a.width != b.width)
        roles << WidthRole;
    if (a.title != b.title)
        roles << TitleRole;
    if (a.time != b.time)
        roles << TimeRole;
    if (a.live != b.live)
        roles << LiveRole;
    return roles;
}

void EpgRowBlocks::set(int at, const EpgBlock &block)
{
    // No differing role means no signal, so a refresh that brings the same block costs the view
    // nothing.
    const QList<int> roles = changedRoles(m_items.at(at), block);
    if (roles.isEmpty())
        return;
    m_items[at] = block;
    emit dataChanged(index(at), index(at), roles);
}

// Turns m_items into next while keeping delegates. Example: A B C D becomes B C D E. A goes and E
// comes, so A's row takes over E, giving E B C D; nothing is removed or inserted, and a single
// move puts E behind D.
void EpgRowBlocks::apply(const QList<EpgBlock> &next)
{
    if (next == m_items)
        return;
    // Programme id to its place in next. A repeated id overwrites its entry, so a smaller size
    // reveals duplicates.
    QHash<QString, int> target;
    for (int i = 0; i < next.size(); ++i)
        target.insert(next.at(i).programId, i);
    if (target.size() != next.size()) {
        // Two blocks of one programme: no identity to follow.
        beginResetModel();
        m_items = next;
        endResetModel();
        return;
    }
    QSet<QString> held;
    for (const EpgBlock &b : std::as_const(m_items))
        held.insert(b.programId);

    // A block that stays takes its new place and size; the delegate of a block that goes shows
    // a block that comes (its texts are laid out again, but nothing is made or destroyed).
    QList<int> arriving;
    // Collected before the loop below overwrites rows, because held describes the list as it was.
    for (int i = 0; i < next.size(); ++i) {
        if (!held.contains(next.at(i).programId))
            arriving.append(i);
    }
    qsizetype taken = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const auto it = target.constFind(m_items.at(i).programId);
        if (it != target.constEnd()) {
            set(i, next.at(*it));
        } else if (taken < arriving.size()) {
            set(i, next.at(arriving.at(taken++)));
            ++m_reused;
        }
    }
    // Blocks that go without a successor, in runs from the end.
    for (int i = int(m_items.size()) - 1; i >= 0;) {
        if (target.contains(m_items.at(i).programId)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !target.contains(m_items.at(first - 1).programId))
            --first;
        beginRemoveRows({}, first, i);
        m_items.remove(first, i - first + 1);
        endRemoveRows();
        m_removed += i - first + 1;
        i = first - 1;
    }
    // Blocks that come without a delegate to take: at the end, put in order below.
    if (taken < arriving.size()) {
        const int from = int(m_items.size());
        const int count = int(arriving.size() - taken);
        beginInsertRows({}, from, from + count - 1);
        for (qsizetype k = taken; k < arriving.size(); ++k)
            m_items.append(next.at(arriving.at(k)));
        endInsertRows();
        m_inserted += count;
    }

    // Start order again with the fewest moves: the blocks whose places already rise in order
    // (the longest such run) stay, each other one goes right after its predecessor.
    const int n = int(m_items.size());
    // For each current row, its place in next. E B C D with the goal B C D E gives 3 0 1 2.
    QList<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = target.value(m_items.at(i).programId);
    QList<int> tails;        // tails[k]: index in `order` ending the best rising run of length k + 1
    QList<int> before(n, -1); // the previous index in that run
    for (int i = 0; i < n; ++i) {
        // Finds the first run whose end is not below this place: the new index replaces that end,
        // or lengthens the longest run if there is none. For 3 0 1 2, 0 replaces 3, then 1 and 2
        // extend the run to 0 1 2. This takes n log n steps.
        const auto pos = std::lower_bound(tails.begin(), tails.end(), order.at(i),
                                          [&order](int index, int value) { return order.at(index) < value; });
        const qsizetype k = pos - tails.begin();
        if (k > 0)
            before[i] = tails.at(k - 1);
        // A lower end for the same length leaves more room for later places to follow.
        if (pos == tails.end())
            tails.append(i);
        else
            *pos = i;
    }
    QSet<int> staying;
    // Follows the links back from the end of the longest run. The set holds places in next, not
    // current rows, as the loop below counts through next.
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before.at(i))
        staying.insert(order.at(i));
    // Going upwards matters: when place t is handled, the block of place t - 1 already stands
    // correctly, so it can serve as the anchor.
    for (int t = 0; t < n; ++t) {
        if (staying.contains(t))
            continue;
        int from = 0;
        while (m_items.at(from).programId != next.at(t).programId)
            ++from;
        int to = 0;
        if (t > 0) {
            while (m_items.at(to).programId != next.at(t - 1).programId)
                ++to;
            ++to;
        }
        // The block already stands there. Qt refuses a move onto itself or directly behind itself,
        // so beginMoveRows must not be called for it.
        if (from == to || from + 1 == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        // beginMoveRows counts the destination before the row is taken out, QList::move after it.
        // Moving E from 0 behind D at 3 gives to = 4 for the signal and 3 for the list.
        m_items.move(from, from < to ? to - 1 : to);
        endMoveRows();
    }
    Q_ASSERT(m_items == next);
}

QString EpgRowBlocks::programAt(qreal x) const
{
    // Later blocks are drawn over earlier ones: the topmost block under the point wins.
    for (auto b = m_items.crbegin(); b != m_items.crend(); ++b) {
        // The left edge belongs to the block and the right one does not: a box at 100 with width
        // 50 covers 100 up to just below 150. A point in a gap between boxes gives an empty id.
        if (x >= b->x && x < b->x + b->width)
            return b->programId;
    }
    return {};
}

int EpgRowBlocks::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QHash<int, QByteArray> EpgRowBlocks::roleNames() const
{
    return {{ProgramIdRole, "programId"}, {XRole, "blockX"}, {WidthRole, "blockWidth"},
            {TitleRole, "title"},         {TimeRole, "time"},   {LiveRole, "live"}};
}

QVariant EpgRowBlocks::data(const QModelIndex &index, int role) const
{
    // Guards against stale indices, for example one kept from before rows were removed.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const EpgBlock &b = m_items.at(index.row());
    switch (role) {
    case ProgramIdRole:
        return b.programId;
    case XRole:
        return b.x;
    case WidthRole:
        return b.width;
    case TitleRole:
        return b.title;
    case TimeRole:
        return b.time;
    case LiveRole:
        return b.live;
    default:
        return {};
    }
}
