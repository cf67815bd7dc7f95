/*
 * Turns the player's position into the subtitle cue to show. The load coroutines take a generation
 * number, parse, and hand the outcome to finalizeLoad, which stores it only if no newer load,
 * unload or dispose has happened since. updateTicker then creates or drops the frame ticker from
 * the playback flags and the loaded data. Each tick goes through onTick and updateSubtitle to
 * publish, which emits currentCueChanged only when the cue differs; onSeek calls publish directly.
 * Ticks need both attach, for the position, and setPlaybackState to have any effect.
 */
#include "core/services/player/subtitle_sync_controller.h"

#include "core/logging/app_logger.h"

#include <QPointer>

using std::chrono::microseconds;
using std::chrono::milliseconds;

SubtitleSyncController::SubtitleSyncController(FrameTickerFactory tickerProvider, QObject *parent)
    : QObject(parent), m_tickerProvider(std::move(tickerProvider))
{
}

SubtitleSyncController::~SubtitleSyncController()
{
    // The tick callback reads m_position, which is declared after m_ticker and so is destroyed
    // before it. Stopping here ends the ticks while the members still exist.
    stopTicker();
}

void SubtitleSyncController::attach(PositionGetter position)
{
    m_position = std::move(position);
    QM_LOG(Debug, Player, "SubtitleSyncController", QStringLiteral("[SUBTITLE_SYNC] Attached to player"));
}

void SubtitleSyncController::setPlaybackState(bool playing, bool buffering)
{
    m_isBuffering = buffering;
    m_isPlaying = playing;
    updateTicker();
}

void SubtitleSyncController::updateTicker()
{
    // Frame ticks repaint the window at the display's rate: only while there are cues to follow.
    if (m_isPlaying && !m_isBuffering && m_hasSubtitles && m_subtitleData)
        startTicker();
    else
        stopTicker();
}

void SubtitleSyncController::startTicker()
{
    // An existing ticker is kept, so repeated state reports while playing do not restart it.
    // Calling an empty m_tickerProvider would throw, hence the last test.
    if (m_ticker || m_isDisposed || !m_tickerProvider)
        return;
    m_ticker = m_tickerProvider([this] { onTick(); });
    // The factory may return null; m_ticker then stays empty and the next updateTicker call tries
    // again.
    if (!m_ticker)
        return;
    m_ticker->start();
    QM_LOG(Debug, Player, "SubtitleSyncController", QStringLiteral("[SUBTITLE_SYNC] Started ticker"));
}

void SubtitleSyncController::stopTicker()
{
    if (!m_ticker)
        return;
    m_ticker->stop();
    m_ticker.reset();
}

void SubtitleSyncController::onTick()
{
    if (!m_isDisposed && m_subtitleData && m_hasSubtitles && !m_isBuffering && m_isPlaying)
        updateSubtitle();
}

void SubtitleSyncController::updateSubtitle()
{
    if (!m_position || !m_subtitleData)
        return;
    // A positive offset shows cues earlier: at position 10 s with an offset of 500 ms, the cue for
    // 10.5 s is looked up.
    const microseconds at = m_position() + milliseconds(m_syncOffsetMs);
    const int segment = m_subtitleData->segmentAt(at);
    // Comparing segment numbers first avoids fetching a cue on frames that stay within one
    // segment.
    if (segment != m_lastSegment)
        publish(segment);
}

void SubtitleSyncController::publish(int segment)
{
    // Recorded even when the cue turns out equal, so the next tick in this segment skips the
    // lookup.
    m_lastSegment = segment;
    std::optional<SrtCue> cue = m_subtitleData ? m_subtitleData->segmentCue(segment) : std::nullopt;
    if (cue == m_currentCue)
        return;
    m_currentCue = std::move(cue);
    emit currentCueChanged();
}

void SubtitleSyncController::setSyncOffset(qint64 milliseconds)
{
    m_syncOffsetMs = milliseconds;
    // While paused or buffering the offset is only stored; the shown cue changes at the next tick
    // or seek.
    if (m_isPlaying && !m_isBuffering && m_position)
        updateSubtitle();
}

