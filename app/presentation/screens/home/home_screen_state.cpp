#include "presentation/screens/home/home_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/preferences/preferences_store.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "presentation/behaviours/haptic_feedback.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/home/dialog_keys.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/feedback_dialog_state.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

constexpr auto kTag = u"HomeScreen";
const QString kScopeId = QStringLiteral("home_screen");
const QString kRoute = QStringLiteral("/home");

void logFailure(const QString &what, const std::exception *error)
{
    AppLogger::error(QStringLiteral("%1 failed: %2")
                         .arg(what, error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")),
                     LogCategory::Ui, kTag);
}

// Runs a task nobody waits for; its failure is logged and dropped.
QCoro::Task<void> detached(QCoro::Task<void> task, QString what)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        logFailure(what, &e);
    } catch (...) {
        logFailure(what, nullptr);
    }
}

QString buttonName(int button)
{
    switch (button) {
    case HomeScreenState::UserButton: return QStringLiteral("UserButton");
    case HomeScreenState::FeedbackButton: return QStringLiteral("FeedbackButton");
    case HomeScreenState::ExitButton: return QStringLiteral("ExitButton");
    default: break;
    }
    return QStringLiteral("Grid");
}

} // namespace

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

std::function<void()> HomeScreenState::exitSequence(PreferencesStore *preferences, AppDatabase *database,
                                                    std::function<void(int)> quit)
{
    if (!quit)
        quit = [](int code) { QCoreApplication::exit(code); };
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
    dispose();
}

void HomeScreenState::init()
{
    if (!m_deps.clock)
        m_deps.clock = &HomeClock::defaultClock();
    if (!m_deps.isMouseMode)
        m_deps.isMouseMode = [] { return InputModeService::instance()->isMouseMode(); };
    if (!m_deps.msSinceScopeRestore)
        m_deps.msSinceScopeRestore = [] { return GlobalFocusEngine::msSinceLastScopeRestore(); };
    if (!m_deps.exitApplication)
        m_deps.exitApplication = exitSequence(nullptr, nullptr);
    m_router = m_deps.router;

    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        m_scope->setNavigationOverride([this](NavDirection direction) { return handleEngineNavigation(direction); });
        m_scope->setBackHandler([this] {
            handleBackPress();
            return true;
        });
    }

    m_selectHold = std::make_unique<SelectHold>(
        [clock = m_deps.clock](int ms, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::shared_ptr<HomeTimer>(clock->singleShot(ms, std::move(fire)));
        },
        [this] { onSelectHoldFired(); }, kSelectHoldMs);
    m_cards = new HomeCardModel(this);
    FeedbackDialogState::Dependencies feedback;
    feedback.users = m_deps.users;
    feedback.preferences = m_deps.preferences;
    m_feedback = new FeedbackDialogState(std::move(feedback), this);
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
    dialogDeps.callerShown = [mounted = m_mounted] { return *mounted; };
    m_dialogs = new ValidationDialogHost(std::move(dialogDeps), this);
    // A validation dialog takes the keyboard focus while open and gives it back when it closes.
    connect(m_dialogs, &ValidationDialogHost::changed, this, [this] {
        const bool open = m_dialogs->isOpen();
        if (open == m_validationDialogOpen)
            return;
        m_validationDialogOpen = open;
        if (open)
            rememberFocusForDialog();
        else
            restoreFocus();
    });

    m_user = currentUser();
    if (m_deps.sync)
        m_lastStage = m_deps.sync->stage();
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycleService::stateChanged, this, &HomeScreenState::onLifecycleChanged);
    if (m_deps.users)
        connect(m_deps.users, &ActiveUserNotifier::stateChanged, this, &HomeScreenState::onUserChanged);
    if (m_deps.sync)
        connect(m_deps.sync, &SyncNotifier::stateChanged, this, &HomeScreenState::onSyncChanged);
    if (m_deps.downloads)
        connect(m_deps.downloads, &ContentDownloadNotifier::stateChanged, this, &HomeScreenState::rebuildCards);
    rebuildCards();
}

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
    m_startTimer.reset();
    if (m_userFocused || m_feedbackFocused || m_exitFocused || m_userHovered || m_feedbackHovered || m_exitHovered)
        FocusTooltipService::instance()->hideTooltip();
    if (m_selectHold)
        m_selectHold->cancel();
    if (m_snackBar)
        m_snackBar->hide();
    if (m_dialogs)
        m_dialogs->closeAll();
    m_scope.reset();
}

