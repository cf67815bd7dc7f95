/*
 * Turns the stored config, playback state and callbacks into the texts, icons, flags and fractions
 * a player overlay shows, and turns activations, slider values and keys back into callback calls.
 * Getters compute from the records on demand, so a setter stores its value and then emits a change
 * signal. Progress comes either from live notifiers or from plain numbers in the state. Controls
 * register under node ids, which activation, focus lookup and the spatial engine share; a
 * navigation key takes a fresh layout, asks the focus graph for a move and focuses the target.
 */
#include "presentation/widgets/player/controls/player_controls_controller.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/focus_node.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/widgets/player/buttons/player_ui_util.h"

#include <QKeySequence>
#include <algorithm>
#include <cmath>

namespace {

constexpr auto kTag = "PlayerControlsOverlay";

// Integer division drops the fraction: 1999 ms counts as 1 s.
qint64 wholeSeconds(qint64 ms) { return ms / 1000; }

// NaN needs its own test because std::clamp would pass it through; it becomes 0.
qreal clamp01(qreal v) { return std::isnan(v) ? 0 : std::clamp<qreal>(v, 0, 1); }

} // namespace

// The group name contains this object's address in hex, so controllers alive at the same time keep
// separate groups in the shared navigation engine.
PlayerControlsController::PlayerControlsController(QObject *parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
    , m_spatialGroup(QStringLiteral("player_controls_%1").arg(quintptr(this), 0, 16))
{
}

// The engine is reached through a global instance and is not owned here, so the group's targets
// have to be removed before this object goes.
PlayerControlsController::~PlayerControlsController()
{
    SpatialNavigationEngine::instance()->clearGroup(m_spatialGroup);
}

// --- records ----------------------------------------------------------------------------------

void PlayerControlsController::setConfig(const PlayerControlsConfig &config)
{
    m_config = config;
    emit changed();
    emit progressChanged();
}

void PlayerControlsController::setState(const PlayerControlsState &state)
{
    m_state = state;
    // Runs before the signals so that whoever reads the getters in response already gets values
    // from the new state's source.
    observeNotifiers();
    emit changed();
    emit progressChanged();
}

void PlayerControlsController::setCallbacks(PlayerControlsCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
    emit changed();
}

void PlayerControlsController::setClock(std::function<QDateTime()> now)
{
    // An empty function falls back to the system clock, which keeps m_now callable for
    // programmeProgress().
    m_now = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
    emit changed();
}

void PlayerControlsController::observeNotifiers()
{
    // Without dropping the old connections, every setState() would add another set and one tick
    // would emit progressChanged several times.
    for (const auto &c : std::as_const(m_notifierConnections))
        disconnect(c);
    m_notifierConnections.clear();
    // It is all three notifiers or none. With one missing the list stays empty, and that emptiness
    // is what tells positionMs(), durationMs() and bufferedMs() to use the plain numbers in the
    // state.
    if (!m_state.positionNotifier || !m_state.bufferedPositionNotifier || !m_state.durationNotifier)
        return;
    for (DurationNotifier *n : {m_state.positionNotifier.data(), m_state.bufferedPositionNotifier.data(),
                                m_state.durationNotifier.data()})
        m_notifierConnections << connect(n, &DurationNotifier::valueChanged, this,
                                         &PlayerControlsController::progressChanged);
}

void PlayerControlsController::setViewWidth(qreal width)
{
    // An unchanged width emits nothing, which spares the view from evaluating its bindings again.
    if (m_viewWidth == width)
        return;
    m_viewWidth = width;
    emit changed();
}

void PlayerControlsController::setViewHeight(qreal height)
{
    if (m_viewHeight == height)
        return;
    m_viewHeight = height;
    emit changed();
}

void PlayerControlsController::setAccentColor(const QColor &color)
{
    if (m_accentColor == color)
        return;
    m_accentColor = color;
    emit changed();
}

// --- texts ------------------------------------------------------------------------------------

QString PlayerControlsController::favoriteTooltip() const
{
    return m_state.isFavorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites");
}

QString PlayerControlsController::favoriteIcon() const
{
    return m_state.isFavorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border");
}

QString PlayerControlsController::listTooltip() const
{
    return m_config.hasChannelList ? QStringLiteral("Channels") : QStringLiteral("Episodes");
}

QString PlayerControlsController::aspectTooltip() const
{
    return QStringLiteral("Aspect Ratio (") + m_state.aspectRatioLabel + u')';
}

QString PlayerControlsController::fullscreenTooltip() const
{
    return m_state.isFullscreen ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen");
}

QString PlayerControlsController::fullscreenIcon() const
{
    return m_state.isFullscreen ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen");
}

bool PlayerControlsController::showPrevious() const
{
    // Two conditions must hold: the config offers some kind of navigation, and the state says
    // there is an earlier item to go to.
    return (m_config.hasChannelNav || m_config.hasEpisodeNav) && m_state.hasPrevious;
}

QString PlayerControlsController::previousTooltip() const
{
    // Channel wording wins when both channel and episode navigation are configured.
    return m_config.hasChannelNav ? QStringLiteral("Previous Channel") : QStringLiteral("Previous Episode");
}

bool PlayerControlsController::showNext() const
{
    return (m_config.hasChannelNav || m_config.hasEpisodeNav) && m_state.hasNext;
}

QString PlayerControlsController::nextTooltip() const
{
    return m_config.hasChannelNav ? QStringLiteral("Next Channel") : QStringLiteral("Next Episode");
}

QString PlayerControlsController::skipBackTooltip() const
{
    // The step is in milliseconds and is cut to whole seconds: 10000 gives "-10s", 1500 gives
    // "-1s".
    return QStringLiteral("-%1s").arg(wholeSeconds(m_state.seekStep));
}

QString PlayerControlsController::skipForwardTooltip() const
{
    return QStringLiteral("+%1s").arg(wholeSeconds(m_state.seekStep));
}

QString PlayerControlsController::playPauseTooltip() const
{
    return m_state.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play");
}

QString PlayerControlsController::playPauseIcon() const
{
    return m_state.isPlaying ? QStringLiteral("pause") : QStringLiteral("play");
}

// --- progress ---------------------------------------------------------------------------------

qint64 PlayerControlsController::positionMs() const
{
    // An empty connection list means no live source was accepted by observeNotifiers(), so the
    // number stored with the state counts.
    if (m_notifierConnections.isEmpty())
        return m_state.position;
    // The connection list keeps its entries when a notifier is destroyed, so the pointer is tested
    // again here and a vanished notifier reads as 0.
    return m_state.positionNotifier ? m_state.positionNotifier->value() : 0;
}

qint64 PlayerControlsController::durationMs() const
{
    if (m_notifierConnections.isEmpty())
        return m_state.duration;
    return m_state.durationNotifier ? m_state.durationNotifier->value() : 0;
}

qint64 PlayerControlsController::bufferedMs() const
{
    if (m_notifierConnections.isEmpty())
        return m_state.bufferedPosition;
    return m_state.bufferedPositionNotifier ? m_state.bufferedPositionNotifier->value() : 0;
}

qreal PlayerControlsController::progressValue() const
{
    const qint64 d = wholeSeconds(durationMs());
    // Guards the division below and covers an unknown, zero or sub-second duration.
    if (d < 1)
        return 0;
    // Both sides are whole seconds, so the bar moves in one-second steps: 61500 ms of 120900 ms is
    // 61 / 120, about 0.508. A position past the end gives 1.
    return clamp01(qreal(wholeSeconds(positionMs())) / qreal(d));
}

qreal PlayerControlsController::bufferedValue() const
{
    const qint64 d = wholeSeconds(durationMs());
    if (d < 1)
        return 0;
    return clamp01(qreal(wholeSeconds(bufferedMs())) / qreal(d));
}

qreal PlayerControlsController::seekKeyStep() const
{
    const qint64 d = wholeSeconds(durationMs());
    // Expresses 30 seconds as a fraction of the duration: for 600 s that is 0.05. Under 60 s it
    // exceeds one half, and under 30 s it exceeds 1. The fixed 0.05 stands in when there is no
    // usable duration.
    return d < 1 ? 0.05 : 30.0 / qreal(d);
}

QString PlayerControlsController::positionText() const { return formatDuration(positionMs()); }
QString PlayerControlsController::durationText() const { return formatDuration(durationMs()); }

// Hours appear only when there are some, and without padding: 65000 ms gives "01:05", 3725000 ms
// gives "1:02:05". Negative input gives "00:00".
QString PlayerControlsController::formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + u':' + mmss : mmss;
}

