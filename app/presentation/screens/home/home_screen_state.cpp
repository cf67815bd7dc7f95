/*
 * Sets up and tears down the home hub, and keeps its card model in step with the account,
 * downloads, sync stage, window size and focus. The constructor runs init(), which fills missing
 * dependencies, builds the helpers, connects the service signals and makes the first cards;
 * dispose() undoes this once. Changes of download state, size and focus all lead to
 * rebuildCards(), which makes the full card list anew and leaves it to the model to find the
 * differences. The focus position is one card index plus three header flags, written together by
 * setFocus().
 */
#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "data/database/app_database.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/home_screen_log.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/feedback_dialog_state.h"

#include <QCoreApplication>

// The hub's services, its life with the view, the layout and header it shows, and the cards
// with the focus position. The rest is in home_screen_state_<concern>.cpp.

using HomeScreenLog::kTag;

namespace {

const QString kScopeId = QStringLiteral("home_screen");

} // namespace

// Null services give empty dependencies: init() puts defaults in for the callbacks and the clock,
// and the rest of the class tests the service pointers before use.
HomeScreenState::Dependencies HomeScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    if (!services)
        return deps;
    deps.users = services->activeUser();
    deps.settings = services->settings();
    deps.database = services->database();
    deps.downloads = services->contentDownload();
    deps.sync = services->sync();
    deps.validation = services->userValidation();
    deps.router = services->router();
    deps.lifecycle = services->lifecycle();
    deps.preferences = services->preferences();
    deps.exitApplication = exitSequence(services->preferences(), services->database());
    return deps;
}

// Builds the exit action without running it. When called, it writes the preferences and closes the
// database before it asks the application to quit.
std::function<void()> HomeScreenState::exitSequence(PreferencesStore *preferences, AppDatabase *database,
                                                    std::function<void(int)> quit)
{
    if (!quit)
        quit = [](int code) { QCoreApplication::exit(code); };
    // Weak pointers, because the action may be called after either object has been destroyed; that
    // step is then left out.
    return [preferences = QPointer<PreferencesStore>(preferences), database = QPointer<AppDatabase>(database),
            quit = std::move(quit)] {
        AppLogger::info(QStringLiteral("BackEvent: exit confirmed, ending the application"), LogCategory::Navigation,
                        kTag);
        if (preferences)
            preferences->flush();
        if (database)
            database->close();
        quit(0);
    };
}

HomeScreenState::HomeScreenState(QObject *parent)
    : HomeScreenState(fromServices(AppServices::current()), parent)
{
}

HomeScreenState::HomeScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    init();
}

HomeScreenState::~HomeScreenState()
{
    // Does nothing if dispose() was already called.
    dispose();
}

