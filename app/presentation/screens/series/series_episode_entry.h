#pragma once

#include "data/database/records/row_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>

// One episode as the series page lists it: a stored episodes row, or one of the provider's
// episodes (which then also has a rating).
struct SeriesEpisodeEntry {
    QString id;
    qint64 episodeId = 0;
    qint64 seasonNumber = 0;
    qint64 episodeNumber = 0;
    QString name;
    std::optional<QString> containerExtension;
    std::optional<QString> coverUrl;
    std::optional<QString> plot;
    std::optional<qint64> duration;
    std::optional<double> rating;
    std::optional<QString> streamUrl;
    std::optional<QString> releaseDate;
    double watchProgress = 0.0;
    bool isProviderEpisode = false;

    static SeriesEpisodeEntry fromRow(const Episode &row);
    // The provider's episode listed under the season key `season` ("<userId>_ep_<id>"; without
    // a numeric id of its own: no key, no row, no address).
    static SeriesEpisodeEntry fromProvider(const QString &userId, qint64 season, const XtreamEpisode &episode);
    // Every episode of the reply, season group after season group, sorted stably by season
    // and episode number (equal numbers keep the provider's order).
    static QList<SeriesEpisodeEntry> fromSeriesInfo(const QString &userId, const XtreamSeriesInfo &info);
};

// The listed (filtered) episodes of the series page, one role per shown value.
class SeriesEpisodeListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        NameRole,
        PlotRole,
        CoverUrlRole,
        DurationTextRole,
        RatingTextRole,
        EpisodeNumberRole,
        ProgressRole,
        ResumingRole,
    };

    explicit SeriesEpisodeListModel(QObject *parent = nullptr);

    // Changes the rows in place (data of the rows both lists have, then rows removed or added at
    // the end); never a reset.
    void setEntries(QList<SeriesEpisodeEntry> entries);
    // Takes the progress of entries with the same ids; changes only the rows that differ.
    void updateProgress(const QHash<QString, double> &progressById);
    const QList<SeriesEpisodeEntry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<SeriesEpisodeEntry> m_entries;
};
