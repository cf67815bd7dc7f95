#pragma once

#include "core/services/player/track_service.h"
#include "presentation/widgets/player/controls/player_controls_controller.h"
#include "presentation/widgets/player/dialogs/track_dialog_controller.h"
#include "presentation/widgets/player/episodes/episode_list_panel_controller.h"
#include "presentation/widgets/player/gestures/player_gesture_binding.h"
#include "presentation/widgets/player/lock/player_lock_controller.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/player/scope/player_focus_scope_controller.h"
#include "quick_harness/quick_harness.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class UnifiedPlayer;

// What a player screen does with the pieces, done the simple way for tests: it holds the
// records, rebuilds them after every change, opens the dialogs from the track lists and
// writes down every callback it receives.
class PlayerTestScreen : public QObject {
    Q_OBJECT
public:
    enum class Kind { Movie, Live };

    // Loads PlayerTestPage.qml into the harness and wires it.
    static std::unique_ptr<PlayerTestScreen> load(QuickHarness &harness, Kind kind, QString *error);

    QuickHarness &harness;
    Kind kind;
    QObject *page = nullptr;
    PlayerControlsController *controls = nullptr;
    PlayerFocusScopeController *scope = nullptr;
    PlayerLockController *lock = nullptr;
    TrackDialogController *dialog = nullptr;
    MediaInfoPanelController *mediaInfo = nullptr;
    EpisodeListPanelController *episodes = nullptr;
    PlayerGestureBinding *gestures = nullptr;

    PlayerControlsConfig config;
    PlayerControlsState state;
    TrackAvailability tracks;
    bool hasExternalSrt = false;
    bool autoQuality = false;
    QStringList calls;
    int keyReports = 0;
    int volumeIndicatorShows = 0;
    QPointer<UnifiedPlayer> player;

    // Pushes the records into the controllers (what a screen does on every build).
    void rebuild();
    void setLocked(bool locked);
    bool locked() const;
    void setPanel(const char *name, bool open);
    bool panel(const char *name) const;
    void setControlsVisible(bool visible);
    // Follows a real player: its tracks, state and volume.
    void attachPlayer(UnifiedPlayer *player);

    void openAudioDialog();
    void openSubtitleDialog();
    void openQualityDialog();

    // The focused control's node id, or "" when none is.
    QString focused() const { return controls->focusedNodeId(); }

private:
    PlayerTestScreen(QuickHarness &harness, Kind kind);
    void changeVolume(double volume, bool showBubble);
    QString m_dialogOpener;
};
