#pragma once

#include "domain/entities/user.h"
#include "presentation/providers/epg/epg_grid_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class SettingsService;

// The programme-guide grid's view model for the whole run: the channel rows of one category
// (or of the profile), the programmes of the time window for the rows within reach, the day,
// the window and its zoom, the focused row, the filters and the programme search. Reads the
// catalogue, never writes it.
//
// Rows within reach are the visible rows ± 5 and the focused row − 5 … + 14; every load asks
// for the rows within reach that it has not loaded yet, and each merge drops the programmes of
// rows outside it. Loads ask for a time range one window length wider than the window on each
// side: a window move inside it is drawn at once from what is held, and the range is moved
// (one load, in the background) once the window comes within half a window length of its end.
// Every guide load carries the generation of the range, category, filter and time offset it
// was asked for; a result of an older generation is dropped. Searches run one at a time: a
// search superseded before it starts is never run.
//
// Times: programmes are held and shown at stored time + the guide time offset of the settings;
// queries ask for stored times.
class EpgGridNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr int kViewportDebounceMs = 200;
    static constexpr int kSearchLimit = 50;
    static constexpr int kReachBefore = 5;
    static constexpr int kReachAfterVisible = 5;
    static constexpr int kFocusReachBefore = 5;
    static constexpr int kFocusReachAfter = 14;
    static constexpr int kFirstRows = 15;

    // The catalogue reads (AppDatabase's queries by default).
    struct Queries {
        std::function<QCoro::Task<QList<LiveCategory>>(QString userId)> categories;
        std::function<QCoro::Task<QList<Channel>>(QString userId, QString categoryId)> channelsOfCategory;
        std::function<QCoro::Task<QList<Channel>>(QString userId)> allChannels;
        // Channels per category id (none: every category is read in turn).
        std::function<QCoro::Task<QHash<QString, qint64>>(QString userId)> channelCounts;
        std::function<QCoro::Task<QList<EpgProgram>>(QString userId, QDateTime from, QDateTime to, QStringList guideIds)>
            window;
        std::function<QCoro::Task<QList<EpgProgram>>(QString userId, QString text, QDateTime from, QDateTime to)> search;
        // The profile's channels that carry one of the guide ids, in channel order.
        std::function<QCoro::Task<QList<Channel>>(QString userId, QStringList guideIds)> channelsByGuideIds;

        static Queries of(AppDatabase *database);
    };

    struct Dependencies {
        Queries queries;
        std::function<std::optional<User>()> activeProfile;
        // The guide time offset and the hide-adult setting; the grid follows their changes.
        SettingsService *settings = nullptr;
        std::function<QDateTime()> clock; // default: the system clock
        int viewportDebounceMs = kViewportDebounceMs;
    };

    explicit EpgGridNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~EpgGridNotifier() override;

    const EpgGridState &state() const { return m_state; }
    QDateTime now() const { return m_deps.clock(); }
    int timeOffsetMinutes() const;
    bool hidesAdultChannels() const;

    // Categories, the channels of the first category that shows any (providers list empty
    // groups, and hiding adult names can empty one; the first category when none does; all
    // channels without categories) and the guide of the rows within reach. Without an active profile or after a failed read the
    // loading ends with what the state held.
    QCoro::Task<void> initialize();
    // The channels of a category (none: all channels), focus on the first row.
    QCoro::Task<void> setCategory(std::optional<QString> categoryId);
    // The visible rows; the guide of the rows within reach follows after the debounce.
    void onViewportChanged(int firstVisibleRow, int visibleRowCount);
    // The debounced load at once (tests, and the first report after the layout).
    QCoro::Task<void> loadViewportNow();
    // Loads the rows within reach for the current window.
    QCoro::Task<void> refreshEpgDataIfNeeded();

    void scrollLeft();
    void scrollRight();
    // The window moved by whole 30-minute steps (negative: earlier), with one load.
    void scrollBySteps(int steps);
    void jumpByHours(int hours);
    void zoomIn();
    void zoomOut();
    QCoro::Task<void> goToDate(QDateTime date);
    QCoro::Task<void> goToToday();
    QCoro::Task<void> nextDay();
    QCoro::Task<void> previousDay();
    QCoro::Task<void> jumpToPrimeTime();
    QCoro::Task<void> jumpToNow();

    bool moveUp();
    bool moveDown();
    void pageUp();
    void pageDown();
    void jumpToFirst();
    void jumpToLast();
    void focusRow(int index);
    void toggleFavorites();

    // Programmes whose title holds the query and that start within the window and the
    // following 24 hours; at most 50. Fewer than 2 characters clears the results.
    QCoro::Task<void> search(QString query);
    void clearSearch();
    // The channel a search result belongs to (none: no channel of the profile has its guide id).
    std::optional<Channel> channelOfResult(const EpgProgram &program) const;
    // Focuses the channel's row and puts the window 30 minutes before the programme; false
    // (nothing changes) when the shown list does not hold the channel.
    bool jumpToProgram(const EpgProgram &program, const Channel &channel);

    // The time range loads ask for (as shown: stored time + the offset), around the window.
    QDateTime rangeStart() const { return m_rangeStart; }
    QDateTime rangeEnd() const { return m_rangeEnd; }
    // Rows within reach now (row indexes into the shown list, ascending).
    QList<int> rowsInReach() const;
    // Guide ids of the rows within reach.
    QSet<QString> guideIdsInReach() const;
    quint64 generation() const { return m_generation; }
    int guideLoadsRun() const { return m_guideLoads; }
    int searchesRun() const { return m_searchesRun; }
    bool searchRunning() const { return m_searchRunning; }

    // Follows the setting changes that concern the grid (time offset, hide adult).
    void bindTo(SettingsService *settings);

