#pragma once

#include "core/services/player/mpv/mpv_options.h"
#include "core/services/player/mpv/mpv_stream_sources.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

struct mpv_handle;
struct mpv_event;
class MpvRenderBridge;
struct MpvWakeupRelay;

// A track as libmpv lists it. The lists also hold the pseudo-tracks "auto" and "no" (no track)
// first, as the player binding presents them.
struct MpvTrack {
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    bool operator==(const MpvTrack &) const = default;
};

// The media properties libmpv reports for the loaded file; absent values stay empty.
struct MpvMediaProperties {
    std::optional<int> width;
    std::optional<int> height;
    QString videoCodec;
    std::optional<double> videoBitrate;
    std::optional<double> containerFps;
    QString audioCodec;
    std::optional<int> sampleRate;
    std::optional<int> channelCount;
};

class MpvException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MpvReply : public QObject {
    Q_OBJECT
signals:
    void finished(int error);
};

// One libmpv player: the client API with its events drained on the owning (UI) thread,
// observed properties turned into signals, asynchronous commands, a watchdog for streams that
// stall or end early, and the shutdown that frees the render context before the core and
// destroys the core on a worker thread.
class MpvCore : public QObject {
    Q_OBJECT
public:
    // Throws MpvException when libmpv cannot be created or initialised.
    explicit MpvCore(MpvEngineOptions options, QObject *parent = nullptr);
    ~MpvCore() override;

    const MpvEngineOptions &options() const { return m_options; }

    // Sets a property (an option before initialisation) from its text form; logs a failure and
    // returns libmpv's result (0 on success).
    int setProperty(const QByteArray &name, const QString &value);
    // hwdec and the extra properties of the options, after the player's fixed list.
    void applyEngineOptions();
    // Names of the options and properties that libmpv rejected so far.
    QStringList failedOptions() const { return m_failedOptions; }

    // Asynchronous libmpv calls; the result is libmpv's error code (0 on success).
    QCoro::Task<int> command(QStringList args);
    QCoro::Task<int> setPropertyAsync(QByteArray name, QString value);
    // Reads a property now (for diagnostics and tests).
    QString propertyString(const QByteArray &name) const;

    // The render side shared with the video view; null once terminated.
    std::shared_ptr<MpvRenderBridge> renderBridge() const { return m_bridge; }
    // Waits until a video view created the render context (true at once without video output).
    QCoro::Task<bool> waitForRenderContext();

    // Stops events, frees the render context (through the view), destroys the core on a worker
    // thread and completes once that returned. Safe to call twice.
    QCoro::Task<> terminate();
    bool isTerminated() const { return m_terminated; }

    // The current state as last reported.
    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_pause; }
    bool isBuffering() const { return m_buffering; }
    std::optional<int> videoWidth() const { return m_media.width; }
    std::optional<int> videoHeight() const { return m_media.height; }
    QSize displaySize() const { return m_displaySize; }
    QList<MpvTrack> audioTracks() const { return m_audioTracks; }
    QList<MpvTrack> subtitleTracks() const { return m_subtitleTracks; }
    QList<MpvTrack> videoTracks() const { return m_videoTracks; }
    // "1", "2", ... for a track, "no" for none, "auto" before a choice is made.
    QString currentAudioId() const { return m_aid; }
    QString currentSubtitleId() const { return m_sid; }
    QString currentVideoId() const { return m_vid; }
    MpvMediaProperties mediaProperties() const { return m_media; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    // The file played to its end and stays there (it can be seeked or played again).
    bool isCompleted() const { return m_completed; }
    // The audio output in use ("pulse", "alsa", "null" ...; empty before one was opened).
    QString currentAudioOutput() const { return m_currentAo; }
    // No audio output could be opened: the engine plays the picture without sound.
    bool playsWithoutSound() const { return m_withoutSound; }

    static const QString kStalledMessage;
    static const QString kEndedEarlyMessage;

signals:
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void bufferChanged(qint64 ms);
    void volumeChanged(double volume);
    void completedChanged(bool completed);
    void errorOccurred(const QString &message);
    void tracksChanged();
    void selectedTracksChanged();
    void subtitleLinesChanged(const QStringList &lines);
    void videoParamsChanged(int width, int height);
    void mediaPropertiesChanged();
    // No audio output could be opened (once per player): the picture plays without sound.
    void audioOutputUnavailable();
    void fileLoaded();
    void playbackRestarted();
    void logMessage(const QString &level, const QString &prefix, const QString &text);
    void renderContextCreated();
    void renderContextReleased();
    void terminated();

private:
    friend struct MpvWakeupRelay;
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handlePropertyChange(const mpv_event &event);
    void handleEndFile(const mpv_event &event);
    void flushPendingError();
    bool lengthKnown() const;
    // The loaded file reached its end and stays loaded there (keep-open).
    bool eofReachedNow() const;
    void handleKeptEnd();
    bool playedToTheEnd() const;
    void handleLog(const mpv_event &event);
    void observe(quint64 id, const char *name, int format);
    void updatePlaying();
    void updateBuffering();
    void armWatchdog(bool restart);
    void onStalled();
    void reportError(const QString &message);
    void failPendingReplies();
    QCoro::Task<int> waitReply(quint64 id);
    void destroyHandleOffThread(bool deferred);

    MpvEngineOptions m_options;
    mpv_handle *m_handle = nullptr;
    std::shared_ptr<MpvWakeupRelay> m_relay;
    std::shared_ptr<MpvRenderBridge> m_bridge;
    QHash<quint64, QPointer<MpvReply>> m_replies;
    quint64 m_nextReply = 1000;
    QStringList m_failedOptions;
    MpvStreamSources m_streamSources;
    QTimer m_stallTimer;

    bool m_terminating = false;
    bool m_terminated = false;

    // Per loaded file.
    bool m_started = false;
    bool m_loaded = false;
    bool m_restarted = false;
    bool m_ended = false;
    bool m_failedLoad = false; // one error per file
    bool m_keptEndHandled = false;
    QString m_lastErrorLine;
    QString m_lastFfmpegLine;
    std::optional<QString> m_pendingEndError;

    bool m_pause = false;
    bool m_pausedForCache = false;
    bool m_seeking = false; // for diagnostics: a seek restarts the stall limit
    bool m_playing = false;
    bool m_buffering = false;
    bool m_completed = false;
    double m_lastTimePos = -1;
    qint64 m_positionMs = -1;
    qint64 m_durationMs = -1;
    qint64 m_fileSize = -1;
    QSize m_displaySize;

    QList<MpvTrack> m_audioTracks;
    QList<MpvTrack> m_subtitleTracks;
    QList<MpvTrack> m_videoTracks;
    QString m_aid = QStringLiteral("auto");
    QString m_sid = QStringLiteral("auto");
    QString m_vid = QStringLiteral("auto");
    QStringList m_subtitleLines;
    MpvMediaProperties m_media;
    QString m_currentAo;
    bool m_withoutSound = false;
};
