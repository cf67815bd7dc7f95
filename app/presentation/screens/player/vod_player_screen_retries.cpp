// The movie player's playback errors and retries: the error overlay, the manual retry and the
// reopen where the stream was.

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/logging/redaction.h"
#include "core/services/player/playback_retry_controller.h"
#include "core/services/player/player_session.h"
#include "presentation/screens/player/player_error_text.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/media_info/media_info_panel_controller.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "presentation/widgets/player/error/player_error_overlay_controller.h"

using namespace VodPlayerScreenLog;

// A notice for the error, if there is one, is shown whatever happens next. The retry controller
// then has the first say, and the failure overlay appears here only when it does not take the
// error on.
void VodPlayerScreenState::onPlayerError(const PlayerError &error)
{
    if (!isMounted())
        return;
    if (const std::optional<QString> notice = errorNotice(error))
        showSnack(*notice, kDecoderNoticeMs);
    // The screen is checked again, since the retry controller has run in between.
    if (!m_retry->onPlaybackError(error.message) && isMounted())
        showPlaybackFailure(error.message);
}

void VodPlayerScreenState::onRetryGaveUp(const QString &error)
{
    showPlaybackFailure(error);
}

// Decides whether the viewer's message speaks of a file or a video. An id such as "local_12" or
// "network_12" settles it; otherwise the address does.
bool VodPlayerScreenState::playsFile() const
{
    const std::optional<QString> id = currentContentId();
    if (id && (id->startsWith(QLatin1String("local_")) || id->startsWith(QLatin1String("network_"))))
        return true;
    return DiagnosisService::isFileAddress(currentUrl());
}

void VodPlayerScreenState::showPlaybackFailure(const QString &technical)
{
    // The viewer reads a sentence; the player's own words stay for the media information and
    // the diagnosis.
    const QString detail = Redaction::redact(technical);
    m_mediaInfo->setErrorDetail(detail);
    m_diagnosis->setPlayerDetail(detail);
    setError(PlayerErrorText::sentence(technical, playsFile() ? PlayerErrorText::Subject::File
                                                              : PlayerErrorText::Subject::Video));
}

// Only an id beginning with "network_" counts as a share. A missing id counts as the provider.
StreamOrigin VodPlayerScreenState::diagnosisOrigin() const
{
    const std::optional<QString> id = currentContentId();
    return id && id->startsWith(QLatin1String("network_")) ? StreamOrigin::Share : StreamOrigin::Provider;
}

// Gives the address already opened, if there is one, and otherwise resolves the current url. When
// that fails the stored url is returned, so the caller need not handle an exception. After the
// wait only locals are used, so nothing here depends on the screen still existing.
QCoro::Task<QString> VodPlayerScreenState::playingAddress()
{
    // Copies: a member given to co_return would be moved out.
    if (!m_playAddress.isEmpty()) {
        QString address = m_playAddress;
        co_return address;
    }
    const QString stored = currentUrl();
    try {
        QCoro::Task<QString> resolving = playAddress(stored);
        QString resolved = co_await resolving;
        co_return resolved;
    } catch (...) {
        co_return stored;
    }
}

// Puts the overlay up and keeps the controls visible with it: the hide timer is stopped, and the
// text is set before the overlay is shown.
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

// Returns early when there is no error, so that a plain reload neither rebuilds the records nor
// moves the focus.
void VodPlayerScreenState::clearError()
{
    if (!m_hasError && !m_errorMessage)
        return;
    const bool had = m_hasError;
    m_hasError = false;
    m_errorMessage.reset();
    m_errorOverlay->setShown(false);
    rebuild();
    // The focus was on the overlay's side, so it goes back to the controls once the view without
    // it has been drawn.
    if (had)
        focusAfterFrame([this] { focusControls(); });
}

// An absent and an empty message both give the general sentence, so the overlay is not left blank.
QString VodPlayerScreenState::errorMessage() const
{
    return m_errorMessage && !m_errorMessage->isEmpty() ? *m_errorMessage : QStringLiteral("Unable to play this content");
}

// Has two ways: a player that never came up is created again, one that exists goes through the
// retry controller.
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

// Resolves the address anew, opens it in the same session and seeks back. The screen is checked
// after the waits because the viewer can leave during them.
QCoro::Task<void> VodPlayerScreenState::reloadMedia()
{
    if (!isMounted())
        co_return;
    QPointer<VodPlayerScreenState> self(this);
    clearError();
    // Held locally, so the session outlives the waits even if the screen lets go of it.
    const std::shared_ptr<PlayerSession> current = session();
    if (!current)
        co_return;
    // The stream reopens where it was.
    const qint64 resumeAt = m_lastPositionMs;
    // The position above is copied before the first wait, as m_lastPositionMs can change while the
    // stream reopens.
    QCoro::Task<QString> resolving = playAddress(currentUrl());
    const QString address = co_await resolving;
    if (!self || !isMounted())
        co_return;
    m_playAddress = address;
    {
        QCoro::Task<> opening = current->openMedia(address);
        co_await opening;
        if (!self || !isMounted())
            co_return;
    }
    // Under a second a seek is not worth it: 800 ms starts from the beginning, 95000 ms seeks
    // there.
    if (resumeAt >= 1000)
        if (UnifiedPlayer *p = player()) {
            QCoro::Task<bool> seeking = p->seek(resumeAt);
            co_await seeking;
        }
}