signals:
    // One per publication.
    void stateChanged();
    // The window moved or changed its length.
    void windowChanged();
    // A search ran to its end (applied or dropped).
    void searchFinished();

private:
    struct SearchRequest {
        quint64 generation = 0;
        QString userId;
        QString query;
        QDateTime from;
        QDateTime to;
        int offsetMinutes = 0;
        bool hideAdult = false;
    };

    void publish(EpgGridState state);
    std::optional<User> profile() const;
    QList<Channel> visibleRows(QList<Channel> rows) const;
    // A new range, category, filter or offset: loads of older generations are dropped. Only a
    // new category, filter or offset makes the programmes held unusable.
    enum class Change { Range, Content };
    void newGeneration(Change change = Change::Content);
    // Moves the range when the window comes near its ends or leaves it.
    void followWindow();
    void setWindow(const QDateTime &start, std::optional<QDate> day = std::nullopt,
                   std::optional<QTime> kept = std::nullopt);
    void setFocus(int index);
    void startReload(const char *what);
    // Loads the guide of the rows within reach that the current generation has not loaded.
    QCoro::Task<void> loadReach();
    // Drops the programmes of rows that left the reach.
    void pruneToReach();
    // `rows`: the category's channels when they were read already.
    QCoro::Task<void> loadChannels(std::optional<QString> categoryId, bool keepFocus, QList<LiveCategory> categories,
                                   bool setCategories, std::optional<QList<Channel>> rows = std::nullopt);
    // The first of `categories` with a channel to show, and its channels read; none when none has.
    QCoro::Task<std::optional<std::pair<QString, QList<Channel>>>> firstShownCategory(QString userId,
                                                                                      QList<LiveCategory> categories);
    QCoro::Task<void> runSearches();
    QCoro::Task<void> runSearch(SearchRequest request);
    void onSettingsChanged();

    Dependencies m_deps;
    EpgGridState m_state;
    QTimer m_viewportTimer;
    int m_firstVisible = 0;
    int m_visibleCount = 0;
    bool m_viewportKnown = false;

    quint64 m_generation = 1;
    quint64 m_contentGeneration = 1;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    // The generation of the programmes epgData holds, and the guide ids loaded for it.
    quint64 m_dataGeneration = 0;
    quint64 m_dataContentGeneration = 0;
    QSet<QString> m_loadedIds;
    quint64 m_listGeneration = 0;
    int m_guideLoads = 0;

    quint64 m_searchGeneration = 0;
    std::optional<SearchRequest> m_pendingSearch;
    bool m_searchRunning = false;
    int m_searchesRun = 0;
    QString m_lastQuery;

    int m_offsetMinutes = 0;
    bool m_hideAdult = false;
    QPointer<SettingsService> m_settings;
};
