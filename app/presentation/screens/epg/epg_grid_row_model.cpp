#include "presentation/screens/epg/epg_grid_row_model.h"

#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/screens/epg/epg_grid_geometry.h"

#include <QVariantMap>
#include <algorithm>

namespace {

bool sameList(const QList<Channel> &a, const QList<Channel> &b)
{
    if (a.size() != b.size())
        return false;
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
{
}

void EpgGridRowModel::setNotifier(EpgGridNotifier *notifier)
{
    if (m_notifier == notifier)
        return;
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = notifier;
    beginResetModel();
    m_state = notifier ? notifier->state() : EpgGridState{};
    rebuildGuideRows();
    endResetModel();
    emit countChanged();
    if (notifier)
        connect(notifier, &EpgGridNotifier::stateChanged, this, &EpgGridRowModel::follow);
}

void EpgGridRowModel::setScale(double scale)
{
    if (qFuzzyCompare(scale, m_scale) || scale <= 0)
        return;
    m_scale = scale;
    allBlocksChanged();
}

void EpgGridRowModel::setNow(const QDateTime &now)
{
    m_now = now;
    allBlocksChanged();
}

void EpgGridRowModel::follow()
{
    if (!m_notifier)
        return;
    const EpgGridState next = m_notifier->state();
    if (!sameList(next.filteredChannels(), m_state.filteredChannels())) {
        beginResetModel();
        m_state = next;
        rebuildGuideRows();
        endResetModel();
        emit countChanged();
        return;
    }
    const bool windowMoved = next.windowStart != m_state.windowStart || next.windowEnd != m_state.windowEnd
        || next.zoomLevel != m_state.zoomLevel;
    const EpgGridState before = m_state;
    m_state = next;
    if (windowMoved) {
        allBlocksChanged();
        return;
    }
    if (next.epgData.isSharedWith(before.epgData))
        return;
    // Only the rows whose programmes changed.
    QList<int> rows;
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
        if (id && !id->isEmpty())
            m_rowsOfGuide[*id].append(i);
    }
}

void EpgGridRowModel::allBlocksChanged()
{
    const int n = count();
    if (n == 0)
        return;
    emit dataChanged(index(0), index(n - 1), {BlocksRole});
    m_changedRows += n;
}

int EpgGridRowModel::takeChangedRowCount()
{
    const int n = m_changedRows;
    m_changedRows = 0;
    return n;
}

int EpgGridRowModel::rowCount(const QModelIndex &parent) const
{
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
    const qint64 now = m_now.toMSecsSinceEpoch();
    const qint64 windowStart = m_state.windowStart.toMSecsSinceEpoch();
    const qint64 windowEnd = m_state.windowEnd.toMSecsSinceEpoch();
    QList<EpgBlock> out;
    for (const EpgProgram &p : m_state.getProgramsForChannel(shown.at(row).epgChannelId)) {
        const qint64 start = p.startTime.toMSecsSinceEpoch();
        const qint64 end = p.endTime.toMSecsSinceEpoch();
        const EpgGridGeometry::Block block = EpgGridGeometry::blockForMs(start, end, windowStart, windowEnd, ppx, m_scale);
        if (!block.drawn)
            continue;
        const bool live = start < now && end > now;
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
                    if (m_row >= from.row() && m_row <= to.row()
                        && (roles.isEmpty() || roles.contains(EpgGridRowModel::BlocksRole)))
                        refresh();
                });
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
    apply(m_source ? m_source->blockItemsOf(m_row) : QList<EpgBlock>{});
}

void EpgRowBlocks::apply(const QList<EpgBlock> &next)
{
    if (next == m_items)
        return;
    QHash<QString, int> inNext;
    for (int i = 0; i < next.size(); ++i)
        inNext.insert(next.at(i).programId, i);
    // Blocks that go.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        if (!inNext.contains(m_items.at(i).programId)) {
            beginRemoveRows({}, i, i);
            m_items.removeAt(i);
            endRemoveRows();
            ++m_removed;
        }
    }
    // The ones that stay keep their order (both lists are in start order); the others come in.
    int at = 0;
    for (int i = 0; i < next.size(); ++i) {
        const EpgBlock &block = next.at(i);
        if (at < m_items.size() && m_items.at(at).programId == block.programId) {
            if (!(m_items.at(at) == block)) {
                m_items[at] = block;
                emit dataChanged(index(at), index(at));
            }
        } else {
            const bool laterHere = std::any_of(m_items.cbegin() + at, m_items.cend(),
                                               [&](const EpgBlock &b) { return b.programId == block.programId; });
            if (laterHere) {
                // Another order than expected: start again.
                beginResetModel();
                m_items = next;
                endResetModel();
                return;
            }
            beginInsertRows({}, at, at);
            m_items.insert(at, block);
            endInsertRows();
            ++m_inserted;
        }
        ++at;
    }
}

QString EpgRowBlocks::programAt(qreal x) const
{
    for (const EpgBlock &b : m_items) {
        if (x >= b.x && x < b.x + b.width)
            return b.programId;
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
