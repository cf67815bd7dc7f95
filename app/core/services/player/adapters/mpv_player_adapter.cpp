/*
 * Drives a libmpv engine and translates between it and the generic player interface: commands go
 * down as mpv commands and properties, engine events come back as states, track lists and sizes.
 * The constructor builds the engine, sets its properties and then subscribes; from there the
 * handlers update the stored state, track list and video size before emitting the matching signal.
 * Track selection works by position in the stored list, so that list must hold real tracks in
 * order. Once disposal begins, a flag makes handlers and most commands do nothing, while the
 * engine is stopped and terminated step by step. Commands are coroutines, and the adapter can be
 * deleted while one is suspended, so code that touches members after a wait checks for that first.
 */
#include "core/services/player/adapters/mpv_player_adapter.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/services/player/lifecycle/playback_lifecycle_guard.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/services/player/mpv_config_service.h"

#include <QFileInfo>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <algorithm>
#include <mpv/client.h>
#include <qcoro/qcorotimer.h>

namespace {

// The category is tested before the prefix is joined on, but the caller has already built the
// message itself, so costly log texts are not free when the category is off.
void logAdapter(LogLevel level, const QString &message)
{
    if (AppLogger::wouldWrite(LogCategory::PlayerAdapter))
        AppLogger::log(level, QStringLiteral("[MpvPlayerAdapter] ") + message, LogCategory::PlayerAdapter,
                       u"MpvPlayerAdapter");
}

// mpv accepts "auto" and "no" as choices for a track property, but neither is a stream.
// buildTrackList skips them so that the indices count real tracks only.
bool isPseudoTrack(const MpvTrack &track)
{
    return track.id == QLatin1String("auto") || track.id == QLatin1String("no");
}

QString indexText(const std::optional<qint64> &index)
{
    return index ? QString::number(*index) : QStringLiteral("null");
}

// Linux distributions keep the CA bundle in different places; the first path that exists wins, so
// the order of the candidates is their priority. An empty result means none was found.
QString systemCaBundle()
{
    static const char *const candidates[] = {"/etc/ssl/certs/ca-certificates.crt",
                                             "/etc/pki/tls/certs/ca-bundle.crt",
                                             "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};
    for (const char *path : candidates) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return {};
}

// Works on a copy: the fallback directory reaches the engine, while m_configuration keeps the
// empty value it was given and configuration() still reports that.
MpvEngineOptions withConfigDir(MpvEngineOptions options)
{
    if (options.configDir.isEmpty())
        options.configDir = MpvConfigService::instance().configDir();
    return options;
}

QString mpvError(int code) { return QString::fromUtf8(mpv_error_string(code)); }

// The disposal pauses are part of the shutdown order; a coarse timer may end them early.
QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    // The timer lives in the coroutine frame and so survives the suspension. It has to be started
    // before the wait, because awaiting an inactive timer returns at once. A coarse Qt timer may
    // be off by about 5 %, which for 300 ms is 15 ms.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer).waitForTimeout();
}

} // namespace

// The parameter is moved into m_configuration, so the body must read the member and not the
// parameter. Properties are set before subscribe(), so changes signalled while they are being set
// do not reach the handlers. The engine is a child of this object and is deleted with it.
MpvPlayerAdapter::MpvPlayerAdapter(UnifiedPlayerConfiguration configuration, QObject *parent)
    : UnifiedPlayer(parent), m_configuration(std::move(configuration))
{
    m_player = new MpvCore(withConfigDir(m_configuration.engine), this);
    setEngineProperties();
    subscribe();
    logAdapter(LogLevel::Info, QStringLiteral("Created"));
}

// The engine is deleted by QObject after this body, when the members of this class are already
// gone, so its events are cut off first. After dispose() the list is empty and nothing is left to
// do. The ordered shutdown with its pauses happens only in dispose(), which the owner should await
// beforehand.
MpvPlayerAdapter::~MpvPlayerAdapter()
{
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
}

