#pragma once

#include <QList>
#include <QString>
#include <QtCore/qnamespace.h>
#include <functional>
#include <map>
#include <optional>

// The 21 things a key can ask of a player.
enum class PlayerIntentType {
    PlayPause,
    SeekBackward,
    SeekForward,
    FastSeekBackward,
    FastSeekForward,
    VolumeUp,
    VolumeDown,
    ToggleMute,
    ToggleFullscreen,
    ToggleLock,
    CycleAspectRatio,
    ShowContentList,
    NextContent,
    PreviousContent,
    ToggleFavorite,
    ShowAudioTracks,
    ShowSubtitles,
    ShowQuality,
    ShowMediaInfo,
    ToggleControls,
    ExitPlayer,
};

inline constexpr int kPlayerIntentCount = 21;

// "PlayPauseIntent", "SeekBackwardIntent", ...
QString playerIntentName(PlayerIntentType type);

// An intent value: seek intents carry seconds, volume intents a step.
struct PlayerIntent {
    PlayerIntentType type = PlayerIntentType::PlayPause;
    int seconds = 0;
    double step = 0;
    bool operator==(const PlayerIntent &) const = default;
};

// One binding: a single key, no modifier.
struct PlayerShortcut {
    int key = 0;
    PlayerIntent intent;
    bool operator==(const PlayerShortcut &) const = default;
};

using PlayerShortcutTable = QList<PlayerShortcut>;

// The key tables of the player screens and how they combine.
namespace PlayerShortcuts {

// Letters, F11 and the exit keys (18 entries); active whatever the focus scope shows.
PlayerShortcutTable alwaysActiveShortcuts();
// Media and page keys (8 entries); off while a side panel is open.
PlayerShortcutTable focusTraversalShortcuts();
// One table holding every entry of the given tables, in order; a later binding of the same
// key replaces the earlier one.
PlayerShortcutTable combineShortcuts(const QList<PlayerShortcutTable> &tables);
// The intent a key press produces: a binding matches only while Ctrl, Shift, Alt and Meta are
// all up (the keypad flag does not matter).
std::optional<PlayerIntent> match(const PlayerShortcutTable &table, int key, Qt::KeyboardModifiers modifiers);

} // namespace PlayerShortcuts

// The screen's operations bound to the intents. Durations in milliseconds; the volume steps
// are positive and the screen adds or subtracts them.
struct PlayerActionCallbacks {
    using Action = std::function<void()>;
    Action onPlayPause;                                // required
    std::function<void(qint64 ms)> onSeekBackward;     // optional
    std::function<void(qint64 ms)> onSeekForward;      // optional
    std::function<void(double step)> onVolumeUp;       // required
    std::function<void(double step)> onVolumeDown;     // required
    Action onToggleMute;                               // required
    Action onToggleFullscreen;                         // required
    Action onToggleLock;                               // required
    Action onCycleAspectRatio;                         // required
    Action onShowContentList;                          // optional
    Action onNextContent;                              // optional
    Action onPreviousContent;                          // optional
    Action onToggleFavorite;                           // optional
    Action onShowAudioTracks;                          // optional
    Action onShowSubtitles;                            // optional
    Action onShowQuality;                              // optional
    Action onShowMediaInfo;                            // required
    Action onToggleControls;                           // required
    Action onExitPlayer;                               // required
};

// What runs for an intent. Every action is enabled and consumes its key, also when the
// callback behind it is absent. `isCallbackAction` tells an action that calls a screen
// callback from the shared do-nothing action of the locked map.
struct PlayerAction {
    std::function<void(const PlayerIntent &)> run;
    bool isCallbackAction = true;
};

using PlayerActionMap = std::map<PlayerIntentType, PlayerAction>;

namespace PlayerActions {

// One entry per intent, each calling its callback with the fixed amount: seeks 10 s, fast
// seeks 30 s, volume steps 10.0 (the intent's own value is not read).
PlayerActionMap buildPlayerActions(const PlayerActionCallbacks &callbacks);
// One entry per intent: the lock intent runs `onToggleLock`, every other intent one shared
// action that does nothing.
PlayerActionMap buildLockedActions(std::function<void()> onToggleLock);

} // namespace PlayerActions