// --- live programme ---------------------------------------------------------------------------

bool PlayerControlsController::showProgramme() const
{
    // Tests only that a title is set; one that is set but empty still counts.
    return isLive() && m_state.programTitle.has_value();
}

bool PlayerControlsController::showProgrammeTimes() const
{
    // The order matters: each optional is checked for a value before it is dereferenced. The
    // getters below rely on this test before they dereference the same fields.
    return showProgramme() && m_state.programStart && m_state.programEnd && m_state.programStart->isValid()
        && m_state.programEnd->isValid();
}

qreal PlayerControlsController::programmeProgress() const
{
    if (!showProgrammeTimes())
        return 0;
    const qint64 length = m_state.programStart->secsTo(*m_state.programEnd);
    // An end equal to or before the start would otherwise divide by zero or turn the fraction
    // negative.
    if (length < 1)
        return 0;
    const qint64 elapsed = m_state.programStart->secsTo(m_now());
    // From 20:00 to 20:30 with the clock at 20:12 this is 720 / 1800 = 0.4. Before the start the
    // elapsed time is negative and the result is 0; after the end it is 1.
    return clamp01(qreal(elapsed) / qreal(length));
}

QString PlayerControlsController::programmeStartText() const
{
    return showProgrammeTimes() ? m_state.programStart->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

QString PlayerControlsController::programmeEndText() const
{
    return showProgrammeTimes() ? m_state.programEnd->toLocalTime().toString(QStringLiteral("HH:mm")) : QString();
}

// --- actions ----------------------------------------------------------------------------------

void PlayerControlsController::call(const PlayerControlsCallbacks::Action &action, const char *what)
{
    // An action that was not supplied is skipped silently.
    if (!action)
        return;
    const PlayerControlsCallbacks::Action copy = action; // the callback may replace the records
    PlayerUi::guarded(kTag, what, copy);
}

// Maps a node id to its callback. An id that names no node is ignored, and exceptions from the
// callback are logged under the short name passed along.
void PlayerControlsController::activate(const QString &nodeId)
{
    const auto node = playerControlNodeFromId(nodeId);
    if (!node)
        return;
    switch (*node) {
    case PlayerControlNode::Back: call(m_callbacks.onBack, "back"); break;
    case PlayerControlNode::Favorite: call(m_callbacks.onToggleFavorite, "favourite"); break;
    case PlayerControlNode::List: call(m_callbacks.onToggleContentList, "list"); break;
    case PlayerControlNode::Aspect: call(m_callbacks.onCycleAspectRatio, "aspect"); break;
    case PlayerControlNode::Fullscreen: call(m_callbacks.onToggleFullscreen, "fullscreen"); break;
    case PlayerControlNode::MediaInfo: call(m_callbacks.onShowMediaInfo, "media info"); break;
    case PlayerControlNode::Diagnose: call(m_callbacks.onDiagnose, "diagnose"); break;
    case PlayerControlNode::Previous: call(m_callbacks.onPrevious, "previous"); break;
    case PlayerControlNode::SkipBack: call(m_callbacks.onSeekBackward, "skip back"); break;
    case PlayerControlNode::PlayPause: call(m_callbacks.onPlayPause, "play/pause"); break;
    case PlayerControlNode::SkipForward: call(m_callbacks.onSeekForward, "skip forward"); break;
    case PlayerControlNode::Next: call(m_callbacks.onNext, "next"); break;
    case PlayerControlNode::Audio: call(m_callbacks.onShowAudioTracks, "audio"); break;
    case PlayerControlNode::Subtitles: call(m_callbacks.onShowSubtitles, "subtitles"); break;
    case PlayerControlNode::Quality: call(m_callbacks.onShowQuality, "quality"); break;
    // These two carry a value rather than a plain action; their changes arrive through
    // seekToFraction() and changeVolume().
    case PlayerControlNode::SeekBar:
    case PlayerControlNode::Volume:
        break;
    }
}

void PlayerControlsController::longPress(const QString &nodeId)
{
    if (nodeId == QLatin1String("subtitles"))
        call(m_callbacks.onSubtitlesLongPress, "subtitles long press");
}

void PlayerControlsController::seekToFraction(qreal value)
{
    if (!m_callbacks.onSeek)
        return;
    const qint64 d = wholeSeconds(durationMs());
    // Rounds to the nearest whole second after clamping: 0.333 of 100 s is 33 s, reported as 33000
    // ms. A duration of 0 turns every request into a seek to 0.
    const qint64 seconds = std::llround(clamp01(value) * qreal(d));
    // A copy, as in call(), so the function stays alive if it replaces the callbacks while
    // running.
    const auto onSeek = m_callbacks.onSeek;
    PlayerUi::guarded(kTag, "seek", [&] { onSeek(seconds * 1000); });
}

void PlayerControlsController::changeVolume(qreal volume)
{
    if (!m_callbacks.onVolumeChanged)
        return;
    // Copied for the same reason as in seekToFraction(). The volume is handed on as received,
    // without clamping.
    const auto onVolume = m_callbacks.onVolumeChanged;
    PlayerUi::guarded(kTag, "volume", [&] { onVolume(volume); });
}

// --- focus nodes ------------------------------------------------------------------------------

QString PlayerControlsController::spatialId(const QString &nodeId) const
{
    return m_spatialGroup + u':' + nodeId;
}

void PlayerControlsController::registerNode(const QString &nodeId, QQuickItem *item)
{
    // Ids unknown to the focus graph are refused, so every key in m_nodes can be converted back to
    // a node.
    if (!item || !playerControlNodeFromId(nodeId))
        return;
    // Registering an id again replaces its previous item.
    m_nodes.insert(nodeId, item);
    SpatialNavigationEngine::instance()->registerTarget(spatialId(nodeId), item, item, m_spatialGroup);
    // The unique connection keeps a repeated registration of the same item from emitting
    // focusedNodeChanged twice per focus change.
    connect(item, &QQuickItem::activeFocusChanged, this, &PlayerControlsController::focusedNodeChanged,
            Qt::UniqueConnection);
    emit changed();
}

void PlayerControlsController::unregisterNode(const QString &nodeId, QQuickItem *item)
{
    const auto it = m_nodes.constFind(nodeId);
    // Ignores a late call from an old item whose id a newer, still living item has taken over. A
    // null item, or an entry whose item is already destroyed, removes the entry regardless.
    if (it == m_nodes.constEnd() || (item && it->data() != item && *it))
        return;
    m_nodes.remove(nodeId);
    SpatialNavigationEngine::instance()->unregisterTarget(spatialId(nodeId));
    emit changed();
}

QQuickItem *PlayerControlsController::nodeItem(const QString &nodeId) const
{
    // An unknown id and an item that has since been destroyed both give null.
    return m_nodes.value(nodeId).data();
}

bool PlayerControlsController::focusNode(const QString &nodeId)
{
    return FocusNode::requestFocus(nodeItem(nodeId));
}

QString PlayerControlsController::focusedNodeId() const
{
    for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it) {
        // Entries can outlive their items, hence the null test. With no focused control the result
        // is an empty string.
        if (*it && (*it)->hasActiveFocus())
            return it.key();
    }
    return {};
}

