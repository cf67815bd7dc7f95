#include "core/services/player/playback_retry_controller.h"

#include "core/logging/app_logger.h"

#include <QPointer>
#include <exception>
#include <qcoro/qcorosignal.h>

PlaybackRetryController::PlaybackRetryController(qint64 maxRetries, GiveUp onGiveUp, Retry onRetry,
                                                 QObject *parent, std::chrono::milliseconds retryDelay,
                                                 std::chrono::milliseconds stablePlayback)
    : QObject(parent)
    , m_maxRetries(maxRetries)
    , m_retryDelay(retryDelay)
    , m_stablePlayback(stablePlayback)
    , m_onGiveUp(std::move(onGiveUp))
    , m_onRetry(std::move(onRetry))
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    m_retryTimer.setInterval(m_retryDelay);
    connect(&m_retryTimer, &QTimer::timeout, this, &PlaybackRetryController::onTimer);
    m_stableTimer.setSingleShot(true);
    m_stableTimer.setInterval(m_stablePlayback);
    connect(&m_stableTimer, &QTimer::timeout, this, [this] { m_retryCount = 0; });
}

PlaybackRetryController::~PlaybackRetryController()
{
    m_retryTimer.stop();
    m_stableTimer.stop();
}

bool PlaybackRetryController::onPlaybackError(const QString &error)
{
    if (m_reopening)
        m_reopenFailed = true;
    m_retryTimer.stop();
    m_stableTimer.stop();
    if (m_retryCount < m_maxRetries) {
        ++m_retryCount;
        m_isRetrying = true;
        m_retryTimer.start();
        return true;
    }
    m_retryCount = 0;
    m_isRetrying = false;
    if (m_onGiveUp) {
        try {
            m_onGiveUp(error);
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Give-up handler failed: ") + QString::fromUtf8(e.what()),
                             LogCategory::Player, u"PlaybackRetryController");
        }
    }
    return false;
}

void PlaybackRetryController::onPlaybackReady()
{
    m_isRetrying = false;
    m_retryTimer.stop();
    // Readiness alone proves little (a file that fails at its end plays again first): the
    // count goes back to zero after a stretch of playback without an error.
    if (m_retryCount > 0 && !m_stableTimer.isActive())
        m_stableTimer.start();
}

void PlaybackRetryController::reset()
{
    m_retryCount = 0;
    m_isRetrying = false;
    m_retryTimer.stop();
    m_stableTimer.stop();
}

void PlaybackRetryController::cancel()
{
    m_retryTimer.stop();
    m_stableTimer.stop();
    m_isRetrying = false;
}

void PlaybackRetryController::onTimer()
{
    m_isRetrying = false;
    emit retryStarted(m_retryCount);
    runRetry();
}

QCoro::Task<> PlaybackRetryController::reopen()
{
    // One reopen at a time; whoever asks meanwhile waits for it.
    QPointer<PlaybackRetryController> self(this);
    m_reopening = true;
    m_reopenFailed = false;
    const Retry retry = m_onRetry;
    std::exception_ptr failure;
    try {
        QCoro::Task<> task = retry();
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_reopening = false;
        emit reopenFinished();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> PlaybackRetryController::runRetry()
{
    if (!m_onRetry)
        co_return;
    QPointer<PlaybackRetryController> self(this);
    // A timer callback: a failing reopen is logged here, it cannot reach the event loop.
    try {
        // A reopen under way (a manual one, or a slow earlier one) finishes first.
        while (m_reopening) {
            co_await qCoro(this, &PlaybackRetryController::reopenFinished);
            if (!self)
                co_return;
        }
        QCoro::Task<> task = reopen();
        co_await task;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Reopen failed: ") + QString::fromUtf8(e.what()), LogCategory::Player,
                         u"PlaybackRetryController");
    } catch (...) {
        AppLogger::error(QStringLiteral("Reopen failed"), LogCategory::Player, u"PlaybackRetryController");
    }
}

QCoro::Task<> PlaybackRetryController::manualRetry()
{
    m_retryCount = 0;
    m_isRetrying = false;
    m_retryTimer.stop();
    m_stableTimer.stop();
    if (!m_onRetry)
        co_return;
    if (m_reopening) {
        // The reopen under way may still succeed: one reopen. One that has already failed
        // (the viewer saw its error and asked again) is followed by the viewer's own.
        QPointer<PlaybackRetryController> self(this);
        for (;;) {
            co_await qCoro(this, &PlaybackRetryController::reopenFinished);
            if (!self)
                co_return;
            if (m_reopening)
                continue; // a scheduled retry went on meanwhile
            if (!m_reopenFailed)
                co_return;
            break;
        }
        m_retryCount = 0;
        m_retryTimer.stop();
    }
    QCoro::Task<> task = reopen();
    co_await task;
}

void PlaybackRetryController::dispose()
{
    m_retryTimer.stop();
    m_stableTimer.stop();
}
