/*
 * Runs the life of a screen's player: a session creates it, opens media, maps its playback states
 * to coarse screen states and tears it down. The holder swaps sessions: replacing the current one
 * starts its disposal at once and queues a PlayerDisposal, which the next screen awaits before it
 * calls createPlayer. Work that waits on the player keeps a shared_ptr to the session, so the
 * session outlives the wait. The holder's state is process-wide and has no lock.
 */
#include "core/services/player/player_session.h"

#include "core/logging/app_logger.h"

#include <QDateTime>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

void logSession(LogLevel level, const QString &message)
{
    if (AppLogger::wouldWrite(LogCategory::PlayerSession))
        AppLogger::log(level, message, LogCategory::PlayerSession, u"SESSION");
}

void logHolder(const QString &message)
{
    if (AppLogger::wouldWrite(LogCategory::PlayerSession))
        AppLogger::log(LogLevel::Debug, message, LogCategory::PlayerSession, u"SESSION_HOLDER");
}

// A pending entry is shared by this list, the coroutine that finishes it and its waiters, so it
// survives removal from the list while someone still uses it.
struct HolderState {
    std::shared_ptr<PlayerSession> current;
    QList<std::shared_ptr<PlayerDisposal>> pending;
};

HolderState &holder()
{
    static HolderState state;
    return state;
}

} // namespace

// The state machine's name is built from m_label, not from `label`, which has been moved from by
// then. This relies on m_label being declared before m_stateMachine.
PlayerSession::PlayerSession(QString label)
    : m_id(QString::number(QDateTime::currentMSecsSinceEpoch()))
    , m_label(std::move(label))
    , m_stateMachine(QStringLiteral("Session-") + m_label, [this](const PlayerScreenState &state) {
        // Runs on every transition, even into the same kind, so stateChanged can repeat a state.
        // Capturing `this` works because the machine is a member and does not outlive the session.
        logSession(LogLevel::Debug, QStringLiteral("state changed: ") + state.debugName());
        emit stateChanged(state);
    })
{
}

std::shared_ptr<PlayerSession> PlayerSession::create(const QString &label)
{
    // The constructor is private, which rules out make_shared. The deleter defers destruction to
    // the event loop, because the last reference may be dropped while one of the session's own
    // signals or coroutines is still on the stack.
    std::shared_ptr<PlayerSession> session(new PlayerSession(label),
                                           [](PlayerSession *s) { s->deleteLater(); });
    logSession(LogLevel::Info, QStringLiteral("created (id: %1, label: %2)").arg(session->m_id, label));
    return session;
}

PlayerSession::~PlayerSession() { cancelSubscriptions(); }

void PlayerSession::cancelSubscriptions()
{
    // Uses the stored handles, so connections that others made to the player stay intact.
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
}

QCoro::Task<> PlayerSession::createPlayer(PlayerSessionConfig config)
{
    if (m_isDisposed) {
        logSession(LogLevel::Warning, QStringLiteral("WARNING: createPlayer called on disposed session"));
        co_return;
    }
    if (m_player) {
        logSession(LogLevel::Warning, QStringLiteral("WARNING: createPlayer called but player already exists"));
        co_return;
    }
    logSession(LogLevel::Info, QStringLiteral("createPlayer requested (engine: %1)").arg(playerEngineName(config.engine)));
    m_stateMachine.transition(PlayerScreenState::initializing());
    try {
        // Works on a copy, so the live override never changes the factory's defaults. With live =
        // true the source becomes Live whatever engineOptions said; with live unset it stays as it
        // was.
        MpvEngineOptions options = config.engineOptions.value_or(PlayerFactory::defaultEngineOptions());
        if (config.live)
            options.source = *config.live ? MpvEngineOptions::Source::Live : MpvEngineOptions::Source::OnDemand;
        const UnifiedPlayerConfiguration configuration =
            UnifiedPlayerConfiguration::fromBufferSeconds(config.bufferSeconds, options);
        m_player = PlayerFactory::createWithFallback(config.engine, configuration);
        logSession(LogLevel::Info, QStringLiteral("player created: ") + m_player->describe());
        // The handle is kept so that this connection can be cut before the player is disposed.
        m_subscriptions << connect(m_player.get(), &UnifiedPlayer::stateChanged, this, &PlayerSession::onPlayerState);
        m_stateMachine.transition(PlayerScreenState::openingMedia());
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        logSession(LogLevel::Error, QStringLiteral("ERROR creating player: ") + text);
        // A throw can come after the player was assigned. Clearing it lets a later createPlayer
        // pass the "already exists" check, which fits the retryable error reported next.
        m_player.reset();
        m_stateMachine.transition(PlayerScreenState::error(QStringLiteral("Failed to create player: ") + text, true));
    }
}