AppRouter *HomeScreenState::router() const
{
    return m_router;
}

void HomeScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    if (m_dialogs)
        m_dialogs->setRouter(router);
    emit routerChanged();
}

QVariant HomeScreenState::revealOffset(qreal cardTop, qreal cardHeight, qreal viewportHeight, qreal offset,
                                      qreal maxOffset) const
{
    const std::optional<qreal> target = HomeLayout::revealOffset(cardTop, cardHeight, viewportHeight, offset, maxOffset);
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
    if (width <= 0 || height <= 0 || (qFuzzyCompare(width, m_width) && qFuzzyCompare(height, m_height)))
        return;
    m_width = width;
    m_height = height;
    emit layoutChanged();
    rebuildCards();
}

void HomeScreenState::rebuildCards()
{
    std::optional<User> shown = m_user;
    if (shown && m_catalogueMissing) {
        // No stamp claims a download that is not stored.
        shown->lastLiveSyncAt.reset();
        shown->lastVodSyncAt.reset();
        shown->lastSeriesSyncAt.reset();
    }
    const QList<HomeItem> items = buildHomeItems(shown, m_liveCount, m_vodCount, m_seriesCount, clock().now());
    if (m_focusedIndex >= items.size())
        m_focusedIndex = int(items.size()) - 1;
    const ContentDownloadState downloads = m_deps.downloads ? m_deps.downloads->state() : ContentDownloadState{};
    const SyncStage stage = m_deps.sync ? m_deps.sync->stage() : SyncStage::Idle;
    QList<HomeCardModel::Card> cards;
    cards.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        HomeCardModel::Card card;
        card.item = items.at(i);
        card.state = homeCardState(card.item, isXtreamAccount(), downloads, stage);
        card.focused = i == m_focusedIndex && !m_userFocused && !m_feedbackFocused && !m_exitFocused;
        cards.append(std::move(card));
    }
    m_cards->setCards(std::move(cards), compact());
}

QString HomeScreenState::titleAt(int index) const
{
    const HomeCardModel::Card *card = m_cards->card(index);
    return card ? card->item.title : QString();
}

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

void HomeScreenState::requestFocus(FocusTarget target)
{
    if (*m_mounted)
        emit focusRequested(target);
}

// ---- start-up --------------------------------------------------------------------------------

void HomeScreenState::start()
{
    if (m_started || !*m_mounted)
        return;
    m_started = true;
    emit startedChanged();
    requestFocus(Grid);
    m_startTimer = clock().singleShot(kStartDelayMs, [this] {
        m_startTimer.reset();
        detached(runStartupSteps(), QStringLiteral("[HOME_INIT] Start-up work"));
    });
}

QCoro::Task<void> HomeScreenState::runStartupSteps()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    QString step;
    // Names the step about to run; false when the hub went away meanwhile.
    const auto enter = [&](const QString &name) {
        step = name;
        if (!*mounted)
            return false;
        m_startupSteps << step;
        return true;
    };
    try {
        if (!enter(QStringLiteral("loadCounts")))
            co_return;
        QCoro::Task<void> counts = loadCounts();
        co_await counts;

        if (!enter(QStringLiteral("initializeDownloadState")))
            co_return;
        QCoro::Task<void> downloads = initializeDownloadState();
        co_await downloads;

        if (!enter(QStringLiteral("validateUser")))
            co_return;
        QCoro::Task<void> validation = validateUser();
        co_await validation;

        if (!enter(QStringLiteral("checkEpgAutoRefresh")))
            co_return;
        checkEpgAutoRefresh();

        if (!enter(QStringLiteral("checkStartOnLastChannel")))
            co_return;
        QCoro::Task<void> lastChannel = checkStartOnLastChannel();
        co_await lastChannel;

        if (!enter(QStringLiteral("checkForUpdates")))
            co_return;
        checkForUpdates();
    } catch (const std::exception &e) {
        // The later steps do not run for this hub; nothing is shown.
        AppLogger::error(QStringLiteral("[HOME_INIT] Start-up work ended at %1: %2").arg(step, QString::fromUtf8(e.what())),
                         LogCategory::Ui, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("[HOME_INIT] Start-up work ended at %1").arg(step), LogCategory::Ui, kTag);
    }
}