// An exception in here is logged and not passed on, so a property that cannot be set does not make
// the constructor fail.
void MpvPlayerAdapter::setEngineProperties()
{
    try {
        // FFmpeg's reconnection goes through stream-lavf-o: libmpv has no "reconnect*" or
        // "dns-timeout" options and would ignore them; network-timeout bounds the wait instead.
        m_player->setProperty("stream-lavf-o", MpvConfigService::reconnectOptions());
        // Makes mpv check the server's certificate on TLS connections; the bundle set next names
        // the authorities to check against.
        m_player->setProperty("tls-verify", QStringLiteral("yes"));
        const QString caBundle = systemCaBundle();
        // With no bundle found the property is left alone, since an empty path would replace the
        // engine's own default with nothing.
        if (!caBundle.isEmpty())
            m_player->setProperty("tls-ca-file", caBundle);
        if (const auto agent = MpvConfigService::instance().userAgent())
            m_player->setProperty("user-agent", *agent);
        // Limits the demuxer cache to 15 MB ahead of the playing position and 5 MB behind it. For
        // an 8 Mbit/s stream, which is 1 MB per second, that is about 15 s ahead and 5 s for
        // seeking back without a new request.
        m_player->setProperty("demuxer-max-bytes", QStringLiteral("15000000"));
        m_player->setProperty("demuxer-max-back-bytes", QStringLiteral("5000000"));
        m_player->applyEngineOptions();
    } catch (const std::exception &e) {
        logAdapter(LogLevel::Error, QStringLiteral("Failed to set MPV properties: ") + QString::fromUtf8(e.what()));
    }
}

// Every connection is stored, so dispose() and the destructor can cut exactly these. The handlers
// still test m_isDisposed themselves, because they are public and can be called without a
// connection. Position, duration, buffer and volume pass through unchanged; the other events go
// through handlers that filter or translate them.
void MpvPlayerAdapter::subscribe()
{
    MpvCore *engine = m_player;
    m_subscriptions << connect(engine, &MpvCore::playingChanged, this, &MpvPlayerAdapter::handlePlaying);
    m_subscriptions << connect(engine, &MpvCore::bufferingChanged, this, &MpvPlayerAdapter::handleBuffering);
    m_subscriptions << connect(engine, &MpvCore::positionChanged, this, [this](qint64 ms) {
        if (!m_isDisposed)
            emit positionChanged(ms);
    });
    m_subscriptions << connect(engine, &MpvCore::durationChanged, this, [this](qint64 ms) {
        if (!m_isDisposed)
            emit durationChanged(ms);
    });
    m_subscriptions << connect(engine, &MpvCore::bufferChanged, this, [this](qint64 ms) {
        if (!m_isDisposed)
            emit bufferChanged(ms);
    });
    m_subscriptions << connect(engine, &MpvCore::volumeChanged, this, [this](double volume) {
        if (!m_isDisposed)
            emit volumeChanged(volume);
    });
    m_subscriptions << connect(engine, &MpvCore::completedChanged, this, &MpvPlayerAdapter::handleCompleted);
    m_subscriptions << connect(engine, &MpvCore::errorOccurred, this, &MpvPlayerAdapter::handleEngineError);
    m_subscriptions << connect(engine, &MpvCore::audioOutputUnavailable, this, [this] {
        if (m_isDisposed)
            return;
        logAdapter(LogLevel::Warning, QStringLiteral("No audio output: playing without sound"));
        emit audioOutputUnavailable();
    });
    m_subscriptions << connect(engine, &MpvCore::tracksChanged, this, &MpvPlayerAdapter::handleTracks);
    m_subscriptions << connect(engine, &MpvCore::selectedTracksChanged, this,
                               &MpvPlayerAdapter::handleSelectedTracks);
    m_subscriptions << connect(engine, &MpvCore::subtitleLinesChanged, this,
                               &MpvPlayerAdapter::handleSubtitleLines);
    // A dimension of zero or less becomes "no value", which handleVideoSize ignores, so a reset of
    // the video parameters does not discard the last known size.
    m_subscriptions << connect(engine, &MpvCore::videoParamsChanged, this, [this](int width, int height) {
        handleVideoSize(width > 0 ? std::optional<double>(width) : std::nullopt,
                        height > 0 ? std::optional<double>(height) : std::nullopt);
    });
    // A second receiver of tracksChanged, connected after handleTracks and so run after it. It
    // picks up a size the engine already knows when the tracks arrive; if videoParamsChanged
    // reported the same size, handleVideoSize drops the repeat.
    m_subscriptions << connect(engine, &MpvCore::tracksChanged, this, [this] {
        if (m_isDisposed)
            return;
        const auto width = m_player->videoWidth();
        const auto height = m_player->videoHeight();
        if (width && height && *width > 0 && *height > 0)
            handleVideoSize(double(*width), double(*height));
    });
}

