/*
 * Names the screen states for the log and applies transitions. Every incoming state is stored and
 * passed on, without judging whether the move makes sense.
 */
#include "core/services/player/player_state.h"

#include "core/logging/app_logger.h"

QString PlayerScreenState::debugName() const
{
    switch (kind) {
    case Kind::Idle: return QStringLiteral("idle");
    case Kind::Initializing: return QStringLiteral("initializing");
    case Kind::OpeningMedia: return QStringLiteral("openingMedia");
    case Kind::Buffering: return QStringLiteral("buffering");
    case Kind::Playing: return QStringLiteral("playing");
    case Kind::Paused: return QStringLiteral("paused");
    case Kind::Completed: return QStringLiteral("completed");
    case Kind::Error: return QStringLiteral("error");
    case Kind::Disposed: return QStringLiteral("disposed");
    }
    return QStringLiteral("idle");
}

void PlayerStateMachine::transition(const PlayerScreenState &next)
{
    // Compared before m_state is overwritten. Going from Playing to Playing logs nothing, yet the
    // listener below still runs.
    if (!next.sameKind(m_state)) {
        QM_LOG(Debug, Player, "PlayerStateMachine",
               QStringLiteral("[PHASE1][") + m_label + QStringLiteral("] STATE: ") + m_state.debugName()
                   + QStringLiteral(" \u2192 ") + next.debugName());
    }
    // Stored before the listener is called, so a listener that asks for state() sees the new one.
    m_state = next;
    if (m_onTransition)
        m_onTransition(m_state);
}
