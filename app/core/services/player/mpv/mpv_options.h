#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>

// How one libmpv player is set up. The settings that affect playback (hardware acceleration)
// arrive here as plain values, so the engine does not depend on the settings store.
struct MpvEngineOptions {
    enum class VideoOutput {
        View, // frames go to a video view through the render API (vo=libmpv)
        None, // no video output (vo=null), for headless use and tests
    };

    // What is played, for the end-of-stream rule: a live stream never ends (its end is a lost
    // connection); an on-demand file that ends within a few seconds of its duration completed,
    // whether or not its size was known (a body sent in chunks has none). Unknown: the end
    // counts only when both a size and a duration were known.
    enum class Source { Unknown, Live, OnDemand };

    VideoOutput videoOutput = VideoOutput::View;
    Source source = Source::Unknown;
    bool audioOutput = true; // false: ao=null
    bool hardwareDecoding = true; // false: hwdec=no
    // No playback progress while playing (or a loaded file without a first frame) for this long
    // is reported as a lost connection.
    std::chrono::milliseconds stallLimit{15000};
    // How long opening waits for the video view's render context (vo=libmpv needs it first).
    std::chrono::milliseconds renderContextWait{2000};
    // How long disposal waits for the video view to free its render context.
    std::chrono::milliseconds renderReleaseWait{3000};
    // Folder that holds mpv.conf; empty: the configuration service's folder.
    QString configDir;
    // Set after the fixed properties, in order (cache limits, time-outs and so on).
    QList<QPair<QByteArray, QString>> extraProperties;
    // libmpv log level forwarded to the logger.
    QByteArray logLevel = "warn";
};
