#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// Reopens a stream after a playback error, a bounded number of times after a short pause, and
// tells its owner when it gives up. The retries belong to the item being played: playback that
// becomes ready again gives them back only after it has played for a while without a new error,
// so an item that fails again soon after every reopen (or at its end) gives up instead of
// looping. It knows nothing about players: reopening and reporting are the owner's callbacks.
class PlaybackRetryController : public QObject {
    Q_OBJECT
public:
    using GiveUp = std::function<void(const QString &error)>;
    using Retry = std::function<QCoro::Task<>()>;

    static constexpr qint64 kDefaultMaxRetries = 5;
    static constexpr std::chrono::milliseconds kDefaultRetryDelay{600};
    static constexpr std::chrono::milliseconds kDefaultStablePlayback{30000};

    // 5 with the reconnect-on-failure setting on, 0 (give up at the first error) with it off.
    static qint64 maxRetriesFor(bool reconnectOnFailure) { return reconnectOnFailure ? kDefaultMaxRetries : 0; }

    PlaybackRetryController(qint64 maxRetries, GiveUp onGiveUp, Retry onRetry, QObject *parent = nullptr,
                            std::chrono::milliseconds retryDelay = kDefaultRetryDelay,
                            std::chrono::milliseconds stablePlayback = kDefaultStablePlayback);
    ~PlaybackRetryController() override;

    // True when a retry was scheduled, false when the controller gave up.
    bool onPlaybackError(const QString &error);
    // Playback is ready: the count starts again once it has gone on for the stable-playback
    // time without an error (a later error or cancel() before that keeps the count).
    void onPlaybackReady();
    // Another item (stream, file, episode) starts: the count starts again now.
    void reset();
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
    std::chrono::milliseconds stablePlayback() const { return m_stablePlayback; }
    qint64 retryCount() const { return m_retryCount; }
    bool isRetrying() const { return m_isRetrying; }
    bool hasPendingRetry() const { return m_retryTimer.isActive(); }
    // Ready playback is being timed to give the retries back.
    bool isTimingStablePlayback() const { return m_stableTimer.isActive(); }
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
    std::chrono::milliseconds m_stablePlayback;
    GiveUp m_onGiveUp;
    Retry m_onRetry;
    qint64 m_retryCount = 0;
    QTimer m_retryTimer;
    QTimer m_stableTimer;
    bool m_isRetrying = false;
    bool m_reopening = false;
    // An error arrived while the reopen under way was running: it failed.
    bool m_reopenFailed = false;
};