QCoro::Task<void> HomeScreenState::loadCounts()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const std::optional<User> user = currentUser();
    if (!user || !m_deps.database)
        co_return;
    // The three counts are queued at once and run one after the other on the database thread.
    QCoro::Task<qint64> live = m_deps.database->getTotalChannelCount(user->id);
    QCoro::Task<qint64> vod = m_deps.database->getTotalVodCount(user->id);
    QCoro::Task<qint64> series = m_deps.database->getTotalSeriesCount(user->id);
    const qint64 liveCount = co_await live;
    const qint64 vodCount = co_await vod;
    const qint64 seriesCount = co_await series;
    // Counts of an account that is no longer the active one are not shown.
    if (!*mounted || !m_user || m_user->id != user->id)
        co_return;
    m_liveCount = liveCount;
    m_vodCount = vodCount;
    m_seriesCount = seriesCount;
    QM_LOG(Debug, Ui, "HomeScreen",
           QStringLiteral("[HOME_INIT] Counts: %1 channels, %2 movies, %3 series").arg(liveCount).arg(vodCount).arg(seriesCount));
    // A playlist is one download: nothing stored at all after a download means the catalogue
    // is gone (an empty playlist fails its sync and is never stamped).
    const bool stamped = m_user->lastSyncAt || m_user->lastLiveSyncAt || m_user->lastVodSyncAt || m_user->lastSeriesSyncAt;
    m_catalogueMissing =
        m_user->accountType == AccountType::M3u && stamped && liveCount + vodCount + seriesCount == 0;
    rebuildCards();
    if (m_catalogueMissing && m_redownloadStartedFor != m_user->id && m_deps.sync && !m_deps.sync->isRunning()) {
        m_redownloadStartedFor = m_user->id;
        AppLogger::info(QStringLiteral("[HOME] The playlist's catalogue is not stored: downloading it again"),
                        LogCategory::Sync, kTag);
        m_deps.sync->startFullSync();
    }
}

QCoro::Task<void> HomeScreenState::initializeDownloadState()
{
    if (m_downloadStateInitialized)
        co_return;
    m_downloadStateInitialized = true;
    if (!m_deps.downloads)
        co_return;
    QCoro::Task<void> init = m_deps.downloads->initializeForUser();
    co_await init;
}

QCoro::Task<void> HomeScreenState::validateUser()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (!m_deps.validation)
        co_return;
    QCoro::Task<std::optional<ValidationResult>> check =
        m_deps.validation->validateCurrentUser(QStringLiteral("home_init"), false);
    const std::optional<ValidationResult> result = co_await check;
    if (!*mounted || !result)
        co_return;
    if (result->status == ValidationStatus::Valid || result->status == ValidationStatus::NotApplicable)
        co_return;
    // The later start-up steps wait until the user has closed the dialog.
    QCoro::Task<std::optional<ValidationDialogAction>> dialog = m_dialogs->showValidationDialog(*result);
    co_await dialog;
}

void HomeScreenState::checkEpgAutoRefresh()
{
    if (!m_deps.settings || !m_deps.sync)
        return;
    const Settings::EpgRefreshInterval interval = m_deps.settings->settings().epgRefreshInterval;
    const std::optional<User> user = currentUser();
    if (interval == Settings::EpgRefreshInterval::Never || !user || !user->lastSyncAt || !user->lastSyncAt->isValid())
        return;
    const qint64 ageMs = user->lastSyncAt->toLocalTime().msecsTo(clock().now());
    constexpr qint64 kHourMs = 60LL * 60 * 1000;
    const bool due = (interval == Settings::EpgRefreshInterval::Daily && ageMs / kHourMs >= 24)
        || (interval == Settings::EpgRefreshInterval::Weekly && ageMs / (24 * kHourMs) >= 7);
    if (!due)
        return;
    AppLogger::info(QStringLiteral("[HOME_INIT] Last sync %1 h ago: starting the automatic full sync").arg(ageMs / kHourMs),
                    LogCategory::Sync, kTag);
    m_deps.sync->startFullSync();
}

