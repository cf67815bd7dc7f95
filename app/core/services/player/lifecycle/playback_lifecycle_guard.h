#pragma once

#include "core/services/player/lifecycle/app_background_source.h"
#include "core/services/player/lifecycle/wake_lock.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QQuickItem;
class UnifiedPlayer;

// What a player's video view does about the rest of the desktop: it holds the wake lock while
// the player plays (released on pause, end, error, disposal and when the guard goes) and
// pauses playback when the application goes to the background (not resumed on return).
class PlaybackLifecycleGuard : public QObject {
    Q_OBJECT
public:
    // `wakeLock` null: the desktop screen saver inhibitor, owned by the guard.
    explicit PlaybackLifecycleGuard(UnifiedPlayer *player, std::unique_ptr<WakeLock> wakeLock = nullptr,
                                    QObject *parent = nullptr);
    ~PlaybackLifecycleGuard() override;

    void setPlayer(UnifiedPlayer *player);
    UnifiedPlayer *player() const { return m_player; }
    // A background source to follow (not owned); null stops following.
    void setBackgroundSource(AppBackgroundSource *source);
    // Follows the application's source when there is one, else the window `view` is shown in.
    void followWindowOf(QQuickItem *view);

    WakeLock *wakeLock() const { return m_wakeLock.get(); }
    // Times the guard paused playback for the background (diagnostics and tests).
    int backgroundPauses() const { return m_backgroundPauses; }

private:
    void onStateChanged();
    void onBackground(bool inBackground);
    void adoptWindow(QQuickItem *view);

    QPointer<UnifiedPlayer> m_player;
    std::unique_ptr<WakeLock> m_wakeLock;
    QPointer<AppBackgroundSource> m_source;
    std::unique_ptr<AppBackgroundSource> m_ownSource;
    QList<QMetaObject::Connection> m_playerConnections;
    QMetaObject::Connection m_sourceConnection;
    QMetaObject::Connection m_windowConnection;
    int m_backgroundPauses = 0;
};
