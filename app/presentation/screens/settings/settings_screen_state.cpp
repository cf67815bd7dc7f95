#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/animation/animation_service.h"
#include "core/services/player/player_factory.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "core/services/update/update_service.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/app_database.h"
#include "data/database/connection/session.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/settings/settings_storage.h"
#include "presentation/screens/settings/settings_texts.h"
#include "presentation/widgets/browse/network_images.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/parental/pin_dialog_controller.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QCoroSignal>
#include <QQmlEngine>

namespace {

constexpr auto kTag = u"SettingsScreen";

void logNavigation(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

template <typename E>
QVariantList enumValues()
{
    QVariantList values;
    for (const auto &row : Settings::EnumTable<E>::rows)
        values << QVariant::fromValue(int(row.value));
    return values;
}

template <typename E>
QStringList enumLabels()
{
    QStringList labels;
    for (const auto &row : Settings::EnumTable<E>::rows)
        labels << QString::fromUtf8(row.label);
    return labels;
}

// Sections: title, paired, tile keys.
struct SectionDef {
    const char *title;
    bool paired;
    QStringList keys;
};

} // namespace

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

SettingsScreenState::~SettingsScreenState()
{
    dispose();
}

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
    if (!m_deps.releaseGraphics)
        m_deps.releaseGraphics = [this] { emit graphicsReleaseRequested(); };
    m_version = SettingsTexts::versionWithoutBuild(QStringLiteral(QUILLMERE_VERSION));

    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    m_diagnosis = new DiagnosisDialogState(this);
    QQmlEngine::setObjectOwnership(m_snackBar, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(m_diagnosis, QQmlEngine::CppOwnership);

    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        m_scope->setBackHandler([this] {
            leave();
            return true;
        });
    }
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
    rebuild();
}

void SettingsScreenState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    *m_mounted = false;
    for (QObject *source : std::initializer_list<QObject *>{m_deps.settings, m_deps.theme, m_deps.animation,
                                                             m_deps.users, m_deps.sync}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    m_diagnosis->close();
    m_snackBar->hide();
    if (m_pinOpen)
        emit pinDialogResult(false, QString());
    m_scope.reset();
}

std::optional<User> SettingsScreenState::profile() const
{
    return m_deps.users ? m_deps.users->state() : std::nullopt;
}

bool SettingsScreenState::refreshBusy() const
{
    return m_refreshing || (m_deps.sync && m_deps.sync->state().isInProgress());
}

QVariantMap SettingsScreenState::makeTile(const QString &key, int kind, const QString &title,
                                          const QString &subtitle, const QString &icon) const
{
    return QVariantMap{{QStringLiteral("key"), key},       {QStringLiteral("kind"), kind},
                       {QStringLiteral("title"), title},   {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("icon"), icon},     {QStringLiteral("busy"), false},
                       {QStringLiteral("destructive"), false}, {QStringLiteral("checked"), false},
                       {QStringLiteral("value"), QString()}};
}

