#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// Reopens a stream after a playback error, a bounded number of times after a short pause, and
// tells its owner when it gives up. It knows nothing about players: reopening and reporting are
// the owner's callbacks.
class PlaybackRetryController : public QObject {
    Q_OBJECT
public:
    using GiveUp = std::function<void(const QString &error)>;
    using Retry = std::function<QCoro::Task<>()>;

    static constexpr qint64 kDefaultMaxRetries = 5;
    static constexpr std::chrono::milliseconds kDefaultRetryDelay{600};

    // 5 with the reconnect-on-failure setting on, 0 (give up at the first error) with it off.
    static qint64 maxRetriesFor(bool reconnectOnFailure) { return reconnectOnFailure ? kDefaultMaxRetries : 0; }

    PlaybackRetryController(qint64 maxRetries, GiveUp onGiveUp, Retry onRetry, QObject *parent = nullptr,
                            std::chrono::milliseconds retryDelay = kDefaultRetryDelay);
    ~PlaybackRetryController() override;

    // True when a retry was scheduled, false when the controller gave up.
    bool onPlaybackError(const QString &error);
    // Playback is stable: the count starts again.
    void onPlaybackReady();
    // Drops a pending retry; the count stays.
    void cancel();
    // A retry asked for by the user: the count starts again, a pending automatic retry is
    // dropped and the stream reopens now, unless a reopen is already under way: then it
    // completes with that one. Reopens never overlap: an automatic retry that comes due while
    // one runs waits for it.
    QCoro::Task<> manualRetry();
    void dispose();

    qint64 maxRetries() const { return m_maxRetries; }
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }
    qint64 retryCount() const { return m_retryCount; }
    bool isRetrying() const { return m_isRetrying; }
    bool hasPendingRetry() const { return m_retryTimer.isActive(); }
    bool isReopening() const { return m_reopening; }

signals:
    void retryStarted(qint64 attempt);
    void reopenFinished();

private:
    void onTimer();
    QCoro::Task<> runRetry();
    QCoro::Task<> reopen();

    qint64 m_maxRetries;
    std::chrono::milliseconds m_retryDelay;
    GiveUp m_onGiveUp;
    Retry m_onRetry;
    qint64 m_retryCount = 0;
    QTimer m_retryTimer;
    bool m_isRetrying = false;
    bool m_reopening = false;
};