// The only place that changes m_currentState. Repeats are dropped, so each stateChanged is a real
// change, and the state is stored before the signal so that a slot calling currentState() sees the
// new value.
void MpvPlayerAdapter::publish(PlayerPlaybackState state)
{
    if (state == m_currentState)
        return;
    m_currentState = state;
    emit stateChanged(state);
}

// A stop of playback counts as a pause only when the state was Playing. Loading, Buffering,
// Completed and Error survive it: when a file ends and the engine then reports that it no longer
// plays, the state stays Completed.
void MpvPlayerAdapter::handlePlaying(bool playing)
{
    if (m_isDisposed)
        return;
    if (playing)
        publish(PlayerPlaybackState::Playing);
    else if (m_currentState == PlayerPlaybackState::Playing)
        publish(PlayerPlaybackState::Paused);
}

// The end of buffering leads to Playing only if the state is still Buffering and the engine really
// plays. Otherwise nothing is published here, and the next playing event moves the state on.
void MpvPlayerAdapter::handleBuffering(bool buffering)
{
    if (m_isDisposed)
        return;
    if (buffering)
        publish(PlayerPlaybackState::Buffering);
    else if (m_currentState == PlayerPlaybackState::Buffering && m_player->isPlaying())
        publish(PlayerPlaybackState::Playing);
}

// A false value matters only after Completed. When open() has just published Loading, the engine
// clearing its end-of-file flag leaves Loading in place.
void MpvPlayerAdapter::handleCompleted(bool completed)
{
    if (m_isDisposed)
        return;
    if (completed)
        publish(PlayerPlaybackState::Completed);
    else if (m_currentState == PlayerPlaybackState::Completed)
        // Seeked back from the end: the file is there again, paused unless it plays.
        publish(m_player->isPlaying() ? PlayerPlaybackState::Playing : PlayerPlaybackState::Paused);
}

// Matches parts of the text without regard to case. The timestamp rule needs both words, in either
// order: "Invalid DTS 100, PTS 90" is transient, while a text with only "pts" is not.
bool MpvPlayerAdapter::isTransientError(const QString &text)
{
    const QString lower = text.toLower();
    static const char *const keys[] = {"error decoding audio", "error decoding video", "corrupted",
                                       "discarding corrupt", "av_read_frame", "ffurl_read",
                                       "end mismatch"};
    for (const char *key : keys) {
        if (lower.contains(QLatin1String(key)))
            return true;
    }
    return lower.contains(QLatin1String("pts")) && lower.contains(QLatin1String("dts"));
}

// The text is redacted before anything else, because it goes to the log and, inside PlayerError,
// to the listeners. A transient error changes neither state nor signals. For a real one
// errorOccurred comes before the Error state, so listeners have the details when the state
// changes.
void MpvPlayerAdapter::handleEngineError(const QString &text)
{
    if (m_isDisposed)
        return;
    const QString safe = Redaction::redact(text);
    if (isTransientError(safe)) {
        logAdapter(LogLevel::Debug, QStringLiteral("Transient error (ignoring): ") + safe);
        return;
    }
    logAdapter(LogLevel::Error, QStringLiteral("Error: ") + safe);
    emit errorOccurred(PlayerError::fromMessage(safe));
    publish(PlayerPlaybackState::Error);
}