void SettingsScreenState::rebuild()
{
    const AppSettings settings = m_deps.settings ? m_deps.settings->settings() : AppSettings();
    const std::optional<User> user = profile();
    AppLogger::info(QStringLiteral("[SETTINGS] Settings obtained: seekDuration=%1, epgInterval=%2")
                        .arg(Settings::textForm(settings.seekDuration), Settings::textForm(settings.epgRefreshInterval)),
                    LogCategory::Ui, kTag);

    const QString focusedBefore = focusedKey();
    QHash<QString, QVariantMap> tiles;
    auto add = [&tiles, this](const QString &key, int kind, const QString &title, const QString &subtitle,
                              const QString &icon) -> QVariantMap & {
        return tiles[key] = makeTile(key, kind, title, subtitle, icon);
    };
    auto toggle = [&add](const QString &key, const QString &title, const QString &subtitle, const QString &icon,
                         bool on) { add(key, Toggle, title, subtitle, icon)[QStringLiteral("checked")] = on; };
    auto choice = [&add](const QString &key, const QString &title, const QString &subtitle, const QString &icon,
                         const QString &value) { add(key, Choice, title, subtitle, icon)[QStringLiteral("value")] = value; };

    // Playlist & Sync.
    QString syncText;
    if (m_deps.sync && m_deps.sync->state().stage == SyncStage::Complete)
        syncText = QStringLiteral("Last synced just now");
    else if (!user || !user->lastSyncAt)
        syncText = QStringLiteral("Sync your content");
    else
        syncText = QStringLiteral("Last synced: ") + SettingsTexts::formatDate(user->lastSyncAt->toLocalTime().date());
    add(QStringLiteral("refresh"), Action, QStringLiteral("Refresh Playlist"), syncText, QStringLiteral("refresh"))
        [QStringLiteral("busy")] = refreshBusy();
    add(QStringLiteral("logout"), Action, QStringLiteral("Logout"), QStringLiteral("Sign out from current account"),
        QStringLiteral("logout"))[QStringLiteral("destructive")] = true;

    // Video Playback.
    choice(QStringLiteral("preBuffer"), QStringLiteral("Pre-Buffer Duration"), QStringLiteral("Buffer before starting playback"),
           QStringLiteral("hourglass"), Settings::label(settings.preBufferDuration));
    choice(QStringLiteral("playbackBuffer"), QStringLiteral("Playback Buffer"), QStringLiteral("Keep buffered during playback"),
           QStringLiteral("speed"), Settings::label(settings.playbackBufferDuration));
    choice(QStringLiteral("aspectRatio"), QStringLiteral("Aspect Ratio"), QStringLiteral("How video fills the screen"),
           QStringLiteral("aspect_ratio"), Settings::label(settings.aspectRatio));
    const QString audio = settings.preferredAudioLanguage.value_or(QString());
    choice(QStringLiteral("audioLanguage"), QStringLiteral("Preferred Audio Language"),
           audio.isEmpty() ? QStringLiteral("System default") : audio, QStringLiteral("voice"),
           SettingsTexts::languageDisplayName(audio));
    const QString subtitles = settings.preferredSubtitleLanguage.value_or(QString());
    choice(QStringLiteral("subtitleLanguage"), QStringLiteral("Preferred Subtitle Language"),
           subtitles.isEmpty() ? QStringLiteral("Off") : subtitles, QStringLiteral("subtitles"),
           SettingsTexts::languageDisplayName(subtitles));
    choice(QStringLiteral("seek"), QStringLiteral("Seek Duration"), QStringLiteral("Skip forward/backward time"),
           QStringLiteral("fast_forward"), Settings::label(settings.seekDuration));
    toggle(QStringLiteral("hardwareAcceleration"), QStringLiteral("Hardware Acceleration"),
           QStringLiteral("Use GPU for video decoding"), QStringLiteral("speed"), settings.hardwareAcceleration);
    choice(QStringLiteral("liveEngine"), QStringLiteral("Player Engine (Live TV)"), Settings::label(settings.livePlayerEngine),
           QStringLiteral("live_tv"), Settings::label(settings.livePlayerEngine));
    choice(QStringLiteral("vodEngine"), QStringLiteral("Player Engine (VOD)"), Settings::label(settings.vodPlayerEngine),
           QStringLiteral("movie"), Settings::label(settings.vodPlayerEngine));

    // Network.
    choice(QStringLiteral("streamFormat"), QStringLiteral("Stream Format"),
           QStringLiteral("TS for most providers, HLS for adaptive"), QStringLiteral("stream"),
           Settings::label(settings.streamFormat));
    toggle(QStringLiteral("reconnect"), QStringLiteral("Reconnect on Failure"), QStringLiteral("Auto-retry when stream disconnects"),
           QStringLiteral("sync_problem"), settings.reconnectOnFailure);
    if (user)
        add(QStringLiteral("diagnose"), Action, QStringLiteral("Diagnose Connection"),
            QStringLiteral("Test server connection and health"), QStringLiteral("query_stats"));

    // Channels, guide, parental.
    toggle(QStringLiteral("hideAdult"), QStringLiteral("Hide Adult Channels"), QStringLiteral("Filter out adult content"),
           QStringLiteral("visibility_off"), settings.hideAdultChannels);
    choice(QStringLiteral("epgRefresh"), QStringLiteral("Auto-Refresh EPG"), QStringLiteral("How often to refresh program guide"),
           QStringLiteral("refresh"), Settings::label(settings.epgRefreshInterval));
    choice(QStringLiteral("epgOffset"), QStringLiteral("EPG Time Offset"),
           SettingsTexts::timeOffsetSubtitle(settings.epgTimeOffsetMinutes), QStringLiteral("access_time"),
           SettingsTexts::formatTimeOffset(settings.epgTimeOffsetMinutes));
    toggle(QStringLiteral("parental"), QStringLiteral("Enable Parental Control"),
           QStringLiteral("Require PIN to view adult content"), QStringLiteral("lock"), settings.parentalControlEnabled);
    const bool hasPin = user && user->pinHash && !user->pinHash->isEmpty();
    if (settings.parentalControlEnabled && hasPin)
        add(QStringLiteral("changePin"), Action, QStringLiteral("Change PIN"), QStringLiteral("Update your 4-digit PIN"),
            QStringLiteral("pin"));

    // App, animations.
    toggle(QStringLiteral("startOnLastChannel"), QStringLiteral("Start on Last Channel"), QStringLiteral("Resume where you left off"),
           QStringLiteral("play_arrow"), settings.startOnLastChannel);
    toggle(QStringLiteral("highQualityImages"), QStringLiteral("High Resolution Images"),
           QStringLiteral("Load higher quality logos and posters (uses more data)"), QStringLiteral("high_quality"),
           settings.highQualityImages);
    choice(QStringLiteral("interfaceScale"), QStringLiteral("Interface Scale"), QStringLiteral("Adjust general size of UI elements"),
           QStringLiteral("aspect_ratio"), m_deps.theme ? label(m_deps.theme->currentInterfaceScale()) : QString());
    choice(QStringLiteral("theme"), QStringLiteral("Theme"), QStringLiteral("App color scheme"), QStringLiteral("palette"),
           m_deps.theme ? label(m_deps.theme->currentTheme()) : QString());
    const AnimationSettings motion = m_deps.animation ? m_deps.animation->settings() : AnimationSettings();
    choice(QStringLiteral("animationSpeed"), QStringLiteral("Animation Speed"), QStringLiteral("Controls how fast animations play"),
           QStringLiteral("animation"), label(motion.speed));
    toggle(QStringLiteral("pageTransitions"), QStringLiteral("Page Transitions"), QStringLiteral("Smooth animations between screens"),
           QStringLiteral("swap_horiz"), motion.enablePageTransitions);
    toggle(QStringLiteral("listAnimations"), QStringLiteral("List Animations"), QStringLiteral("Staggered fade-in for content lists"),
           QStringLiteral("list"), motion.enableListAnimations);
    toggle(QStringLiteral("reduceMotion"), QStringLiteral("Reduce Motion"), QStringLiteral("Minimize animations for accessibility"),
           QStringLiteral("accessibility"), motion.reduceMotion);

    // Updates and system.
    add(QStringLiteral("updates"), Action, QStringLiteral("Check for Updates"),
        m_checkingUpdates ? QStringLiteral("Checking...") : QStringLiteral("Tap to check for new versions"),
        QStringLiteral("update"))[QStringLiteral("busy")] = m_checkingUpdates;
    add(QStringLiteral("clearCache"), Action, QStringLiteral("Clear Cache"),
        QStringLiteral("DB: ") + m_dbText + QStringLiteral(" | Cache: ") + m_cacheText, QStringLiteral("storage"))
        [QStringLiteral("busy")] = m_clearing;
    add(QStringLiteral("about"), Action, QStringLiteral("About"), QStringLiteral("Version ") + m_version,
        QStringLiteral("info"));

    const QList<SectionDef> defs{
        {"Playlist & Sync", true, {QStringLiteral("refresh"), QStringLiteral("logout")}},
        {"Video Playback", true,
         {QStringLiteral("preBuffer"), QStringLiteral("playbackBuffer"), QStringLiteral("aspectRatio"),
          QStringLiteral("audioLanguage"), QStringLiteral("subtitleLanguage"), QStringLiteral("seek"),
          QStringLiteral("hardwareAcceleration"), QStringLiteral("liveEngine"), QStringLiteral("vodEngine")}},
        {"Network", true, {QStringLiteral("streamFormat"), QStringLiteral("reconnect"), QStringLiteral("diagnose")}},
        {"Channels", false, {QStringLiteral("hideAdult")}},
        {"EPG (Program Guide)", true, {QStringLiteral("epgRefresh"), QStringLiteral("epgOffset")}},
        {"Parental Control", false, {QStringLiteral("parental"), QStringLiteral("changePin")}},
        {"App", true,
         {QStringLiteral("startOnLastChannel"), QStringLiteral("highQualityImages"), QStringLiteral("interfaceScale"),
          QStringLiteral("theme")}},
        {"Animations", true,
         {QStringLiteral("animationSpeed"), QStringLiteral("pageTransitions"), QStringLiteral("listAnimations"),
          QStringLiteral("reduceMotion")}},
        {"Updates", false, {QStringLiteral("updates")}},
        {"System", false, {QStringLiteral("clearCache"), QStringLiteral("about")}},
    };

    // Tiles in focus order, each with its box in a nominal layout (pixels of a 1000-wide list: a
    // line of tiles 100 high, a pair split by a 12-pixel gap); the real rows keep this order.
    constexpr double kWidth = 1000;
    constexpr double kGap = 12;
    constexpr double kLine = 100;
    constexpr double kTileHeight = 80;
    m_tiles.clear();
    m_sections.clear();
    double line = 0;
    m_account.clear();
    if (user) {
        m_account = QVariantMap{
            {QStringLiteral("index"), 0},
            {QStringLiteral("name"), user->name},
            {QStringLiteral("typeText"), user->accountType == AccountType::XtreamCodes ? QStringLiteral("XtreamCodes Account")
                                                                                     : QStringLiteral("M3U Playlist")},
            {QStringLiteral("expiryText"), user->expDate ? QStringLiteral("Expires: ")
                                                               + SettingsTexts::formatDate(user->expDate->toLocalTime().date())
                                                         : QString()}};
        m_tiles.append({QStringLiteral("account"), AccountBlock, -1, QRectF(0, line * kLine, kWidth, kTileHeight)});
        line += 1;
    }
    constexpr double kHalf = (kWidth - kGap) / 2;
    for (int s = 0; s < defs.size(); ++s) {
        QVariantList rows; // each: list of one or two tile maps (two: a pair; a null second: empty cell)
        QList<QVariantMap> present;
        for (const QString &key : defs[s].keys) {
            if (tiles.contains(key))
                present << tiles.value(key);
        }
        const bool paired = defs[s].paired && !m_portrait;
        for (int i = 0; i < present.size(); i += paired ? 2 : 1) {
            QVariantList cells;
            for (int c = 0; c < (paired ? 2 : 1); ++c) {
                if (i + c >= present.size()) {
                    cells << QVariant();
                    continue;
                }
                QVariantMap tile = present[i + c];
                tile[QStringLiteral("index")] = int(m_tiles.size());
                const QRectF box = paired ? QRectF(c * (kHalf + kGap), line * kLine, kHalf, kTileHeight)
                                          : QRectF(0, line * kLine, kWidth, kTileHeight);
                m_tiles.append({tile.value(QStringLiteral("key")).toString(), tile.value(QStringLiteral("kind")).toInt(), s, box});
                cells << tile;
            }
            rows << QVariant(cells);
            line += 1;
        }
        m_sections << QVariantMap{{QStringLiteral("title"), QString::fromUtf8(defs[s].title)},
                                  {QStringLiteral("header"), QString::fromUtf8(defs[s].title).toUpper()},
                                  {QStringLiteral("paired"), paired},
                                  {QStringLiteral("rows"), rows}};
        line += 0.5; // the header of the next section
    }

    // The focus stays on its tile; a tile that went (the account block, "Change PIN") hands it
    // to the tile now at its place.
    const int again = focusedBefore.isEmpty() ? -1 : indexOf(focusedBefore);
    m_focused = again >= 0 ? again : qBound(0, m_focused, qMax(0, int(m_tiles.size()) - 1));
    emit rowsChanged();
    emit focusChanged();
}

