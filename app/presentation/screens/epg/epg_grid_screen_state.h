#pragma once

#include "core/services/focus/back_key_rule.h"
#include "domain/entities/user.h"
#include "presentation/mixins/screen/screen_controller.h"
#include "presentation/providers/epg/epg_grid_notifier.h"
#include "presentation/screens/epg/epg_grid_geometry.h"
#include "presentation/screens/epg/epg_grid_row_model.h"
#include "presentation/screens/player/screen_time.h"
#include "presentation/widgets/browse/browser_reloads.h"
#include "presentation/widgets/parental/channel_start_gate.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppRouter;
class FocusScopeRegistration;
class ParentalGate;
class SettingsService;
class SyncNotifier;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/parental/parental_gate.h")

// The programme-guide screen ("/live/epg", EpgGridScreenV2.qml): the bar with the day, time,
// zoom, favourites and search controls, the category selector, the grid of channel rows with
// their programme blocks along the time line, the programme search panel and the programme
// details dialog. The grid's data lives in the run's EpgGridNotifier; this controller holds the
// view state, turns keys into the notifier's operations and starts channels through the
// parental gate. The view lays out, draws and forwards input.
//
// Keys of the grid region: everything but key-ups and back keys is handled (with or without an
// action); back keys pass on, so Escape never leaves the screen. The system's back (Go Back, the
// remote's Back key) leaves it like the bar's back control.
class EpgGridScreenState : public ScreenController, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY routerChanged)
    Q_PROPERTY(EpgGridRowModel *rows READ rows CONSTANT)
    Q_PROPERTY(ParentalGate *parentalGate READ parentalGate CONSTANT)

    // Layout inputs from the view.
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal scale READ scale WRITE setScale NOTIFY layoutChanged)
    Q_PROPERTY(bool gridFocused READ gridFocused WRITE setGridFocused NOTIFY gridFocusedChanged)

    // Layout.
    Q_PROPERTY(bool fullBar READ fullBar NOTIFY layoutChanged)
    Q_PROPERTY(bool narrow READ narrow NOTIFY layoutChanged)
    Q_PROPERTY(bool phonePortrait READ phonePortrait NOTIFY layoutChanged)
    Q_PROPERTY(qreal rowHeight READ rowHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal timelineHeight READ timelineHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal channelColumnWidth READ channelColumnWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal logoSize READ logoSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal channelNameSize READ channelNameSize NOTIFY layoutChanged)
    Q_PROPERTY(int textLines READ textLines NOTIFY layoutChanged)
    Q_PROPERTY(qreal titleSize READ titleSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal timeSize READ timeSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal labelSize READ labelSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY timelineChanged)
    Q_PROPERTY(qreal slotWidth READ slotWidth NOTIFY timelineChanged)
    // [{hour}] per 30-minute cell and [{x, text, hour}] per label.
    Q_PROPERTY(QVariantList slotCells READ slotCells NOTIFY timelineChanged)
    Q_PROPERTY(QVariantList timeLabels READ timeLabels NOTIFY timelineChanged)
    // The now line's x; −1 while now is outside the window.
    Q_PROPERTY(qreal nowX READ nowX NOTIFY timelineChanged)

    // Grid.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasChannels READ hasChannels NOTIFY changed)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusMoved)
    Q_PROPERTY(bool canScrollLeft READ canScrollLeft NOTIFY scrollIndicatorsChanged)
    Q_PROPERTY(bool canScrollRight READ canScrollRight NOTIFY scrollIndicatorsChanged)
    // Channels are shown but none of the loaded rows has a programme in the window (a day
    // the guide has no data for), and the text that says so.
    Q_PROPERTY(bool windowEmpty READ windowEmpty NOTIFY windowEmptyChanged)
    Q_PROPERTY(QString noGuideText READ noGuideText CONSTANT)

    // Bars.
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString compactDateLabel READ compactDateLabel NOTIFY changed)
    Q_PROPERTY(QString zoomLabel READ zoomLabel NOTIFY changed)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly NOTIFY changed)
    Q_PROPERTY(QString categoryText READ categoryText NOTIFY changed)
    Q_PROPERTY(QStringList categoryNames READ categoryNames NOTIFY changed)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY changed)
    Q_PROPERTY(bool categoryMenuOpen READ categoryMenuOpen NOTIFY menuChanged)
    Q_PROPERTY(int menuIndex READ menuIndex NOTIFY menuChanged)

    // Search panel.
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchChanged)
    // "loading", "results", "empty" or "hint".
    Q_PROPERTY(QString searchView READ searchView NOTIFY searchChanged)
    // [{title, channel, hasChannel, when}] of the results.
    Q_PROPERTY(QVariantList searchResults READ searchResults NOTIFY searchChanged)
    // Where the panel's focus is: the field, a result row (0…), Clear, Cancel or Close.
    Q_PROPERTY(int searchFocus READ searchFocus NOTIFY searchChanged)

    // Details dialog.
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY detailsChanged)
    Q_PROPERTY(QString detailsTitle READ detailsTitle NOTIFY detailsChanged)
    Q_PROPERTY(QString detailsChannel READ detailsChannel NOTIFY detailsChanged)
    Q_PROPERTY(QString detailsTime READ detailsTime NOTIFY detailsChanged)
    Q_PROPERTY(QString detailsDescription READ detailsDescription NOTIFY detailsChanged)
    Q_PROPERTY(bool detailsLive READ detailsLive NOTIFY detailsChanged)
    // "watch" or "close".
    Q_PROPERTY(QString detailsFocus READ detailsFocus NOTIFY detailsChanged)

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString compactTitle READ compactTitle CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool isNavigating READ isNavigating NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)

