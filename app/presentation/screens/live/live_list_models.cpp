/*
 * Serves an in-memory list of channels to QML, where views read single fields through named roles.
 * Replacing, appending and overwriting rows each send the notifications that Qt views need to stay
 * in step, and the lookups find a row by position or id. Nothing here loads or sorts the channels.
 */
#include "presentation/screens/live/live_list_models.h"

// ---- channels --------------------------------------------------------------------------------

int LiveChannelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LiveChannelListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, so at() answers null for it.
    const Channel *row = at(index.row());
    if (!row || index.parent().isValid())
        return {};
    switch (role) {
    case ChannelIdRole:
        return row->id;
    case NameRole:
    case Qt::DisplayRole:
        return row->name;
    case IconUrlRole:
        return row->iconUrl.value_or(QString());
    case IsHdRole:
        return row->isHd;
    case IsFavoriteRole:
        return row->isFavorite;
    case GuideIdRole:
        return row->epgChannelId.value_or(QString());
    case StreamIdRole:
        // JavaScript numbers are doubles, so a whole number stays exact up to 2^53.
        return double(row->streamId);
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveChannelListModel::roleNames() const
{
    return {{ChannelIdRole, "channelId"}, {NameRole, "name"},         {IconUrlRole, "iconUrl"},
            {IsHdRole, "isHd"},           {IsFavoriteRole, "isFavorite"}, {GuideIdRole, "guideId"},
            {StreamIdRole, "streamId"}};
}

// The pointer goes into m_rows and holds only until the rows next change.
const Channel *LiveChannelListModel::at(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    return &m_rows[index];
}

int LiveChannelListModel::indexOfId(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return int(i);
    }
    return -1;
}

void LiveChannelListModel::replaceAll(QList<Channel> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit countChanged();
}

void LiveChannelListModel::append(const QList<Channel> &rows)
{
    if (rows.isEmpty())
        return;
    // The last row is inclusive: 20 rows added to 50 are announced as 50 to 69. An empty batch
    // would put the last row before the first, hence the return above.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(rows);
    endInsertRows();
    emit countChanged();
}

void LiveChannelListModel::replaceAt(int index, const Channel &row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    emit dataChanged(this->index(index), this->index(index));
}