QVariantMap SettingsScreenState::tile(const QString &key) const
{
    for (const QVariant &section : m_sections) {
        for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList()) {
            for (const QVariant &cell : row.toList()) {
                const QVariantMap map = cell.toMap();
                if (map.value(QStringLiteral("key")).toString() == key)
                    return map;
            }
        }
    }
    return {};
}

int SettingsScreenState::indexOf(const QString &key) const
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i].key == key)
            return i;
    }
    return -1;
}

QString SettingsScreenState::focusedKey() const
{
    return m_focused >= 0 && m_focused < m_tiles.size() ? m_tiles[m_focused].key : QString();
}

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

void SettingsScreenState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    // Keys pressed before the first frame keep the tile they reached.
    setFocused(m_focused, true);
    runDetached(calculateStorageUsage(), "storage");
}

void SettingsScreenState::setFocused(int index, bool scroll)
{
    if (m_tiles.isEmpty())
        return;
    index = qBound(0, index, int(m_tiles.size()) - 1);
    if (index != m_focused) {
        m_focused = index;
        emit focusChanged();
    }
    if (scroll)
        emit scrollToTile(index);
}

bool SettingsScreenState::navigate(NavDirection direction)
{
    if (m_focused < 0 || m_focused >= m_tiles.size())
        return false;
    const QRectF from = m_tiles[m_focused].box;
    if (direction == NavDirection::Left || direction == NavDirection::Right) {
        // Only to the other tile of the pair; always handled.
        logNavigation(QStringLiteral("[NAV] _handleNavigation: %1 from %2").arg(navDirectionName(direction), focusedKey()));
    }
    int best = -1;
    double bestScore = 0;
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (i == m_focused)
            continue;
        const QRectF &box = m_tiles[i].box;
        if ((direction == NavDirection::Left || direction == NavDirection::Right) && box.top() != from.top())
            continue;
        if (!SpatialNavigationEngine::isInDirection(from, box, direction))
            continue;
        const double s = SpatialNavigationEngine::score(from, box, direction);
        // On equal scores (a full-width tile above a pair) the earlier tile, the left one, wins.
        if (best < 0 || s < bestScore - 1e-9) {
            best = i;
            bestScore = s;
        }
    }
    if (best >= 0)
        setFocused(best, true);
    return true;
}

