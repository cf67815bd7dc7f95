#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/services/focus/global_focus_engine.h"
#include "data/database/records/row_records.h"
#include "domain/entities/user.h"
#include "presentation/mixins/screen/screen_controller.h"
#include "presentation/behaviours/list_scroll_behaviour.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/screens/player/screen_time.h"
#include "presentation/widgets/browse/browser_focus_scope.h"
#include "presentation/widgets/browse/browser_reloads.h"
#include "presentation/widgets/browse/catalogue_paging.h"
#include "presentation/widgets/browse/category_list_model.h"
#include "presentation/widgets/browse/mobile_filter_state.h"
#include "presentation/widgets/browse/title_grid_model.h"

#include <QSet>
#include <QColor>
#include <QHash>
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
class SettingsService;
class SyncNotifier;

Q_MOC_INCLUDE("presentation/router/app_router.h")

// The movie browser ("/vod") and the series browser ("/series"): one controller for both, its
// kind picks the few points in which they differ (texts, accent, queries, detail route, page
// storage, what choosing a category clears). The categories of the active profile with
// "Favourites" and "All Movies"/"All Series" first, the titles of the selected category in pages
// of 1,000 as a 5-column poster grid, search, favourites chip, range and sort sheet, the search
// dialog and the favourite marks. The views lay out, draw and forward input.
//
// Every reset of the grid (category, search text, chip, sheet, sync reload, profile change)
// starts a new request generation: older first pages and next pages are dropped, at most one next
// page is in flight, and while a first page runs at most one newer one waits behind it.
class CatalogueBrowserState : public ScreenController, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY routerChanged)
    Q_PROPERTY(CategoryListModel *categories READ categories CONSTANT)
    Q_PROPERTY(TitleGridModel *titles READ titles CONSTANT)

    Q_PROPERTY(int zone READ zone NOTIFY focusMoved)
    Q_PROPERTY(int filterBarFocusIndex READ filterBarFocusIndex NOTIFY focusMoved)
    Q_PROPERTY(int focusedCategoryIndex READ focusedCategoryIndex NOTIFY focusMoved)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY changed)
    Q_PROPERTY(int focusedTileIndex READ focusedTileIndex NOTIFY focusMoved)
    Q_PROPERTY(int hoveredCategoryIndex READ hoveredCategoryIndex NOTIFY focusMoved)

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(QStringList activeFilters READ activeFilters NOTIFY changed)
    Q_PROPERTY(QString filtersLabel READ filtersLabel NOTIFY changed)
    Q_PROPERTY(QVariantList filterOptions READ filterOptions NOTIFY filterOptionsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString categoryErrorText READ categoryErrorText NOTIFY changed)
    Q_PROPERTY(bool filterOverlayOpen READ filterOverlayOpen NOTIFY filterOverlayChanged)
    // True while a held arrow key (auto-repeat) moves the grid, until its release: a tile is then
    // on screen for a few tens of milliseconds, and its poster shows at once instead of fading in.
    Q_PROPERTY(bool gridKeyHeld READ gridKeyHeld NOTIFY gridKeyHeldChanged)
    Q_PROPERTY(bool searchDialogOpen READ searchDialogOpen NOTIFY searchDialogChanged)
    Q_PROPERTY(QStringList categoryNames READ overlayCategoryNames NOTIFY categoryListChanged)
    Q_PROPERTY(QVariantList categoryCounts READ overlayCategoryCounts NOTIFY categoryListChanged)
    Q_PROPERTY(MobileFilterState mobileFilterState READ filterState NOTIFY changed)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY changed)

    // Texts and colours of the kind.
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY kindChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY kindChanged)
    Q_PROPERTY(QString searchDialogTitle READ searchDialogTitle NOTIFY kindChanged)
    Q_PROPERTY(QString searchDialogHint READ searchDialogHint NOTIFY kindChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY kindChanged)
    Q_PROPERTY(int filterContentType READ filterContentType NOTIFY kindChanged)

