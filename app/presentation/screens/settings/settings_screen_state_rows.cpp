/*
 * Turns the current settings, account, theme and animation values into what the settings page
 * shows. A rebuild first makes a map per tile in a hash keyed by tile key, then walks a fixed
 * table of sections that decides which tiles appear and in what order. The result goes into
 * m_account, m_sections and m_tiles: the first two hold what is drawn, the last holds the flat
 * focus order with boxes. The lookups read these containers, so they answer for the latest
 * rebuild. m_focused is an index into m_tiles and is set again whenever that list is remade.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/animation/animation_service.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/screens/settings/settings_screen_log.h"
#include "presentation/screens/settings/settings_texts.h"

// The page's rows: the account block, then the tiles of each settings group in sections,
// each tile with its box in a nominal layout for the virtual focus.

using namespace SettingsScreenLog;

namespace {

// Sections: title, paired, tile keys.
struct SectionDef {
    // Plain literal, decoded with fromUtf8 when the section's map is made.
    const char *title;
    // Asks for two tiles to a line; portrait mode turns this back to one.
    bool paired;
    // The order here is the focus order; a key with no tile in the hash is passed over.
    QStringList keys;
};

} // namespace

// Fills all nine fields with neutral defaults, so that each tile map has the same shape whatever
// its kind. The caller then overwrites just the field its kind needs, such as "checked" for a
// toggle. The "index" field is added later, once the tile's place in the focus order is known.
QVariantMap SettingsScreenState::makeTile(const QString &key, int kind, const QString &title,
                                          const QString &subtitle, const QString &icon) const
{
    return QVariantMap{{QStringLiteral("key"), key},       {QStringLiteral("kind"), kind},
                       {QStringLiteral("title"), title},   {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("icon"), icon},     {QStringLiteral("busy"), false},
                       {QStringLiteral("destructive"), false}, {QStringLiteral("checked"), false},
                       {QStringLiteral("value"), QString()}};
}

// Remakes the whole page from scratch instead of patching single tiles. The steps depend on their
// order: the focused key is read while the old tiles exist, the hash is filled before the sections
// pick from it, and focus is settled once the new list is complete.
void SettingsScreenState::rebuild()
{
    // Without a settings service the page is built from default-constructed settings, so the code
    // below needs no null checks on them.
    const AppSettings settings = m_deps.settings ? m_deps.settings->settings() : AppSettings();
    const std::optional<User> user = profile();
    AppLogger::info(QStringLiteral("[SETTINGS] Settings obtained: seekDuration=%1, epgInterval=%2")
                        .arg(Settings::textForm(settings.seekDuration), Settings::textForm(settings.epgRefreshInterval)),
                    LogCategory::Ui, kTag);

    // Kept as a key and not as an index: m_tiles is cleared further down, and indices shift when a
    // tile such as "diagnose" comes or goes.
    const QString focusedBefore = focusedKey();
    // The hash has no useful order of its own; the section table below supplies it.
    QHash<QString, QVariantMap> tiles;
    // Returns a reference into the hash, so that the caller can set one more field in the same
    // expression. Don't keep the reference: the next insertion may rehash and leave it dangling.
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
    // A completed sync stage wins over the stored date, so "just now" shows even when the user has
    // no lastSyncAt. Otherwise a missing user or a missing date gives the invitation to sync.
    if (m_deps.sync && m_deps.sync->state().stage == SyncStage::Complete)
        syncText = QStringLiteral("Last synced just now");
    else if (!user || !user->lastSyncAt)
        syncText = QStringLiteral("Sync your content");
    else
        syncText = QStringLiteral("Last synced: ") + SettingsTexts::formatDate(user->lastSyncAt->toLocalTime().date());
    // Busy follows refreshBusy() at the time of the rebuild, so a change in it shows on this tile
    // after another rebuild.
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
    // An unset language and an empty one are treated alike: both show "System default", as the
    // subtitle here and as the name found for the empty code.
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
    // The engine's label serves as both subtitle and value.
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
    // Without a user this key never enters the hash, and the Network section shrinks from three
    // tiles to two, which fill one paired line.
    if (user)
        add(QStringLiteral("diagnose"), Action, QStringLiteral("Diagnose Connection"),
            QStringLiteral("Test server connection and health"), QStringLiteral("query_stats"));

    // Channels, guide, parental.
    toggle(QStringLiteral("hideAdult"), QStringLiteral("Hide Adult Channels"), QStringLiteral("Filter out adult content"),
           QStringLiteral("visibility_off"), settings.hideAdultChannels);
    choice(QStringLiteral("epgRefresh"), QStringLiteral("Auto-Refresh EPG"), QStringLiteral("How often to refresh program guide"),
           QStringLiteral("refresh"), Settings::label(settings.epgRefreshInterval));
    // The same offset is shown in two forms: -90 gives the subtitle "Adjust EPG times (-90 min)"
    // and the value "-1h 30m".
    choice(QStringLiteral("epgOffset"), QStringLiteral("EPG Time Offset"),
           SettingsTexts::timeOffsetSubtitle(settings.epgTimeOffsetMinutes), QStringLiteral("access_time"),
           SettingsTexts::formatTimeOffset(settings.epgTimeOffsetMinutes));
    toggle(QStringLiteral("parental"), QStringLiteral("Enable Parental Control"),
           QStringLiteral("Require PIN to view adult content"), QStringLiteral("lock"), settings.parentalControlEnabled);
    // An empty hash counts as no PIN, the same as an absent one or no user.
    const bool hasPin = user && user->pinHash && !user->pinHash->isEmpty();
    // Needs both the switch and a stored PIN, so turning parental control off also takes this tile
    // away at the next rebuild.
    if (settings.parentalControlEnabled && hasPin)
        add(QStringLiteral("changePin"), Action, QStringLiteral("Change PIN"), QStringLiteral("Update your 4-digit PIN"),
            QStringLiteral("pin"));

    // App, animations.
    toggle(QStringLiteral("startOnLastChannel"), QStringLiteral("Start on Last Channel"), QStringLiteral("Resume where you left off"),
           QStringLiteral("play_arrow"), settings.startOnLastChannel);
    toggle(QStringLiteral("highQualityImages"), QStringLiteral("High Resolution Images"),
           QStringLiteral("Load higher quality logos and posters (uses more data)"), QStringLiteral("high_quality"),
           settings.highQualityImages);
    // Without a theme service the tile stays in place with an empty value.
    choice(QStringLiteral("interfaceScale"), QStringLiteral("Interface Scale"), QStringLiteral("Adjust general size of UI elements"),
           QStringLiteral("aspect_ratio"), m_deps.theme ? label(m_deps.theme->currentInterfaceScale()) : QString());
    choice(QStringLiteral("theme"), QStringLiteral("Theme"), QStringLiteral("App color scheme"), QStringLiteral("palette"),
           m_deps.theme ? label(m_deps.theme->currentTheme()) : QString());
    // Falls back to default animation settings when there is no animation service, as is done for
    // the settings above.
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
    // The two sizes are ready-made texts held in members; nothing is measured here, so a rebuild
    // doesn't wait for the disk.
    add(QStringLiteral("clearCache"), Action, QStringLiteral("Clear Cache"),
        QStringLiteral("DB: ") + m_dbText + QStringLiteral(" | Cache: ") + m_cacheText, QStringLiteral("storage"))
        [QStringLiteral("busy")] = m_clearing;
    add(QStringLiteral("about"), Action, QStringLiteral("About"), QStringLiteral("Version ") + m_version,
        QStringLiteral("info"));

    // A tile that is added above but not listed here is never shown, and a key listed here without
    // a tile is skipped. The keys are matched as text, so both places must spell them alike.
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
    // Horizontal space between the two tiles of a pair.
    constexpr double kGap = 12;
    // Distance from the top of one line to the top of the next.
    constexpr double kLine = 100;
    // Smaller than kLine, so boxes on successive lines stay 20 apart and never touch.
    constexpr double kTileHeight = 80;
    m_tiles.clear();
    m_sections.clear();
    // Counts lines, not pixels; a double because a section header takes half a line.
    double line = 0;
    // Stays an empty map when there is no user.
    m_account.clear();
    // Index 0 can be written as a constant because m_tiles has just been cleared and the account
    // block is the first entry appended.
    if (user) {
        m_account = QVariantMap{
            {QStringLiteral("index"), 0},
            {QStringLiteral("name"), user->name},
            {QStringLiteral("typeText"), user->accountType == AccountType::XtreamCodes ? QStringLiteral("XtreamCodes Account")
                                                                                     : QStringLiteral("M3U Playlist")},
            {QStringLiteral("expiryText"), user->expDate ? QStringLiteral("Expires: ")
                                                               + SettingsTexts::formatDate(user->expDate->toLocalTime().date())
                                                         : QString()}};
        // Section -1 marks an entry that belongs to none of the sections in defs.
        m_tiles.append({QStringLiteral("account"), AccountBlock, -1, QRectF(0, line * kLine, kWidth, kTileHeight)});
        line += 1;
    }
    // Each half is (1000 - 12) / 2 = 494 wide, so the second tile starts at 506 and ends at 1000.
    constexpr double kHalf = (kWidth - kGap) / 2;
    // s is stored in each tile and is also the index into m_sections, since every definition
    // appends one entry there.
    for (int s = 0; s < defs.size(); ++s) {
        QVariantList rows; // each: list of one or two tile maps (two: a pair; a null second: empty cell)
        QList<QVariantMap> present;
        // Missing tiles are dropped before pairing, so later ones move up and leave no hole inside
        // a row.
        for (const QString &key : defs[s].keys) {
            if (tiles.contains(key))
                present << tiles.value(key);
        }
        // From here on this is the layout really used, and it is what the section map reports too.
        const bool paired = defs[s].paired && !m_portrait;
        // Takes one row per pass. Three paired tiles give i = 0 and i = 2: a full row, then a row
        // with one tile and an empty cell.
        for (int i = 0; i < present.size(); i += paired ? 2 : 1) {
            QVariantList cells;
            for (int c = 0; c < (paired ? 2 : 1); ++c) {
                // Can be true for the second cell alone, as the loop condition ensures the first.
                // The null cell keeps the row two wide but gets no entry in m_tiles, so focus
                // can't land on it.
                if (i + c >= present.size()) {
                    cells << QVariant();
                    continue;
                }
                // A copy, so the index is written to the map that goes into the row and not to the
                // hash.
                QVariantMap tile = present[i + c];
                // Must be read before the append below: the present size is the position this tile
                // is about to take.
                tile[QStringLiteral("index")] = int(m_tiles.size());
                const QRectF box = paired ? QRectF(c * (kHalf + kGap), line * kLine, kHalf, kTileHeight)
                                          : QRectF(0, line * kLine, kWidth, kTileHeight);
                // m_tiles and the row cells are filled in the same step, which keeps each cell's
                // "index" equal to its place in the focus list.
                m_tiles.append({tile.value(QStringLiteral("key")).toString(), tile.value(QStringLiteral("kind")).toInt(), s, box});
                cells << tile;
            }
            // The explicit QVariant keeps the row as one element. Streaming the bare list would
            // append its cells one by one and lose the nesting that tile() walks.
            rows << QVariant(cells);
            line += 1;
        }
        m_sections << QVariantMap{{QStringLiteral("title"), QString::fromUtf8(defs[s].title)},
                                  {QStringLiteral("header"), QString::fromUtf8(defs[s].title).toUpper()},
                                  {QStringLiteral("paired"), paired},
                                  {QStringLiteral("rows"), rows}};
        // After an account block and one paired line the count is 2, so the next section starts at
        // 2.5, or y = 250. That is 70 below the previous box instead of the usual 20.
        line += 0.5; // the header of the next section
    }

    // The focus stays on its tile; a tile that went (the account block, "Change PIN") hands it
    // to the tile now at its place.
    const int again = focusedBefore.isEmpty() ? -1 : indexOf(focusedBefore);
    // If the key is gone, the old index is kept but held within the list: with 10 tiles left, an
    // index of 12 becomes 9. The inner qMax keeps the upper bound from falling below 0 when the
    // list is empty.
    m_focused = again >= 0 ? again : qBound(0, m_focused, qMax(0, int(m_tiles.size()) - 1));
    // Sent last, when sections, tiles and focus agree again, so a slot that reads them doesn't
    // meet a half-built page.
    emit rowsChanged();
    emit focusChanged();
}

// Searches the nested section maps cell by cell and returns a copy. An unknown key gives an empty
// map, and so does "account", which lives in m_account and not in a section.
QVariantMap SettingsScreenState::tile(const QString &key) const
{
    for (const QVariant &section : m_sections) {
        for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList()) {
            for (const QVariant &cell : row.toList()) {
                // The empty cell of an odd row becomes an empty map here, so its key is empty text
                // and matches no real tile.
                const QVariantMap map = cell.toMap();
                if (map.value(QStringLiteral("key")).toString() == key)
                    return map;
            }
        }
    }
    return {};
}

// Linear search of the focus list, which includes the account block. The result can be used as
// m_focused directly; -1 means the key has no entry.
int SettingsScreenState::indexOf(const QString &key) const
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i].key == key)
            return i;
    }
    return -1;
}

// An index outside the list, as before the first tiles exist, gives an empty key, which rebuild()
// takes to mean that nothing was focused.
QString SettingsScreenState::focusedKey() const
{
    return m_focused >= 0 && m_focused < m_tiles.size() ? m_tiles[m_focused].key : QString();
}