// The index of a record is its position among the kept tracks, which the select methods rely on
// when they use it with at(). For audio ids "auto", "no", "1", "2" and current id "2", the records
// are "1" at 0 and "2" at 1, and the selected index is 1. If the current id is a pseudo-track or
// unknown, the selected index keeps its default.
UnifiedTrackList MpvPlayerAdapter::buildTrackList(const QList<MpvTrack> &audio,
                                                  const QList<MpvTrack> &subtitles,
                                                  const QList<MpvTrack> &video,
                                                  const QString &currentAudio,
                                                  const QString &currentSubtitle,
                                                  const QString &currentVideo)
{
    UnifiedTrackList list;
    for (const MpvTrack &track : audio) {
        if (isPseudoTrack(track))
            continue;
        const qint64 index = list.audioTracks.size();
        list.audioTracks.append(UnifiedAudioTrack{index, track.id, track.title, track.language});
        if (track.id == currentAudio)
            list.selectedAudioIndex = index;
    }
    for (const MpvTrack &track : subtitles) {
        if (isPseudoTrack(track))
            continue;
        const qint64 index = list.subtitleTracks.size();
        list.subtitleTracks.append(UnifiedSubtitleTrack{index, track.id, track.title, track.language});
        if (track.id == currentSubtitle)
            list.selectedSubtitleIndex = index;
    }
    for (const MpvTrack &track : video) {
        if (isPseudoTrack(track))
            continue;
        const qint64 index = list.videoTracks.size();
        list.videoTracks.append(UnifiedVideoTrack{index, track.id});
        if (track.id == currentVideo)
            list.selectedVideoIndex = index;
    }
    return list;
}

// Looks up the current ids in the existing records, without rebuilding them. An id that is not in
// the list clears that selection. With audio index 0 selected and a current id found at index 1, a
// copy with 1 is returned; the same ids against that copy give no result.
std::optional<UnifiedTrackList> MpvPlayerAdapter::updateSelection(const UnifiedTrackList &current,
                                                                  const QString &currentAudio,
                                                                  const QString &currentSubtitle,
                                                                  const QString &currentVideo)
{
    // Selection events can come before any track list; with no records there is nothing to select
    // and no reason to signal.
    if (current.audioTracks.isEmpty() && current.subtitleTracks.isEmpty() && current.videoTracks.isEmpty())
        return std::nullopt;
    std::optional<qint64> audio;
    for (const auto &track : current.audioTracks) {
        if (track.id == currentAudio) {
            audio = track.index;
            break;
        }
    }
    std::optional<qint64> video;
    for (const auto &track : current.videoTracks) {
        if (track.id == currentVideo) {
            video = track.index;
            break;
        }
    }
    std::optional<qint64> subtitle;
    // "no" means that subtitles are switched off, so the index stays empty whatever the list
    // contains.
    if (currentSubtitle != QLatin1String("no")) {
        for (const auto &track : current.subtitleTracks) {
            if (track.id == currentSubtitle) {
                subtitle = track.index;
                break;
            }
        }
    }
    if (audio == current.selectedAudioIndex && video == current.selectedVideoIndex
        && subtitle == current.selectedSubtitleIndex)
        return std::nullopt;
    UnifiedTrackList updated = current;
    updated.selectedAudioIndex = audio;
    updated.selectedVideoIndex = video;
    updated.selectedSubtitleIndex = subtitle;
    return updated;
}

// Replaces the whole list, so indices that a caller kept from an earlier list may now mean other
// tracks. The list is stored before the signal, and the signal is sent even if nothing differs.
void MpvPlayerAdapter::handleTracks()
{
    if (m_isDisposed)
        return;
    m_currentTracks = buildTrackList(m_player->audioTracks(), m_player->subtitleTracks(),
                                     m_player->videoTracks(), m_player->currentAudioId(),
                                     m_player->currentSubtitleId(), m_player->currentVideoId());
    emit tracksChanged(m_currentTracks);
    logAdapter(LogLevel::Debug, QStringLiteral("Tracks updated: %1 audio, %2 subtitle, %3 video")
                                    .arg(m_currentTracks.audioTracks.size())
                                    .arg(m_currentTracks.subtitleTracks.size())
                                    .arg(m_currentTracks.videoTracks.size()));
}