bool SettingsScreenState::keyPressed(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    try {
        if (m_choice.open)
            return choiceKey(key, autoRepeat, false);
        if (m_logoutOpen)
            return logoutKey(key, autoRepeat, false);
        if (m_aboutOpen)
            return aboutKey(key, autoRepeat, false);
        if (m_back.press(key, autoRepeat) != BackKeyRule::NotBack)
            return true;
        const NavDirection direction = KeyboardUtils::toDirection(key);
        if (isMovement(direction))
            return navigate(direction);
        if (direction == NavDirection::Select) {
            // Tiles act on the press; a held key does not repeat the action.
            if (!autoRepeat)
                select(m_focused);
            return true;
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("[SETTINGS] Key failed: ") + exceptionText(std::current_exception()),
                         LogCategory::Ui, kTag);
    }
    return false;
}

bool SettingsScreenState::keyReleased(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    if (m_choice.open)
        return choiceKey(key, autoRepeat, true);
    if (m_logoutOpen)
        return logoutKey(key, autoRepeat, true);
    if (m_aboutOpen)
        return aboutKey(key, autoRepeat, true);
    const BackKeyRule::Step step = m_back.release(key, autoRepeat);
    if (step != BackKeyRule::Act)
        return step == BackKeyRule::Consume;
    logNavigation(QStringLiteral("[SETTINGS_KEY] Escape/Back KeyUp - Triggering Back"));
    leave();
    return true;
}