QCoro::Task<void> HomeScreenState::checkStartOnLastChannel()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (m_lastChannelChecked)
        co_return;
    m_lastChannelChecked = true;
    if (!m_deps.settings || !m_deps.database)
        co_return;
    const AppSettings settings = m_deps.settings->settings();
    const std::optional<User> user = currentUser();
    if (!settings.startOnLastChannel || !user || !settings.lastChannelId || settings.lastChannelId->isEmpty())
        co_return;
    const bool xtream = user->accountType == AccountType::XtreamCodes;
    if (xtream && (!m_deps.downloads || m_deps.downloads->liveStatus() != ContentDownloadStatus::Downloaded))
        co_return;
    // Every account keeps its catalogue: the last channel counts only when it is this account's.
    QCoro::Task<QList<Channel>> select = m_deps.database->selectRows<Channel>(
        QStringLiteral("WHERE \"id\" = ? AND \"user_id\" = ? LIMIT 1"), {*settings.lastChannelId, user->id});
    const QList<Channel> rows = co_await select;
    if (rows.isEmpty() || !*mounted)
        co_return;
    const Channel &channel = rows.first();
    const bool adult = SettingsService::isAdultContent(channel.name);
    if (settings.hideAdultChannels && adult) {
        AppLogger::info(QStringLiteral("[HOME_INIT] Last channel hidden as adult content"), LogCategory::Player, kTag);
        co_return;
    }
    // The same rule as the parental gate: a locked adult channel never starts by itself.
    const bool hasPin = user->pinHash && !user->pinHash->isEmpty();
    if (settings.parentalControlEnabled && adult && hasPin && !m_deps.settings->parentalSessionUnlocked()) {
        AppLogger::info(QStringLiteral("[HOME_INIT] Last channel needs the parental PIN: not started"), LogCategory::Player,
                        kTag);
        co_return;
    }
    // The stream format belongs to provider-API live URLs; a playlist entry plays as listed.
    const QString url = channel.streamUrl.value_or(QString());
    const QString playUrl = xtream ? m_deps.settings->applyStreamFormat(url) : url;
    if (!m_router)
        co_return;
    m_router->goToLivePlayer(playUrl, channel.name, channel.iconUrl);
}

void HomeScreenState::checkForUpdates()
{
    QM_LOG(Debug, Utility, "HomeScreen", QStringLiteral("[UPDATE] This build is not eligible for updates"));
    QM_LOG(Debug, Utility, "HomeScreen", QStringLiteral("[UPDATE] No update check runs"));
}

// ---- listeners -------------------------------------------------------------------------------

void HomeScreenState::onUserChanged()
{
    try {
        const std::optional<User> previous = m_user;
        m_user = currentUser();
        emit headerChanged();
        if (!m_user) {
            rebuildCards();
            return;
        }
        if (!previous || previous->id != m_user->id) {
            m_liveCount = 0;
            m_vodCount = 0;
            m_seriesCount = 0;
            m_catalogueMissing = false;
            m_downloadStateInitialized = false;
            rebuildCards();
            startLoadCounts();
            detached(initializeDownloadState(), QStringLiteral("[HOME] Section states"));
            return;
        }
        rebuildCards();
        if (previous->lastLiveSyncAt != m_user->lastLiveSyncAt || previous->lastVodSyncAt != m_user->lastVodSyncAt
            || previous->lastSeriesSyncAt != m_user->lastSeriesSyncAt)
            startLoadCounts();
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME] Account change"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME] Account change"), nullptr);
    }
}

void HomeScreenState::onSyncChanged()
{
    const SyncStage previous = m_lastStage;
    m_lastStage = m_deps.sync ? m_deps.sync->stage() : SyncStage::Idle;
    if (m_lastStage == SyncStage::Complete && previous != SyncStage::Complete)
        startLoadCounts();
    rebuildCards();
}

void HomeScreenState::onLifecycleChanged(Lifecycle::AppLifecycleState state)
{
    if (state == Lifecycle::AppLifecycleState::Resumed)
        detached(validateOnResume(), QStringLiteral("[HOME] Resume check"));
}

QCoro::Task<void> HomeScreenState::validateOnResume()
{
    const std::shared_ptr<bool> mounted = m_mounted;
    if (!m_deps.validation)
        co_return;
    QCoro::Task<std::optional<ValidationResult>> check = m_deps.validation->validateOnResume();
    const std::optional<ValidationResult> result = co_await check;
    // On resume only a result that blocks the account brings up a dialog.
    if (!result || !result->isBlockingError() || !*mounted)
        co_return;
    QCoro::Task<std::optional<ValidationDialogAction>> dialog = m_dialogs->showValidationDialog(*result);
    co_await dialog;
}

void HomeScreenState::startLoadCounts()
{
    detached(loadCounts(), QStringLiteral("[HOME] Counting"));
}

// ---- keys ------------------------------------------------------------------------------------