public:
    enum SearchFocus { SearchField = -1, ClearButton = -2, CancelButton = -3, CloseButton = -4 };
    Q_ENUM(SearchFocus)

    static inline const QString kTitle = QStringLiteral("EPG Grid");
    static inline const QString kCompactTitle = QStringLiteral("EPG");
    static inline const QString kNoChannels = QStringLiteral("No channels found");
    static inline const QString kNoGuide = QStringLiteral("No program information for this time");
    static inline const QString kAllCategories = QStringLiteral("All Categories");
    static constexpr int kNowRefreshMs = 60 * 1000;

    struct Dependencies {
        EpgGridNotifier *grid = nullptr;
        SettingsService *settings = nullptr;
        ActiveUserNotifier *users = nullptr; // profile changes
        std::function<std::optional<User>()> activeProfile;
        SyncNotifier *sync = nullptr; // completed syncs
        std::shared_ptr<ScreenTimeSource> time;
        // The parental gate for a channel name (default: the PIN gate of the settings and the
        // active profile; without them every name passes).
        std::function<QCoro::Task<bool>(QString name)> gate;
        std::function<QString()> gateProfileId;
        std::function<std::optional<QString>()> gatePinHash;
        // The address the live player opens for a channel (default: the stored one).
        std::function<QCoro::Task<QString>(Channel channel)> streamUrl;
        // Push the scope "epg_grid_screen" onto the focus engine.
        bool registerFocusScope = true;
    };

    static Dependencies defaultDependencies();
    static void setDependencyOverride(std::function<Dependencies()> provider);

    explicit EpgGridScreenState(QObject *parent = nullptr);
    explicit EpgGridScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~EpgGridScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    EpgGridRowModel *rows() const { return m_rows; }
    ParentalGate *parentalGate() const { return m_parentalGate; }
    EpgGridNotifier *grid() const { return m_deps.grid; }

    qreal viewWidth() const { return m_viewWidth; }
    void setViewWidth(qreal width);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal height);
    qreal scale() const { return m_scale; }
    void setScale(qreal scale);
    bool gridFocused() const { return m_gridFocused; }
    void setGridFocused(bool focused);

    bool fullBar() const { return !EpgGridGeometry::isNarrow(m_viewWidth); }
    bool narrow() const { return EpgGridGeometry::isNarrow(m_viewWidth); }
    bool phonePortrait() const { return EpgGridGeometry::isPhonePortrait(m_viewWidth, m_viewHeight); }
    qreal rowHeight() const { return m_sizes.rowHeight; }
    qreal timelineHeight() const { return m_sizes.timelineHeight; }
    qreal channelColumnWidth() const { return m_sizes.channelColumnWidth; }
    qreal logoSize() const { return m_sizes.logoSize; }
    qreal channelNameSize() const { return m_sizes.channelNameSize; }
    int textLines() const { return m_sizes.textLines; }
    qreal titleSize() const { return m_sizes.titleSize; }
    qreal timeSize() const { return m_sizes.timeSize; }
    qreal labelSize() const { return m_sizes.labelSize; }
    qreal contentWidth() const;
    qreal slotWidth() const;
    QVariantList slotCells() const;
    QVariantList timeLabels() const;
    qreal nowX() const;

    bool isLoading() const;
    bool hasChannels() const;
    int focusedRow() const;
    bool canScrollLeft() const { return m_canScrollLeft; }
    bool canScrollRight() const { return m_canScrollRight; }
    bool windowEmpty() const { return m_windowEmpty; }
    QString noGuideText() const { return kNoGuide; }

    QString dateLabel() const;
    QString compactDateLabel() const;
    QString zoomLabel() const;
    bool favoritesOnly() const;
    QString categoryText() const;
    QStringList categoryNames() const;
    int selectedCategoryIndex() const;
    bool categoryMenuOpen() const { return m_menuOpen; }
    int menuIndex() const { return m_menuIndex; }

    bool searchOpen() const { return m_searchOpen; }
    QString searchText() const { return m_searchText; }
    QString searchView() const;
    QVariantList searchResults() const;
    int searchFocus() const { return m_searchFocus; }

    bool detailsOpen() const { return m_details.has_value(); }
    QString detailsTitle() const;
    QString detailsChannel() const;
    QString detailsTime() const;
    QString detailsDescription() const;
    bool detailsLive() const { return m_detailsLive; }
    QString detailsFocus() const { return m_detailsWatchFocused ? QStringLiteral("watch") : QStringLiteral("close"); }

    QString title() const { return kTitle; }
    QString compactTitle() const { return kCompactTitle; }
    QString emptyText() const { return kNoChannels; }
    bool isNavigating() const { return m_isNavigating; }
    QColor accentColor() const { return QColor(0xF5, 0x9E, 0x0B); }

    // Texts in English whatever the locale.
    static QString fullDate(const QDate &day);    // "Mon 14 Dec"
    static QString compactDate(const QDate &day); // "Mon, Dec 14"

    // --- lifecycle ---------------------------------------------------------------------------
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    // After the first frame: the load of the opening (once per screen).
    Q_INVOKABLE void opened();
    Q_INVOKABLE void setGridFocusItem(QQuickItem *item);
    // A key that no control of the screen took; true when it is the system's back, which leaves
    // the screen on its release.
    Q_INVOKABLE bool systemBackKey(int key, bool released, bool autoRepeat);

    // --- grid --------------------------------------------------------------------------------
    // A key-down or repeat that reached the grid region; true when it is taken.
    Q_INVOKABLE bool gridKeyPressed(int key, int modifiers, bool autoRepeat);
    // The category selector's own keys: select opens the menu, Down enters the grid (while it
    // shows rows), Up leaves.
    Q_INVOKABLE bool selectorKeyPressed(int key, bool autoRepeat);
    // A direction key-down that no control took (the bar): directional focus traversal.
    Q_INVOKABLE bool traverse(int key);
    // The rows' scroll position and the viewport's height.
    Q_INVOKABLE void rowsScrolled(qreal offset, qreal viewportHeight);
    // The programme area's horizontal scroll position.
    Q_INVOKABLE void programsScrolled(qreal offset, qreal maxOffset, qreal viewportWidth);
    Q_INVOKABLE qreal scrollTarget(int row, qreal offset, qreal viewportHeight, qreal maxOffset) const;
    Q_INVOKABLE void channelTapped(int row);
    Q_INVOKABLE void blockTapped(int row, const QString &programId);

    // --- bar ---------------------------------------------------------------------------------
    Q_INVOKABLE void backClicked();
    Q_INVOKABLE void previousDay();
    Q_INVOKABLE void nextDay();
    Q_INVOKABLE void goToToday();
    Q_INVOKABLE void toggleFavorites();
    Q_INVOKABLE void jumpToNow();
    Q_INVOKABLE void jumpToPrimeTime();
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();

    // --- category menu -----------------------------------------------------------------------
    Q_INVOKABLE void openCategoryMenu();
    Q_INVOKABLE void closeCategoryMenu();
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE bool menuKeyPressed(int key, bool autoRepeat);

    // --- search panel ------------------------------------------------------------------------
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void searchTextEdited(const QString &text);
    Q_INVOKABLE void chooseResult(int index);
    Q_INVOKABLE void setSearchFocus(int focus);
    // A key that the panel's controls left; true when it is taken.
    Q_INVOKABLE bool searchKeyPressed(int key, bool autoRepeat);

    // --- details dialog ----------------------------------------------------------------------
    Q_INVOKABLE void watchNow();
    Q_INVOKABLE void closeDetails();
    Q_INVOKABLE bool detailsKeyPressed(int key, bool autoRepeat);

    // --- operations (public for tests) -------------------------------------------------------
    QCoro::Task<void> playChannel(Channel channel);
    QCoro::Task<void> selectSearchResult(int index);
    void showProgramDetails(const EpgProgram &program, const Channel &channel);
    std::optional<EpgProgram> detailsProgram() const { return m_details; }

