#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "data/database/records/row_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "domain/entities/user.h"
#include "presentation/screens/series/series_episode_entry.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class AppRouter;
class FocusScopeRegistration;
class ParentalGate;
class SettingsService;
class XtreamCodesClient;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")

// The series detail page ("/series/:id"): the series row, its stored episodes and, for a
// provider-API profile, the provider's series information whose episodes replace the stored
// ones (and are stored as episodes rows so that their progress is kept). Seasons, the episode
// search within the selected season, play and resume, the favourite mark, and the page's own
// remote-control model: five zones, the focused chip and card, a 50 ms key throttle and the
// scroll targets. SeriesDetailScreen.qml draws it.
class SeriesDetailScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY inputChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY inputChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingExtended READ loadingExtended NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString notFoundText READ notFoundText CONSTANT)
    Q_PROPERTY(QString notFoundDetail READ notFoundDetail NOTIFY changed)

    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString plot READ plot NOTIFY contentChanged)
    Q_PROPERTY(QString cast READ cast NOTIFY contentChanged)
    Q_PROPERTY(QString director READ director NOTIFY contentChanged)
    Q_PROPERTY(QString genre READ genre NOTIFY contentChanged)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY contentChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY contentChanged)
    Q_PROPERTY(QString backdropUrl READ backdropUrl NOTIFY contentChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY contentChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY contentChanged)
    Q_PROPERTY(bool isProviderProfile READ isProviderProfile NOTIFY contentChanged)
    Q_PROPERTY(bool showsPlot READ showsPlot NOTIFY contentChanged)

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
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)

public:
    enum class FocusZone { Header, Actions, Search, Seasons, Episodes };
    Q_ENUM(FocusZone)

    static constexpr int kThrottleMs = 50;
    static constexpr qreal kEpisodeScrollMargin = 80;
    static constexpr qreal kSeasonScrollMargin = 50;

    struct Dependencies {
        AppDatabase *database = nullptr;
        SettingsService *settings = nullptr;
        ActiveUserNotifier *users = nullptr;
        std::function<std::optional<User>()> activeProfile;
        XtreamCodesClient *api = nullptr;
        AppRouter *router = nullptr;
        // A monotonic clock in milliseconds for the key throttle.
        std::function<qint64()> monotonicMs;
        std::function<QCoro::Task<bool>(QString name)> gate;
        SnackBarState::OneShot oneShot;
        bool registerFocusScope = true;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit SeriesDetailScreenState(QObject *parent = nullptr);
    explicit SeriesDetailScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~SeriesDetailScreenState() override;

    void classBegin() override {}
    void componentComplete() override;
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    QString itemId() const { return m_id; }
    void setItemId(const QString &id);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    bool loading() const { return m_isLoading; }
    bool loadingExtended() const { return m_isLoadingExtended; }
    bool found() const { return m_series.has_value(); }
    QString notFoundText() const { return QStringLiteral("Series not found"); }
    QString notFoundDetail() const;

    QString title() const { return m_series ? m_series->name : QString(); }
    QString plot() const;
    QString cast() const;
    QString director() const;
    QString genre() const;
    QString releaseDate() const;
    QString posterUrl() const;
    QString backdropUrl() const;
    QVariantList chips() const;
    bool isFavorite() const { return m_series && m_series->isFavorite; }
    bool isProviderProfile() const;
    bool showsPlot() const;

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
    bool playing() const { return m_playing; }
    const std::optional<SeriesTableData> &series() const { return m_series; }
    const std::optional<XtreamSeriesInfo> &seriesInfo() const { return m_seriesInfo; }

    ParentalGate *parentalGate() const { return m_parentalGate; }
    SnackBarState *snackBar() const { return m_snackBar; }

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
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE bool back();
    // The not-found view's buttons: "/series".
    Q_INVOKABLE void goToSeries();

    QCoro::Task<void> playEpisode(SeriesEpisodeEntry entry);
    QCoro::Task<void> toggleFavoriteTask();
    // Completes when the row, the stored episodes and (provider-API profiles) the provider's
    // information were read or failed; for tests.
    QCoro::Task<void> loaded();

signals:
    void inputChanged();
    // The zones, the indices, the season, the search and the loading flags.
    void changed();
    // The series, its information and its episodes (title, chips, seasons, favourite mark).
    void contentChanged();
    void loadFinished();
    // After the next frame the view scrolls: "top", "seasonSection", "focusedEpisode" or
    // "focusedSeason".
    void scrollRequested(const QString &what);
    // The search zone took the highlight (or Select on it): the field takes the input focus.
    void searchFocusRequested();
    // The highlight left the search zone: the page takes the input focus back.
    void keyFocusReturned();

private:
    QCoro::Task<void> loadSeries();
    QCoro::Task<void> loadExtendedInfo();
    QCoro::Task<void> refreshProgress();
    std::optional<User> profile() const;
    void run(QCoro::Task<void> task, const char *what);
    bool isMounted() const { return !m_disposed; }
    void refilter();
    void setZone(FocusZone zone);
    void moveSeason(int step);
    void clampFocus();

    Dependencies m_deps;
    QString m_id;
    QPointer<AppRouter> m_router;
    ParentalGate *m_parentalGate = nullptr;
    SnackBarState *m_snackBar = nullptr;
    SeriesEpisodeListModel *m_model = nullptr;
    std::unique_ptr<FocusScopeRegistration> m_scope;

    std::optional<SeriesTableData> m_series;
    QList<SeriesEpisodeEntry> m_episodes;
    std::optional<XtreamSeriesInfo> m_seriesInfo;
    bool m_isLoading = true;
    bool m_isLoadingExtended = false;
    bool m_loadFailed = false;
    bool m_episodesFailed = false;
    bool m_loadDone = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_playing = false;
    qint64 m_selectedSeason = 1;
    QString m_searchQuery;

    FocusZone m_zone = FocusZone::Actions;
    int m_focusedSeasonIndex = 0;
    int m_focusedEpisodeIndex = 0;
    std::optional<qint64> m_lastNavigationMs;
    BackKeyRule m_backRule;
};
