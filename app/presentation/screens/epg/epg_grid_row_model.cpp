#include "presentation/screens/epg/epg_grid_row_model.h"

#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/screens/epg/epg_grid_geometry.h"

#include <QVariantMap>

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

QVariantList EpgGridRowModel::blocksOf(int row) const
{
    const QList<Channel> &shown = m_state.filteredChannels();
    if (row < 0 || row >= shown.size())
        return {};
    const double ppx = EpgZoom::pixelsPer30Min(m_state.zoomLevel);
    const qint64 now = m_now.toMSecsSinceEpoch();
    QVariantList out;
    for (const EpgProgram &p : m_state.getProgramsForChannel(shown.at(row).epgChannelId)) {
        const EpgGridGeometry::Block block =
            EpgGridGeometry::blockFor(p, m_state.windowStart, m_state.windowEnd, ppx, m_scale);
        if (!block.drawn)
            continue;
        const bool live = p.startTime.toMSecsSinceEpoch() < now && p.endTime.toMSecsSinceEpoch() > now;
        out.append(QVariantMap{{QStringLiteral("programId"), p.id},
                               {QStringLiteral("x"), block.blockX},
                               {QStringLiteral("width"), block.blockWidth},
                               {QStringLiteral("title"), EpgText::displayTitle(p.title)},
                               {QStringLiteral("time"), timeText(p)},
                               {QStringLiteral("live"), live}});
    }
    return out;
}
