/*
 * Defines which key stands for which player intent and which function runs for it. Binding tables
 * are merged by combineShortcuts() and searched by match(), which yields an intent; its type then
 * selects an entry in a map built by buildPlayerActions() or buildLockedActions(). The two halves
 * meet only in the intent type, so a key can be rebound without touching the actions. The name
 * list and the locked map rely on the enum values running from 0 to kPlayerIntentCount - 1 without
 * gaps.
 */
#include "presentation/widgets/player/scope/player_shortcuts.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

using T = PlayerIntentType;

// Indexed by the enum value, so the order must be that of PlayerIntentType: ToggleLock has the
// value 9 and finds its name at index 9. The array size is fixed, so a name left out would leave a
// null pointer at the end.
constexpr std::array<const char *, kPlayerIntentCount> kNames{
    "PlayPauseIntent",        "SeekBackwardIntent",     "SeekForwardIntent",       "FastSeekBackwardIntent",
    "FastSeekForwardIntent",  "VolumeUpIntent",         "VolumeDownIntent",        "ToggleMuteIntent",
    "ToggleFullscreenIntent", "ToggleLockIntent",       "CycleAspectRatioIntent",  "ShowContentListIntent",
    "NextContentIntent",      "PreviousContentIntent",  "ToggleFavoriteIntent",    "ShowAudioTracksIntent",
    "ShowSubtitlesIntent",    "ShowQualityIntent",      "ShowMediaInfoIntent",     "ToggleControlsIntent",
    "ExitPlayerIntent",
};

// These amounts reach the screen's callbacks. The seconds and steps in the shortcut tables are
// separate values, so a change here must be repeated there to keep them equal.
constexpr qint64 kSeekMs = 10000;
constexpr qint64 kFastSeekMs = 30000;
constexpr double kVolumeStep = 10.0;

PlayerIntent intent(T type, int seconds = 0, double step = 0) { return PlayerIntent{type, seconds, step}; }

PlayerAction callback(std::function<void()> fn)
{
    // The wrapper itself is never empty, so a caller that tests `run` finds it set. An absent `fn`
    // is noticed only when the action runs, which then does nothing.
    return PlayerAction{[fn = std::move(fn)](const PlayerIntent &) {
                            if (fn)
                                fn();
                        },
                        true};
}

} // namespace

QString playerIntentName(PlayerIntentType type)
{
    const int i = int(type);
    // A value outside the enum, possible through a cast, gives a null string instead of a read
    // past the array.
    return i >= 0 && i < kPlayerIntentCount ? QString::fromLatin1(kNames[size_t(i)]) : QString();
}

PlayerShortcutTable PlayerShortcuts::alwaysActiveShortcuts()
{
    return {
        {Qt::Key_M, intent(T::ToggleMute)},
        {Qt::Key_F, intent(T::ToggleFullscreen)},
        {Qt::Key_F11, intent(T::ToggleFullscreen)},
        {Qt::Key_L, intent(T::ToggleLock)},
        {Qt::Key_C, intent(T::ToggleControls)},
        {Qt::Key_A, intent(T::CycleAspectRatio)},
        {Qt::Key_I, intent(T::ShowMediaInfo)},
        {Qt::Key_T, intent(T::ShowAudioTracks)},
        {Qt::Key_S, intent(T::ShowSubtitles)},
        {Qt::Key_Q, intent(T::ShowQuality)},
        {Qt::Key_E, intent(T::ShowContentList)},
        {Qt::Key_G, intent(T::ShowContentList)},
        {Qt::Key_N, intent(T::NextContent)},
        {Qt::Key_P, intent(T::PreviousContent)},
        {Qt::Key_V, intent(T::ToggleFavorite)},
        {Qt::Key_Escape, intent(T::ExitPlayer)},
        {Qt::Key_Backspace, intent(T::ExitPlayer)},
        {Qt::Key_MediaStop, intent(T::ExitPlayer)},
    };
}

PlayerShortcutTable PlayerShortcuts::focusTraversalShortcuts()
{
    return {
        // One Play/Pause key: X11 and Wayland deliver it as Key_MediaPlay or Key_MediaPause.
        {Qt::Key_MediaTogglePlayPause, intent(T::PlayPause)},
        {Qt::Key_MediaPlay, intent(T::PlayPause)},
        {Qt::Key_MediaPause, intent(T::PlayPause)},
        {Qt::Key_AudioRewind, intent(T::SeekBackward, 10)},
        {Qt::Key_AudioForward, intent(T::SeekForward, 10)},
        {Qt::Key_VolumeUp, intent(T::VolumeUp, 0, 10.0)},
        {Qt::Key_VolumeDown, intent(T::VolumeDown, 0, 10.0)},
        {Qt::Key_VolumeMute, intent(T::ToggleMute)},
        {Qt::Key_PageUp, intent(T::FastSeekBackward, 30)},
        {Qt::Key_PageDown, intent(T::FastSeekForward, 30)},
    };
}