public:
    enum Kind { Movies = 0, Series = 1 };
    Q_ENUM(Kind)
    enum Zone { HeaderZone = 0, FilterBarZone = 1, SidebarZone = 2, GridZone = 3 };
    Q_ENUM(Zone)
    enum FilterBarItem { SearchField = 0, FavouritesChip = 1, FiltersButton = 2 };
    Q_ENUM(FilterBarItem)

    static constexpr int kPageSize = 1000;
    static constexpr int kColumns = ListScrollBehaviour::kGridColumns;
    static constexpr int kSelectHoldMs = 500;
    static constexpr qreal kNextPageDistancePx = 1000;
    // Key moves ask for the next page this many rows before the end.
    static constexpr int kNextPageDistanceRows = 8;

    static inline const QString kFavourites = QStringLiteral("favourites");
    static inline const QString kFiltersChip = QStringLiteral("filters");
    static inline const QString kAll = QStringLiteral("all");

    // Page storage keys of the movie browser.
    static inline const QString kStoreSidebar = QStringLiteral("sidebar_focused");
    static inline const QString kStoreHeader = QStringLiteral("header_focused");
    static inline const QString kStoreFilterBar = QStringLiteral("filter_bar_focused");
    static inline const QString kStoreCategory = QStringLiteral("selected_category_index");
    static inline const QString kStoreTile = QStringLiteral("selected_vod_index");

    // The points in which the two browsers differ.
    struct Traits {
        QString title, searchHint, emptyText, pageError, allName, dialogTitle, dialogHint, dialogFallback;
        QString detailPrefix, scopeName, logTag;
        QColor accent;
        ContentFilterType filterType;
        bool pageStorage;          // keeps its zone, category and tile on the router's page entry
        bool choosingClearsRanges; // choosing a category also clears the rating and year bounds
        bool searchMovesToBar;     // a non-empty search text puts the zone on the filter bar
    };
    static const Traits &traitsOf(Kind kind);

    struct Dependencies {
        AppDatabase *database = nullptr;
        SettingsService *settings = nullptr;
        std::function<std::optional<User>()> activeProfile;
        ActiveUserNotifier *users = nullptr;
        SyncNotifier *sync = nullptr;
        std::shared_ptr<ScreenTimeSource> time;
        // Downloads a never-loaded category (default: the sync notifier's per-category load).
        std::function<QCoro::Task<void>(Kind kind, QString categoryId)> loadCategory;
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        bool registerFocusScope = true;
    };
    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit CatalogueBrowserState(QObject *parent = nullptr);
    CatalogueBrowserState(Kind kind, Dependencies dependencies, QObject *parent = nullptr);
    ~CatalogueBrowserState() override;

    void classBegin() override {}
    void componentComplete() override;

    int kind() const { return int(m_kind); }
    void setKind(int kind);
    const Traits &traits() const { return traitsOf(m_kind); }

    CategoryListModel *categories() const { return m_categories; }
    TitleGridModel *titles() const { return m_titles; }

    int zone() const { return int(m_zone); }
    int filterBarFocusIndex() const { return m_filterBarFocusIndex; }
    int focusedCategoryIndex() const { return m_focusedCategoryIndex; }
    int selectedCategoryIndex() const { return m_selectedCategoryIndex; }
    int focusedTileIndex() const { return m_focusedTileIndex; }
    int hoveredCategoryIndex() const { return m_hoveredCategoryIndex; }
    bool isLoading() const { return m_paging.isLoading(); }
    bool isLoadingMore() const { return m_paging.isLoadingMore(); }
    bool hasMore() const { return m_paging.hasMore(); }
    QString searchQuery() const { return m_searchQuery; }
    QStringList activeFilters() const;
    bool favouritesOnly() const { return m_favouritesOnly; }
    std::optional<double> minRating() const { return m_minRating; }
    std::optional<double> maxRating() const { return m_maxRating; }
    std::optional<int> minYear() const { return m_minYear; }
    std::optional<int> maxYear() const { return m_maxYear; }
    std::optional<QString> sortBy() const { return m_sortBy; }
    QString filtersLabel() const;
    QVariantList filterOptions() const;
    QString errorText() const { return m_errorText; }
    QString categoryErrorText() const { return m_categoryErrorText; }
    bool filterOverlayOpen() const { return m_filterOverlayOpen; }
    bool gridKeyHeld() const { return m_gridKeyHeld; }
    bool searchDialogOpen() const { return m_searchDialogOpen; }
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);
    QString currentCategoryId() const { return m_currentCategoryId.value_or(QString()); }
    quint64 generation() const { return m_paging.generation(); }
    // First-page queries started so far (tests: typing never queues one scan per key).
    int firstPageQueries() const { return m_firstPageQueries; }
    bool isNavigating() const { return m_isNavigating; }

    QString title() const { return traits().title; }
    QString searchHint() const { return traits().searchHint; }
    QString emptyText() const { return traits().emptyText; }
    QString searchDialogTitle() const { return traits().dialogTitle; }
    QString searchDialogHint() const { return traits().dialogHint; }
    QColor accentColor() const { return traits().accent; }
    int filterContentType() const { return int(traits().filterType); }

    Q_INVOKABLE static bool isNarrow(qreal width, qreal height);

    // --- operations ---------------------------------------------------------------------------
    QCoro::Task<void> loadCategories();
    // Chooses a category: clears the search, the chip and the sort (series: the ranges too).
    void chooseCategory(const QString &categoryId);
    // The first page again with the current filters.
    void applyFilters();
    void loadNextPage();
    QCoro::Task<void> toggleFavourite(QString titleId);
    QCoro::Task<QVariantList> searchDialogResults(QString text);

    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);

    Q_INVOKABLE void setSearchQuery(const QString &text);
    Q_INVOKABLE void searchSubmitted();
    Q_INVOKABLE void searchFieldTookFocus();
    Q_INVOKABLE void filterToggled(const QString &key);
    Q_INVOKABLE void filterDropdownTapped(const QString &key);
    Q_INVOKABLE void retryCategories();
    Q_INVOKABLE void categoryClicked(int index);
    Q_INVOKABLE void categoryHovered(int index, bool hovered);
    Q_INVOKABLE void tileClicked(int index);
    Q_INVOKABLE void tileFavouriteToggled(int index);
    Q_INVOKABLE void backClicked();
    Q_INVOKABLE void contentScrolled(qreal offset, qreal maxOffset);

    Q_INVOKABLE void showFilterOverlay();
    Q_INVOKABLE void closeFilterOverlay();
    Q_INVOKABLE MobileFilterState filterState() const;
    Q_INVOKABLE void applyMobileFilters(const MobileFilterState &state);

    QStringList overlayCategoryNames() const;
    QVariantList overlayCategoryCounts() const;
    Q_INVOKABLE void narrowCategorySelected(int index);

    Q_INVOKABLE void attachSearchDialog(QObject *controller);
    Q_INVOKABLE void openSearchDialog();
    Q_INVOKABLE void closeSearchDialog();
    Q_INVOKABLE void searchResultChosen(const QVariant &item);

    // Reactions to shared state: the active profile changed (another profile: everything is
    // read again from index 2), the sync notifier reported a stage (a new "complete" reloads).
    void profileChanged();
    void syncStageChanged(int stage) { m_reloads.stageChanged(stage); }

    // The grid's vertical step: a row down or up; at the end of a fully loaded grid it wraps to
    // the same column of the first row; while more rows may come it stays.
    static NavigationResult gridStep(int current, bool down, int count, bool moreMayCome);

