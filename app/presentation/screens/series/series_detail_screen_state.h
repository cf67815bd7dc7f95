#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"
#include "data/database/records/row_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "presentation/screens/series/series_episode_entry.h"
#include "presentation/screens/vod/detail_screen_base.h"

// The series detail page ("/series/:id"): the series row, its stored episodes and, for a
// provider-API profile, the provider's series information whose episodes replace the stored
// ones (and are stored as episodes rows so that their progress is kept). Seasons, the episode
// search within the selected season, play and resume, the favourite mark, and the page's own
// remote-control model: five zones, the focused chip and card, a 50 ms key throttle and the
// scroll targets. SeriesDetailScreen.qml draws it.
class SeriesDetailScreenState : public DetailScreenBase {
    Q_OBJECT
    QML_ELEMENT

    // {number, name, cover, rating, count} per chip, in season order.
    Q_PROPERTY(QVariantList seasons READ seasonChips NOTIFY contentChanged)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY changed)
    Q_PROPERTY(QString seasonOverview READ seasonOverview NOTIFY changed)
    Q_PROPERTY(SeriesEpisodeListModel *episodes READ episodeModel CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY changed)

    Q_PROPERTY(int focusZone READ focusZoneValue NOTIFY changed)
    Q_PROPERTY(int focusedSeasonIndex READ focusedSeasonIndex NOTIFY changed)
    Q_PROPERTY(int focusedEpisodeIndex READ focusedEpisodeIndex NOTIFY changed)

public:
    enum class FocusZone { Header, Actions, Search, Seasons, Episodes };
    Q_ENUM(FocusZone)

    static constexpr int kThrottleMs = 50;
    static constexpr qreal kEpisodeScrollMargin = 80;
    static constexpr qreal kSeasonScrollMargin = 50;

    struct Dependencies : DetailScreenDependencies {
        // A monotonic clock in milliseconds for the key throttle.
        std::function<qint64()> monotonicMs;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit SeriesDetailScreenState(QObject *parent = nullptr);
    explicit SeriesDetailScreenState(Dependencies dependencies, QObject *parent = nullptr);

    bool found() const override { return m_series.has_value(); }
    QString title() const override { return m_series ? m_series->name : QString(); }
    QString plot() const override;
    QString cast() const override;
    QString director() const override;
    QString genre() const override;
    QString releaseDate() const override;
    QString posterUrl() const override;
    QString backdropUrl() const override;
    // "rating", "year", "seasons", "episodes".
    QVariantList chips() const override;
    bool isFavorite() const override { return m_series && m_series->isFavorite; }

    // Distinct season numbers of the episodes, ascending, 0 first.
    QList<qint64> seasons() const;
    QVariantList seasonChips() const;
    static QString seasonName(qint64 season);
    int selectedSeason() const { return int(m_selectedSeason); }
    QString seasonOverview() const;
    SeriesEpisodeListModel *episodeModel() const { return m_model; }
    const QList<SeriesEpisodeEntry> &allEpisodes() const { return m_episodes; }
    const QList<SeriesEpisodeEntry> &filteredEpisodes() const { return m_model->entries(); }
    QString emptyText() const;
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);

    FocusZone focusZone() const { return m_zone; }
    int focusZoneValue() const { return int(m_zone); }
    int focusedSeasonIndex() const { return m_focusedSeasonIndex; }
    int focusedEpisodeIndex() const { return m_focusedEpisodeIndex; }
    const std::optional<SeriesTableData> &series() const { return m_series; }
    const std::optional<XtreamSeriesInfo> &seriesInfo() const { return m_seriesInfo; }

    // The address handed to the player: the episode's stored one, else the provider's episode
    // address with credential markers (the player completes it through StreamUrlResolver).
    std::optional<QString> streamAddress(const SeriesEpisodeEntry &entry) const;

    // The scroll offset that brings [itemStart, itemEnd] (measured from the viewport's start)
    // within `margin` of the viewport's edges; none when it is already inside.
    static std::optional<qreal> scrollTarget(qreal offset, qreal itemStart, qreal itemEnd, qreal viewport,
                                             qreal maxOffset, qreal margin);
    Q_INVOKABLE QVariant episodeScrollTarget(qreal offset, qreal itemTop, qreal itemBottom, qreal viewport,
                                             qreal maxOffset) const;
    Q_INVOKABLE QVariant seasonScrollTarget(qreal offset, qreal itemLeft, qreal itemRight, qreal viewport,
                                            qreal maxOffset) const;

    // --- input ------------------------------------------------------------------------------
    // The page's keys: arrows, select, media Play and Play/Pause (press and repeat), and the
    // back keys (on their release).
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);
    // One direction through the zones (throttled); true when handled.
    bool navigate(NavDirection direction);
    Q_INVOKABLE void select();
    Q_INVOKABLE void tapSeason(int index);
    Q_INVOKABLE void playEpisodeAt(int index);
    Q_INVOKABLE void playFirstEpisode();
    Q_INVOKABLE void clearSearch();
    // The not-found view's buttons: "/series".
    Q_INVOKABLE void goToSeries();

    QCoro::Task<void> playEpisode(SeriesEpisodeEntry entry);

signals:
    // After the next frame the view scrolls: "top", "seasonSection", "focusedEpisode" or
    // "focusedSeason".
    void scrollRequested(const QString &what);
    // The search zone took the highlight (or Select on it): the field takes the input focus.
    void searchFocusRequested();
    // The highlight left the search zone: the page takes the input focus back.
    void keyFocusReturned();

private:
    // The row, its stored episodes and (provider-API profiles) the provider's information.
    QCoro::Task<void> load() override;
    QCoro::Task<void> loadExtendedInfo();
    QCoro::Task<void> refreshProgress();
    void configureScope(FocusScopeRegistration &scope) override;
    QCoro::Task<std::optional<bool>> toggleMark() override;
    QCoro::Task<void> rereadRow() override;
    void refilter();
    void setZone(FocusZone zone);
    void moveSeason(int step);
    void clampFocus();

    std::function<qint64()> m_monotonicMs;
    SeriesEpisodeListModel *m_model = nullptr;

    std::optional<SeriesTableData> m_series;
    QList<SeriesEpisodeEntry> m_episodes;
    std::optional<XtreamSeriesInfo> m_seriesInfo;
    bool m_episodesFailed = false;
    qint64 m_selectedSeason = 1;
    QString m_searchQuery;

    FocusZone m_zone = FocusZone::Actions;
    int m_focusedSeasonIndex = 0;
    int m_focusedEpisodeIndex = 0;
    std::optional<qint64> m_lastNavigationMs;
};