// Built anew for each navigation key, so the graph works with the controls as they are shown at
// that moment.
PlayerControlsLayout PlayerControlsController::layout() const
{
    PlayerControlsLayout l;
    l.live = isLive();
    l.favorite = showFavorite();
    l.list = showList();
    l.mediaInfo = showMediaInfo();
    l.previous = showPrevious();
    l.skipBack = showSkipBack();
    l.skipForward = showSkipForward();
    l.next = showNext();
    l.audio = showAudio();
    l.subtitles = showSubtitles();
    l.quality = showQuality();
    // Has to come after the flags above, since the first top action is derived from this same
    // record.
    const QString first = playerControlNodeId(l.firstTopAction());
    l.firstTopActionAttached = FocusNode::canRequestFocus(m_nodes.value(first).data());
    return l;
}

// Returns true when the key is used up, and false when the caller may still act on it. Only the
// initial key-down counts: repeats return false, so holding an arrow does not run the focus across
// the controls.
bool PlayerControlsController::handleNavigationKey(const QString &nodeId, int key, KeyEventKind kind)
{
    if (kind != KeyEventKind::Down)
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (!isMovement(direction))
        return false;
    const auto from = playerControlNodeFromId(nodeId);
    if (!from)
        return false;
    const PlayerGraphMove move = PlayerControlsFocusGraph::navigate(layout(), *from, direction);
    switch (move.kind) {
    case PlayerGraphMove::Kind::Unhandled:
        return false;
    case PlayerGraphMove::Kind::Stay:
        // The focus remains where it is, yet the key is consumed so nothing else reacts to it.
        return true;
    case PlayerGraphMove::Kind::Move:
        // The outcome of the focus request is not checked; the key counts as handled even if the
        // target has no item.
        focusNode(playerControlNodeId(move.target));
        return true; // a key that moves the focus counts as handled
    }
    return false;
}

void PlayerControlsController::reportKey(int key, bool released, bool autoRepeat)
{
    // One physical press gives one report, however long the key is held.
    if (released || autoRepeat)
        return;
    QM_LOG(Debug, Focus, "PlayerControlsOverlay",
           QStringLiteral("[PlayerControlsOverlay] KeyDownEvent intercepted: %1, calling onKeyPressed")
               .arg(QKeySequence(key).toString(QKeySequence::PortableText)));
    call(m_callbacks.onKeyPressed, "key report");
}