signals:
    void kindChanged();
    void changed();
    void focusMoved();
    void filterOverlayChanged();
    void gridKeyHeldChanged();
    void filterOptionsChanged();
    void categoryListChanged();
    void searchDialogChanged();
    void scrollGridTo(int index, const QString &direction);
    void scrollCategoryTo(int index, const QString &direction, bool repeat);
    void scrollGridToTop();
    void keyFocusReturned();
    void pageApplied(bool reset, int rows);
    void categoriesLoaded();

private:
    std::optional<User> profile() const;
    bool hideAdult() const;
    void setZone(Zone zone);
    void storeValue(const QString &key, const QVariant &value);
    void restoreFromPageStorage();
    void recordTileMove(int index);
    void startPageLoad(bool reset);
    // Runs the first-page query of `ticket` now, or after the one running (the newest waits).
    void queueFirstPage(CataloguePaging::Ticket ticket);
    QCoro::Task<void> runFirstPage(CataloguePaging::Ticket ticket);
    // Downloads a category never loaded; its first page follows when it is still the one shown.
    QCoro::Task<void> downloadCategory(QString categoryId);
    // Back on top of the router's stack: the counts and the favourite marks as they are now.
    QCoro::Task<void> refreshAfterReturn();
    QCoro::Task<void> runNextPage(CataloguePaging::Ticket ticket);
    QCoro::Task<QList<GridTitle>> readPage(QString categoryId, int offset);
    QCoro::Task<QList<CategoryEntry>> readCategories(QString userId);
    void maybeLoadNextPageNear(int index);
    void clearFilters(bool keepSort);
    void openDetail(const QString &titleId);
    void leave();
    void goHome();
    void emitChanged();
    void syncCompleted();
    void onSelectHoldFired();
    bool isEditingText() const;
    bool searchFieldFocused() const { return m_zone == FilterBarZone && m_filterBarFocusIndex == SearchField; }

    bool handleEngineBack();
    bool handleEngineNavigation(NavDirection direction);
    bool handleHeader(int key, bool repeat);
    bool handleFilterBar(int key, bool repeat);
    bool handleSidebar(int key, bool repeat);
    bool handleGrid(int key, bool repeat);
    void sidebarEnter();

    Kind m_kind = Movies;
    Dependencies m_deps;
    int m_pageId = 0;
    CategoryListModel *m_categories;
    TitleGridModel *m_titles;

    Zone m_zone = SidebarZone;
    int m_filterBarFocusIndex = SearchField;
    int m_selectedCategoryIndex = 2;
    int m_focusedCategoryIndex = 2;
    int m_focusedTileIndex = 0;
    int m_hoveredCategoryIndex = -1;
    QHash<QString, int> m_tileByCategory;
    // The tile of the page storage, for the category it was stored with.
    std::optional<int> m_restoredTile;
    std::optional<QString> m_currentCategoryId;

    QString m_searchQuery;
    bool m_favouritesOnly = false;
    std::optional<double> m_minRating, m_maxRating;
    std::optional<int> m_minYear, m_maxYear;
    std::optional<QString> m_sortBy;

    CataloguePaging m_paging{kPageSize};
    bool m_firstPageRunning = false;
    std::optional<CataloguePaging::Ticket> m_waitingFirstPage;
    // Categories being downloaded (one download each, however often they are chosen).
    QSet<QString> m_downloading;
    int m_firstPageQueries = 0;
    quint64 m_categoriesGeneration = 0;
    QString m_errorText;
    QString m_categoryErrorText;
    QString m_shownFiltersLabel;

    std::unique_ptr<SelectHold> m_selectHold;
    BackKeyRule m_backKey;
    // The press of the header's Select was seen here: its release acts.
    bool m_headerSelectDown = false;
    bool m_gridKeyHeld = false;
    void setGridKeyHeld(bool held);
    bool m_filterOverlayOpen = false;
    bool m_searchDialogOpen = false;
    QHash<QString, QString> m_searchHits; // id -> name of the dialog's last reply
    bool m_narrow = false;
    bool m_keysInBar = false;
    bool m_isNavigating = false;
    BrowserReloads m_reloads;
    BrowserFocusScope m_scope;
};