bool HomeScreenState::keyPressed(int key, bool autoRepeat)
{
    try {
        // Go Back (the window's back, which the hub refuses as a pop) asks to exit on its
        // release, by the one back-key rule; Escape and Backspace are the hub's shortcuts.
        if (key == Qt::Key_Back)
            return m_back.press(key, autoRepeat) != BackKeyRule::NotBack;
        const KeyEventKind kind = autoRepeat ? KeyEventKind::Repeat : KeyEventKind::Down;
        bool handled = false;
        if (SelectHold::isSelectKey(key)) {
            m_selectHold->press(kind != KeyEventKind::Down);
            handled = true;
        } else {
            const NavDirection direction = KeyboardUtils::toDirection(key);
            if (kind == KeyEventKind::Down || isMovement(direction))
                handled = handleEngineNavigation(direction);
        }
        if (handled)
            return true;
        // The hub's shortcuts: Escape and Backspace lead to the exit dialog.
        if ((key == Qt::Key_Escape || key == Qt::Key_Backspace) && !m_exitDialogOpen) {
            AppLogger::info(QStringLiteral("BackEvent: shortcut ") + KeyboardUtils::keyName(key), LogCategory::Navigation,
                            kTag);
            handleBackPress();
            return true;
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME] Key"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME] Key"), nullptr);
    }
    return false;
}

bool HomeScreenState::keyReleased(int key, bool autoRepeat)
{
    try {
        if (key == Qt::Key_Back) {
            if (m_back.release(key, autoRepeat) == BackKeyRule::Act && !m_exitDialogOpen) {
                AppLogger::info(QStringLiteral("BackEvent: ") + KeyboardUtils::keyName(key), LogCategory::Navigation, kTag);
                handleBackPress();
            }
            return true;
        }
        if (!SelectHold::isSelectKey(key))
            return false;
        // A repeat's release, or a release whose press went elsewhere (the Enter that answered a
        // dialog or left the screen above), selects nothing.
        if (m_selectHold->release(autoRepeat) == SelectHold::Release::Tap)
            handleEngineNavigation(NavDirection::Select);
        return true;
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME] Key"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME] Key"), nullptr);
    }
    return false;
}

void HomeScreenState::cancelSelectHold()
{
    m_selectHold->cancel();
}

void HomeScreenState::onSelectHoldFired()
{
    if (!*m_mounted)
        return;
    if (m_focusedIndex >= 0 && m_focusedIndex < m_cards->rowCount() && !m_userFocused && !m_exitFocused)
        handleCardLongPress(m_focusedIndex);
}

bool HomeScreenState::handleEngineNavigation(NavDirection direction)
{
    const int c = columnCount();
    const int n = m_cards->rowCount();
    const int rows = (n + c - 1) / c;
    const int i = m_focusedIndex;
    const int row = i >= 0 ? i / c : -1;
    const int column = i >= 0 ? i % c : 0;
    int t = i;
    switch (direction) {
    case NavDirection::Up:
        if (row > 0) {
            t = i - c;
        } else if (row == 0) {
            setFocus(-1, true, m_feedbackFocused, false);
            requestFocus(UserButton);
            return true;
        }
        break;
    case NavDirection::Down:
        if (row < rows - 1)
            t = i + c < n ? i + c : n - 1;
        break;
    case NavDirection::Left:
        if (column > 0)
            t = i - 1;
        break;
    case NavDirection::Right:
        if (column < c - 1 && i < n - 1)
            t = i + 1;
        break;
    case NavDirection::Select: {
        if (i < 0 || i >= n)
            return true;
        const std::optional<qint64> since = m_deps.msSinceScopeRestore();
        if (since && *since < kRestoreSelectGuardMs) {
            QM_LOG(Debug, Navigation, "HomeScreen",
                   QStringLiteral("[HOME_NAV] Ignoring SELECT event - scope was restored %1ms ago (ghost key cooldown)")
                       .arg(*since));
            return true;
        }
        handleCardTap(i);
        return true;
    }
    case NavDirection::Back:
    case NavDirection::None:
        return false;
    }
    if (t == i || t < 0 || t >= n)
        return false;
    setFocus(t, false, m_feedbackFocused, false);
    QM_LOG(Debug, Ui, "HomeScreen", QStringLiteral("[HOME_SELECTION] Selected card: %1 (Index: %2)").arg(titleAt(t)).arg(t));
    emit revealCard(t);
    return true;
}

// ---- header buttons --------------------------------------------------------------------------

