/*
 * Stands in for a real player behind the UnifiedPlayer interface. Calls from the screen append to
 * public lists, counters and flags that a test reads directly. Nothing here plays or reports by
 * itself, apart from the volume echo: state and tracks change when the test publishes them, and
 * position, duration and errors reach the screen when the test emits those signals.
 */
#pragma once

// A player that plays nothing: it records what the screen asks of it and publishes what the
// test tells it to. For the movie player's rules only; the real paths run on libmpv.
#include "core/services/player/unified_player.h"

#include <QList>
#include <QQuickItem>
#include <QString>

class FakePlayer : public UnifiedPlayer {
    Q_OBJECT
public:
    QStringList opened;
    QList<qint64> seeks;
    QList<double> volumes;
    QList<qint64> audioChoices;
    QList<qint64> subtitleChoices;
    QList<qint64> videoChoices;
    int playPauseCalls = 0;
    bool disposed = false;
    PlayerPlaybackState state = PlayerPlaybackState::Idle;
    UnifiedTrackList tracks;

    // A QCoro task starts running at the call, so the url is recorded before open() returns. No
    // state follows; the test has to publish Playing itself.
    QCoro::Task<> open(QString url) override
    {
        opened << url;
        co_return;
    }
    QCoro::Task<> playOrPause() override
    {
        ++playPauseCalls;
        co_return;
    }
    // Reports success without emitting a position, so the screen keeps seeing the old one until
    // the test emits another.
    QCoro::Task<bool> seek(qint64 positionMs) override
    {
        seeks << positionMs;
        co_return true;
    }
    QCoro::Task<> setVolume(double volume) override
    {
        // Echoed back so the screen learns the new volume.
        volumes << volume;
        emit volumeChanged(volume);
        co_return;
    }
    QCoro::Task<> selectAudioTrack(qint64 index) override
    {
        audioChoices << index;
        co_return;
    }
    QCoro::Task<> selectSubtitleTrack(qint64 index) override
    {
        subtitleChoices << index;
        co_return;
    }
    QCoro::Task<> selectVideoTrack(qint64 index) override
    {
        videoChoices << index;
        co_return;
    }
    QQuickItem *buildVideoWidget(const QColor &, VideoFit) override { return nullptr; }
    QCoro::Task<> dispose() override
    {
        disposed = true;
        co_return;
    }
    PlayerPlaybackState currentState() const override { return state; }
    UnifiedTrackList currentTracks() const override { return tracks; }
    PlayerMediaInfo mediaInfo() const override { return {}; }
    bool isDisposed() const override { return disposed; }
    QString describe() const override { return QStringLiteral("FakePlayer"); }

    // What the test makes happen.
    void publish(PlayerPlaybackState s)
    {
        // Stored before the signal, so a slot that asks currentState() already gets the new value.
        state = s;
        emit stateChanged(s);
    }
    void publishTracks(const UnifiedTrackList &list)
    {
        tracks = list;
        emit tracksChanged(list);
    }
};