PlayerShortcutTable PlayerShortcuts::combineShortcuts(const QList<PlayerShortcutTable> &tables)
{
    PlayerShortcutTable combined;
    for (const PlayerShortcutTable &table : tables) {
        for (const PlayerShortcut &entry : table) {
            // Replacing in place keeps the earlier binding's position, and each key occurs once in
            // the result. The two tables above share no key, so merging them gives 18 + 10 = 28
            // entries.
            auto it = std::find_if(combined.begin(), combined.end(),
                                   [&](const PlayerShortcut &e) { return e.key == entry.key; });
            if (it != combined.end())
                *it = entry;
            else
                combined.append(entry);
        }
    }
    return combined;
}

std::optional<PlayerIntent> PlayerShortcuts::match(const PlayerShortcutTable &table, int key,
                                                   Qt::KeyboardModifiers modifiers)
{
    constexpr Qt::KeyboardModifiers held =
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    // A combination such as Ctrl+S gives no intent, so it is not taken for the plain S binding.
    if (modifiers & held)
        return std::nullopt;
    for (const PlayerShortcut &entry : table) {
        if (entry.key == key)
            return entry.intent;
    }
    return std::nullopt;
}

PlayerActionMap PlayerActions::buildPlayerActions(const PlayerActionCallbacks &c)
{
    // The empty check comes first because a lambda around an empty `fn` would itself count as set:
    // callback() would call it, and the inner call would throw std::bad_function_call.
    const auto seek = [](std::function<void(qint64)> fn, qint64 ms) {
        return callback(fn ? std::function<void()>([fn, ms] { fn(ms); }) : std::function<void()>());
    };
    const auto volume = [](std::function<void(double)> fn) {
        return callback(fn ? std::function<void()>([fn] { fn(kVolumeStep); }) : std::function<void()>());
    };
    PlayerActionMap map;
    map[T::PlayPause] = callback(c.onPlayPause);
    map[T::SeekBackward] = seek(c.onSeekBackward, kSeekMs);
    map[T::SeekForward] = seek(c.onSeekForward, kSeekMs);
    // Fast seeks reuse the plain seek callbacks, with 30000 ms instead of 10000.
    map[T::FastSeekBackward] = seek(c.onSeekBackward, kFastSeekMs);
    map[T::FastSeekForward] = seek(c.onSeekForward, kFastSeekMs);
    map[T::VolumeUp] = volume(c.onVolumeUp);
    map[T::VolumeDown] = volume(c.onVolumeDown);
    map[T::ToggleMute] = callback(c.onToggleMute);
    map[T::ToggleFullscreen] = callback(c.onToggleFullscreen);
    map[T::ToggleLock] = callback(c.onToggleLock);
    map[T::CycleAspectRatio] = callback(c.onCycleAspectRatio);
    map[T::ShowContentList] = callback(c.onShowContentList);
    map[T::NextContent] = callback(c.onNextContent);
    map[T::PreviousContent] = callback(c.onPreviousContent);
    map[T::ToggleFavorite] = callback(c.onToggleFavorite);
    map[T::ShowAudioTracks] = callback(c.onShowAudioTracks);
    map[T::ShowSubtitles] = callback(c.onShowSubtitles);
    map[T::ShowQuality] = callback(c.onShowQuality);
    map[T::ShowMediaInfo] = callback(c.onShowMediaInfo);
    map[T::ToggleControls] = callback(c.onToggleControls);
    map[T::ExitPlayer] = callback(c.onExitPlayer);
    return map;
}

PlayerActionMap PlayerActions::buildLockedActions(std::function<void()> onToggleLock)
{
    // Stored for each intent, so a lookup in the locked map succeeds for every type; Escape, for
    // instance, finds this action and does not leave the player.
    const PlayerAction nothing{[](const PlayerIntent &) {}, false};
    PlayerActionMap map;
    for (int i = 0; i < kPlayerIntentCount; ++i)
        map[PlayerIntentType(i)] = nothing;
    // Must follow the loop, which has just stored the do-nothing action for this intent as well.
    map[T::ToggleLock] = callback(std::move(onToggleLock));
    return map;
}
