#pragma once

#include "presentation/behaviours/select_hold.h"
#include "core/services/focus/global_focus_engine.h"
#include "data/database/records/row_records.h"
#include "domain/entities/user.h"
#include "presentation/mixins/screen/screen_controller.h"
#include "presentation/screens/live/live_list_models.h"
#include "presentation/behaviours/list_scroll_behaviour.h"
#include "presentation/screens/player/screen_time.h"
#include "presentation/widgets/browse/browser_focus_scope.h"
#include "presentation/widgets/browse/browser_reloads.h"

#include <QHash>
#include "presentation/widgets/browse/catalogue_paging.h"
#include "presentation/widgets/browse/mobile_filter_state.h"
#include "presentation/widgets/parental/channel_start_gate.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class ParentalGate;
class AppDatabase;
class AppRouter;
class EpgNotifier;
class SettingsService;
class SnackBarState;
class SyncNotifier;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/providers/epg/epg_notifier.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// The live TV browser ("/live"): the categories of the active profile with "Favourites" and
// "All Channels" first, the channels of the selected category in pages of 1,000 with their
// now/next line, search, filters and sort, favourites, and the start of a channel through the
// parental gate. The screen keeps the keyboard focus on one item and draws the focused place
// from the zone fields here; LiveCategoriesScreen.qml lays out, draws and forwards input.
//
// Every reset of the list (category, search text, filter, sort, profile) starts a new request
// generation: replies and next pages of an older generation are dropped, at most one next page
// is in flight, and a failed first page clears the list and shows an error.
class LiveCategoriesScreenState : public ScreenController, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY routerChanged)
    Q_PROPERTY(CategoryListModel *categories READ categories CONSTANT)
    Q_PROPERTY(LiveChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(EpgNotifier *epg READ epg CONSTANT)
    // The parental gate whose PIN dialog the view shows (none when a test supplies the gate).
    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)

    Q_PROPERTY(int zone READ zone NOTIFY focusMoved)
    Q_PROPERTY(int headerFocusIndex READ headerFocusIndex NOTIFY focusMoved)
    Q_PROPERTY(int filterBarFocusIndex READ filterBarFocusIndex NOTIFY focusMoved)
    Q_PROPERTY(int focusedCategoryIndex READ focusedCategoryIndex NOTIFY focusMoved)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY changed)
    Q_PROPERTY(int focusedChannelIndex READ focusedChannelIndex NOTIFY focusMoved)
    Q_PROPERTY(bool favouriteButtonFocused READ favouriteButtonFocused NOTIFY focusMoved)
    Q_PROPERTY(int hoveredCategoryIndex READ hoveredCategoryIndex NOTIFY focusMoved)

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(QStringList activeFilters READ activeFilters NOTIFY changed)
    Q_PROPERTY(bool favouritesFilterActive READ favouritesFilterActive NOTIFY changed)
    Q_PROPERTY(QString sortBy READ sortBy NOTIFY changed)
    Q_PROPERTY(QString filtersLabel READ filtersLabel NOTIFY changed)
    // The top bar's chips: "favourites" (a toggle) and "filters" (a drop-down labelled with
    // filtersLabel); it changes only with that label, so the bar keeps its chips otherwise.
    Q_PROPERTY(QVariantList filterOptions READ filterOptions NOTIFY filterOptionsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(bool isNavigating READ isNavigating NOTIFY changed)

    // The shared filter overlay (both forms), which edits filterState() and hands it back to
    // applyMobileFilters.
    Q_PROPERTY(bool filterOverlayOpen READ filterOverlayOpen NOTIFY filterOverlayChanged)

    // The narrow layout's inputs: the category names and counts (null while a category was
    // never loaded), and the filters and sort as its filter sheet edits them.
    Q_PROPERTY(QStringList categoryNames READ overlayCategoryNames NOTIFY categoryListChanged)
    Q_PROPERTY(QVariantList categoryCounts READ overlayCategoryCounts NOTIFY categoryListChanged)
    Q_PROPERTY(MobileFilterState mobileFilterState READ filterState NOTIFY changed)
    // The narrow form's channel search (the shared search dialog).
    Q_PROPERTY(bool searchDialogOpen READ searchDialogOpen NOTIFY searchDialogChanged)

    // Texts.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString searchHint READ searchHint CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString noCategoriesText READ noCategoriesText CONSTANT)
    Q_PROPERTY(QString selectedCategoryName READ selectedCategoryName NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY changed)

public:
    enum Zone { HeaderZone = 0, FilterBarZone = 1, SidebarZone = 2, ContentZone = 3 };
    Q_ENUM(Zone)
    // Filter bar positions.
    enum FilterBarItem { GuideButton = 0, SearchField = 1, FavouritesChip = 2, FiltersButton = 3 };
    Q_ENUM(FilterBarItem)

    static constexpr int kPageSize = 1000;
    static constexpr int kSelectHoldMs = 1000;
    static constexpr int kNavigationGuardMs = 1000;
    static constexpr int kSnackMs = 2000;
    // A next page is asked for when the list is this close to its end.
    static constexpr qreal kNextPageDistancePx = 1000;
    // The same distance in rows for key navigation (rows are about 98 pixels high).
    static constexpr int kNextPageDistanceRows = 10;

    static inline const QString kFavourites = QStringLiteral("favourites");
    static inline const QString kFiltersChip = QStringLiteral("filters"); // the top bar's drop-down chip
    static inline const QString kAll = QStringLiteral("all");
    static inline const QString kHdOnly = QStringLiteral("hd_only");
    static inline const QString kHasEpg = QStringLiteral("has_epg");
    static inline const QString kSortChannelNum = QStringLiteral("channel_num");

    struct Dependencies {
        AppDatabase *database = nullptr;
        SettingsService *settings = nullptr;
        std::function<std::optional<User>()> activeProfile;
        ActiveUserNotifier *users = nullptr; // profile changes
        SyncNotifier *sync = nullptr;        // sync completion
        EpgNotifier *epg = nullptr;
        std::shared_ptr<ScreenTimeSource> time;
        // Downloads a never-loaded category (default: the sync notifier's per-category load).
        std::function<QCoro::Task<void>(QString categoryId)> loadCategoryChannels;
        // The parental gate for a channel name (default: the PIN gate of the settings and the
        // active profile; without them every name passes).
        std::function<QCoro::Task<bool>(QString name)> gate;
        // The PIN gate's profile and hash in place of the active-profile notifier (tests).
        std::function<QString()> gateProfileId;
        std::function<std::optional<QString>()> gatePinHash;
        // Milliseconds since the focus engine last restored a scope (none: never).
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        // Push the scope "live_categories_screen" onto the focus engine.
        bool registerFocusScope = true;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit LiveCategoriesScreenState(QObject *parent = nullptr);
    explicit LiveCategoriesScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~LiveCategoriesScreenState() override;

    // QQmlParserStatus
    void classBegin() override {}
    void componentComplete() override;

    CategoryListModel *categories() const { return m_categories; }
    LiveChannelListModel *channels() const { return m_channels; }
    EpgNotifier *epg() const { return m_deps.epg; }
    ParentalGate *parentalGate() const { return m_parentalGate; }

    int zone() const { return int(m_zone); }
    int headerFocusIndex() const { return m_headerFocusIndex; }
    int filterBarFocusIndex() const { return m_filterBarFocusIndex; }
    int focusedCategoryIndex() const { return m_focusedCategoryIndex; }
    int selectedCategoryIndex() const { return m_selectedCategoryIndex; }
    int focusedChannelIndex() const { return m_focusedChannelIndex; }
    bool favouriteButtonFocused() const { return m_isFavouriteButtonFocused; }
    int hoveredCategoryIndex() const { return m_hoveredCategoryIndex.value_or(-1); }
    bool searchFieldFocused() const { return m_zone == FilterBarZone && m_filterBarFocusIndex == SearchField; }
    // A first page without a row while the list had the focus: the focus leaves the list.
    void leaveEmptyList();

    bool isLoading() const { return m_paging.isLoading(); }
    bool isLoadingMore() const { return m_paging.isLoadingMore(); }
    bool hasMore() const { return m_paging.hasMore(); }
    QString searchQuery() const { return m_searchQuery; }
    QStringList activeFilters() const;
    bool favouritesFilterActive() const { return m_activeFilters.contains(kFavourites); }
    QString sortBy() const { return m_sortBy; }
    QString filtersLabel() const;
    QVariantList filterOptions() const;
    QString errorText() const { return m_errorText; }
    SnackBarState *snackBar() const { return m_snackBar; }
    bool isNavigating() const { return m_isNavigating; }
    QString currentCategoryId() const { return m_currentCategoryId.value_or(QString()); }
    int currentOffset() const { return m_paging.offset(); }
    quint64 generation() const { return m_paging.generation(); }
    int rememberedIndex(const QString &categoryId) const { return m_rememberedChannelIndex.value(categoryId, -1); }

    bool filterOverlayOpen() const { return m_filterOverlayOpen; }

    bool searchDialogOpen() const { return m_searchDialogOpen; }

    QString title() const { return QStringLiteral("Live TV"); }
    QString searchHint() const { return QStringLiteral("Search channels..."); }
    // A search that found nothing says so; an empty category says that.
    QString emptyText() const
    {
        return m_searchQuery.isEmpty() ? QStringLiteral("No channels in this category")
                                       : QStringLiteral("No channels in this category match \"%1\"").arg(m_searchQuery);
    }
    QString noCategoriesText() const { return QStringLiteral("No categories"); }
    QString selectedCategoryName() const;
    QColor accentColor() const { return QColor(0xF5, 0x9E, 0x0B); }
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);

    // The sort keys the page query knows.
    static QStringList sortKeys();
    // The narrow form is used when the window is both compact and portrait.
    Q_INVOKABLE static bool isNarrow(qreal width, qreal height);

    // --- operations (public for tests) --------------------------------------------------------
    QCoro::Task<void> loadCategories();
    QCoro::Task<void> loadChannelsForCategory(QString categoryId);
    QCoro::Task<void> loadPagedChannels(QString categoryId, bool reset);
    QCoro::Task<void> applyFilters();
    QCoro::Task<void> toggleFavorite(Channel channel);
    QCoro::Task<void> toggleChannelFavourite(Channel channel);
    // The star, the count and (`announce`) the snack change at once; the write follows. A write
    // that fails puts them back and says so.
    QCoro::Task<void> toggleFavouriteMark(Channel channel, bool announce);
    // Shows the channel's mark, and moves the favourites count by `countChange`.
    void showFavourite(const QString &channelId, bool favourite, int countChange);
    QCoro::Task<void> playChannel(Channel channel);
    // The search of the narrow form's dialog: the profile's channels whose name holds the
    // text, without adult names while they are hidden.
    QCoro::Task<QList<Channel>> searchChannels(QString text);

    Q_INVOKABLE void setSearchQuery(const QString &text);
    Q_INVOKABLE void toggleFavouritesFilter();
    // Sets the three filter flags and the sort at once (the overlay's "Apply Filters").
    void applyFilterState(bool favourites, bool hdOnly, bool hasEpg, const QString &sortBy);

    // --- input from the view ------------------------------------------------------------------
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // The top bar: a submitted search text, a toggle chip and a drop-down chip by key.
    Q_INVOKABLE void searchSubmitted();
    Q_INVOKABLE void filterToggled(const QString &key);
    Q_INVOKABLE void filterDropdownTapped(const QString &key);
    // The search field took the keyboard focus (a click or tap on it): the remote focus follows.
    Q_INVOKABLE void searchFieldTookFocus();
    Q_INVOKABLE void categoryClicked(int index);
    Q_INVOKABLE void categoryHovered(int index, bool hovered);
    Q_INVOKABLE void channelClicked(int index);
    Q_INVOKABLE void channelLongPressed(int index);
    Q_INVOKABLE void heartClicked(int index);
    Q_INVOKABLE void backClicked();
    // The narrow layout's back arrow: to "/", which the router turns into the home hub.
    Q_INVOKABLE void narrowBackClicked();
    Q_INVOKABLE void guideClicked();
    // The channel list's scroll position: its offset and its largest offset.
    Q_INVOKABLE void contentScrolled(qreal offset, qreal maxOffset);

    // The filter overlay: opened on the current filters and sort; "Apply Filters" hands the
    // edited ones back.
    Q_INVOKABLE void showFilterOverlay();
    Q_INVOKABLE void closeFilterOverlay();
    Q_INVOKABLE MobileFilterState filterState() const;
    Q_INVOKABLE void applyMobileFilters(const MobileFilterState &state);

    // The narrow layout's category sheet: its entries (names, and counts that are null while a
    // category was never loaded) and a choice (an index into the full list).
    QStringList overlayCategoryNames() const;
    QVariantList overlayCategoryCounts() const;
    Q_INVOKABLE void narrowCategorySelected(int index);

    // The narrow form's search dialog: its controller searches through searchChannels; a
    // chosen result starts that channel through the gate, as a row does.
    Q_INVOKABLE void attachSearchDialog(QObject *controller);
    Q_INVOKABLE void openSearchDialog();
    Q_INVOKABLE void closeSearchDialog();
    Q_INVOKABLE void searchResultChosen(const QVariant &item);
    // The dialog's rows: {channelId, name, iconUrl, isHd} of every match.
    QCoro::Task<QVariantList> searchDialogResults(QString text);

    // Whether the view should treat the search field as being edited (keys go to the field).
    bool textEditing() const;

signals:
    void changed();
    // The remote focus moved (zone or position); every change of the rest also emits it.
    void focusMoved();
    void filterOverlayChanged();
    void filterOptionsChanged();
    void categoryListChanged();
    void searchDialogChanged();
    // A key moved the focus: the view scrolls the row into view in the step's direction ("up"
    // or "down"); a category move also says whether the key was a repeat.
    // `repeat`: moved by a key repeat (held keys jump).
    void scrollContentTo(int index, const QString &direction, bool repeat);
    void scrollCategoryTo(int index, const QString &direction, bool repeat);
    // The view puts a row in view at once (a list that was just filled).
    void jumpContentTo(int index);
    void scrollContentToTop();
    // The remote focus left the top bar's search field or chips: the keyboard focus goes back
    // to the screen's focus item (the bar itself moves it onto the field or a chip).
    void keyFocusReturned();
    // A first page was put in the list (reset) or a page appended.
    void pageApplied(bool reset, int rows);
    void categoriesLoaded();

private:
    struct PageRequest;

    std::optional<User> profile() const;
    bool hideAdult() const;
    void setZone(Zone zone);
    void setFocusZone(bool header, bool filterBar, bool sidebar);
    void rememberFocusedRow();
    const Channel *focusedChannel() const;
    void startLoad(QCoro::Task<void> task, const char *what);
    QCoro::Task<QList<CategoryEntry>> readCategories(QString userId);
    void maybeLoadNextPageNear(int index);
    void showSnack(const QString &text);
    void onProfileChanged();
    void onSyncCompleted();
    void onSelectHoldFired();
    void selectReleased();
    void navigateTo(const QString &location);
    void leave();
    // Ends the pause after a return from the player when the key being handled was pressed
    // its time after the return; false while the pause lasts.
    bool navigationGuardOver();
    void endNavigationGuard();
    void emitChanged();
    bool isEditingText() const;

    bool handleEngineBack();
    bool handleEngineNavigation(NavDirection direction);
    bool handleHeader(int key, bool released, bool repeat);
    bool handleFilterBar(int key, bool released, bool repeat);
    bool handleSidebar(int key, bool released, bool repeat);
    bool handleChannelList(int key, bool released, bool repeat);
    void sidebarEnter();
    void moveChannel(const NavigationResult &step, bool repeat);

    Dependencies m_deps;
    CategoryListModel *m_categories;
    LiveChannelListModel *m_channels;
    // Favourite toggles per channel whose write has not answered yet.
    QHash<QString, int> m_pendingToggles;
    ParentalGate *m_parentalGate = nullptr;

    // View state.
    int m_selectedCategoryIndex = 2;
    int m_focusedCategoryIndex = 2;
    int m_focusedChannelIndex = 0;
    Zone m_zone = SidebarZone;
    bool m_isFavouriteButtonFocused = false;
    std::unique_ptr<SelectHold> m_selectHold;
    std::optional<QString> m_currentCategoryId;
    int m_filterBarFocusIndex = SearchField;
    QString m_searchQuery;
    QSet<QString> m_activeFilters;
    QString m_sortBy = kSortChannelNum;
    int m_headerFocusIndex = 0;
    std::optional<int> m_hoveredCategoryIndex;
    bool m_isNavigating = false;
    // The pause after a return from the player: when it began (KeyTime, on m_deps.time; none
    // while the player is open or once the pause is over), and which start of a channel it
    // belongs to.
    std::optional<qint64> m_navigationGuardFrom;
    quint64 m_navigationGuard = 0;
    ChannelStartGate m_startGate;
    QHash<QString, int> m_rememberedChannelIndex;
    BackKeyRule m_backKey;
    QString m_errorText;

    // Pages of the list with their request generations (one per reset); and one generation per
    // category load.
    CataloguePaging m_paging{kPageSize};
    quint64 m_categoriesGeneration = 0;
    BrowserReloads m_reloads;

    SnackBarState *m_snackBar = nullptr;

    bool m_filterOverlayOpen = false;
    QString m_shownFiltersLabel;

    bool m_searchDialogOpen = false;
    // The channels of the dialog's last reply, by id.
    QHash<QString, Channel> m_searchHits;

    bool m_narrow = false;
    // Where the keyboard focus was last left: the search field, or the field or a chip.
    bool m_keysOnSearch = false;
    bool m_keysInBar = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    BrowserFocusScope m_scope;
};
