#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/services/lifecycle/app_lifecycle_service.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "domain/entities/user.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/providers/sync/sync_state.h"
#include "presentation/screens/home/home_card_model.h"
#include "presentation/screens/home/home_clock.h"
#include "presentation/widgets/dialogs/validation_dialogs/validation_dialogs.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class AppRouter;
class ContentDownloadNotifier;
class FeedbackDialogState;
class FocusScopeRegistration;
class PreferencesStore;
class AppServices;
class SettingsService;
class SnackBarState;
class SyncNotifier;
class UserValidationNotifier;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
Q_MOC_INCLUDE("presentation/widgets/support/feedback_dialog_state.h")

// The home hub's controller: the start-up work it runs 100 ms after its first frame (section
// counts, section download states, account validation, the automatic full sync by refresh
// interval, the start on the last channel), its reactions to resume, account changes and
// completed syncs, the cards and header it shows, the keys, taps and long presses it answers,
// and the exit dialog. The view (HomeScreen.qml) only draws what this holds and forwards input.
//
// Focus position: one card (focusedIndex >= 0, the view's key listener holds the keyboard
// focus) or one header button (its flag set; focusedIndex -1 after entering the header with
// up). The view moves the keyboard focus when focusRequested is emitted.
class HomeScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    // The router's id of the hub's page (0: none, the hub counts as on top).
    Q_PROPERTY(int pageId READ pageId WRITE setPageId NOTIFY pageIdChanged)
    Q_PROPERTY(HomeCardModel *cards READ cards CONSTANT)
    Q_PROPERTY(ValidationDialogHost *validationDialogs READ validationDialogs CONSTANT)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY layoutChanged)
    Q_PROPERTY(qreal cardAspectRatio READ cardAspectRatio NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
    Q_PROPERTY(bool compactPortrait READ compactPortrait NOTIFY layoutChanged)
    Q_PROPERTY(bool shortWindow READ shortWindow NOTIFY layoutChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY headerChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY headerChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY headerChanged)
    Q_PROPERTY(QString expiryLabel READ expiryLabel NOTIFY headerChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusChanged)
    Q_PROPERTY(bool userButtonFocused READ userButtonFocused NOTIFY focusChanged)
    Q_PROPERTY(bool feedbackButtonFocused READ feedbackButtonFocused NOTIFY focusChanged)
    Q_PROPERTY(bool exitButtonFocused READ exitButtonFocused NOTIFY focusChanged)
    Q_PROPERTY(bool userButtonHovered READ userButtonHovered NOTIFY focusChanged)
    Q_PROPERTY(bool feedbackButtonHovered READ feedbackButtonHovered NOTIFY focusChanged)
    Q_PROPERTY(bool exitButtonHovered READ exitButtonHovered NOTIFY focusChanged)
    Q_PROPERTY(bool exitDialogOpen READ exitDialogOpen NOTIFY dialogsChanged)
    Q_PROPERTY(int exitDialogFocusedButton READ exitDialogFocusedButton NOTIFY dialogsChanged)
    Q_PROPERTY(bool feedbackDialogOpen READ feedbackDialogOpen NOTIFY dialogsChanged)
    Q_PROPERTY(FeedbackDialogState *feedbackDialog READ feedbackDialog CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    // Texts of the screen.
    static inline const QString kUserTooltip = QStringLiteral("Manage Users");
    static inline const QString kFeedbackTooltip = QStringLiteral("Submit Feedback");
    static inline const QString kExitTooltip = QStringLiteral("Exit App");
    static inline const QString kExitTitle = QStringLiteral("Exit App");
    static inline const QString kExitText = QStringLiteral("Are you sure you want to quit the application?");
    static inline const QString kRadioComingSoon = QStringLiteral("Radio feature is coming soon!");
    Q_PROPERTY(QString userTooltip READ userTooltip CONSTANT)
    Q_PROPERTY(QString feedbackTooltip READ feedbackTooltip CONSTANT)
    Q_PROPERTY(QString exitTooltip READ exitTooltip CONSTANT)
    Q_PROPERTY(QString exitDialogTitle READ exitDialogTitle CONSTANT)
    Q_PROPERTY(QString exitDialogText READ exitDialogText CONSTANT)

    static constexpr int kStartDelayMs = 100;
    static constexpr int kSelectHoldMs = 1000;
    static constexpr qint64 kTapDebounceMs = 300;
    static constexpr qint64 kRestoreSelectGuardMs = 800;
    static constexpr int kSnackMs = 4000;

    // The focus targets of focusRequested.
    enum FocusTarget { Grid = 0, UserButton = 1, FeedbackButton = 2, ExitButton = 3 };
    Q_ENUM(FocusTarget)

    struct Dependencies {
        ActiveUserNotifier *users = nullptr;
        SettingsService *settings = nullptr;
        AppDatabase *database = nullptr;
        ContentDownloadNotifier *downloads = nullptr;
        SyncNotifier *sync = nullptr;
        UserValidationNotifier *validation = nullptr;
        AppRouter *router = nullptr;
        AppLifecycleService *lifecycle = nullptr;
        // Where the feedback form finds the vendor service.
        PreferencesStore *preferences = nullptr;
        // "Yes" in the exit dialog (default: preferences flushed, the database's statement in
        // hand finished, then the event loop ends with 0).
        std::function<void()> exitApplication;
        // Null: HomeClock::defaultClock().
        HomeClock *clock = nullptr;
        // Null: InputModeService.
        std::function<bool()> isMouseMode;
        // How often the pointer has moved (null: InputModeService::pointerMoves).
        std::function<quint64()> pointerMoves;
        // Null: the focus engine's time since its last scope restore (none before the first).
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        // Push the scope "home_screen" onto the focus engine.
        bool registerFocusScope = true;
    };
    // Everything from the running application's services.
    static Dependencies fromServices(AppServices *services);
    // The exit after "Yes": the preferences are written out, the database thread finishes the
    // statement in hand (later ones are refused), then `quit` ends the event loop with 0
    // (default: QCoreApplication::exit).
    static std::function<void()> exitSequence(PreferencesStore *preferences, AppDatabase *database,
                                              std::function<void(int)> quit = {});

    // For QML: the running application's services.
    explicit HomeScreenState(QObject *parent = nullptr);
    HomeScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~HomeScreenState() override;

    AppRouter *router() const;
    void setRouter(AppRouter *router);
    int pageId() const { return m_pageId; }
    void setPageId(int id);
    // No page of the router above the hub's own (none pushed over it, it is not leaving).
    bool isTopPage() const;
    HomeCardModel *cards() const { return m_cards; }
    ValidationDialogHost *validationDialogs() const { return m_dialogs; }

    int columnCount() const;
    qreal cardAspectRatio() const;
    bool compact() const;
    bool compactPortrait() const;
    bool shortWindow() const { return m_height < 600; }

    bool hasAccount() const { return m_user.has_value(); }
    QString greeting() const;
    QString userName() const;
    QString expiryLabel() const;

    int focusedIndex() const { return m_focusedIndex; }
    bool userButtonFocused() const { return m_userFocused; }
    bool feedbackButtonFocused() const { return m_feedbackFocused; }
    bool exitButtonFocused() const { return m_exitFocused; }
    bool userButtonHovered() const { return m_userHovered; }
    bool feedbackButtonHovered() const { return m_feedbackHovered; }
    bool exitButtonHovered() const { return m_exitHovered; }

    bool exitDialogOpen() const { return m_exitDialogOpen; }
    int exitDialogFocusedButton() const { return m_exitDialogButton; }
    bool feedbackDialogOpen() const;
    FeedbackDialogState *feedbackDialog() const { return m_feedback; }
    SnackBarState *snackBar() const { return m_snackBar; }
    bool started() const { return m_started; }

    QString userTooltip() const { return kUserTooltip; }
    QString feedbackTooltip() const { return kFeedbackTooltip; }
    QString exitTooltip() const { return kExitTooltip; }
    QString exitDialogTitle() const { return kExitTitle; }
    QString exitDialogText() const { return kExitText; }

    qint64 liveCount() const { return m_liveCount; }
    qint64 vodCount() const { return m_vodCount; }
    qint64 seriesCount() const { return m_seriesCount; }
    bool downloadStateInitialized() const { return m_downloadStateInitialized; }
    bool lastChannelChecked() const { return m_lastChannelChecked; }
    bool isSelectHoldRunning() const { return m_selectHold && m_selectHold->isRunning(); }
    // The start-up steps begun so far, in order (diagnostics and tests).
    const QStringList &startupSteps() const { return m_startupSteps; }
    bool isMounted() const { return *m_mounted; }

    // The scroll offset that reveals a card, or null when it is visible (see
    // HomeLayout::revealOffset).
    Q_INVOKABLE QVariant revealOffset(qreal cardTop, qreal cardHeight, qreal viewportHeight, qreal offset,
                                      qreal maxOffset) const;
    // The item that holds the keyboard focus while a card is focused (the focus engine
    // restores it).
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    // The window's logical size.
    Q_INVOKABLE void setViewportSize(qreal width, qreal height);
    // After the first frame: asks for the grid's focus, then the start-up work 100 ms later.
    Q_INVOKABLE void start();
    // The view goes away: nothing touches it from now on.
    Q_INVOKABLE void dispose();

    // Asks the view to give the keyboard focus back to the card grid or the marked header
    // button (after a dialog closed).
    Q_INVOKABLE void restoreFocus();
    // The key listener took the keyboard focus.
    Q_INVOKABLE void keyListenerFocused();

    // Keys reaching the key listener (the grid, and what a header button leaves).
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // Keys of a header button (FocusTarget); true when handled.
    Q_INVOKABLE bool headerKey(int button, int key, bool autoRepeat, bool released);
    Q_INVOKABLE void headerTapped(int button);
    // `rect`: the button in window coordinates, for its tooltip.
    Q_INVOKABLE void headerFocusChanged(int button, bool focused, const QRectF &rect);
    Q_INVOKABLE void headerHoverChanged(int button, bool hovered, const QRectF &rect);

    // Pointer input on cards.
    Q_INVOKABLE void cardTapped(int index);
    Q_INVOKABLE void cardLongPressed(int index);
    Q_INVOKABLE void cardHovered(int index, bool hovered);

    // The exit dialog.
    Q_INVOKABLE bool exitDialogKey(int key, bool autoRepeat, bool released);
    Q_INVOKABLE void answerExitDialog(bool yes);

    // The hub's navigation routine (also the focus engine's override for the scope).
    bool handleEngineNavigation(NavDirection direction);
    // Opens the exit dialog unless it is open.
    void handleBackPress();

    // Steps, public for tests.
    QCoro::Task<void> loadCounts();
    QCoro::Task<void> runStartupSteps();
    QCoro::Task<void> validateOnResume();

signals:
    void routerChanged();
    void pageIdChanged();
    void layoutChanged();
    void headerChanged();
    void focusChanged();
    void dialogsChanged();
    void startedChanged();
    // Move the keyboard focus to a FocusTarget.
    void focusRequested(int target);
    // Scroll the card into view.
    void revealCard(int index);

private:
    void init();
    std::optional<User> currentUser() const;
    bool isXtreamAccount() const;
    HomeClock &clock() const { return *m_deps.clock; }
    void rebuildCards();
    void setFocus(int index, bool user, bool feedback, bool exit);
    void requestFocus(FocusTarget target);
    FocusTarget currentFocusTarget() const;
    void rememberFocusForDialog();
    QString titleAt(int index) const;

    // Start-up steps.
    QCoro::Task<void> initializeDownloadState();
    QCoro::Task<void> validateUser();
    void checkEpgAutoRefresh();
    QCoro::Task<void> checkStartOnLastChannel();
    void checkForUpdates();

    // Listeners.
    void onUserChanged();
    void onSyncChanged();
    void onLifecycleChanged(Lifecycle::AppLifecycleState state);

    // Actions.
    void handleCardTap(int index);
    QCoro::Task<void> runCardTap(int index);
    void handleCardLongPress(int index);
    QCoro::Task<void> runLongPress(QString title);
    QCoro::Task<bool> syncSection(HomeContentType type);
    void onSelectHoldFired();
    void cancelSelectHold();
    void showSnack(const QString &text, const QString &kind, int durationMs);
    void openUserManager();
    void openFeedback();
    void startLoadCounts();

    Dependencies m_deps;
    QPointer<AppRouter> m_router;
    int m_pageId = 0;
    HomeCardModel *m_cards = nullptr;
    ValidationDialogHost *m_dialogs = nullptr;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    bool m_initialized = false;

    qreal m_width = 1280;
    qreal m_height = 720;

    std::optional<User> m_user;
    SyncStage m_lastStage = SyncStage::Idle;
    qint64 m_liveCount = 0;
    qint64 m_vodCount = 0;
    qint64 m_seriesCount = 0;
    // A playlist account that was downloaded (it has a sync stamp) but has nothing stored: its
    // stamps are not shown, and its download starts again once (for the account named here).
    bool m_catalogueMissing = false;
    QString m_redownloadStartedFor;
    bool m_downloadStateInitialized = false;
    bool m_lastChannelChecked = false;
    bool m_started = false;
    QStringList m_startupSteps;
    std::unique_ptr<HomeTimer> m_startTimer;

    int m_focusedIndex = 0;
    bool m_userFocused = false;
    bool m_feedbackFocused = false;
    // The pointer moves counted when a hover last moved the focus (or the hub started).
    quint64 m_pointerMovesSeen = 0;
    bool m_exitFocused = false;
    bool m_userHovered = false;
    bool m_feedbackHovered = false;
    bool m_exitHovered = false;

    std::unique_ptr<SelectHold> m_selectHold;
    std::optional<qint64> m_lastTapMs;

    bool m_exitDialogOpen = false;
    BackKeyRule m_back;
    int m_exitDialogButton = 0;
    FeedbackDialogState *m_feedback = nullptr;

    SnackBarState *m_snackBar = nullptr;

    // Where the keyboard focus was when a dialog took it.
    std::optional<FocusTarget> m_focusBeforeDialog;
    bool m_validationDialogOpen = false;
};
