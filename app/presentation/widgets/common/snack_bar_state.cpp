/*
 * Holds one snack bar message and hides it when its one-shot timer fires or hide() is called.
 */
#include "presentation/widgets/common/snack_bar_state.h"

#include "presentation/behaviours/event_loop_one_shot.h"

#include <QPointer>
#include <QTimer>

SnackBarState::SnackBarState(OneShot oneShot, QObject *parent)
    : QObject(parent)
    , m_oneShot(oneShot ? std::move(oneShot) : OneShot(eventLoopOneShot))
{
}

SnackBarState::~SnackBarState() = default;

void SnackBarState::show(const QString &text, const QString &kind, int durationMs, bool busy, qreal width)
{
    // Cancels the earlier message's timer first, or it could hide the new message too soon.
    m_timer.reset();
    m_text = text;
    m_kind = kind;
    m_busy = busy;
    m_width = width;
    m_visible = true;
    emit changed();
    QPointer<SnackBarState> self(this);
    // The spent timer stays until the next message: it is not destroyed inside its own call.
    m_timer = m_oneShot(durationMs, [self] {
        // The state may be destroyed before the timer fires, so the pointer is checked before use.
        if (self && self->m_visible) {
            self->m_visible = false;
            emit self->changed();
        }
    });
}

void SnackBarState::hide()
{
    m_timer.reset();
    if (!m_visible)
        return;
    m_visible = false;
    emit changed();
}
