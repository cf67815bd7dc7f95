/*
 * Decides where a direction key moves the focus among the player controls, without touching any
 * item. A node id is turned into a PlayerControlNode, navigate() picks a move from the layout and
 * the direction, and the target can be turned back into an id for the view. The rows are, from top
 * to bottom, Back with the top actions, the centre buttons, the seek bar unless live, and the
 * track buttons with the volume. Each target navigate() returns is one that isPresent() accepts
 * for the same layout.
 */
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"

#include <array>
#include <utility>

namespace {

using Node = PlayerControlNode;

// The single table behind both lookups, so the two directions can't disagree. A new control needs
// an entry here and a larger array size; raising the size alone would leave a filler entry with a
// null name.
constexpr std::array<std::pair<Node, const char *>, 17> kIds{{
    {Node::Back, "back"},
    {Node::Favorite, "favorite"},
    {Node::List, "list"},
    {Node::Aspect, "aspect"},
    {Node::Fullscreen, "fullscreen"},
    {Node::MediaInfo, "mediaInfo"},
    {Node::Diagnose, "diagnose"},
    {Node::Previous, "previous"},
    {Node::SkipBack, "skipBack"},
    {Node::PlayPause, "playPause"},
    {Node::SkipForward, "skipForward"},
    {Node::Next, "next"},
    {Node::SeekBar, "seekBar"},
    {Node::Audio, "audio"},
    {Node::Subtitles, "subtitles"},
    {Node::Quality, "quality"},
    {Node::Volume, "volume"},
}};

bool isTopAction(Node node)
{
    switch (node) {
    case Node::Favorite:
    case Node::List:
    case Node::Aspect:
    case Node::Fullscreen:
    case Node::MediaInfo:
    case Node::Diagnose:
        return true;
    default:
        return false;
    }
}

bool isCentre(Node node)
{
    switch (node) {
    case Node::Previous:
    case Node::SkipBack:
    case Node::PlayPause:
    case Node::SkipForward:
    case Node::Next:
        return true;
    default:
        return false;
    }
}

bool isTrackButton(Node node)
{
    return node == Node::Audio || node == Node::Subtitles || node == Node::Quality;
}

} // namespace

QString playerControlNodeId(PlayerControlNode node)
{
    for (const auto &[n, id] : kIds) {
        if (n == node)
            return QString::fromLatin1(id);
    }
    return {};
}

// The match is exact and case-sensitive. An unknown id gives nullopt, which the caller has to
// check before using the node.
std::optional<PlayerControlNode> playerControlNodeFromId(const QString &id)
{
    for (const auto &[n, name] : kIds) {
        if (id == QLatin1String(name))
            return n;
    }
    return std::nullopt;
}

// The switch has no default, so a compiler can warn when a new node is not handled. The final
// return covers values outside the enum.
bool PlayerControlsLayout::isPresent(PlayerControlNode node) const
{
    switch (node) {
    case Node::Favorite: return favorite;
    case Node::List: return list;
    case Node::MediaInfo: return mediaInfo;
    case Node::Previous: return previous;
    case Node::SkipBack: return skipBack;
    case Node::SkipForward: return skipForward;
    case Node::Next: return next;
    case Node::SeekBar: return !live;
    case Node::Audio: return audio;
    case Node::Subtitles: return subtitles;
    case Node::Quality: return quality;
    case Node::Back:
    case Node::Aspect:
    case Node::Fullscreen:
    case Node::Diagnose:
    case Node::PlayPause:
    case Node::Volume:
        return true;
    }
    return false;
}

PlayerControlNode PlayerControlsLayout::firstTopAction() const
{
    if (favorite)
        return Node::Favorite;
    if (list)
        return Node::List;
    return Node::Aspect;
}

QList<PlayerControlNode> PlayerControlsLayout::activeTrackNodes() const
{
    QList<PlayerControlNode> nodes;
    if (audio)
        nodes << Node::Audio;
    if (subtitles)
        nodes << Node::Subtitles;
    if (quality)
        nodes << Node::Quality;
    // Added unconditionally, so the list is never empty. tracksNode() depends on that when it
    // takes the first element.
    nodes << Node::Volume;
    return nodes;
}

PlayerControlNode PlayerControlsLayout::tracksNode() const
{
    return activeTrackNodes().constFirst();
}

PlayerGraphMove PlayerControlsFocusGraph::navigate(const PlayerControlsLayout &layout, PlayerControlNode from,
                                                   NavDirection direction)
{
    using Move = PlayerGraphMove;
    const Node aboveTracks = layout.live ? Node::PlayPause : Node::SeekBar;

    if (from == Node::Back) {
        if (direction == NavDirection::Down)
            return Move::to(Node::PlayPause);
        // The preferred target may belong to the layout before its item is registered. With a
        // favourite present but not attached, Right goes to Aspect instead.
        if (direction == NavDirection::Right)
            return Move::to(layout.firstTopActionAttached ? layout.firstTopAction() : Node::Aspect);
        return Move::unhandled();
    }
    if (isTopAction(from)) {
        if (direction == NavDirection::Down)
            return Move::to(Node::PlayPause);
        // Only the leftmost action returns to Back. Left from any other top action stays
        // unhandled, so that it can move within the row.
        if (direction == NavDirection::Left && from == layout.firstTopAction())
            return Move::to(Node::Back);
        return Move::unhandled();
    }
    if (isCentre(from)) {
        if (direction == NavDirection::Up)
            return Move::to(Node::Aspect);
        // Live has no seek bar, so Down skips that row and lands on the first track node, or on
        // the volume when no track button is present.
        if (direction == NavDirection::Down)
            return Move::to(layout.live ? layout.tracksNode() : Node::SeekBar);
        return Move::unhandled();
    }
    if (from == Node::SeekBar) {
        if (layout.live)
            return Move::unhandled();
        if (direction == NavDirection::Up)
            return Move::to(Node::PlayPause);
        if (direction == NavDirection::Down)
            return Move::to(layout.tracksNode());
        return Move::unhandled(); // Left and Right step the slider
    }
    if (isTrackButton(from)) {
        if (direction == NavDirection::Up)
            return Move::to(aboveTracks);
        if (direction == NavDirection::Left || direction == NavDirection::Right) {
            const QList<Node> nodes = layout.activeTrackNodes();
            // Gives -1 when the key comes from a button the layout no longer contains, in which
            // case it has no neighbours to move to.
            const qsizetype at = nodes.indexOf(from);
            if (at < 0)
                return Move::unhandled();
            const qsizetype next = at + (direction == NavDirection::Left ? -1 : 1);
            // With audio and quality the list is Audio, Quality, Volume. Right from Quality goes
            // from 1 to 2, Volume; Left from Audio gives -1, so the key is consumed and the focus
            // stays.
            if (next < 0 || next >= nodes.size())
                return Move::stay();
            return Move::to(nodes.at(next));
        }
        return Move::unhandled();
    }
    if (from == Node::Volume) {
        if (direction == NavDirection::Up)
            return Move::to(aboveTracks);
        return Move::unhandled(); // Left and Right are the slider's own
    }
    return Move::unhandled();
}