// The select methods do not touch m_currentTracks; their effect arrives here once the engine
// reports its new ids. An unchanged selection sends no signal.
void MpvPlayerAdapter::handleSelectedTracks()
{
    if (m_isDisposed)
        return;
    const auto updated = updateSelection(m_currentTracks, m_player->currentAudioId(),
                                         m_player->currentSubtitleId(), m_player->currentVideoId());
    if (!updated)
        return;
    m_currentTracks = *updated;
    emit tracksChanged(m_currentTracks);
    logAdapter(LogLevel::Debug, QStringLiteral("Selection updated: audio=%1, video=%2, subtitle=%3")
                                    .arg(indexText(m_currentTracks.selectedAudioIndex),
                                         indexText(m_currentTracks.selectedVideoIndex),
                                         indexText(m_currentTracks.selectedSubtitleIndex)));
}

// An empty list is still passed on, as an empty string, because that is how listeners learn that
// the subtitle on screen has ended.
void MpvPlayerAdapter::handleSubtitleLines(const QStringList &lines)
{
    if (m_isDisposed)
        return;
    emit subtitleTextChanged(lines.isEmpty() ? QString() : lines.join(u'\n'));
}

// The "locked" size is the last accepted one and not a permanent lock: 1920x1080 reported twice
// signals once, and a later 1280x720 replaces it and signals again. Missing or non-positive sizes
// leave it as it was.
void MpvPlayerAdapter::handleVideoSize(std::optional<double> width, std::optional<double> height)
{
    if (m_isDisposed)
        return;
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    const QSizeF size(*width, *height);
    if (m_lockedVideoSize && *m_lockedVideoSize == size)
        return;
    logAdapter(LogLevel::Debug,
               QStringLiteral("Locking video texture to %1x%2").arg(*width).arg(*height));
    // Stored before the signal, so views that ask for lockedVideoSize() in their slot get the new
    // size.
    m_lockedVideoSize = size;
    // The view keeps its render context and only lays out and repaints for the new size.
    emit videoOutputChanged();
    logAdapter(LogLevel::Debug, QStringLiteral("Video view resized (repaint only)"));
}