bool HomeScreenState::headerKey(int button, int key, bool autoRepeat, bool released)
{
    if (released || autoRepeat || !*m_mounted)
        return false;
    try {
        const NavDirection direction = KeyboardUtils::toDirection(key);
        const auto toGrid = [this] {
            setFocus(std::max(m_focusedIndex, 0), false, false, false);
            requestFocus(Grid);
        };
        const auto toButton = [this](FocusTarget target) {
            setFocus(m_focusedIndex, target == UserButton, target == FeedbackButton, target == ExitButton);
            requestFocus(target);
        };
        switch (direction) {
        case NavDirection::Down:
            toGrid();
            return true;
        case NavDirection::Left:
        case NavDirection::Right: {
            // The header's buttons in a row, without wrapping.
            static constexpr FocusTarget kRow[] = {UserButton, FeedbackButton, ExitButton};
            const auto at = std::find(std::begin(kRow), std::end(kRow), button) - std::begin(kRow);
            const auto next = at + (direction == NavDirection::Left ? -1 : 1);
            if (at == std::ssize(kRow) || next < 0 || next >= std::ssize(kRow))
                return false;
            toButton(kRow[next]);
            return true;
        }
        case NavDirection::Select:
            headerTapped(button);
            return true;
        case NavDirection::Back:
            handleBackPress();
            return true;
        case NavDirection::Up:
        case NavDirection::None:
            break;
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME] Header key"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME] Header key"), nullptr);
    }
    return false;
}

void HomeScreenState::headerTapped(int button)
{
    switch (button) {
    case UserButton: openUserManager(); break;
    case FeedbackButton: openFeedback(); break;
    case ExitButton: handleBackPress(); break;
    default: break;
    }
}

void HomeScreenState::headerFocusChanged(int button, bool focused, const QRectF &rect)
{
    if (!*m_mounted)
        return;
    QM_LOG(Debug, Focus, "HomeScreen",
           QStringLiteral("FocusChange: %1 -> %2 (FocusNode callback)").arg(buttonName(button), focused ? "true" : "false"));
    // A page pushed over the hub took the focus with it: the button stays the hub's place to
    // return to.
    if (!focused && m_router && m_router->location() != kRoute) {
        FocusTooltipService::instance()->hideTooltip();
        return;
    }
    bool hovered = false;
    QString text;
    switch (button) {
    case UserButton:
        setFocus(m_focusedIndex, focused, m_feedbackFocused, m_exitFocused);
        hovered = m_userHovered;
        text = kUserTooltip;
        break;
    case FeedbackButton:
        setFocus(m_focusedIndex, m_userFocused, focused, m_exitFocused);
        hovered = m_feedbackHovered;
        text = kFeedbackTooltip;
        break;
    case ExitButton:
        setFocus(m_focusedIndex, m_userFocused, m_feedbackFocused, focused);
        hovered = m_exitHovered;
        text = kExitTooltip;
        break;
    default: return;
    }
    if (focused) {
        if (rect.width() > 0 && rect.height() > 0)
            FocusTooltipService::instance()->showTooltip(text, TooltipPositions::Value::Below, rect);
    } else if (!hovered) {
        FocusTooltipService::instance()->hideTooltip();
    }
}

void HomeScreenState::headerHoverChanged(int button, bool hovered, const QRectF &rect)
{
    if (!*m_mounted)
        return;
    bool focused = false;
    QString text;
    switch (button) {
    case UserButton:
        m_userHovered = hovered;
        focused = m_userFocused;
        text = kUserTooltip;
        break;
    case FeedbackButton:
        m_feedbackHovered = hovered;
        focused = m_feedbackFocused;
        text = kFeedbackTooltip;
        break;
    case ExitButton:
        m_exitHovered = hovered;
        focused = m_exitFocused;
        text = kExitTooltip;
        break;
    default: return;
    }
    emit focusChanged();
    if (hovered) {
        if (rect.width() > 0 && rect.height() > 0)
            FocusTooltipService::instance()->showTooltip(text, TooltipPositions::Value::Below, rect);
    } else if (!focused) {
        FocusTooltipService::instance()->hideTooltip();
    }
}

void HomeScreenState::openUserManager()
{
    if (m_router)
        m_router->push(QStringLiteral("/user-manager"));
}

void HomeScreenState::openFeedback()
{
    if (m_feedback->isOpen())
        return;
    rememberFocusForDialog();
    m_feedback->show();
}

