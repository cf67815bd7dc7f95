#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QList>
#include <QString>
#include <optional>

// The overlay's controls, each a focus node of its focus graph.
enum class PlayerControlNode {
    Back,
    Favorite,
    List,
    Aspect,
    Fullscreen,
    MediaInfo,
    Diagnose,
    Previous,
    SkipBack,
    PlayPause,
    SkipForward,
    Next,
    SeekBar,
    Audio,
    Subtitles,
    Quality,
    Volume,
};

// "back", "favorite", ..., the ids the QML view registers its controls under.
QString playerControlNodeId(PlayerControlNode node);
std::optional<PlayerControlNode> playerControlNodeFromId(const QString &id);

// Which controls the overlay shows right now.
struct PlayerControlsLayout {
    bool live = false;
    bool favorite = false;
    bool list = false;
    bool mediaInfo = false;
    bool previous = false;
    bool skipBack = false;
    bool skipForward = false;
    bool next = false;
    bool audio = false;
    bool subtitles = false;
    bool quality = false;
    // The first top action's node is on screen (registered by the view).
    bool firstTopActionAttached = true;

    bool isPresent(PlayerControlNode node) const;
    // Favourite, else the list action, else the aspect action.
    PlayerControlNode firstTopAction() const;
    // Audio, subtitles, quality (those present) and the volume slider, in row order.
    QList<PlayerControlNode> activeTrackNodes() const;
    // The first present of audio, subtitles and quality, else the volume slider.
    PlayerControlNode tracksNode() const;
};

// The result of a direction key on the graph: not handled (the key travels on), handled
// without moving, or handled by moving the focus to `target`.
struct PlayerGraphMove {
    enum class Kind { Unhandled, Stay, Move };
    Kind kind = Kind::Unhandled;
    PlayerControlNode target = PlayerControlNode::PlayPause;

    static PlayerGraphMove unhandled() { return {}; }
    static PlayerGraphMove stay() { return {Kind::Stay, PlayerControlNode::PlayPause}; }
    static PlayerGraphMove to(PlayerControlNode node) { return {Kind::Move, node}; }
    bool operator==(const PlayerGraphMove &) const = default;
};

// The fixed focus graph of the controls overlay for one key-down. Keys it leaves unhandled go
// on to the screen and then to the spatial navigation of the focus engine.
namespace PlayerControlsFocusGraph {
PlayerGraphMove navigate(const PlayerControlsLayout &layout, PlayerControlNode from, NavDirection direction);
}