void PlayerSession::onPlayerState(PlayerPlaybackState state)
{
    // Once disposal has begun, late player events must not move the session to another state.
    if (m_isDisposed)
        return;
    logSession(LogLevel::Debug, QStringLiteral("adapter state: ") + playerPlaybackStateName(state));
    using Kind = PlayerScreenState::Kind;
    switch (state) {
    case PlayerPlaybackState::Loading: {
        // Loading counts only before media is being opened. From Playing or Buffering, for
        // example, it is ignored, so the screen does not fall back to openingMedia.
        const Kind current = m_stateMachine.state().kind;
        if (current == Kind::Initializing || current == Kind::Idle)
            m_stateMachine.transition(PlayerScreenState::openingMedia());
        break;
    }
    case PlayerPlaybackState::Playing:
        m_stateMachine.transition(PlayerScreenState::playing());
        break;
    case PlayerPlaybackState::Paused:
        m_stateMachine.transition(PlayerScreenState::paused());
        break;
    case PlayerPlaybackState::Buffering:
        m_stateMachine.transition(PlayerScreenState::buffering());
        break;
    case PlayerPlaybackState::Completed:
        m_stateMachine.transition(PlayerScreenState::completed());
        break;
    case PlayerPlaybackState::Idle:
    case PlayerPlaybackState::Error:
        break; // errors reach the screens through the player's error signal
    }
}