void HomeScreenState::init()
{
    // Comes first: the timer factories below copy this pointer, and rebuildCards() reads the time
    // from it.
    if (!m_deps.clock)
        m_deps.clock = &HomeClock::defaultClock();
    if (!m_deps.isMouseMode)
        m_deps.isMouseMode = [] { return InputModeService::instance()->isMouseMode(); };
    if (!m_deps.pointerMoves)
        m_deps.pointerMoves = [] { return InputModeService::instance()->pointerMoves(); };
    // The starting value to compare later readings with. The getter has to be in place by now,
    // either given by the caller or set just above.
    m_pointerMovesSeen = m_deps.pointerMoves();
    if (!m_deps.msSinceScopeRestore)
        m_deps.msSinceScopeRestore = [] { return GlobalFocusEngine::msSinceLastScopeRestore(); };
    // With no store and no database this default only logs and quits.
    if (!m_deps.exitApplication)
        m_deps.exitApplication = exitSequence(nullptr, nullptr);
    // From here on setRouter() changes m_router alone; the pointer in m_deps keeps its first
    // value.
    m_router = m_deps.router;

    // Without this option m_scope stays null, which setMainFocusItem() allows for.
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        m_scope->setNavigationOverride([this](NavDirection direction) { return handleEngineNavigation(direction); });
        // Reports the back key as handled in every case, whatever handleBackPress() decided.
        m_scope->setBackHandler([this] {
            handleBackPress();
            return true;
        });
    }

    // The hold gets its timers from the hub's clock, so a manual clock drives it as well. Turning
    // the handle into a shared_ptr<void> keeps its deleter: dropping the last reference still
    // destroys the HomeTimer and so cancels it. Durations use the monotonic clock, so a change of
    // the system time cannot shorten or stretch a hold.
    m_selectHold = std::make_unique<SelectHold>(
        [clock = m_deps.clock](int ms, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::shared_ptr<HomeTimer>(clock->singleShot(ms, std::move(fire)));
        },
        [this] { onSelectHoldFired(); }, kSelectHoldMs, [clock = m_deps.clock] { return clock->monotonicMs(); });
    m_cards = new HomeCardModel(this);
    FeedbackDialogState::Dependencies feedback;
    feedback.users = m_deps.users;
    feedback.preferences = m_deps.preferences;
    m_feedback = new FeedbackDialogState(std::move(feedback), this);
    // The signal comes on opening and closing alike; the focus is given back only on closing.
    connect(m_feedback, &FeedbackDialogState::openChanged, this, [this] {
        emit dialogsChanged();
        if (!m_feedback->isOpen())
            restoreFocus();
    });
    connect(m_feedback, &FeedbackDialogState::submitted, this,
            [this] { showSnack(FeedbackDialogState::kSubmitted, QStringLiteral("success"), kSnackMs); });
    m_snackBar = new SnackBarState(
        [clock = m_deps.clock](int ms, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::shared_ptr<HomeTimer>(clock->singleShot(ms, std::move(fire)));
        },
        this);
    ValidationDialogHost::Dependencies dialogDeps;
    dialogDeps.users = m_deps.users;
    dialogDeps.validation = m_deps.validation;
    dialogDeps.router = m_deps.router;
    // Copies the pointer to the flag, not the flag's value, so the dialog host sees the false that
    // dispose() writes.
    dialogDeps.callerShown = [mounted = m_mounted] { return *mounted; };
    m_dialogs = new ValidationDialogHost(std::move(dialogDeps), this);
    // A validation dialog takes the keyboard focus while open and gives it back when it closes.
    connect(m_dialogs, &ValidationDialogHost::changed, this, [this] {
        // The signal may also come while the open state stays the same. Acting only on a real
        // switch keeps a second signal from overwriting the remembered focus with a place inside
        // the dialog.
        const bool open = m_dialogs->isOpen();
        if (open == m_validationDialogOpen)
            return;
        m_validationDialogOpen = open;
        if (open)
            rememberFocusForDialog();
        else
            restoreFocus();
    });

    // The user and the sync stage are read before the signals are connected, so the handlers have
    // a state to compare with and the first cards already show the account.
    m_user = currentUser();
    if (m_deps.sync)
        m_lastStage = m_deps.sync->stage();
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycleService::stateChanged, this, &HomeScreenState::onLifecycleChanged);
    if (m_deps.users)
        connect(m_deps.users, &ActiveUserNotifier::stateChanged, this, &HomeScreenState::onUserChanged);
    if (m_deps.sync)
        connect(m_deps.sync, &SyncNotifier::stateChanged, this, &HomeScreenState::onSyncChanged);
    // Download changes touch nothing but the cards, so they go straight to the rebuild.
    if (m_deps.downloads)
        connect(m_deps.downloads, &ContentDownloadNotifier::stateChanged, this, &HomeScreenState::rebuildCards);
    rebuildCards();
}

// Takes the hub out of service while the object itself may live on. The flag falls first, so
// anything called from the steps below already finds the hub gone and requestFocus() stays silent.
// The services are cut off next, before the dialogs close, so none of their signals starts new
// work here.
void HomeScreenState::dispose()
{
    if (!*m_mounted)
        return;
    *m_mounted = false;
    if (m_deps.lifecycle)
        disconnect(m_deps.lifecycle, nullptr, this, nullptr);
    if (m_deps.users)
        disconnect(m_deps.users, nullptr, this, nullptr);
    if (m_deps.sync)
        disconnect(m_deps.sync, nullptr, this, nullptr);
    if (m_deps.downloads)
        disconnect(m_deps.downloads, nullptr, this, nullptr);
    // Destroying the handle cancels a start that is still pending.
    m_startTimer.reset();
    // The tooltip service is shared, so it is told to hide only when one of this hub's header
    // buttons could have put a tooltip up.
    if (m_userFocused || m_feedbackFocused || m_exitFocused || m_userHovered || m_feedbackHovered || m_exitHovered)
        FocusTooltipService::instance()->hideTooltip();
    if (m_selectHold)
        m_selectHold->cancel();
    if (m_snackBar)
        m_snackBar->hide();
    if (m_dialogs)
        m_dialogs->closeAll();
    // Ends the registration, whose callbacks hold a plain pointer to this object.
    m_scope.reset();
}

AppRouter *HomeScreenState::router() const
{
    return m_router;
}

void HomeScreenState::setPageId(int id)
{
    if (id == m_pageId)
        return;
    m_pageId = id;
    emit pageIdChanged();
}

bool HomeScreenState::isTopPage() const
{
    // Without a router, or while the page id is still 0, the hub counts as being on top, so focus
    // requests work before the view has set its id.
    return !m_router || m_pageId == 0 || m_router->topPageId() == m_pageId;
}

void HomeScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    // The dialog host holds its own router pointer and must be given the new one too.
    if (m_dialogs)
        m_dialogs->setRouter(router);
    emit routerChanged();
}

