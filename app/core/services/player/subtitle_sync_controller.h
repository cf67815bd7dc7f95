#pragma once

#include "core/models/srt_subtitle_model.h"
#include "core/services/player/frame_ticker.h"
#include "core/services/player/srt_parser_service.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Shows external SubRip subtitles in step with the video: while the player plays and subtitles
// are loaded it looks up, on every displayed frame, the cues at the playback position plus the
// offset, and publishes them when the time segment changes (overlapping cues come as one cue,
// texts one under the other). Paused, buffering or without subtitles, no frame ticker runs (it
// would repaint the window at the display's rate) and the shown cue stays. UI thread only.
class SubtitleSyncController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSubtitles READ hasSubtitles NOTIFY hasSubtitlesChanged)
    Q_PROPERTY(QString currentText READ currentText NOTIFY currentCueChanged)

public:
    using PositionGetter = std::function<std::chrono::microseconds()>;

    explicit SubtitleSyncController(FrameTickerFactory tickerProvider, QObject *parent = nullptr);
    ~SubtitleSyncController() override;

    // The position getter answers from what the player last reported (no waiting).
    void attach(PositionGetter position);
    // The player's state: the ticker runs exactly while playing, not buffering, with subtitles.
    void setPlaybackState(bool playing, bool buffering);

    // A failed load keeps what was loaded before; a later load that succeeds replaces it and
    // supersedes an earlier one still running.
    QCoro::Task<bool> loadSubtitles(QString path);
    QCoro::Task<bool> loadSubtitlesFromContent(QString text, QString source,
                                               QString label = QStringLiteral("utf-8 (assumed)"));
    QCoro::Task<bool> loadSubtitlesFromBytes(QByteArray bytes, QString source);
    void setSyncOffset(qint64 milliseconds);
    qint64 syncOffsetMs() const { return m_syncOffsetMs; }
    void unload();
    void onSeek(std::chrono::microseconds position);
    void detach();
    void dispose();

    bool hasSubtitles() const { return m_hasSubtitles; }
    const std::optional<SrtCue> &currentCue() const { return m_currentCue; }
    QString currentText() const { return m_currentCue ? m_currentCue->text : QString(); }
    bool isTicking() const { return m_ticker != nullptr; }
    bool isDisposed() const { return m_isDisposed; }
    const std::optional<SrtSubtitleData> &subtitleData() const { return m_subtitleData; }

signals:
    void hasSubtitlesChanged();
    void currentCueChanged();

private:
    void updateTicker();
    void startTicker();
    void stopTicker();
    void onTick();
    void updateSubtitle();
    // Publishes the segment's cue (none for -1).
    void publish(int segment);
    bool finalizeLoad(std::optional<SrtSubtitleData> data, quint64 generation, const QString &source,
                      const QString &failure);

    FrameTickerFactory m_tickerProvider;
    SrtParserService m_parser;
    std::optional<SrtCue> m_currentCue;
    bool m_hasSubtitles = false;
    std::optional<SrtSubtitleData> m_subtitleData;
    int m_lastSegment = -1;
    qint64 m_syncOffsetMs = 0;
    std::unique_ptr<FrameTicker> m_ticker;
    bool m_isBuffering = false;
    bool m_isPlaying = false;
    bool m_isDisposed = false;
    PositionGetter m_position;
    quint64 m_loadGeneration = 0;
};
