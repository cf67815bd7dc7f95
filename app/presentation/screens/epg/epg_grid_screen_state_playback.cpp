/*
 * Holds the programme details shown over the grid and starts live playback of a channel.
 * showProgramDetails stores the programme and its channel, the getters read from these, and
 * closeDetails clears them and returns the focus to the grid. Watching from the details closes
 * them first and then runs playChannel, the coroutine that the grid's select key also uses. It
 * passes the parental gate, resolves the stream address and pushes the player, with m_isNavigating
 * marking the last two steps.
 */
#include "presentation/screens/epg/epg_grid_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/guarded_call.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/spatial_navigation_engine.h"
#include "core/services/settings/settings_service.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/epg/channel_epg_info.h"
#include "presentation/providers/epg/epg_grid_provider.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/epg/epg_grid_screen_log.h"
#include "presentation/widgets/parental/channel_start_gate.h"
#include "presentation/widgets/parental/parental_gate.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

// The guide grid's programme details and starting a channel.

using namespace EpgGridScreenLog;

// ---- details --------------------------------------------------------------------------------

void EpgGridScreenState::showProgramDetails(const EpgProgram &program, const Channel &channel)
{
    const QDateTime now = m_deps.time->now();
    m_details = program;
    m_detailsChannel = channel;
    // Decided once on opening and kept until the details close. Both bounds are strict: a
    // programme from 20:00 to 21:00 is live at 20:30, but not at exactly 20:00 or 21:00.
    m_detailsLive = program.startTime < now && program.endTime > now;
    // For a live programme select plays at once; otherwise the focus starts on Close.
    m_detailsWatchFocused = m_detailsLive;
    emit detailsChanged();
}

QString EpgGridScreenState::detailsTitle() const
{
    return m_details ? EpgText::displayTitle(m_details->title) : QString();
}

QString EpgGridScreenState::detailsChannel() const
{
    return m_detailsChannel ? m_detailsChannel->name : QString();
}

QString EpgGridScreenState::detailsTime() const
{
    return m_details ? span(*m_details) : QString();
}

QString EpgGridScreenState::detailsDescription() const
{
    if (!m_details || !m_details->description)
        return QString();
    return EpgText::displayTitle(*m_details->description);
}

void EpgGridScreenState::setDetailsWatchFocused(bool watch)
{
    // Watch can take the focus only while the programme counts as live, so for others Right stays
    // on Close.
    const bool next = watch && m_detailsLive;
    if (next == m_detailsWatchFocused)
        return;
    m_detailsWatchFocused = next;
    emit detailsChanged();
}

void EpgGridScreenState::closeDetails()
{
    // Without this a call with nothing open would still pull the focus to the grid.
    if (!m_details)
        return;
    // All fields are cleared before the signals, so a listener sees the closed state throughout.
    // focusGrid comes last, as gridKeyPressed ignores keys while m_details is set.
    m_details.reset();
    m_detailsChannel.reset();
    m_detailsLive = false;
    m_detailsWatchFocused = false;
    emit detailsChanged();
    emit focusGrid();
}

void EpgGridScreenState::watchNow()
{
    guarded("watch now", [this] {
        if (!m_details || !m_detailsLive || !m_detailsChannel)
            return;
        // Copied first, because closeDetails resets m_detailsChannel.
        const Channel channel = *m_detailsChannel;
        closeDetails();
        startTask(playChannel(channel), "play");
    });
}

bool EpgGridScreenState::detailsKeyPressed(int key, bool autoRepeat)
{
    if (!m_details)
        return false;
    guarded("details key", [&] {
        if (KeyboardUtils::isBackKey(key)) {
            // A repeat from a held back key is swallowed, so closing needs a fresh press.
            if (!autoRepeat)
                closeDetails();
            return;
        }
        // [Close] [Watch Now]
        if (key == Qt::Key_Left)
            setDetailsWatchFocused(false);
        else if (key == Qt::Key_Right)
            setDetailsWatchFocused(true);
        else if (isActivate(key) && !autoRepeat) {
            if (m_detailsWatchFocused)
                watchNow();
            else
                closeDetails();
        }
    });
    // While the details are open each key counts as handled, whether or not it did something.
    return true;
}

// ---- playing --------------------------------------------------------------------------------

QCoro::Task<void> EpgGridScreenState::playChannel(Channel channel)
{
    // One start at a time; a second select while the PIN dialog is open opens no second one.
    if (m_isNavigating || m_startGate.isAsking())
        co_return;
    // This object can be destroyed during a co_await, so self is tested before a member is read
    // again. m_disposed covers the case where it still exists but has been shut down.
    QPointer<EpgGridScreenState> self(this);
    const QPointer<QObject> owner(this);
    const std::function<bool()> stopped = [this] { return m_disposed; };
    QCoro::Task<bool> asking = m_startGate.pass(owner, stopped, m_deps.gate, channel.name);
    const bool allowed = co_await asking;
    if (!self || m_disposed || !allowed)
        co_return;
    // Set only after the gate has allowed the start; until then isAsking holds off a second one.
    // From here leave, the grid keys and further starts return early.
    m_isNavigating = true;
    emit changed();
    // A failure is kept until the flag is reset. Thrown straight away, it would leave
    // m_isNavigating true and the guide blocked.
    std::exception_ptr failure;
    try {
        // The stored address as the player needs it; no stream format, no last channel here.
        QCoro::Task<QString> resolving = m_deps.streamUrl(channel);
        const QString url = co_await resolving;
        // The state may have changed while the address was being resolved, so it is checked again
        // before the push.
        if (self && !m_disposed && m_router) {
            emit channelStarted(channel.id);
            QCoro::Task<QVariant> push = m_router->goToLivePlayer(url, channel.name, channel.iconUrl);
            co_await push;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // If the screen is gone by now, a stored failure is dropped with it.
    if (!self || m_disposed)
        co_return;
    m_isNavigating = false;
    emit changed();
    // Passed on to whoever awaits or runs this task, now that the screen accepts input again.
    if (failure)
        std::rethrow_exception(failure);
}
