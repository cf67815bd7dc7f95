/*
 * Serves the player overlay's view by computing its properties from three stored records and
 * taking its presses back by node id. Most getters shown here read m_config, m_state or
 * m_callbacks afresh on each call, so a new record shows once `changed` makes the bindings read
 * again. Values that move with playback notify through progressChanged instead, which keeps a tick
 * away from the other bindings. layout() condenses the presence of the controls into the value
 * that PlayerControlsFocusGraph works on, and m_nodes ties the string ids used by QML to the live
 * items.
 */
#pragma once

#include "presentation/widgets/player/buttons/player_focus_graph.h"
#include "presentation/widgets/player/controls/player_controls_focus_graph.h"
#include "presentation/widgets/player/controls/player_controls_records.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The controller of the player controls overlay (PlayerControlsOverlay.qml draws it). The
// owning screen hands it three records on every change: the config (which controls exist),
// the state (what they show) and the callbacks (what they do). It derives every text, icon and
// presence the view shows, turns presses into callbacks, carries the fixed focus graph of the
// direction keys and reports every key-down that reaches the overlay.
//
// The view registers each control under its node id ("back", "playPause", "seekBar", ...).
// Registered controls are also targets of the spatial navigation engine, which moves the focus
// for the directions the graph leaves unhandled.
class PlayerControlsController : public QObject, public PlayerFocusGraph {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY changed)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY changed)

    Q_PROPERTY(bool isPortrait READ isPortrait NOTIFY changed)
    Q_PROPERTY(qreal topButtonSize READ topButtonSize NOTIFY changed)
    Q_PROPERTY(qreal centerButtonSize READ centerButtonSize CONSTANT)
    Q_PROPERTY(qreal sideButtonSize READ sideButtonSize CONSTANT)
    Q_PROPERTY(qreal trackGap READ trackGap NOTIFY changed)

    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString backTooltip READ backTooltip CONSTANT)
    Q_PROPERTY(bool showFavorite READ showFavorite NOTIFY changed)
    Q_PROPERTY(QString favoriteTooltip READ favoriteTooltip NOTIFY changed)
    Q_PROPERTY(QString favoriteIcon READ favoriteIcon NOTIFY changed)
    Q_PROPERTY(bool favoriteActive READ favoriteActive NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(QString listTooltip READ listTooltip NOTIFY changed)
    Q_PROPERTY(QString aspectTooltip READ aspectTooltip NOTIFY changed)
    Q_PROPERTY(QString fullscreenTooltip READ fullscreenTooltip NOTIFY changed)
    Q_PROPERTY(QString fullscreenIcon READ fullscreenIcon NOTIFY changed)
    Q_PROPERTY(bool showMediaInfo READ showMediaInfo NOTIFY changed)
    Q_PROPERTY(QString mediaInfoTooltip READ mediaInfoTooltip CONSTANT)
    Q_PROPERTY(QString diagnoseTooltip READ diagnoseTooltip CONSTANT)
    Q_PROPERTY(QString firstTopActionId READ firstTopActionId NOTIFY changed)

    Q_PROPERTY(bool showPrevious READ showPrevious NOTIFY changed)
    Q_PROPERTY(QString previousTooltip READ previousTooltip NOTIFY changed)
    Q_PROPERTY(bool showSkipBack READ showSkipBack NOTIFY changed)
    Q_PROPERTY(QString skipBackTooltip READ skipBackTooltip NOTIFY changed)
    Q_PROPERTY(QString playPauseTooltip READ playPauseTooltip NOTIFY changed)
    Q_PROPERTY(QString playPauseIcon READ playPauseIcon NOTIFY changed)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY changed)
    Q_PROPERTY(bool showSkipForward READ showSkipForward NOTIFY changed)
    Q_PROPERTY(QString skipForwardTooltip READ skipForwardTooltip NOTIFY changed)
    Q_PROPERTY(bool showNext READ showNext NOTIFY changed)
    Q_PROPERTY(QString nextTooltip READ nextTooltip NOTIFY changed)

    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(qreal progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(qreal bufferedValue READ bufferedValue NOTIFY progressChanged)
    Q_PROPERTY(qreal seekKeyStep READ seekKeyStep NOTIFY progressChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY progressChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY progressChanged)

    Q_PROPERTY(bool showProgramme READ showProgramme NOTIFY changed)
    Q_PROPERTY(QString programmeTitle READ programmeTitle NOTIFY changed)
    Q_PROPERTY(bool showProgrammeTimes READ showProgrammeTimes NOTIFY changed)
    Q_PROPERTY(qreal programmeProgress READ programmeProgress NOTIFY changed)
    Q_PROPERTY(QString programmeStartText READ programmeStartText NOTIFY changed)
    Q_PROPERTY(QString programmeEndText READ programmeEndText NOTIFY changed)
    Q_PROPERTY(QString liveBadgeText READ liveBadgeText CONSTANT)

    Q_PROPERTY(bool showAudio READ showAudio NOTIFY changed)
    Q_PROPERTY(QString audioTooltip READ audioTooltip CONSTANT)
    Q_PROPERTY(bool showSubtitles READ showSubtitles NOTIFY changed)
    Q_PROPERTY(QString subtitlesTooltip READ subtitlesTooltip CONSTANT)
    Q_PROPERTY(bool showQuality READ showQuality NOTIFY changed)
    Q_PROPERTY(QString qualityTooltip READ qualityTooltip CONSTANT)
    Q_PROPERTY(qreal volume READ volume NOTIFY changed)

    Q_PROPERTY(QString focusedNodeId READ focusedNodeId NOTIFY focusedNodeChanged)

public:
    // Sizes of the round buttons: the top row uses 40, or 36 in portrait, while the centre button
    // stays at 72 in both orientations.
    static constexpr qreal kControlButtonSize = 40;
    static constexpr qreal kPortraitButtonSize = 36;
    static constexpr qreal kCenterPlayButtonSize = 72;

    explicit PlayerControlsController(QObject *parent = nullptr);
    ~PlayerControlsController() override;

    void setConfig(const PlayerControlsConfig &config);
    void setState(const PlayerControlsState &state);
    // An empty function is meaningful here: showMediaInfo, showSkipBack and showSkipForward test
    // whether their callback holds a target. Passing a no-op lambda instead of an empty function
    // would therefore keep the control on screen.
    void setCallbacks(PlayerControlsCallbacks callbacks);
    // A reference to the member, not a snapshot: it shows the new values after the next setConfig,
    // so copy it to compare old with new. The same holds for state().
    const PlayerControlsConfig &config() const { return m_config; }
    const PlayerControlsState &state() const { return m_state; }
    // The live programme line reads the time from here (tests set a fixed clock).
    void setClock(std::function<QDateTime()> now);

    qreal viewWidth() const { return m_viewWidth; }
    // Width and height together decide isPortrait, and through it topButtonSize and trackGap. That
    // is why those three notify through `changed` just as the view size does.
    void setViewWidth(qreal width);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal height);
    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);

    // A square view counts as portrait, because the test is "not wider than high". For example 720
    // x 720 gives true and 1280 x 720 gives false.
    bool isPortrait() const { return m_viewWidth <= m_viewHeight; }
    qreal topButtonSize() const { return isPortrait() ? kPortraitButtonSize : kControlButtonSize; }
    qreal centerButtonSize() const { return kCenterPlayButtonSize; }
    // Works out to 72 * 0.6 = 43.2, independent of the orientation, so the property can be
    // CONSTANT.
    qreal sideButtonSize() const { return kCenterPlayButtonSize * 0.6; }
    qreal trackGap() const { return isPortrait() ? 4 : 8; }

    QString title() const { return m_state.title; }
    QString backTooltip() const { return QStringLiteral("Back"); }
    bool showFavorite() const { return m_config.hasFavorite; }
    QString favoriteTooltip() const;
    QString favoriteIcon() const;
    bool favoriteActive() const { return m_state.isFavorite; }
    // One list control stands for both the channel list and the episode list, so either flag is
    // enough to show it.
    bool showList() const { return m_config.hasChannelList || m_config.hasEpisodeList; }
    QString listTooltip() const;
    QString aspectTooltip() const;
    QString fullscreenTooltip() const;
    QString fullscreenIcon() const;
    // Presence follows the callback, not a config flag: a std::function converts to true only when
    // it holds something to call.
    bool showMediaInfo() const { return bool(m_callbacks.onShowMediaInfo); }
    QString mediaInfoTooltip() const { return QStringLiteral("Media Info"); }
    QString diagnoseTooltip() const { return QStringLiteral("Diagnose Stream"); }
    // Goes from the layout to a node and then to its id. With no favourite but a list the result
    // is "list"; with neither it is "aspect", so the id is never empty.
    QString firstTopActionId() const { return playerControlNodeId(layout().firstTopAction()); }

    bool showPrevious() const;
    QString previousTooltip() const;
    // Like "Media Info", the skip buttons have no flag in the config; setting or clearing the
    // callback is the way to show or hide them.
    bool showSkipBack() const { return bool(m_callbacks.onSeekBackward); }
    QString skipBackTooltip() const;
    QString playPauseTooltip() const;
    QString playPauseIcon() const;
    bool isBuffering() const { return m_state.isBuffering; }
    bool showSkipForward() const { return bool(m_callbacks.onSeekForward); }
    QString skipForwardTooltip() const;
    bool showNext() const;
    QString nextTooltip() const;

    // Vod and Series both give false. The focus graph relies on the same distinction, since a live
    // layout has no seek bar.
    bool isLive() const { return m_config.playerType == PlayerType::Live; }
    qreal progressValue() const;
    qreal bufferedValue() const;
    qreal seekKeyStep() const;
    QString positionText() const;
    QString durationText() const;

    bool showProgramme() const;
    // An absent title becomes an empty string, so QML gets a QString in either case. This getter
    // alone can't tell a missing title from an empty one.
    QString programmeTitle() const { return m_state.programTitle.value_or(QString()); }
    bool showProgrammeTimes() const;
    qreal programmeProgress() const;
    QString programmeStartText() const;
    QString programmeEndText() const;
    QString liveBadgeText() const { return QStringLiteral("LIVE"); }

    // The track buttons follow config flags and not their callbacks: with hasAudioTracks set and
    // onShowAudioTracks empty, the button is still shown.
    bool showAudio() const { return m_config.hasAudioTracks; }
    QString audioTooltip() const { return QStringLiteral("Audio Tracks"); }
    bool showSubtitles() const { return m_config.hasSubtitles; }
    QString subtitlesTooltip() const { return QStringLiteral("Subtitles (long-press to adjust)"); }
    bool showQuality() const { return m_config.hasVideoQuality; }
    QString qualityTooltip() const { return QStringLiteral("Quality"); }
    qreal volume() const { return m_state.volume; }

    QString focusedNodeId() const;

    // "01:05" below an hour, "1:02:05" from an hour on.
    static QString formatDuration(qint64 ms);
    // The controls on screen, for the focus graph.
    PlayerControlsLayout layout() const;

    // A press or long press of a control, by node id.
    Q_INVOKABLE void activate(const QString &nodeId);
    Q_INVOKABLE void longPress(const QString &nodeId);
    // The seek bar reports a value 0..1; the volume slider a volume 0..100.
    Q_INVOKABLE void seekToFraction(qreal value);
    Q_INVOKABLE void changeVolume(qreal volume);

    // The view must use the ids of playerControlNodeId, since an id outside that table has no node
    // in the focus graph.
    Q_INVOKABLE void registerNode(const QString &nodeId, QQuickItem *item);
    Q_INVOKABLE void unregisterNode(const QString &nodeId, QQuickItem *item);
    Q_INVOKABLE QQuickItem *nodeItem(const QString &nodeId) const;
    // Gives the control the keyboard focus; false when it is not on screen.
    Q_INVOKABLE bool focusNode(const QString &nodeId);

    bool handleNavigationKey(const QString &nodeId, int key, KeyEventKind kind) override;
    // The overlay's outermost key handler: logs and reports every key-down; never handles.
    Q_INVOKABLE void reportKey(int key, bool released, bool autoRepeat);

