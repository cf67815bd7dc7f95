// The movie player's playback errors and retries: the error overlay, the manual retry and the
// reopen where the stream was.

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_session.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"

using namespace VodPlayerScreenLog;

void VodPlayerScreenState::onPlayerError(const PlayerError &error)
{
    if (!isMounted())
        return;
    if (const std::optional<QString> notice = errorNotice(error))
        showSnack(*notice, kDecoderNoticeMs);
    if (!m_retry->onPlaybackError(error.message) && isMounted())
        setError(error.message);
}

void VodPlayerScreenState::onRetryGaveUp(const QString &error)
{
    setError(error);
}

void VodPlayerScreenState::setError(const QString &message)
{
    if (!isMounted())
        return;
    m_hasError = true;
    m_errorMessage = message;
    m_errorOverlay->setMessage(errorMessage());
    m_hideTimer->stop();
    m_controlsVisible = true;
    rebuild();
    m_errorOverlay->setShown(true);
}

void VodPlayerScreenState::clearError()
{
    if (!m_hasError && !m_errorMessage)
        return;
    const bool had = m_hasError;
    m_hasError = false;
    m_errorMessage.reset();
    m_errorOverlay->setShown(false);
    rebuild();
    if (had)
        focusAfterFrame([this] { focusControls(); });
}

QString VodPlayerScreenState::errorMessage() const
{
    return m_errorMessage && !m_errorMessage->isEmpty() ? *m_errorMessage : QStringLiteral("Unable to play this content");
}

void VodPlayerScreenState::retry()
{
    if (!isMounted() || m_exiting)
        return;
    logVod(LogLevel::Info, QStringLiteral("[VOD] Manual retry"));
    if (!m_initialised) {
        // The player was never created: the start runs again.
        clearError();
        logFailure(initializePlayer(), "player start");
        return;
    }
    logFailure(m_retry->manualRetry(), "manual retry");
}

QCoro::Task<void> VodPlayerScreenState::reloadMedia()
{
    if (!isMounted())
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    clearError();
    const std::shared_ptr<PlayerSession> current = session();
    if (!current)
        co_return;
    // The stream reopens where it was.
    const qint64 resumeAt = m_lastPositionMs;
    QCoro::Task<QString> resolving = playAddress(currentUrl());
    const QString address = co_await resolving;
    if (!self || !isMounted())
        co_return;
    {
        QCoro::Task<> opening = current->openMedia(address);
        co_await opening;
        if (!self || !isMounted())
            co_return;
    }
    if (resumeAt >= 1000)
        if (UnifiedPlayer *p = player()) {
            QCoro::Task<bool> seeking = p->seek(resumeAt);
            co_await seeking;
        }
}
