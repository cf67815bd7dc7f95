/*
 * Ties a player to a wake lock and to a background source. Player signals lead to
 * onStateChanged(), which takes or releases the lock from the player's current state; background
 * signals lead to onBackground(), which pauses. The source is either the application's own or one
 * made here for the view's window and replaced when the view moves to another window.
 */
#include "core/services/player/lifecycle/playback_lifecycle_guard.h"

#include "core/logging/app_logger.h"
#include "core/services/player/lifecycle/app_background_source.h"
#include "core/services/player/lifecycle/wake_lock.h"
#include "core/services/player/unified_player.h"

#include <QQuickItem>
#include <QQuickWindow>

PlaybackLifecycleGuard::PlaybackLifecycleGuard(UnifiedPlayer *player, std::unique_ptr<WakeLock> wakeLock,
                                               QObject *parent)
    : QObject(parent)
    , m_wakeLock(wakeLock ? std::move(wakeLock) : std::make_unique<ScreenSaverInhibitor>())
{
    setPlayer(player);
}

PlaybackLifecycleGuard::~PlaybackLifecycleGuard()
{
    // Cut the signals first, so that none of them can take the lock again after the release.
    for (const auto &c : std::as_const(m_playerConnections))
        disconnect(c);
    disconnect(m_sourceConnection);
    disconnect(m_windowConnection);
    m_wakeLock->release();
}

void PlaybackLifecycleGuard::setPlayer(UnifiedPlayer *player)
{
    for (const auto &c : std::as_const(m_playerConnections))
        disconnect(c);
    m_playerConnections.clear();
    m_player = player;
    if (player) {
        m_playerConnections << connect(player, &UnifiedPlayer::stateChanged, this,
                                       &PlaybackLifecycleGuard::onStateChanged);
        // Disposal ends by telling the views; a player that goes away releases too.
        m_playerConnections << connect(player, &UnifiedPlayer::videoOutputChanged, this,
                                       &PlaybackLifecycleGuard::onStateChanged);
        // Releases directly instead of asking for the state, because the player is already being
        // destroyed at this point.
        m_playerConnections << connect(player, &QObject::destroyed, this, [this] { m_wakeLock->release(); });
    }
    // The new player may already be playing, or be null; the lock has to match at once, without
    // waiting for a signal.
    onStateChanged();
}

void PlaybackLifecycleGuard::onStateChanged()
{
    if (!m_player || m_player->isDisposed()) {
        m_wakeLock->release();
        return;
    }
    switch (m_player->currentState()) {
    case PlayerPlaybackState::Playing:
        m_wakeLock->acquire();
        break;
    case PlayerPlaybackState::Buffering:
        break; // a stall in the middle of playback keeps what it had
    default:
        m_wakeLock->release();
        break;
    }
}

void PlaybackLifecycleGuard::setBackgroundSource(AppBackgroundSource *source)
{
    disconnect(m_sourceConnection);
    m_source = source;
    if (source)
        m_sourceConnection = connect(source, &AppBackgroundSource::backgroundChanged, this,
                                     &PlaybackLifecycleGuard::onBackground);
}

void PlaybackLifecycleGuard::followWindowOf(QQuickItem *view)
{
    disconnect(m_windowConnection);
    if (AppBackgroundSource *app = AppBackgroundSource::applicationSource()) {
        // The application's source covers all windows, so the view's window is not tracked and a
        // later move of the view changes nothing.
        setBackgroundSource(app);
        return;
    }
    if (!view)
        return;
    adoptWindow(view);
    // A view may not be in a window yet, or may move to another; the source is rebuilt for the new
    // window each time.
    m_windowConnection = connect(view, &QQuickItem::windowChanged, this, [this, view] { adoptWindow(view); });
}

void PlaybackLifecycleGuard::adoptWindow(QQuickItem *view)
{
    QQuickWindow *window = view ? view->window() : nullptr;
    // Stop following before the own source is destroyed and replaced, so no connection or pointer
    // refers to the old one.
    setBackgroundSource(nullptr);
    m_ownSource.reset();
    if (!window)
        return;
    m_ownSource = std::make_unique<WindowBackgroundSource>(window);
    setBackgroundSource(m_ownSource.get());
}

void PlaybackLifecycleGuard::onBackground(bool inBackground)
{
    // The call below is playOrPause(), so it is made only while the state is Playing; a paused or
    // buffering player is left as it is.
    if (!inBackground || !m_player || m_player->isDisposed()
        || m_player->currentState() != PlayerPlaybackState::Playing)
        return;
    ++m_backgroundPauses;
    QM_LOG(Info, Player, "PlaybackLifecycle", QStringLiteral("Application in the background: pausing playback"));
    QCoro::Task<> pause = m_player->playOrPause();
    Q_UNUSED(pause)
}