signals:
    void layoutChanged();
    void timelineChanged();
    void changed();
    void focusMoved();
    void gridFocusedChanged();
    void scrollIndicatorsChanged();
    void windowEmptyChanged();
    void menuChanged();
    void searchChanged();
    void detailsChanged();
    // The view scrolls the rows so the row is visible (centred), animated unless `jump`.
    void ensureRowVisible(int row, bool jump);
    // The view gives the keyboard focus to the grid, or to the search field after the frame.
    void focusGrid();
    // The view gives the keyboard focus to the category selector (a load left no rows).
    void focusSelector();
    void focusSearchField();
    // The search field is emptied (the panel closed or was cleared).
    void searchFieldCleared();
    void channelStarted(const QString &channelId);

private:
    std::optional<User> profile() const;
    void onStateChanged();
    void updateWindowEmpty();
    void onProfileChanged();
    void onSyncCompleted();
    void updateSizes();
    void refreshNow();
    void startTask(QCoro::Task<void> task, const char *what);
    void keepFocusedRowVisible(bool jump = false);
    void leave();
    void setDetailsWatchFocused(bool watch);
    // Held Left/Right: the steps of one frame move the window once, just before the frame.
    void queueWindowStep(int step);
    void applyWindowSteps();

    Dependencies m_deps;
    EpgGridRowModel *m_rows;
    ParentalGate *m_parentalGate = nullptr;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::unique_ptr<ScreenTimer> m_nowTimer;
    QPointer<QQuickItem> m_gridFocusItem;

    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_scale = 1.0;
    EpgGridGeometry::Sizes m_sizes = EpgGridGeometry::sizesFor(0, 0, 1.0);
    QDateTime m_now;
    bool m_gridFocused = true;
    bool m_windowEmpty = false;
    bool m_canScrollLeft = false;
    bool m_canScrollRight = true;
    // The grid state last announced to the view.
    EpgGridState m_seen;
    qreal m_rowsOffset = 0;
    qreal m_rowsViewport = 0;

    bool m_menuOpen = false;
    int m_menuIndex = 0;

    bool m_searchOpen = false;
    QString m_searchText;
    int m_searchFocus = SearchField;

    std::optional<EpgProgram> m_details;
    std::optional<Channel> m_detailsChannel;
    bool m_detailsLive = false;
    bool m_detailsWatchFocused = false;

    int m_windowSteps = 0;
    bool m_windowStepsQueued = false;
    QMetaObject::Connection m_frameHook;

    bool m_isNavigating = false;
    BackKeyRule m_systemBack;
    ChannelStartGate m_startGate;
    bool m_opened = false;
    BrowserReloads m_reloads;
};