signals:
    // Covers all properties that notify but are neither progress nor focus, so one emission makes
    // QML evaluate every binding on them again. Avoid emitting it for something that changes many
    // times a second.
    void changed();
    // Only progressValue, bufferedValue, seekKeyStep, positionText and durationText listen to
    // this, so it is cheap enough for each playback tick.
    void progressChanged();
    void focusedNodeChanged();

private:
    void observeNotifiers();
    qint64 positionMs() const;
    qint64 durationMs() const;
    qint64 bufferedMs() const;
    void call(const PlayerControlsCallbacks::Action &action, const char *what);
    QString spatialId(const QString &nodeId) const;

    PlayerControlsConfig m_config;
    // A copy of the record, but the notifiers inside it are QPointers: holding the state does not
    // keep them alive, and each reads as null once its object is destroyed. Check them before use.
    PlayerControlsState m_state;
    PlayerControlsCallbacks m_callbacks;
    std::function<QDateTime()> m_now;
    // Until the view reports its size the controller assumes 1280 x 720, which makes it start in
    // landscape with the larger top buttons.
    qreal m_viewWidth = 1280;
    qreal m_viewHeight = 720;
    QColor m_accentColor = QColor(0xFF, 0x98, 0x00);
    // QPointer because the items can be destroyed outside this class. A key in the hash does not
    // prove that an item still exists, so the pointer has to be tested as well.
    QHash<QString, QPointer<QQuickItem>> m_nodes;
    // Handles that let exactly these connections be cut. Dropping a handle from the list does not
    // disconnect anything, so disconnect first and clear the list afterwards.
    QList<QMetaObject::Connection> m_notifierConnections;
    QString m_spatialGroup;
};