bool HomeScreenState::feedbackDialogOpen() const
{
    return m_feedback && m_feedback->isOpen();
}

// ---- cards -----------------------------------------------------------------------------------

void HomeScreenState::cardTapped(int index)
{
    try {
        handleCardTap(index);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME_CARD_TAP] Tap"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME_CARD_TAP] Tap"), nullptr);
    }
}

void HomeScreenState::cardLongPressed(int index)
{
    try {
        handleCardLongPress(index);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("[HOME_CARD_LONG_PRESS] Long press"), &e);
    } catch (...) {
        logFailure(QStringLiteral("[HOME_CARD_LONG_PRESS] Long press"), nullptr);
    }
}

void HomeScreenState::cardHovered(int index, bool hovered)
{
    if (!hovered || !*m_mounted || index < 0 || index >= m_cards->rowCount() || index == m_focusedIndex)
        return;
    setFocus(index, false, m_feedbackFocused, false);
}

void HomeScreenState::handleCardTap(int index)
{
    if (!*m_mounted || index < 0 || index >= m_cards->rowCount())
        return;
    const qint64 now = clock().monotonicMs();
    if (m_lastTapMs && now - *m_lastTapMs < kTapDebounceMs) {
        QM_LOG(Debug, Navigation, "HomeScreen",
               QStringLiteral("[HOME_CARD_TAP] Ignored duplicate tap on %1 (Debounce)").arg(titleAt(index)));
        return;
    }
    m_lastTapMs = now;

    // While the remote is in use, the focused card acts, whatever card the tap names.
    int acting = index;
    const bool keyboard = !m_deps.isMouseMode();
    if (keyboard && m_focusedIndex >= 0 && m_focusedIndex < m_cards->rowCount() && !m_userFocused && !m_exitFocused)
        acting = m_focusedIndex;
    cancelSelectHold();
    if (acting == index && index != m_focusedIndex)
        setFocus(index, false, m_feedbackFocused, false);

    const HomeCardModel::Card *card = m_cards->card(acting);
    if (!card)
        return;
    const HomeItem item = card->item;
    QM_LOG(Debug, Navigation, "HomeScreen",
           QStringLiteral("[HOME_CARD_TAP] %1 (Index: %2)").arg(item.title).arg(acting));
    if (item.contentType == HomeContentType::None) {
        if (!item.route.isEmpty() && m_router)
            m_router->push(item.route);
        return;
    }
    switch (card->state.status) {
    case ContentDownloadStatus::Downloaded:
        if (m_router)
            m_router->push(item.route);
        return;
    case ContentDownloadStatus::Downloading:
    case ContentDownloadStatus::Queued:
        return;
    case ContentDownloadStatus::NotDownloaded:
    case ContentDownloadStatus::Error:
        break;
    }
    detached(runCardTap(acting), QStringLiteral("[HOME_CARD_TAP] Section download"));
}

QCoro::Task<void> HomeScreenState::runCardTap(int index)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const HomeCardModel::Card *card = m_cards->card(index);
    if (!card)
        co_return;
    const HomeContentType type = card->item.contentType;
    QM_LOG(Debug, Sync, "HomeScreen", QStringLiteral("[HOME_CARD_TAP] Starting the download of %1").arg(card->item.title));
    QCoro::Task<bool> sync = syncSection(type);
    const bool ok = co_await sync;
    if (!ok || !*mounted)
        co_return;
    QCoro::Task<void> counts = loadCounts();
    co_await counts;
}

QCoro::Task<bool> HomeScreenState::syncSection(HomeContentType type)
{
    if (!m_deps.sync)
        co_return false;
    SyncNotifier *sync = m_deps.sync;
    switch (type) {
    case HomeContentType::Live: {
        QCoro::Task<bool> task = sync->syncLiveTv();
        co_return co_await task;
    }
    case HomeContentType::Vod: {
        QCoro::Task<bool> task = sync->syncMovies();
        co_return co_await task;
    }
    case HomeContentType::Series: {
        QCoro::Task<bool> task = sync->syncSeries();
        co_return co_await task;
    }
    case HomeContentType::None:
        break;
    }
    co_return false;
}

void HomeScreenState::handleCardLongPress(int index)
{
    if (!*m_mounted)
        return;
    HapticFeedback::mediumImpact();
    if (!m_user)
        return;
    const QString title = titleAt(index);
    if (title.isEmpty())
        return;
    QM_LOG(Debug, Sync, "HomeScreen", QStringLiteral("[HOME_CARD_LONG_PRESS] %1").arg(title));
    detached(runLongPress(title), QStringLiteral("[HOME_CARD_LONG_PRESS] Refresh"));
}

