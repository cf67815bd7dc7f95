/*
 * Manages the life of the settings page's state, from taking in its services to letting go of
 * them, and carries out what a selected tile stands for. Service signals and a change of
 * orientation all lead to rebuild, which renews the rows. Longer actions are coroutines started
 * through runDetached, so select returns without waiting for their result. The view calls start
 * once its first frame is shown; dispose cuts the connections, closes what is open and clears the
 * mounted flag that showSnack reads.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/animation/animation_service.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "data/database/app_database.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/settings/settings_screen_log.h"
#include "presentation/screens/settings/settings_storage.h"
#include "presentation/screens/settings/settings_texts.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QQmlEngine>

// The page's services and its life with the view, the texts of its dialogs, and what a tile's
// select does. The rest is in settings_screen_state_<concern>.cpp.

using namespace SettingsScreenLog;

// Without services each pointer stays null, which the page has to cope with. The clock, the
// folders and the measuring callback are left unset here; init fills them in.
SettingsScreenState::Dependencies SettingsScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    if (!services)
        return deps;
    deps.settings = services->settings();
    deps.theme = services->theme();
    deps.animation = services->animation();
    deps.users = services->activeUser();
    deps.sync = services->sync();
    deps.database = services->database();
    deps.router = services->router();
    return deps;
}

SettingsScreenState::SettingsScreenState(QObject *parent)
    : SettingsScreenState(fromServices(AppServices::current()), parent)
{
}

SettingsScreenState::SettingsScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    init();
}

// The view may have called dispose already; the second call then returns at once.
SettingsScreenState::~SettingsScreenState()
{
    dispose();
}

// Fills in only what the caller left unset, so dependencies passed in, such as a test's clock, are
// kept.
void SettingsScreenState::init()
{
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    if (m_deps.databasePath.isEmpty() && m_deps.database)
        m_deps.databasePath = m_deps.database->connection().filePath();
    if (m_deps.cacheDir.isEmpty())
        m_deps.cacheDir = SettingsStorage::defaultCacheDir();
    if (m_deps.imageCacheDir.isEmpty())
        m_deps.imageCacheDir = NetworkImages::defaultCacheDir();
    if (!m_deps.measure)
        m_deps.measure = &SettingsStorage::measureOnWorker;
    // Captures this, so a copy of the callback must not be run once the page is destroyed.
    if (!m_deps.releaseGraphics)
        m_deps.releaseGraphics = [this] { emit graphicsReleaseRequested(); };
    m_version = SettingsTexts::versionWithoutBuild(QStringLiteral(QUILLMERE_VERSION));

    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    m_diagnosis = new DiagnosisDialogState(this);
    // Both objects are children of this one and are deleted with it; the explicit ownership keeps
    // the QML engine from collecting them.
    QQmlEngine::setObjectOwnership(m_snackBar, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_diagnosis, QQmlEngine::CppOwnership);

    // m_scope stays null when no scope is wanted, so code that uses it has to check it first.
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        m_scope->setBackHandler([this] {
            leave();
            return true;
        });
    }
    // Each source is optional. One connected here also belongs in the list in dispose, or its
    // signals would still reach a disposed page.
    if (m_deps.settings)
        connect(m_deps.settings, &SettingsService::settingsChanged, this, &SettingsScreenState::rebuild);
    if (m_deps.theme)
        connect(m_deps.theme, &ThemeService::stateChanged, this, &SettingsScreenState::rebuild);
    if (m_deps.animation)
        connect(m_deps.animation, &AnimationService::settingsChanged, this, &SettingsScreenState::rebuild);
    if (m_deps.users)
        connect(m_deps.users, &ActiveUserNotifier::stateChanged, this, &SettingsScreenState::rebuild);
    if (m_deps.sync)
        connect(m_deps.sync, &SyncNotifier::stateChanged, this, &SettingsScreenState::rebuild);
    // The connections only report later changes, so the first rows are built here.
    rebuild();
}

void SettingsScreenState::dispose()
{
    if (m_disposed)
        return;
    // Set before anything is closed, so code that the signals below set running already finds the
    // page unmounted, and showSnack shows nothing.
    m_disposed = true;
    *m_mounted = false;
    for (QObject *source : std::initializer_list<QObject *>{m_deps.settings, m_deps.theme, m_deps.animation,
                                                             m_deps.users, m_deps.sync}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    m_diagnosis->close();
    m_snackBar->hide();
    // Answers an open PIN request as not successful, so that whoever waits for the result is not
    // left waiting.
    if (m_pinOpen)
        emit pinDialogResult(false, QString());
    m_scope.reset();
}

std::optional<User> SettingsScreenState::profile() const
{
    return m_deps.users ? m_deps.users->state() : std::nullopt;
}

// Covers the page's own refresh as well as a sync that was started elsewhere.
bool SettingsScreenState::refreshBusy() const
{
    return m_refreshing || (m_deps.sync && m_deps.sync->state().isInProgress());
}

// The property is CONSTANT, so QML is never told of a change: these texts must not depend on
// state.
QVariantMap SettingsScreenState::texts() const
{
    return QVariantMap{
        {QStringLiteral("title"), QStringLiteral("Settings")},
        {QStringLiteral("logoutTitle"), QStringLiteral("Logout")},
        // Logging out removes the account from this device, with everything stored for it.
        {QStringLiteral("logoutText"),
         QStringLiteral("Are you sure you want to logout? This account, its favourites and its watch progress will be "
                        "removed from this device.")},
        {QStringLiteral("cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("logout"), QStringLiteral("Logout")},
        {QStringLiteral("productName"), QStringLiteral("Quillmere")},
        {QStringLiteral("aboutText"),
         QStringLiteral("Premium streaming client with support for XtreamCodes and M3U playlists.")},
        {QStringLiteral("close"), QStringLiteral("Close")},
    };
}

// 1080 by 1920 is portrait, while 1920 by 1080 and a square are not. A resize that keeps the
// orientation causes no rebuild.
void SettingsScreenState::setViewSize(qreal width, qreal height)
{
    const bool portrait = height > width;
    if (portrait == m_portrait)
        return;
    m_portrait = portrait;
    rebuild();
}

void SettingsScreenState::setMainFocusItem(QQuickItem *item)
{
    m_mainFocusItem = item;
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

// Works once: a second call, or one after dispose, does nothing.
void SettingsScreenState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    // Keys pressed before the first frame keep the tile they reached.
    setFocused(m_focused, true);
    runDetached(calculateStorageUsage(), "storage");
}

void SettingsScreenState::tapTile(int index)
{
    // The tapped tile is already under the pointer, so the focus moves without a scroll.
    setFocused(index, false);
    select(index);
}

void SettingsScreenState::tapBack()
{
    leave();
}

// Shared by the scope's back handler and the back button; without a router it only logs.
void SettingsScreenState::leave()
{
    logNavigation(QStringLiteral("[_handleEngineBack] Called."));
    if (m_deps.router)
        m_deps.router->popToHome();
}

void SettingsScreenState::select(int index)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    // A copy, so that the key stays valid even if an action below leads to a rebuild that changes
    // m_tiles.
    const Tile entry = m_tiles[index];
    switch (entry.kind) {
    case Toggle:
        // Asks for the opposite of what is shown: a checked tile gives false, and a map without
        // "checked" reads as false and gives true.
        toggleTile(index, !tile(entry.key).value(QStringLiteral("checked")).toBool());
        return;
    case Choice:
        openChoice(entry.key);
        return;
    case AccountBlock:
        return;
    default:
        break;
    }
    // Toggles and choices have returned by now, so the busy mark holds back only the actions
    // below.
    if (tile(entry.key).value(QStringLiteral("busy")).toBool()) {
        logNavigation(QStringLiteral("[SETTINGS] Busy: ") + entry.key);
        return;
    }
    const QString &key = entry.key;
    if (key == QLatin1String("refresh"))
        runDetached(refreshPlaylist(), "refresh");
    else if (key == QLatin1String("logout")) {
        m_logoutOpen = true;
        // The focus starts on "Cancel", so a hasty second Select does not land on the button that
        // removes the account.
        m_logoutFocused = 0;
        emit dialogChanged();
    } else if (key == QLatin1String("diagnose"))
        openDiagnosis();
    else if (key == QLatin1String("changePin"))
        runDetached(changePin(), "PIN change");
    else if (key == QLatin1String("updates"))
        runDetached(checkForUpdates(), "update check");
    else if (key == QLatin1String("clearCache"))
        runDetached(clearCache(), "clear cache");
    else if (key == QLatin1String("about")) {
        m_aboutOpen = true;
        emit dialogChanged();
    }
}

void SettingsScreenState::closeAbout()
{
    if (!m_aboutOpen)
        return;
    m_aboutOpen = false;
    emit dialogChanged();
}

// The flag is read through this object, so a coroutine that may outlive the page must check its
// own copy of the shared pointer before it calls this.
void SettingsScreenState::showSnack(const QString &text, const QString &kind)
{
    if (*m_mounted)
        m_snackBar->show(text, kind, kSnackMs);
}

// A QCoro task starts when it is created, so it has already run to its first suspension here. An
// exception thrown in that part is kept and comes out at the co_await below.
void SettingsScreenState::runDetached(QCoro::Task<void> task, const char *what)
{
    // The lambda captures nothing: it is gone after this statement while its coroutine may still
    // run. The task and the label are passed by value and so live in the coroutine's frame.
    QCoro::Task<void> running = [](QCoro::Task<void> t, QString label) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            // Uses no member of the page, so a failure can still be logged after the page is gone.
            AppLogger::error(QStringLiteral("[SETTINGS] %1 failed: %2").arg(label, exceptionText(std::current_exception())),
                             LogCategory::Ui, kTag);
        }
    }(std::move(task), QString::fromLatin1(what));
    // Dropping the handle does not cancel the work; the coroutine runs on to its end.
    Q_UNUSED(running);
}
