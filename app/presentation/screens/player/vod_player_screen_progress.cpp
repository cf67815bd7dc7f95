// The movie player's resume and watch progress: the saved fraction read at the start of an
// element, the resume once the duration is known, the writes every 10 s, on close and on quit,
// and the mark of a finished title.

#include "presentation/screens/player/vod_player_screen_state.h"

#include "core/logging/exception_text.h"
#include "data/database/app_database.h"
#include "presentation/screens/player/vod_player_screen_log.h"
#include "presentation/widgets/player/controls/player_controls_records.h"

#include <QFuture>
#include <algorithm>

using namespace VodPlayerScreenLog;

namespace {

// Fractions of a second are cut off: 125900 ms is 125 s and reads "2m 5s".
QString minutesAndSeconds(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

} // namespace

// Reads the stored fraction of one element and hands it to tryResume(). The parameters are copies,
// as the coroutine outlives the call. A failed read is logged and then treated like an element
// without saved progress.
QCoro::Task<void> VodPlayerScreenState::loadSavedProgress(QString contentId, VodPlayerType type)
{
    QPointer<VodPlayerScreenState> self(this);
    // Remembered before the wait; resetTrackState() raises the member when another episode starts.
    const int generation = m_loadGeneration;
    std::optional<double> stored;
    try {
        QCoro::Task<std::optional<double>> reading = VodWatchProgress::read(*m_deps.database, type, contentId);
        stored = co_await reading;
    } catch (...) {
        if (!self)
            co_return;
        logVod(LogLevel::Warning, QStringLiteral("[VOD] Reading the saved progress failed: ")
                                      + exceptionText(std::current_exception()),
               LogCategory::Database);
    }
    // Without the generation check a slow read for the previous episode would make the next one
    // resume at the wrong place.
    if (!self || generation != m_loadGeneration || !isMounted())
        co_return;
    // A stored value above 1.0 is cut to the full length, so 1.03 becomes 1.0.
    if (stored && VodWatchProgress::isResumable(*stored))
        m_savedProgress = std::min(*stored, 1.0);
    // Set even when nothing was found or the read failed, otherwise tryResume() would go on
    // waiting for an answer.
    m_progressKnown = true;
    tryResume();
}

// Passes each duration to the clock, but keeps only the first of at least one second for the
// resume. Reports of 0 and 400 are passed over, 5400000 is kept and logged as "90m 0s", and later
// corrections no longer move the resume point.
void VodPlayerScreenState::onPlayerDuration(qint64 ms)
{
    if (!isMounted())
        return;
    m_duration->setValue(ms);
    if (!m_firstDurationMs && ms >= 1000) {
        m_firstDurationMs = ms;
        logVod(LogLevel::Debug, QStringLiteral("[VOD] Duration: ") + minutesAndSeconds(ms));
        tryResume();
    }
}

// Called by loadSavedProgress() and onPlayerDuration(). The call that completes the pair does the
// work, at most once per element, until resetTrackState() clears m_resumed.
void VodPlayerScreenState::tryResume()
{
    // Both the saved fraction and the first positive duration are needed, whichever is last.
    if (m_resumed || !m_progressKnown || !m_firstDurationMs)
        return;
    // Set before the fraction is looked at: an element that starts from the beginning is settled
    // as well.
    m_resumed = true;
    const std::optional<double> fraction = std::exchange(m_savedProgress, std::nullopt);
    if (!fraction || *fraction <= VodWatchProgress::kMinFraction)
        return;
    const qint64 seconds = VodWatchProgress::resumeSeconds(*m_firstDurationMs, *fraction);
    logVod(LogLevel::Info,
           QStringLiteral("[VOD] Resuming at %1 s (%2%)").arg(seconds).arg(*fraction * 100, 0, 'f', 1));
    if (UnifiedPlayer *p = player()) {
        QPointer<UnifiedPlayer> target(p);
        // The player and the target time are parameters and not captures. Parameters are copied
        // into the coroutine, while the captures of this temporary lambda would be gone after the
        // first suspension.
        [](QPointer<UnifiedPlayer> target, qint64 ms) -> QCoro::Task<void> {
            if (!target)
                co_return;
            QCoro::Task<bool> seeking = target->seek(ms);
            co_await seeking;
        }(target, seconds * 1000);
    }
}

// Saves on each tick, whether playing or paused. After a completed playback saveProgress() itself
// holds the write back.
void VodPlayerScreenState::onProgressTick()
{
    if (!isMounted())
        return;
    QM_LOG(Debug, Player, "VodPlayerScreen",
           QStringLiteral("[VOD] Heartbeat: position %1 ms of %2 ms, playing %3, buffering %4")
               .arg(m_position->value())
               .arg(m_duration->value())
               .arg(m_playing)
               .arg(m_buffering));
    logFailure(saveProgress(), "progress save");
}

// Used by the tick, by the change of episode and by dispose(). It writes nothing for an untracked
// id, without a user or database, or once the element counts as watched.
QCoro::Task<void> VodPlayerScreenState::saveProgress()
{
    const std::optional<QString> id = currentContentId();
    // Everything is read now: the notifiers may be gone by the time the write ends.
    if (!VodWatchProgress::tracksProgress(id) || !m_user || !m_deps.database || m_completed)
        co_return;
    const std::optional<double> fraction = VodWatchProgress::fraction(m_position->value(), m_duration->value());
    // Without a fraction there is nothing meaningful to store, and the stored value stays as it
    // was.
    if (!fraction)
        co_return;
    // Needed only for the signal at the end: the write and its log lines go on when the screen is
    // gone.
    QPointer<VodPlayerScreenState> self(this);
    const VodPlayerType type = m_vodType;
    try {
        QCoro::Task<qint64> writing =
            VodWatchProgress::write(*m_deps.database, type, *id, *fraction, m_deps.time->now());
        const qint64 rows = co_await writing;
        // The write succeeded but matched no row, which raises no exception and so gets its own
        // warning.
        if (rows == 0)
            logVod(LogLevel::Warning, QStringLiteral("[VOD] No %1 row %2 for the watch progress")
                                          .arg(VodWatchProgress::tableName(type), *id),
                   LogCategory::Database);
        if (self)
            emit progressWritten(*fraction, rows);
    } catch (...) {
        logVod(LogLevel::Warning,
               QStringLiteral("[VOD] Saving the progress failed: ") + exceptionText(std::current_exception()),
               LogCategory::Database);
    }
}

void VodPlayerScreenState::onQuit()
{
    // The last progress goes to the user's database connection now; the catalogue runs the
    // writes still queued there before it closes, so the window closes at once and the write
    // still lands.
    if (!isMounted() || m_quitWritten)
        return;
    // Tells dispose() that the last progress is already on its way, and turns a second quit signal
    // into a no-op.
    m_quitWritten = true;
    // No further tick may queue a write behind the final one.
    m_progressTimer->stop();
    const std::optional<QString> id = currentContentId();
    if (!VodWatchProgress::tracksProgress(id) || !m_user || !m_deps.database || m_completed)
        return;
    const std::optional<double> fraction = VodWatchProgress::fraction(m_position->value(), m_duration->value());
    if (!fraction)
        return;
    // A plain copy for the handlers below. They may run when the screen no longer exists, so they
    // capture no member.
    const double value = *fraction;
    QFuture<qint64> write =
        VodWatchProgress::submitWrite(*m_deps.database, m_vodType, *id, value, m_deps.time->now());
    logVod(LogLevel::Info, QStringLiteral("[VOD] Progress %1 queued on quit").arg(value), LogCategory::Database);
    // Told on the database thread once it ran (the event loop has ended by then).
    write.then(QtFuture::Launch::Sync,
               [value](qint64 rows) {
                   logVod(rows > 0 ? LogLevel::Info : LogLevel::Warning,
                          rows > 0 ? QStringLiteral("[VOD] Progress %1 written on quit").arg(value)
                                   : QStringLiteral("[VOD] Progress %1 on quit: no row to write it to").arg(value),
                          LogCategory::Database);
               })
        .onFailed([value](const std::exception &e) {
            // A failed write skips the handler above and arrives here.
            logVod(LogLevel::Warning,
                   QStringLiteral("[VOD] Progress %1 not written on quit: %2").arg(value).arg(QString::fromUtf8(e.what())),
                   LogCategory::Database);
        });
}

// Stores the full length as progress, then moves on if there is a next episode. At the last
// episode or a movie the screen stays at the end.
void VodPlayerScreenState::onPlaybackCompleted()
{
    const std::optional<QString> id = currentContentId();
    if (VodWatchProgress::tracksProgress(id) && m_user && m_deps.database && !m_completed) {
        // Watched: no tick and no close writes over it until playback starts again.
        m_completed = true;
        QPointer<VodPlayerScreenState> self(this);
        const VodPlayerType type = m_vodType;
        // As in tryResume(), everything goes in as parameters so that it lives in the coroutine
        // during the write.
        [](AppDatabase *db, VodPlayerType type, QString id, QDateTime at,
           QPointer<VodPlayerScreenState> self) -> QCoro::Task<void> {
            try {
                QCoro::Task<qint64> writing = VodWatchProgress::write(*db, type, id, 1.0, at);
                const qint64 rows = co_await writing;
                if (self)
                    emit self->progressWritten(1.0, rows);
            } catch (...) {
                logVod(LogLevel::Warning, QStringLiteral("[VOD] Marking as watched failed: ")
                                              + exceptionText(std::current_exception()),
                       LogCategory::Database);
            }
        }(m_deps.database, type, *id, m_deps.time->now(), self);
    }
    // This has to follow the mark above. playEpisode() saves first, and m_completed makes that
    // save return without replacing the 1.0; only then does resetTrackState() clear the flag for
    // the new episode.
    if (hasNextEpisode())
        playNextEpisode();
}