QCoro::Task<void> HomeScreenState::runLongPress(QString title)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    HomeContentType type = HomeContentType::None;
    if (title == HomeTexts::kLiveTv) {
        type = HomeContentType::Live;
    } else if (title == HomeTexts::kMovies) {
        type = HomeContentType::Vod;
    } else if (title == HomeTexts::kTvSeries) {
        type = HomeContentType::Series;
    } else if (title == HomeTexts::kRadio) {
        showSnack(kRadioComingSoon, QStringLiteral("info"), kSnackMs);
        co_return;
    } else {
        co_return;
    }
    QCoro::Task<bool> sync = syncSection(type);
    const bool ok = co_await sync;
    if (!*mounted)
        co_return;
    if (ok)
        startLoadCounts();
    if (ok)
        showSnack(title + QStringLiteral(" refreshed successfully"), QStringLiteral("success"), kSnackMs);
    else
        showSnack(QStringLiteral("Failed to refresh ") + title, QStringLiteral("error"), kSnackMs);
}

void HomeScreenState::showSnack(const QString &text, const QString &kind, int durationMs)
{
    if (!*m_mounted)
        return;
    m_snackBar->show(text, kind, durationMs);
}

// ---- back, exit and the feedback notice --------------------------------------------------------

void HomeScreenState::handleBackPress()
{
    if (m_exitDialogOpen || !*m_mounted)
        return;
    AppLogger::info(QStringLiteral("BackEvent: opening the exit dialog"), LogCategory::Navigation, kTag);
    cancelSelectHold();
    rememberFocusForDialog();
    m_exitDialogOpen = true;
    m_exitDialogButton = 0;
    emit dialogsChanged();
}

bool HomeScreenState::exitDialogKey(int key, bool autoRepeat, bool released)
{
    if (!m_exitDialogOpen)
        return false;
    switch (DialogKeys::classify(key, autoRepeat, released)) {
    case DialogKeys::Action::Previous:
        if (m_exitDialogButton != 0) {
            m_exitDialogButton = 0;
            emit dialogsChanged();
        }
        break;
    case DialogKeys::Action::Next:
        if (m_exitDialogButton != 1) {
            m_exitDialogButton = 1;
            emit dialogsChanged();
        }
        break;
    case DialogKeys::Action::Activate:
        answerExitDialog(m_exitDialogButton == 1);
        break;
    case DialogKeys::Action::Back:
        answerExitDialog(false);
        break;
    case DialogKeys::Action::None:
        break;
    }
    return true;
}

void HomeScreenState::answerExitDialog(bool yes)
{
    if (!m_exitDialogOpen)
        return;
    m_exitDialogOpen = false;
    emit dialogsChanged();
    if (yes) {
        try {
            m_deps.exitApplication();
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("[HOME] Exit"), &e);
        } catch (...) {
            logFailure(QStringLiteral("[HOME] Exit"), nullptr);
        }
        return;
    }
    restoreFocus();
}

HomeScreenState::FocusTarget HomeScreenState::currentFocusTarget() const
{
    return m_userFocused ? UserButton : m_feedbackFocused ? FeedbackButton : m_exitFocused ? ExitButton : Grid;
}

void HomeScreenState::rememberFocusForDialog()
{
    // A dialog over another dialog keeps the place found under the first one.
    if (!m_focusBeforeDialog)
        m_focusBeforeDialog = currentFocusTarget();
}

void HomeScreenState::keyListenerFocused()
{
    // The focus came back to the hub (the page above closed) while a header button is its
    // place: the button takes it, so the highlight shows and the keys start there.
    if (!*m_mounted || m_exitDialogOpen || feedbackDialogOpen() || (m_dialogs && m_dialogs->isOpen()))
        return;
    if (currentFocusTarget() != Grid)
        requestFocus(currentFocusTarget());
    else if (m_focusedIndex < 0 && m_cards->rowCount() > 0)
        setFocus(0, false, false, false);
}

void HomeScreenState::restoreFocus()
{
    if (m_exitDialogOpen || feedbackDialogOpen() || (m_dialogs && m_dialogs->isOpen()))
        return;
    const FocusTarget target = m_focusBeforeDialog.value_or(currentFocusTarget());
    m_focusBeforeDialog.reset();
    requestFocus(target);
}

