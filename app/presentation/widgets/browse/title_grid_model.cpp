/*
 * Turns database rows into poster tiles and serves them to views as a flat list model. Rows enter
 * through GridTitle::of, and the finished titles are held in one list that data() reads by row.
 * Changes to the set of rows run between the model's begin and end calls, while a favourite change
 * reports just its own row. countChanged goes out when the number of titles changes, not on a
 * replacement of equal size.
 */
#include "presentation/widgets/browse/title_grid_model.h"

namespace {

// One body serves both row types because they share these field names. A missing cover or release
// date becomes an empty string, while rating and addedAt stay optional so data() can tell "none"
// from a value.
template <typename Row>
GridTitle titleOf(const Row &row)
{
    GridTitle t;
    t.id = row.id;
    t.name = row.name;
    t.coverUrl = row.coverUrl.value_or(QString());
    t.rating = row.rating;
    t.releaseDate = row.releaseDate.value_or(QString());
    t.addedAt = row.addedAt;
    t.isFavorite = row.isFavorite;
    return t;
}

} // namespace

GridTitle GridTitle::of(const Vod &row)
{
    return titleOf(row);
}

GridTitle GridTitle::of(const SeriesTableData &row)
{
    return titleOf(row);
}

int TitleGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant TitleGridModel::data(const QModelIndex &index, int role) const
{
    // at() also covers an invalid index, whose row is -1.
    const GridTitle *t = at(index.row());
    if (!t || index.parent().isValid())
        return {};
    switch (role) {
    case TitleIdRole:
        return t->id;
    case NameRole:
    case Qt::DisplayRole:
        return t->name;
    case CoverUrlRole:
        return t->coverUrl;
    case RatingRole:
        return t->rating ? QVariant(*t->rating) : QVariant();
    case ReleaseDateRole:
        return t->releaseDate;
    case AddedAtRole:
        return t->addedAt ? QVariant(*t->addedAt) : QVariant();
    case IsFavoriteRole:
        return t->isFavorite;
    default:
        return {};
    }
}

QHash<int, QByteArray> TitleGridModel::roleNames() const
{
    return {{TitleIdRole, "titleId"},         {NameRole, "name"},       {CoverUrlRole, "coverUrl"},
            {RatingRole, "rating"},           {ReleaseDateRole, "releaseDate"},
            {AddedAtRole, "addedAt"},         {IsFavoriteRole, "isFavorite"}};
}

// The pointer leads into m_titles, so use it before the list changes again.
const GridTitle *TitleGridModel::at(int index) const
{
    if (index < 0 || index >= m_titles.size())
        return nullptr;
    return &m_titles[index];
}

int TitleGridModel::indexOfId(const QString &id) const
{
    for (qsizetype i = 0; i < m_titles.size(); ++i) {
        if (m_titles[i].id == id)
            return int(i);
    }
    return -1;
}

void TitleGridModel::replaceAll(QList<GridTitle> titles)
{
    // Compared before the move, which leaves `titles` without a dependable size.
    const bool countChange = titles.size() != m_titles.size();
    beginResetModel();
    m_titles = std::move(titles);
    endResetModel();
    if (countChange)
        emit countChanged();
}

void TitleGridModel::append(const QList<GridTitle> &titles)
{
    if (titles.isEmpty())
        return;
    const int first = int(m_titles.size());
    // The last row is inclusive: 20 titles after 40 take rows 40 to 59. An empty page would give a
    // last row before the first, hence the early return.
    beginInsertRows({}, first, first + int(titles.size()) - 1);
    m_titles.append(titles);
    endInsertRows();
    emit countChanged();
}

void TitleGridModel::setFavorites(const QSet<QString> &favourites)
{
    for (qsizetype i = 0; i < m_titles.size(); ++i) {
        const bool favorite = favourites.contains(m_titles[i].id);
        if (m_titles[i].isFavorite == favorite)
            continue;
        m_titles[i].isFavorite = favorite;
        emit dataChanged(index(int(i)), index(int(i)), {IsFavoriteRole});
    }
}

// True means the id was found, even when the flag already had that value and no signal went out.
bool TitleGridModel::setFavorite(const QString &id, bool favorite)
{
    const int i = indexOfId(id);
    if (i < 0)
        return false;
    if (m_titles[i].isFavorite != favorite) {
        m_titles[i].isFavorite = favorite;
        emit dataChanged(index(i), index(i), {IsFavoriteRole});
    }
    return true;
}