bool SubtitleSyncController::finalizeLoad(std::optional<SrtSubtitleData> data, quint64 generation,
                                          const QString &source, const QString &failure)
{
    // If load A takes number 1 and load B number 2, A finds 1 != 2 whenever it finishes and is
    // dropped without touching the state.
    if (generation != m_loadGeneration || m_isDisposed)
        return false; // superseded by a later load or an unload
    if (!data) {
        QM_LOG(Warning, Player, "SubtitleSyncController", failure);
        return false;
    }
    m_subtitleData = std::move(data);
    // Segment numbers belong to one set of data: segment 4 of the old file is not segment 4 of the
    // new one, so the next lookup must not compare against it.
    m_lastSegment = -1;
    if (m_currentCue) {
        m_currentCue.reset();
        emit currentCueChanged();
    }
    if (!m_hasSubtitles) {
        m_hasSubtitles = true;
        emit hasSubtitlesChanged();
    }
    // Must follow the assignment of m_subtitleData and m_hasSubtitles, since updateTicker tests
    // both.
    updateTicker();
    QM_LOG(Info, Player, "SubtitleSyncController",
           QStringLiteral("[SUBTITLE_SYNC] Loaded %1 cues from %2").arg(m_subtitleData->size()).arg(source));
    return true;
}

QCoro::Task<bool> SubtitleSyncController::loadSubtitles(QString path)
{
    const quint64 generation = ++m_loadGeneration;
    // The controller can be deleted while the parse is suspended, so no member may be used after
    // the await until self has been checked.
    QPointer<SubtitleSyncController> self(this);
    std::optional<SrtSubtitleData> data = co_await m_parser.parseFile(path);
    if (!self)
        co_return false;
    co_return finalizeLoad(std::move(data), generation, path,
                           QStringLiteral("[SUBTITLE_SYNC] Failed to load subtitles from %1").arg(path));
}

QCoro::Task<bool> SubtitleSyncController::loadSubtitlesFromContent(QString text, QString source, QString label)
{
    const quint64 generation = ++m_loadGeneration;
    QPointer<SubtitleSyncController> self(this);
    // The text is moved into the parser, while source stays in the coroutine frame because the
    // messages below still need it.
    std::optional<SrtSubtitleData> data = co_await SrtParserService::parseInBackground(std::move(text), source, label);
    if (!self)
        co_return false;
    co_return finalizeLoad(std::move(data), generation, source,
                           QStringLiteral("[SUBTITLE_SYNC] Failed to parse subtitle content from %1").arg(source));
}

QCoro::Task<bool> SubtitleSyncController::loadSubtitlesFromBytes(QByteArray bytes, QString source)
{
    const quint64 generation = ++m_loadGeneration;
    QPointer<SubtitleSyncController> self(this);
    std::optional<SrtSubtitleData> data = co_await SrtParserService::parseBytesInBackground(std::move(bytes), source);
    if (!self)
        co_return false;
    co_return finalizeLoad(std::move(data), generation, source,
                           QStringLiteral("[SUBTITLE_SYNC] Failed to parse subtitle content from %1").arg(source));
}

void SubtitleSyncController::unload()
{
    // Makes a load still being parsed stale, so it cannot bring subtitles back after the unload.
    ++m_loadGeneration;
    m_subtitleData.reset();
    m_lastSegment = -1;
    if (m_currentCue) {
        m_currentCue.reset();
        emit currentCueChanged();
    }
    if (m_hasSubtitles) {
        m_hasSubtitles = false;
        emit hasSubtitlesChanged();
    }
    // The playing and buffering flags are kept, so a load during playback starts ticking again
    // without a new setPlaybackState call.
    stopTicker();
    QM_LOG(Debug, Player, "SubtitleSyncController", QStringLiteral("[SUBTITLE_SYNC] Unloaded subtitles"));
}

void SubtitleSyncController::onSeek(microseconds position)
{
    if (!m_subtitleData || !m_hasSubtitles)
        return;
    const microseconds at = position + milliseconds(m_syncOffsetMs);
    const int segment = m_subtitleData->segmentAt(at);
    // Needs no ticker, so a seek while paused also updates the cue.
    publish(segment);
    const std::optional<SrtCue> cue = m_subtitleData->segmentCue(segment);
    QM_LOG(Debug, Player, "SubtitleSyncController",
           QStringLiteral("[SUBTITLE_SYNC] Seek to %1s -> cue %2")
               .arg(double(position.count()) / 1e6)
               .arg(cue ? cue->index : -1));
}

void SubtitleSyncController::detach()
{
    // Loaded subtitles and the shown cue survive a detach; only the link to the player and its
    // state are cleared.
    stopTicker();
    m_position = {};
    m_isBuffering = false;
    m_isPlaying = false;
    QM_LOG(Debug, Player, "SubtitleSyncController", QStringLiteral("[SUBTITLE_SYNC] Detached from player"));
}

void SubtitleSyncController::dispose()
{
    if (m_isDisposed)
        return;
    // Set before anything else and never cleared: from here startTicker and finalizeLoad refuse to
    // act.
    m_isDisposed = true;
    ++m_loadGeneration;
    detach();
    QM_LOG(Debug, Player, "SubtitleSyncController", QStringLiteral("[SUBTITLE_SYNC] Disposed"));
}