bool SettingsScreenState::choiceKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (released)
        return true;
    if (direction == NavDirection::Back) {
        if (!autoRepeat)
            closeChoice();
        return true;
    }
    if (direction == NavDirection::Up || direction == NavDirection::Down) {
        const int next = qBound(0, m_choice.focused + (direction == NavDirection::Up ? -1 : 1),
                                int(m_choice.labels.size()) - 1);
        if (next != m_choice.focused) {
            m_choice.focused = next;
            emit dialogChanged();
        }
        return true;
    }
    if (direction == NavDirection::Select && !autoRepeat)
        chooseOption(m_choice.focused);
    return true;
}

bool SettingsScreenState::logoutKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (released)
        return true;
    if (direction == NavDirection::Back) {
        if (!autoRepeat)
            closeLogout();
    } else if (direction == NavDirection::Left || direction == NavDirection::Right) {
        const int next = direction == NavDirection::Left ? 0 : 1;
        if (next != m_logoutFocused) {
            m_logoutFocused = next;
            emit dialogChanged();
        }
    } else if (direction == NavDirection::Select && !autoRepeat) {
        if (m_logoutFocused == 1)
            confirmLogout();
        else
            closeLogout();
    }
    return true;
}

bool SettingsScreenState::aboutKey(int key, bool autoRepeat, bool released)
{
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (!released && !autoRepeat && (direction == NavDirection::Back || direction == NavDirection::Select))
        closeAbout();
    return true;
}

void SettingsScreenState::tapTile(int index)
{
    setFocused(index, false);
    select(index);
}

void SettingsScreenState::tapBack()
{
    leave();
}

void SettingsScreenState::leave()
{
    logNavigation(QStringLiteral("[_handleEngineBack] Called."));
    if (m_deps.router)
        m_deps.router->popToHome();
}

void SettingsScreenState::toggleTile(int index, bool value)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    const QString key = m_tiles[index].key;
    SettingsService *settings = m_deps.settings;
    AnimationService *animation = m_deps.animation;
    if (key == QLatin1String("parental")) {
        runDetached(setParentalControl(value), "parental control");
        return;
    }
    if (settings && key == QLatin1String("hardwareAcceleration"))
        settings->setHardwareAcceleration(value);
    else if (settings && key == QLatin1String("reconnect"))
        settings->setReconnectOnFailure(value);
    else if (settings && key == QLatin1String("hideAdult"))
        settings->setHideAdultChannels(value);
    else if (settings && key == QLatin1String("startOnLastChannel"))
        settings->setStartOnLastChannel(value);
    else if (settings && key == QLatin1String("highQualityImages"))
        settings->setHighQualityImages(value);
    else if (animation && key == QLatin1String("pageTransitions"))
        animation->setEnablePageTransitions(value);
    else if (animation && key == QLatin1String("listAnimations"))
        animation->setEnableListAnimations(value);
    else if (animation && key == QLatin1String("reduceMotion"))
        animation->setReduceMotion(value);
}