// The url is taken by value because the coroutine may suspend and outlive the caller's string.
QCoro::Task<> PlayerSession::openMedia(QString url)
{
    if (m_isDisposed) {
        logSession(LogLevel::Warning, QStringLiteral("WARNING: openMedia called on disposed session"));
        co_return;
    }
    if (!m_player) {
        logSession(LogLevel::Warning, QStringLiteral("WARNING: openMedia called but no player exists"));
        co_return;
    }
    logSession(LogLevel::Info, QStringLiteral("openMedia requested: ") + url);
    m_stateMachine.transition(PlayerScreenState::openingMedia());
    // Holds the session until the open completes. shared_from_this needs an owning shared_ptr,
    // which create() provides.
    auto keep = shared_from_this();
    try {
        co_await m_player->open(url);
    } catch (const std::exception &e) {
        // A failed open is only logged: the caller's co_await completes normally and the state is
        // not changed here.
        logSession(LogLevel::Warning, QStringLiteral("openMedia failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> PlayerSession::disposePlayer()
{
    if (!m_player)
        co_return;
    logSession(LogLevel::Info, QStringLiteral("disposePlayer requested (retaining session)"));
    // Cut first, so that states the player emits while closing do not reach the session.
    cancelSubscriptions();
    auto keep = shared_from_this();
    // Remembers which player this call is disposing, for the comparison after the wait.
    UnifiedPlayer *player = m_player.get();
    co_await player->dispose();
    // With two overlapping calls, the first to resume releases the player and the second finds a
    // different pointer, so nothing is deleted twice. deleteLater is used since the player's own
    // code may still be on the stack.
    if (m_player.get() == player)
        m_player.release()->deleteLater();
    m_stateMachine.transition(PlayerScreenState::idle());
}

QCoro::Task<> PlayerSession::dispose()
{
    if (m_isDisposed) {
        logSession(LogLevel::Warning, QStringLiteral("WARNING: dispose called on already disposed session"));
        co_return;
    }
    logSession(LogLevel::Info, QStringLiteral("dispose requested (attached: %1)").arg(m_attachedScreens));
    // Set before the first suspension, so createPlayer, openMedia and a second dispose() are
    // refused from here on. That second call returns at once and does not wait for this one.
    m_isDisposed = true;
    cancelSubscriptions();
    auto keep = shared_from_this();
    // The player object is kept, only disposed; it is destroyed together with the session.
    if (m_player)
        co_await m_player->dispose();
    m_stateMachine.transition(PlayerScreenState::disposed());
    logSession(LogLevel::Info, QStringLiteral("disposed"));
}

void PlayerSession::attachScreen(const QString &name)
{
    ++m_attachedScreens;
    logSession(LogLevel::Debug, QStringLiteral("attach screen: %1 (total: %2)").arg(name).arg(m_attachedScreens));
}

void PlayerSession::detachScreen(const QString &name)
{
    // The count is bookkeeping for the log and attachedScreens(); reaching zero does not dispose
    // the session.
    --m_attachedScreens;
    logSession(LogLevel::Debug, QStringLiteral("detach screen: %1 (total: %2)").arg(name).arg(m_attachedScreens));
}

void PlayerSession::reportError(const QString &message, bool retryable)
{
    m_stateMachine.transition(PlayerScreenState::error(message, retryable));
}

void PlayerDisposal::finish()
{
    if (m_done)
        return;
    // Set before the signal, so a wait() started from a slot of finished() returns immediately.
    m_done = true;
    emit finished();
}

QCoro::Task<> PlayerDisposal::wait()
{
    // The signal is emitted once, so a caller arriving afterwards would wait forever without this
    // check.
    if (m_done)
        co_return;
    co_await qCoro(this, &PlayerDisposal::finished);
}

std::shared_ptr<PlayerSession> PlayerSessionHolder::createAndSetCurrent(const QString &label)
{
    HolderState &state = holder();
    if (state.current) {
        auto disposal = std::make_shared<PlayerDisposal>();
        // Queued before the disposal starts, so it can be awaited from the first moment. The
        // coroutine gets both pointers as parameters, which are copied into its frame; captures
        // would die with the temporary lambda at the end of the statement.
        state.pending.append(disposal);
        // Started now, not waited for: the new screen waits in awaitPreviousDisposal.
        [](std::shared_ptr<PlayerSession> previous, std::shared_ptr<PlayerDisposal> done) -> QCoro::Task<> {
            try {
                co_await previous->dispose();
            } catch (const std::exception &e) {
                logHolder(QStringLiteral("disposing the previous session failed: ") + QString::fromUtf8(e.what()));
            } catch (...) {
                logHolder(QStringLiteral("disposing the previous session failed"));
            }
            // Reached after success and failure alike; otherwise one throwing disposal would leave
            // awaitPreviousDisposal hanging.
            done->finish();
        }(state.current, disposal);
    }
    // By now the old session's disposal has run up to its first suspension, and its coroutine
    // holds its own reference, so replacing the pointer does not destroy it.
    state.current = PlayerSession::create(label);
    return state.current;
}

QCoro::Task<> PlayerSessionHolder::awaitPreviousDisposal()
{
    // The list is read afresh on each round, so disposals queued during a wait are awaited too.
    while (!holder().pending.isEmpty()) {
        const auto disposal = holder().pending.first();
        co_await disposal->wait();
        // With several waiters, the first removes the entry and removeOne does nothing for the
        // others.
        holder().pending.removeOne(disposal);
    }
}

QCoro::Task<> PlayerSessionHolder::disposeCurrent()
{
    logHolder(QStringLiteral("disposeCurrent called"));
    // A copy, needed both to keep the session alive and to recognise it after the wait.
    const auto session = holder().current;
    if (session)
        co_await session->dispose();
    // Only forget it if no newer session took its place meanwhile.
    if (holder().current == session)
        holder().current.reset();
}

std::shared_ptr<PlayerSession> PlayerSessionHolder::current() { return holder().current; }

bool PlayerSessionHolder::hasPendingDisposal()
{
    // Finished entries stay in the list until someone awaits them, so a non-empty list alone does
    // not mean a disposal is still running.
    for (const auto &disposal : std::as_const(holder().pending)) {
        if (!disposal->isDone())
            return true;
    }
    return false;
}