// Only opening on a disposed player throws. Other failures are reported through errorOccurred and
// the Error state while the task ends normally, so a caller cannot take its completion as success.
// The address is taken by value because the coroutine needs it after being suspended.
QCoro::Task<> MpvPlayerAdapter::open(QString url)
{
    if (m_isDisposed)
        throw PlayerStateException("Cannot open on disposed player");
    logAdapter(LogLevel::Info, QStringLiteral("Opening: ") + url);
    publish(PlayerPlaybackState::Loading);
    QPointer<MpvPlayerAdapter> self(this);
    QString failure;
    try {
        // libmpv's video output needs the view's render context before the file is loaded.
        const bool viewReady = co_await m_player->waitForRenderContext();
        // The order of the test matters: if the adapter was deleted during the wait, self is null
        // and m_isDisposed must not be read. The same test follows each wait below.
        if (!self || m_isDisposed)
            co_return;
        if (!viewReady)
            logAdapter(LogLevel::Warning, QStringLiteral("No video view is ready; opening without one"));
        logAdapter(LogLevel::Debug, QStringLiteral("Calling native open"));
        // A non-negative reply means that the command was accepted, not that the media can be
        // played. The state stays Loading until engine events change it.
        const int loaded = co_await m_player->command(QStringList() << QStringLiteral("loadfile") << url);
        if (!self || m_isDisposed)
            co_return;
        if (loaded < 0)
            throw MpvException(mpvError(loaded).toStdString());
        logAdapter(LogLevel::Debug, QStringLiteral("Native open returned"));
        // mpv keeps its pause flag from one file to the next, so a file opened after a paused one
        // would otherwise start paused.
        const int played = co_await m_player->setPropertyAsync("pause", QStringLiteral("no"));
        if (!self || m_isDisposed)
            co_return;
        if (played < 0)
            throw MpvException(mpvError(played).toStdString());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The exception may have come out of a wait during which the adapter was deleted or disposed,
    // so this is checked again before any signal is sent.
    if (failure.isEmpty() || !self || m_isDisposed)
        co_return;
    const QString safe = Redaction::redact(failure);
    logAdapter(LogLevel::Error, QStringLiteral("Error opening media: ") + safe);
    emit errorOccurred(PlayerError::fromMessage(QStringLiteral("Failed to open media: ") + safe));
    publish(PlayerPlaybackState::Error);
}

// Publishes no state itself; the change comes back through the engine's events and handlePlaying
// or handleCompleted.
QCoro::Task<> MpvPlayerAdapter::playOrPause()
{
    if (m_isDisposed)
        co_return;
    if (m_player->isCompleted()) {
        // Played to its end: play starts again from the beginning.
        QPointer<MpvPlayerAdapter> self(this);
        const QStringList toStart{QStringLiteral("seek"), QStringLiteral("0"), QStringLiteral("absolute")};
        QCoro::Task<int> seeking = m_player->command(toStart);
        const int rc = co_await seeking;
        if (!self || m_isDisposed)
            co_return;
        // A failed seek is only logged, and playback is still requested below.
        if (rc < 0)
            logAdapter(LogLevel::Warning, QStringLiteral("Seek to the start failed: ") + mpvError(rc));
        QCoro::Task<int> playing = m_player->setPropertyAsync("pause", QStringLiteral("no"));
        co_await playing;
        co_return;
    }
    // Lets mpv flip its own flag, so the result does not depend on m_currentState, which may lag
    // behind; two quick calls cancel each other out.
    co_await m_player->command(QStringList() << QStringLiteral("cycle") << QStringLiteral("pause"));
}

// mpv wants seconds, so 83456 ms becomes "83.456". The fixed format with three decimals keeps the
// milliseconds at long positions: the default six digits would turn 12345.678 into "12345.7". The
// result is false when disposed or when mpv refuses the command. Nothing after the wait touches a
// member, so no check for deletion is needed.
QCoro::Task<bool> MpvPlayerAdapter::seek(qint64 positionMs)
{
    if (m_isDisposed)
        co_return false;
    const int rc = co_await m_player->command(QStringList()
                                              << QStringLiteral("seek")
                                              << QString::number(double(positionMs) / 1000.0, 'f', 3)
                                              << QStringLiteral("absolute"));
    if (rc < 0) {
        logAdapter(LogLevel::Warning, QStringLiteral("Seek failed: ") + mpvError(rc));
        co_return false;
    }
    co_return true;
}

// Values outside 0 to 100 are clamped, so 150 is sent as "100.00"; mpv itself would accept more
// than 100 and amplify.
QCoro::Task<> MpvPlayerAdapter::setVolume(double volume)
{
    if (m_isDisposed)
        co_return;
    const double clamped = std::clamp(volume, 0.0, 100.0);
    co_await m_player->setPropertyAsync("volume", QString::number(clamped, 'f', 2));
}

// Goes from the index to the stored record's id and then looks that id up in the engine's present
// list, since the stored list may be out of date. An index out of range or a track that is gone
// does nothing; a refusal by mpv throws MpvException. After the wait only locals are used.
QCoro::Task<> MpvPlayerAdapter::selectAudioTrack(qint64 index)
{
    if (m_isDisposed || index < 0 || index >= m_currentTracks.audioTracks.size())
        co_return;
    const QString id = m_currentTracks.audioTracks.at(index).id;
    const QList<MpvTrack> tracks = m_player->audioTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const MpvTrack &track) { return track.id == id; });
    if (found == tracks.end() || found->id == QLatin1String("no"))
        co_return;
    const MpvTrack track = *found;
    const int rc = co_await m_player->setPropertyAsync("aid", track.id);
    if (rc < 0)
        throw MpvException(("Cannot select audio track: " + mpvError(rc)).toStdString());
    logAdapter(LogLevel::Info, QStringLiteral("Selected audio track: ")
                                   + (track.title && !track.title->isEmpty() ? *track.title : track.id));
}