void SettingsScreenState::select(int index)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    const Tile entry = m_tiles[index];
    switch (entry.kind) {
    case Toggle:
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
    if (tile(entry.key).value(QStringLiteral("busy")).toBool()) {
        logNavigation(QStringLiteral("[SETTINGS] Busy: ") + entry.key);
        return;
    }
    const QString &key = entry.key;
    if (key == QLatin1String("refresh"))
        runDetached(refreshPlaylist(), "refresh");
    else if (key == QLatin1String("logout")) {
        m_logoutOpen = true;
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

void SettingsScreenState::openChoice(const QString &key)
{
    const AppSettings settings = m_deps.settings ? m_deps.settings->settings() : AppSettings();
    ChoiceDialog dialog;
    dialog.key = key;
    dialog.title = tile(key).value(QStringLiteral("title")).toString();
    QVariant current;
    auto fromEnum = [&dialog, &current](auto value) {
        using E = decltype(value);
        dialog.values = enumValues<E>();
        dialog.labels = enumLabels<E>();
        current = int(value);
    };
    if (key == QLatin1String("preBuffer"))
        fromEnum(settings.preBufferDuration);
    else if (key == QLatin1String("playbackBuffer"))
        fromEnum(settings.playbackBufferDuration);
    else if (key == QLatin1String("aspectRatio"))
        fromEnum(settings.aspectRatio);
    else if (key == QLatin1String("seek"))
        fromEnum(settings.seekDuration);
    else if (key == QLatin1String("streamFormat"))
        fromEnum(settings.streamFormat);
    else if (key == QLatin1String("epgRefresh"))
        fromEnum(settings.epgRefreshInterval);
    else if (key == QLatin1String("audioLanguage") || key == QLatin1String("subtitleLanguage")) {
        for (const auto &[code, name] : SettingsTexts::languages()) {
            dialog.values << code;
            dialog.labels << name;
        }
        current = (key == QLatin1String("audioLanguage") ? settings.preferredAudioLanguage
                                                         : settings.preferredSubtitleLanguage)
                      .value_or(QString());
    } else if (key == QLatin1String("liveEngine") || key == QLatin1String("vodEngine")) {
        for (PlayerEngine engine : PlayerFactory::getAvailableEngines()) {
            dialog.values << int(engine);
            dialog.labels << playerEngineDisplayName(engine);
        }
        current = int(key == QLatin1String("liveEngine") ? settings.livePlayerEngine : settings.vodPlayerEngine);
    } else if (key == QLatin1String("epgOffset")) {
        for (int minutes : SettingsTexts::timeOffsetChoices()) {
            dialog.values << minutes;
            dialog.labels << SettingsTexts::formatTimeOffset(minutes);
        }
        current = settings.epgTimeOffsetMinutes;
    } else if (key == QLatin1String("interfaceScale")) {
        for (const auto &row : appInterfaceScales()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        current = m_deps.theme ? int(m_deps.theme->currentInterfaceScale()) : -1;
    } else if (key == QLatin1String("theme")) {
        for (const auto &row : appThemes()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        current = m_deps.theme ? int(m_deps.theme->currentTheme()) : -1;
    } else if (key == QLatin1String("animationSpeed")) {
        for (const auto &row : animationSpeeds()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        current = m_deps.animation ? int(m_deps.animation->speed()) : -1;
    } else {
        return;
    }
    dialog.ticked = int(dialog.values.indexOf(current));
    dialog.focused = qMax(0, dialog.ticked);
    dialog.open = true;
    m_choice = dialog;
    emit dialogChanged();
}

void SettingsScreenState::chooseOption(int index)
{
    if (!m_choice.open || index < 0 || index >= m_choice.values.size())
        return;
    const QString key = m_choice.key;
    const QVariant value = m_choice.values[index];
    closeChoice();
    applyChoice(key, value);
}

void SettingsScreenState::closeChoice()
{
    if (!m_choice.open)
        return;
    m_choice = ChoiceDialog();
    emit dialogChanged();
}

void SettingsScreenState::applyChoice(const QString &key, const QVariant &value)
{
    SettingsService *s = m_deps.settings;
    const int n = value.toInt();
    if (s && key == QLatin1String("preBuffer"))
        s->setPreBufferDuration(Settings::PreBufferDuration(n));
    else if (s && key == QLatin1String("playbackBuffer"))
        s->setPlaybackBufferDuration(Settings::PlaybackBufferDuration(n));
    else if (s && key == QLatin1String("aspectRatio"))
        s->setAspectRatio(Settings::AspectRatioMode(n));
    else if (s && key == QLatin1String("seek"))
        s->setSeekDuration(Settings::SeekDuration(n));
    else if (s && key == QLatin1String("streamFormat"))
        s->setStreamFormat(Settings::StreamFormat(n));
    else if (s && key == QLatin1String("epgRefresh"))
        s->setEpgRefreshInterval(Settings::EpgRefreshInterval(n));
    else if (s && key == QLatin1String("epgOffset"))
        s->setEpgTimeOffset(n);
    else if (s && key == QLatin1String("liveEngine"))
        s->setLivePlayerEngine(Settings::PlayerEngine(n));
    else if (s && key == QLatin1String("vodEngine"))
        s->setVodPlayerEngine(Settings::PlayerEngine(n));
    else if (s && (key == QLatin1String("audioLanguage") || key == QLatin1String("subtitleLanguage"))) {
        const QString code = value.toString();
        const std::optional<QString> stored = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
        if (key == QLatin1String("audioLanguage"))
            s->setPreferredAudioLanguage(stored);
        else
            s->setPreferredSubtitleLanguage(stored);
    } else if (m_deps.theme && key == QLatin1String("interfaceScale"))
        m_deps.theme->setInterfaceScale(AppInterfaceScale(n));
    else if (m_deps.theme && key == QLatin1String("theme"))
        m_deps.theme->setTheme(AppTheme(n));
    else if (m_deps.animation && key == QLatin1String("animationSpeed"))
        m_deps.animation->setSpeed(AnimationSpeed(n));
}

void SettingsScreenState::closeLogout()
{
    if (!m_logoutOpen)
        return;
    m_logoutOpen = false;
    emit dialogChanged();
}

void SettingsScreenState::confirmLogout()
{
    closeLogout();
    runDetached(logout(), "logout");
}

void SettingsScreenState::closeAbout()
{
    if (!m_aboutOpen)
        return;
    m_aboutOpen = false;
    emit dialogChanged();
}

void SettingsScreenState::showSnack(const QString &text, const QString &kind)
{
    if (*m_mounted)
        m_snackBar->show(text, kind, kSnackMs);
}

void SettingsScreenState::runDetached(QCoro::Task<void> task, const char *what)
{
    QCoro::Task<void> running = [](QCoro::Task<void> t, QString label) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            AppLogger::error(QStringLiteral("[SETTINGS] %1 failed: %2").arg(label, exceptionText(std::current_exception())),
                             LogCategory::Ui, kTag);
        }
    }(std::move(task), QString::fromLatin1(what));
    Q_UNUSED(running);
}

QCoro::Task<void> SettingsScreenState::refreshPlaylist()
{
    if (refreshBusy() || !m_deps.sync)
        co_return;
    auto mounted = m_mounted;
    m_refreshing = true;
    rebuild();
    QString failure;
    bool ok = false;
    try {
        QCoro::Task<bool> syncing = m_deps.sync->fullSync();
        ok = co_await syncing;
        if (!ok && *mounted)
            failure = m_deps.sync->errorText();
    } catch (...) {
        failure = Redaction::redact(exceptionText(std::current_exception()));
    }
    if (!*mounted)
        co_return;
    // A sync that reports failure without throwing is a failure too.
    if (ok)
        showSnack(QStringLiteral("Playlist refreshed successfully"), SnackBarState::kSuccess);
    else
        showSnack(QStringLiteral("Refresh failed: ") + failure, SnackBarState::kError);
    m_refreshing = false;
    rebuild();
}

void SettingsScreenState::setStorageTexts(const QString &db, const QString &cache)
{
    m_dbText = db;
    m_cacheText = cache;
    rebuild();
}

QCoro::Task<void> SettingsScreenState::calculateStorageUsage()
{
    auto mounted = m_mounted;
    try {
        QCoro::Task<StorageFigures> measuring = m_deps.measure(m_deps.databasePath, m_deps.cacheDir);
        const StorageFigures figures = co_await measuring;
        if (*mounted)
            setStorageTexts(SettingsTexts::formatBytes(figures.database), SettingsTexts::formatBytes(figures.cache));
    } catch (...) {
        AppLogger::error(QStringLiteral("Error calculating storage: ") + exceptionText(std::current_exception()),
                         LogCategory::Database, kTag);
        if (*mounted)
            setStorageTexts(QStringLiteral("\u2014"), QStringLiteral("\u2014"));
    }
}

QCoro::Task<void> SettingsScreenState::clearCache()
{
    if (m_clearing)
        co_return;
    auto mounted = m_mounted;
    m_clearing = true;
    rebuild();
    QString failure;
    try {
        QCoro::Task<void> emptying = SettingsStorage::emptyFolderOnWorker(m_deps.imageCacheDir);
        co_await emptying;
        if (!*mounted)
            co_return;
        if (m_deps.releaseGraphics)
            m_deps.releaseGraphics();
        const std::optional<User> user = profile();
        // The database outlives the page; nothing below reads the page until it is checked again.
        AppDatabase *database = m_deps.database;
        if (user && database) {
            QCoro::Task<void> clearing = database->clearOldEpg(user->id, m_deps.clock());
            co_await clearing;
            QCoro::Task<void> vacuum = database->runVacuum();
            co_await vacuum;
            // VACUUM's pages wait in the write-ahead log until a checkpoint moves them.
            QCoro::Task<void> checkpoint = database->run(
                [](db::Session &s) { s.select(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
            co_await checkpoint;
        }
        if (!*mounted)
            co_return;
        QCoro::Task<void> measuring = calculateStorageUsage();
        co_await measuring;
    } catch (...) {
        failure = QStringLiteral("Failed to clear cache: ") + Redaction::redact(exceptionText(std::current_exception()));
    }
    if (!*mounted)
        co_return;
    if (failure.isEmpty())
        showSnack(QStringLiteral("Cache cleared and database optimized"), SnackBarState::kSuccess);
    else
        showSnack(failure, SnackBarState::kError);
    m_clearing = false;
    rebuild();
}

QCoro::Task<void> SettingsScreenState::checkForUpdates()
{
    if (m_checkingUpdates)
        co_return;
    auto mounted = m_mounted;
    m_checkingUpdates = true;
    rebuild();
    UpdateService service;
    QCoro::Task<std::optional<AppUpdate>> checking = service.checkForUpdates();
    const std::optional<AppUpdate> update = co_await checking;
    if (!*mounted)
        co_return;
    m_checkingUpdates = false;
    rebuild();
    if (!update)
        showSnack(QStringLiteral("You're running the latest version!"), SnackBarState::kSuccess);
}

QCoro::Task<std::optional<QString>> SettingsScreenState::askPinFromView(int mode, QString hash)
{
    m_pinOpen = true;
    auto mounted = m_mounted;
    emit pinDialogRequested(mode, hash);
    auto answered = qCoro(this, &SettingsScreenState::pinDialogResult);
    const auto result = co_await answered;
    if (*mounted)
        m_pinOpen = false;
    const auto &[success, pinHash] = result;
    if (!success)
        co_return std::nullopt;
    co_return pinHash;
}

void SettingsScreenState::pinDialogFinished(bool success, const QString &pinHash)
{
    if (!m_pinOpen)
        return;
    emit pinDialogResult(success, pinHash);
}

QCoro::Task<void> SettingsScreenState::setParentalControl(bool enabled)
{
    if (m_pinBusy || !m_deps.settings)
        co_return;
    auto mounted = m_mounted;
    m_pinBusy = true;
    struct Release {
        SettingsScreenState *self;
        std::shared_ptr<bool> mounted;
        ~Release()
        {
            if (*mounted)
                self->m_pinBusy = false;
        }
    } release{this, mounted};
    auto ask = m_deps.askPin ? m_deps.askPin : [this](int mode, QString hash) {
        return askPinFromView(mode, std::move(hash));
    };
    const std::optional<User> user = profile();
    const std::optional<QString> hash = user && user->pinHash && !user->pinHash->isEmpty() ? user->pinHash : std::nullopt;
    if (enabled) {
        if (!hash) {
            QCoro::Task<std::optional<QString>> asking = ask(PinDialogController::Set, QString());
            const std::optional<QString> newHash = co_await asking;
            if (!*mounted || !newHash || newHash->isEmpty())
                co_return;
            try {
                QCoro::Task<void> storing = m_deps.users->updateUserPin(*newHash);
                co_await storing;
            } catch (...) {
                // Nothing is turned on when the PIN could not be stored.
                showSnack(QStringLiteral("Could not save the PIN: ")
                              + Redaction::redact(exceptionText(std::current_exception())),
                          SnackBarState::kError);
                co_return;
            }
            if (!*mounted)
                co_return;
        }
        m_deps.settings->setParentalControlEnabled(true);
        co_return;
    }
    if (hash) {
        QCoro::Task<std::optional<QString>> asking = ask(PinDialogController::Verify, *hash);
        const std::optional<QString> verified = co_await asking;
        if (!*mounted || !verified)
            co_return;
    }
    m_deps.settings->setParentalControlEnabled(false);
}

QCoro::Task<void> SettingsScreenState::changePin()
{
    const std::optional<User> user = profile();
    if (m_pinBusy || !user || !user->pinHash || user->pinHash->isEmpty())
        co_return;
    auto mounted = m_mounted;
    m_pinBusy = true;
    auto ask = m_deps.askPin ? m_deps.askPin : [this](int mode, QString hash) {
        return askPinFromView(mode, std::move(hash));
    };
    QCoro::Task<std::optional<QString>> asking = ask(PinDialogController::Change, *user->pinHash);
    const std::optional<QString> newHash = co_await asking;
    if (!*mounted)
        co_return;
    m_pinBusy = false;
    if (!newHash || newHash->isEmpty())
        co_return;
    try {
        QCoro::Task<void> storing = m_deps.users->updateUserPin(*newHash);
        co_await storing;
    } catch (...) {
        showSnack(QStringLiteral("Could not change the PIN: ") + Redaction::redact(exceptionText(std::current_exception())),
                  SnackBarState::kError);
        co_return;
    }
    showSnack(QStringLiteral("PIN changed successfully"), SnackBarState::kSuccess);
}

QCoro::Task<void> SettingsScreenState::logout()
{
    if (!m_deps.users)
        co_return;
    auto mounted = m_mounted;
    try {
        QCoro::Task<void> leaving = m_deps.users->logout();
        co_await leaving;
    } catch (...) {
        showSnack(QStringLiteral("Logout failed: ") + Redaction::redact(exceptionText(std::current_exception())),
                  SnackBarState::kError);
        co_return;
    }
    if (*mounted && m_deps.router)
        m_deps.router->go(QStringLiteral("/login"));
}

void SettingsScreenState::openDiagnosis()
{
    const std::optional<User> user = profile();
    if (!user)
        return;
    ConnectionTarget target;
    target.serverUrl = user->serverUrl.value_or(user->m3uUrl.value_or(QString()));
    target.username = user->username;
    target.password = user->password;
    target.isXtream = user->accountType == AccountType::XtreamCodes;
    // A playlist read from a file has no server: only the internet is checked, and said so.
    target.hasServer = target.isXtream || !target.serverUrl.trimmed().isEmpty();
    const bool internetOnly = !target.hasServer;
    m_diagnosis->openConnection(std::move(target), internetOnly);
}
