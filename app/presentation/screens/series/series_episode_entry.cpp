/*
 * Turns stored rows and the provider's episode records into one common entry type, and serves a
 * list of such entries to the series page's cards. Both factories fill the same struct; setEntries
 * takes the list to show, and data turns a field into the text or number that a role asks for. The
 * model keeps its own copy of the entries, so a change in the caller's list shows only after
 * setEntries or updateProgress. Progress is matched by entry id alone.
 */
#include "presentation/screens/series/series_episode_entry.h"

#include "presentation/screens/vod/detail_texts.h"

#include <algorithm>

// Rating and isProviderEpisode keep their defaults, so a stored row shows no rating text.
SeriesEpisodeEntry SeriesEpisodeEntry::fromRow(const Episode &row)
{
    SeriesEpisodeEntry e;
    e.id = row.id;
    e.episodeId = row.episodeId;
    e.seasonNumber = row.seasonNumber;
    e.episodeNumber = row.episodeNumber;
    e.name = row.name;
    e.containerExtension = row.containerExtension;
    e.coverUrl = row.coverUrl;
    e.plot = row.plot;
    e.duration = row.duration;
    e.streamUrl = row.streamUrl;
    e.releaseDate = row.releaseDate;
    e.watchProgress = row.watchProgress;
    return e;
}

// The season comes from the caller's group key, not from the episode record. streamUrl stays unset
// and watchProgress stays 0.0, so stored progress has to be put in afterwards.
SeriesEpisodeEntry SeriesEpisodeEntry::fromProvider(const QString &userId, qint64 season, const XtreamEpisode &episode)
{
    SeriesEpisodeEntry e;
    // Without a numeric "id" (read as 0) the episode gets no row key: such episodes would all
    // share "<userId>_ep_0", its progress and its address.
    if (episode.id > 0) {
        // User "u1" and provider id 42 give "u1_ep_42"; the prefix keeps two profiles with the
        // same provider episode apart.
        e.id = userId + QStringLiteral("_ep_") + QString::number(episode.id);
        e.episodeId = episode.id;
    }
    e.seasonNumber = season;
    e.episodeNumber = episode.episodeNum;
    // Only a missing title is replaced, number 3 giving "Episode 3"; a title that is present but
    // empty is kept.
    e.name = episode.title ? *episode.title : QStringLiteral("Episode ") + QString::number(episode.episodeNum);
    e.containerExtension = episode.containerExtension;
    if (episode.info) {
        e.coverUrl = episode.info->movieImage;
        e.plot = episode.info->plot;
        e.duration = episode.info->durationSecs;
        e.rating = episode.info->rating;
        e.releaseDate = episode.info->releaseDate;
    }
    e.isProviderEpisode = true;
    return e;
}

QList<SeriesEpisodeEntry> SeriesEpisodeEntry::fromSeriesInfo(const QString &userId, const XtreamSeriesInfo &info)
{
    QList<SeriesEpisodeEntry> out;
    for (const auto &[season, episodes] : info.episodesBySeason) {
        for (const XtreamEpisode &episode : episodes)
            out.append(fromProvider(userId, season, episode));
    }
    // The order of the groups does not matter: season 1 episode 10 comes before season 2 episode
    // 1.
    std::stable_sort(out.begin(), out.end(), [](const SeriesEpisodeEntry &a, const SeriesEpisodeEntry &b) {
        if (a.seasonNumber != b.seasonNumber)
            return a.seasonNumber < b.seasonNumber;
        return a.episodeNumber < b.episodeNumber;
    });
    return out;
}

// --- list model -------------------------------------------------------------------------------

SeriesEpisodeListModel::SeriesEpisodeListModel(QObject *parent) : QAbstractListModel(parent) {}

void SeriesEpisodeListModel::setEntries(QList<SeriesEpisodeEntry> entries)
{
    // Changed in place, never reset: a view keeps its place and the rows it has made (a season
    // change or a search keystroke updates the shown cards, it does not make them again).
    const qsizetype before = m_entries.size();
    const qsizetype after = entries.size();
    // Going from 5 rows to 3 removes rows 3 and 4 and rewrites 0 to 2; going from 3 to 5 rewrites
    // 0 to 2 and adds 3 and 4.
    const qsizetype common = std::min(before, after);
    if (after < before) {
        beginRemoveRows({}, int(after), int(before - 1));
        m_entries.resize(after);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < common; ++i)
        m_entries[i] = entries[i];
    // Without a role list the signal covers every role of these rows. With no common row the last
    // index would be -1, which is not valid.
    if (common > 0)
        emit dataChanged(index(0), index(int(common - 1)));
    if (after > before) {
        beginInsertRows({}, int(before), int(after - 1));
        m_entries.append(entries.mid(before));
        endInsertRows();
    }
    // Sent after the rows are in place, so a binding that reads count gets the new number.
    if (after != before)
        emit countChanged();
}

void SeriesEpisodeListModel::updateProgress(const QHash<QString, double> &progressById)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const auto it = progressById.constFind(m_entries[i].id);
        // An id that is not in the hash keeps the progress it has.
        if (it == progressById.constEnd() || *it == m_entries[i].watchProgress)
            continue;
        m_entries[i].watchProgress = *it;
        const QModelIndex at = index(int(i));
        // The resuming mark is derived from the progress, so both roles have to be announced
        // together.
        emit dataChanged(at, at, {ProgressRole, ResumingRole});
    }
}

int SeriesEpisodeListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SeriesEpisodeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const SeriesEpisodeEntry &e = m_entries[index.row()];
    switch (role) {
    case EntryIdRole:
        return e.id;
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case PlotRole:
        return e.plot.value_or(QString());
    case CoverUrlRole:
        return e.coverUrl.value_or(QString());
    case DurationTextRole:
        return DetailTexts::minutesText(e.duration);
    case RatingTextRole:
        // A rating of 0 counts as no rating; 8 is shown as "8.0".
        return e.isProviderEpisode && e.rating && *e.rating > 0 ? QString::number(*e.rating, 'f', 1) : QString();
    case EpisodeNumberRole:
        return QStringLiteral("E") + QString::number(e.episodeNumber);
    case ProgressRole:
        return e.watchProgress;
    case ResumingRole:
        return DetailTexts::isResuming(e.watchProgress);
    default:
        return {};
    }
}

QHash<int, QByteArray> SeriesEpisodeListModel::roleNames() const
{
    // Delegates bind to these names, so renaming one breaks the QML that uses it.
    return {
        {EntryIdRole, "entryId"},         {NameRole, "name"},
        {PlotRole, "plot"},               {CoverUrlRole, "coverUrl"},
        {DurationTextRole, "durationText"}, {RatingTextRole, "ratingText"},
        {EpisodeNumberRole, "episodeLabel"}, {ProgressRole, "progress"},
        {ResumingRole, "resuming"},
    };
}