QCoro::Task<> MpvPlayerAdapter::selectSubtitleTrack(qint64 index)
{
    if (m_isDisposed)
        co_return;
    // Any negative index switches subtitles off, unlike audio, where it is ignored, and video,
    // where only -1 has a meaning.
    if (index < 0) {
        const int rc = co_await m_player->setPropertyAsync("sid", QStringLiteral("no"));
        if (rc < 0)
            throw MpvException(("Cannot disable subtitles: " + mpvError(rc)).toStdString());
        logAdapter(LogLevel::Info, QStringLiteral("Subtitles disabled"));
        co_return;
    }
    // Negative values have returned above, so only the upper bound is left to check.
    if (index >= m_currentTracks.subtitleTracks.size())
        co_return;
    const QString id = m_currentTracks.subtitleTracks.at(index).id;
    const QList<MpvTrack> tracks = m_player->subtitleTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const MpvTrack &track) { return track.id == id; });
    if (found == tracks.end() || found->id == QLatin1String("no"))
        co_return;
    const MpvTrack track = *found;
    const int rc = co_await m_player->setPropertyAsync("sid", track.id);
    if (rc < 0)
        throw MpvException(("Cannot select subtitle track: " + mpvError(rc)).toStdString());
    logAdapter(LogLevel::Info, QStringLiteral("Selected subtitle track: ")
                                   + (track.title && !track.title->isEmpty() ? *track.title : track.id));
}

QCoro::Task<> MpvPlayerAdapter::selectVideoTrack(qint64 index)
{
    if (m_isDisposed)
        co_return;
    // Has to come before the range check below, which would discard -1 like any other negative
    // index.
    if (index == -1) {
        // Automatic quality: let the engine choose again.
        const int rc = co_await m_player->setPropertyAsync("vid", QStringLiteral("auto"));
        if (rc < 0)
            throw MpvException(("Cannot select automatic video: " + mpvError(rc)).toStdString());
        logAdapter(LogLevel::Info, QStringLiteral("Selected video track: auto"));
        co_return;
    }
    if (index < 0 || index >= m_currentTracks.videoTracks.size())
        co_return;
    const QString id = m_currentTracks.videoTracks.at(index).id;
    const QList<MpvTrack> tracks = m_player->videoTracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const MpvTrack &track) { return track.id == id; });
    if (found == tracks.end() || found->id == QLatin1String("no"))
        co_return;
    const MpvTrack track = *found;
    const int rc = co_await m_player->setPropertyAsync("vid", track.id);
    if (rc < 0)
        throw MpvException(("Cannot select video track: " + mpvError(rc)).toStdString());
    logAdapter(LogLevel::Info, QStringLiteral("Selected video track: ")
                                   + (track.title && !track.title->isEmpty() ? *track.title : track.id));
}

namespace {
// Shared by all adapters in the process and null until the view layer installs a factory. As a
// plain function pointer it carries no state and nothing has to be freed.
MpvPlayerAdapter::VideoViewFactory g_videoViewFactory = nullptr;
}

// Affects only views built afterwards; passing null makes buildVideoWidget return no view again.
void MpvPlayerAdapter::setVideoViewFactory(VideoViewFactory factory)
{
    g_videoViewFactory = factory;
}

// The background colour is not used, so the factory never learns it. Callers must handle a null
// result, which comes back when no factory is installed or when the factory returns none.
QQuickItem *MpvPlayerAdapter::buildVideoWidget(const QColor &, VideoFit fit)
{
    if (!g_videoViewFactory) {
        logAdapter(LogLevel::Warning, QStringLiteral("No video view is available"));
        return nullptr;
    }
    QQuickItem *view = g_videoViewFactory(m_isDisposed ? nullptr : this, fit);
    // A disposed adapter has no playback to watch, so its view gets no guard. On a live one every
    // built view gets a guard of its own.
    if (view && !m_isDisposed) {
        // Wake lock while playing, pause when the application goes to the background.
        auto *guard = new PlaybackLifecycleGuard(this, nullptr, view);
        guard->followWindowOf(view);
    }
    return view;
}