QVariant HomeScreenState::revealOffset(qreal cardTop, qreal cardHeight, qreal viewportHeight, qreal offset,
                                      qreal maxOffset) const
{
    const std::optional<qreal> target = HomeLayout::revealOffset(cardTop, cardHeight, viewportHeight, offset, maxOffset);
    // An invalid QVariant arrives in QML as undefined, which the view can tell apart from a real
    // offset of 0.
    return target ? QVariant(*target) : QVariant();
}

void HomeScreenState::setMainFocusItem(QQuickItem *item)
{
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

// ---- state -----------------------------------------------------------------------------------

std::optional<User> HomeScreenState::currentUser() const
{
    return m_deps.users ? m_deps.users->state() : std::nullopt;
}

// False without a user, which makes homeCardState() treat every section as downloaded.
bool HomeScreenState::isXtreamAccount() const
{
    return m_user && m_user->accountType == AccountType::XtreamCodes;
}

int HomeScreenState::columnCount() const
{
    return HomeLayout::columnCount(m_width, m_height);
}

qreal HomeScreenState::cardAspectRatio() const
{
    return HomeLayout::cardAspectRatio(m_width, m_height);
}

bool HomeScreenState::compact() const
{
    return HomeLayout::isCompact(m_width, m_height);
}

bool HomeScreenState::compactPortrait() const
{
    return compact() && HomeLayout::isPortrait(m_width, m_height);
}

QString HomeScreenState::greeting() const
{
    // The longer text ends in a comma and a space because userName() is meant to follow it.
    return m_user ? QStringLiteral("Welcome back, ") : QStringLiteral("Welcome");
}

QString HomeScreenState::userName() const
{
    return m_user ? m_user->name : QString();
}

QString HomeScreenState::expiryLabel() const
{
    return m_user ? HomeTexts::expiryLabel(m_user->expDate) : QString();
}

void HomeScreenState::setViewportSize(qreal width, qreal height)
{
    // A zero or negative size is ignored and the last good one kept, so the layout does not jump
    // to values worked out from an empty window.
    if (width <= 0 || height <= 0 || (qFuzzyCompare(width, m_width) && qFuzzyCompare(height, m_height)))
        return;
    m_width = width;
    m_height = height;
    emit layoutChanged();
    // The compact flag depends on the size and reaches the model only through a rebuild.
    rebuildCards();
}

void HomeScreenState::rebuildCards()
{
    // A copy, so clearing the stamps below leaves m_user as it is. The cards then say "Never
    // synced".
    std::optional<User> shown = m_user;
    if (shown && m_catalogueMissing) {
        // No stamp claims a download that is not stored.
        shown->lastLiveSyncAt.reset();
        shown->lastVodSyncAt.reset();
        shown->lastSeriesSyncAt.reset();
    }
    const QList<HomeItem> items = buildHomeItems(shown, m_liveCount, m_vodCount, m_seriesCount, clock().now());
    // The list can shrink from six cards to two when the account goes; a focus on index 5 then
    // moves to 1, the last card.
    if (m_focusedIndex >= items.size())
        m_focusedIndex = int(items.size()) - 1;
    // Missing services are replaced by a default download state and an idle sync.
    const ContentDownloadState downloads = m_deps.downloads ? m_deps.downloads->state() : ContentDownloadState{};
    const SyncStage stage = m_deps.sync ? m_deps.sync->stage() : SyncStage::Idle;
    QList<HomeCardModel::Card> cards;
    cards.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        HomeCardModel::Card card;
        card.item = items.at(i);
        card.state = homeCardState(card.item, isXtreamAccount(), downloads, stage);
        // A header button with the focus takes the mark off the card, but m_focusedIndex is kept,
        // so the place in the grid is not lost.
        card.focused = i == m_focusedIndex && !m_userFocused && !m_feedbackFocused && !m_exitFocused;
        cards.append(std::move(card));
    }
    // Rebuilding often is acceptable because the model drops cards that are equal to the stored
    // ones and signals only the rest.
    m_cards->setCards(std::move(cards), compact());
}

QString HomeScreenState::titleAt(int index) const
{
    const HomeCardModel::Card *card = m_cards->card(index);
    return card ? card->item.title : QString();
}

// All four parts are stored before the signal, so no listener sees a half-changed position. The
// model follows afterwards: during focusChanged its rows still carry the old mark.
void HomeScreenState::setFocus(int index, bool user, bool feedback, bool exit)
{
    if (index == m_focusedIndex && user == m_userFocused && feedback == m_feedbackFocused && exit == m_exitFocused)
        return;
    m_focusedIndex = index;
    m_userFocused = user;
    m_feedbackFocused = feedback;
    m_exitFocused = exit;
    emit focusChanged();
    rebuildCards();
}

// A request that comes at the wrong time is dropped, not stored and repeated later.
void HomeScreenState::requestFocus(FocusTarget target)
{
    // A page over the hub (or the hub on its way out) keeps the keys: the focus engine gives
    // them back to the hub's marked place when that page goes.
    if (*m_mounted && isTopPage())
        emit focusRequested(target);
}
