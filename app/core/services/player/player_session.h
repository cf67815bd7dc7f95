#pragma once

#include "core/services/player/player_factory.h"
#include "core/services/player/player_state.h"
#include "core/services/player/unified_player.h"

#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The request to create a player. `streamUrl` is carried for information only.
struct PlayerSessionConfig {
    PlayerEngine engine = PlayerEngine::Mpv;
    QString streamUrl;
    qint64 bufferSeconds = 0;
    // How the engine is set up; none: the factory's defaults.
    std::optional<MpvEngineOptions> engineOptions;
    // A live stream (its end is a lost connection) or an on-demand file (its end within the
    // duration's tolerance completes it); none: the engine options' own setting.
    std::optional<bool> live;
};

// One player screen's player with its coarse state. Created through PlayerSessionHolder.
class PlayerSession : public QObject, public std::enable_shared_from_this<PlayerSession> {
    Q_OBJECT
public:
    static std::shared_ptr<PlayerSession> create(const QString &label);
    ~PlayerSession() override;

    QString id() const { return m_id; }
    QString label() const { return m_label; }
    UnifiedPlayer *player() const { return m_player.get(); }
    PlayerScreenState state() const { return m_stateMachine.state(); }
    bool isDisposed() const { return m_isDisposed; }
    qint64 attachedScreens() const { return m_attachedScreens; }

    QCoro::Task<> createPlayer(PlayerSessionConfig config);
    QCoro::Task<> openMedia(QString url);
    // Drops the player but keeps the session usable.
    QCoro::Task<> disposePlayer();
    QCoro::Task<> dispose();

    void attachScreen(const QString &name);
    void detachScreen(const QString &name);
    // A screen puts the session into the error state.
    void reportError(const QString &message, bool retryable);

signals:
    void stateChanged(const PlayerScreenState &state);

private:
    explicit PlayerSession(QString label);
    void onPlayerState(PlayerPlaybackState state);
    void cancelSubscriptions();

    QString m_id;
    QString m_label;
    std::unique_ptr<UnifiedPlayer> m_player;
    PlayerStateMachine m_stateMachine;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_isDisposed = false;
    qint64 m_attachedScreens = 0;
};

// Completion of one asynchronous disposal that any number of callers can wait for.
class PlayerDisposal : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void finish();
    QCoro::Task<> wait();

signals:
    void finished();

private:
    bool m_done = false;
};

// Keeps the one current session: a new one disposes the previous one (without waiting), and the
// new screen waits for that disposal before it creates its player.
class PlayerSessionHolder {
public:
    static std::shared_ptr<PlayerSession> createAndSetCurrent(const QString &label);
    // Completes once every disposal started by createAndSetCurrent has finished.
    static QCoro::Task<> awaitPreviousDisposal();
    static QCoro::Task<> disposeCurrent();
    static std::shared_ptr<PlayerSession> current();
    static bool hasPendingDisposal();
};