// Null from the first step of dispose(), before the engine is terminated, so a view that asks
// during shutdown cannot pick up the bridge again. A shared pointer taken earlier still keeps its
// object alive.
std::shared_ptr<MpvRenderBridge> MpvPlayerAdapter::renderBridge() const
{
    if (m_isDisposed || !m_player)
        return nullptr;
    return m_player->renderBridge();
}

// Asked from the engine on each call and independent of m_lockedVideoSize, which changes only
// through handleVideoSize.
QSize MpvPlayerAdapter::videoDisplaySize() const
{
    return m_player ? m_player->displaySize() : QSize();
}

PlayerMediaInfo MpvPlayerAdapter::mediaInfo() const
{
    const QString unknown = QStringLiteral("Unknown");
    const MpvMediaProperties media = m_player ? m_player->mediaProperties() : MpvMediaProperties{};
    // Only a missing value becomes "Unknown"; a value of zero that is present is shown as "0".
    const auto number = [&](const auto &value) {
        return value ? QString::number(*value) : unknown;
    };
    const auto text = [&](const QString &value) { return value.isEmpty() ? unknown : value; };
    PlayerMediaInfo info;
    info.width = number(media.width);
    info.height = number(media.height);
    info.videoCodec = text(media.videoCodec);
    // Cut to a whole number first, because a large double in the default format would show as
    // "2.5e+06" instead of "2500000". The frame rate below is rounded to two decimals, so 23.976
    // becomes "23.98".
    info.videoBitrate = media.videoBitrate ? QString::number(qint64(*media.videoBitrate)) : unknown;
    info.frameRate = media.containerFps ? QString::number(*media.containerFps, 'f', 2) : unknown;
    info.audioCodec = text(media.audioCodec);
    info.sampleRate = number(media.sampleRate);
    info.channelCount = number(media.channelCount);
    return info;
}

// Stops playback, waits, terminates the engine, waits again and then tells the views. Failures on
// the way are logged and do not end the sequence. A second call returns at once even while the
// first is still running, so its completion does not mean that the engine is gone. The last
// published state is kept.
QCoro::Task<> MpvPlayerAdapter::dispose()
{
    if (m_isDisposed)
        co_return;
    m_isDisposed = true; // before the first wait: events arriving meanwhile are ignored
    logAdapter(LogLevel::Info, QStringLiteral("Disposing"));
    // Cut before "stop" is sent, so the events it causes do not show up as playback changes.
    for (const auto &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();

    // The engine is a child of the adapter, so both may vanish during a wait. From here on these
    // two guarded pointers are tested instead of reading m_player.
    QPointer<MpvPlayerAdapter> self(this);
    QPointer<MpvCore> engine(m_player);
    try {
        const int rc = co_await engine->command(QStringList() << QStringLiteral("stop"));
        if (rc < 0)
            logAdapter(LogLevel::Warning, QStringLiteral("Error stopping player during dispose: ") + mpvError(rc));
    } catch (const std::exception &e) {
        logAdapter(LogLevel::Warning,
                   QStringLiteral("Error stopping player during dispose: ") + QString::fromUtf8(e.what()));
    }
    co_await pause(std::chrono::milliseconds(300));
    // If the adapter was deleted during the pause, the engine went with it and there is nothing
    // left to terminate.
    if (!engine)
        co_return;
    try {
        // Frees the render context first (on the render thread), then destroys the engine on a
        // worker thread; completes once that returned.
        co_await engine->terminate();
    } catch (const std::exception &e) {
        logAdapter(LogLevel::Error, QStringLiteral("Error disposing player: ") + QString::fromUtf8(e.what()));
    }
    co_await pause(std::chrono::milliseconds(50));
    if (!self)
        co_return;
    logAdapter(LogLevel::Debug, QStringLiteral("Disposed"));
    // Sent last, when renderBridge() already returns null, so views that react by asking for it
    // find nothing to draw.
    emit videoOutputChanged(); // views let go of the player and show black
}
