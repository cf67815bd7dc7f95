/*
 * Describes where a player session stands as a small value type, and keeps the present value
 * together with the callback that is told about it. Moves between kinds are not restricted here,
 * so any rule about their order rests with the caller.
 */
#pragma once

#include <QMetaType>
#include <QString>
#include <functional>

// The coarse state of a player session. States compare by kind only.
struct PlayerScreenState {
    enum class Kind { Idle, Initializing, OpeningMedia, Buffering, Playing, Paused, Completed, Error, Disposed };

    Kind kind = Kind::Idle;
    QString message; // Error only
    bool retryable = false; // Error only

    // The factory functions keep message and retryable blank for every kind but Error, so details
    // of an earlier error do not linger after a transition.
    static PlayerScreenState idle() { return {Kind::Idle, {}, false}; }
    static PlayerScreenState initializing() { return {Kind::Initializing, {}, false}; }
    static PlayerScreenState openingMedia() { return {Kind::OpeningMedia, {}, false}; }
    static PlayerScreenState buffering() { return {Kind::Buffering, {}, false}; }
    static PlayerScreenState playing() { return {Kind::Playing, {}, false}; }
    static PlayerScreenState paused() { return {Kind::Paused, {}, false}; }
    static PlayerScreenState completed() { return {Kind::Completed, {}, false}; }
    static PlayerScreenState error(const QString &message, bool retryable)
    {
        return {Kind::Error, message, retryable};
    }
    static PlayerScreenState disposed() { return {Kind::Disposed, {}, false}; }

    // "idle", "initializing", "openingMedia", ...
    QString debugName() const;
    // Two errors with different messages count as the same kind, so moving between them is not
    // logged as a change.
    bool sameKind(const PlayerScreenState &other) const { return kind == other.kind; }
};

// Lets the state travel in a QVariant.
Q_DECLARE_METATYPE(PlayerScreenState)

// Holds a session's state; logs changes of kind and reports every transition.
class PlayerStateMachine {
public:
    using Listener = std::function<void(const PlayerScreenState &)>;

    // The listener may be left out. The initial idle state is not reported to it, only later
    // transitions are.
    PlayerStateMachine(QString label, Listener onTransition = {})
        : m_onTransition(std::move(onTransition)), m_label(std::move(label))
    {
    }

    void transition(const PlayerScreenState &next);
    // Refers to the live state, which the next transition overwrites; copy it to keep an earlier
    // one.
    const PlayerScreenState &state() const { return m_state; }
    const QString &label() const { return m_label; }

private:
    Listener m_onTransition;
    QString m_label;
    PlayerScreenState m_state = PlayerScreenState::idle();
};
