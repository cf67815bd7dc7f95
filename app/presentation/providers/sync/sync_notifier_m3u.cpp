// The playlist synchronisation of SyncNotifier: the playlist is read in a worker, each batch of
// entries becomes rows in a worker and is written in one transaction before the next is taken.

#include "presentation/providers/sync/sync_notifier.h"

#include "core/logging/redaction.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/sync/catalogue_writes.h"
#include "data/sync/m3u_rows.h"
#include "presentation/providers/sync/sync_failure.h"
#include "presentation/providers/sync/sync_notifier_p.h"

#include <QCoroTimer>
#include <QPointer>
#include <QScopeGuard>

#include <stdexcept>

namespace {

struct BatchInput {
    QString userId;
    QList<QList<M3uItem>> batches;
    std::shared_ptr<const M3uRows::IdPlan> ids;
    QDateTime now;
    qint64 firstPosition = 0;
};

// Entries read but not yet written, the write in flight, and what was written so far.
struct PlaylistWriter {
    // Checked after every wait: it may close while rows are built (shutdown, profile teardown).
    QPointer<AppDatabase> database;
    QString userId;
    std::shared_ptr<SyncRun> run;
    // The rows' numbers, decided by the reader's first pass over the whole playlist.
    std::shared_ptr<M3uRows::IdPlan> ids = std::make_shared<M3uRows::IdPlan>();
    std::shared_ptr<SyncMetrics> metrics;
    // Whole batches as the reader gave them (never merged on this thread).
    QList<QList<M3uItem>> pending;
    qsizetype pendingCount = 0;
    // Entries received so far; the playlist position of the first pending one.
    qint64 received = 0;
    qint64 pendingFirst = 0;
    std::optional<QCoro::Task<void>> inFlight;
    qint64 inFlightCount = 0;
    qint64 saved = 0;
    // Told the counts before and after each commit; true when it published progress.
    std::function<bool(qint64, qint64)> onCommitted;
};

QCoro::Task<> awaitWrite(std::shared_ptr<PlaylistWriter> w)
{
    if (!w->inFlight)
        co_return;
    SyncMetrics::Span writeSpan(w->metrics, SyncMetrics::CatalogueWrites);
    QCoro::Task<void> write = std::move(*w->inFlight);
    w->inFlight.reset();
    co_await write;
    writeSpan.stop();
    const qint64 before = w->saved;
    w->saved += std::exchange(w->inFlightCount, 0);
    if (w->onCommitted && w->onCommitted(before, w->saved)) {
        // One turn of the event loop, so that the screens can draw it.
        QCoro::Task<> yield = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await yield;
    }
}

// Builds the rows of the waiting entries in a worker (while the previous write runs on the
// database thread) and hands them to the database as one transaction, after the previous one.
// With `wait`, returns once everything handed over is committed.
QCoro::Task<> flushPlaylist(std::shared_ptr<PlaylistWriter> w, QDateTime now, bool wait)
{
    std::optional<M3uRows::BatchRows> rows;
    const qsizetype count = std::exchange(w->pendingCount, 0);
    if (count > 0) {
        const qint64 first = std::exchange(w->pendingFirst, w->received);
        QCoro::Task<M3uRows::BatchRows> building = WorkerUtils::computeWithLogging(
            [](BatchInput input) {
                return M3uRows::buildBatch(input.userId, input.batches, *input.ids, input.now, input.firstPosition);
            },
            BatchInput{w->userId, std::exchange(w->pending, {}), w->ids, now, first}, QStringLiteral("Build M3U rows"),
            count);
        SyncMetrics::Span buildSpan(w->metrics, SyncMetrics::RowBuilding);
        rows = co_await building;
    }
    QCoro::Task<> previous = awaitWrite(w);
    co_await previous;
    if (rows && w->database) {
        // On the sync's connection, in slices between which the user's writes get the gate.
        w->inFlight = w->database->bulkTransaction([run = w->run, rows = std::move(*rows)](db::Session &s) {
            requireLive(*run);
            s.setJobSliceBudget(AppDatabase::kPlaylistSliceMs);
            M3uRows::writeBatch(s, rows);
        });
        w->inFlightCount = count;
    }
    if (wait) {
        QCoro::Task<> last = awaitWrite(w);
        co_await last;
    }
}

} // namespace

QCoro::Task<bool> SyncNotifier::syncM3u(User profile, std::shared_ptr<SyncRun> run)
{
    using SyncDetail::present;
    QPointer<SyncNotifier> self(this);
    AppDatabase *database = m_deps.database;
    publish(SyncStage::LoadingCategories, 0.05, QStringLiteral("Starting playlist stream..."));

    std::optional<QString> guideUrl = profile.epgUrl;
    bool headerUsed = false;
    auto writer = std::make_shared<PlaylistWriter>();
    writer->database = database;
    writer->userId = profile.id;
    writer->run = run;
    writer->metrics = m_deps.metrics;
    // Progress once per 2000 entries saved.
    writer->onCommitted = [self](qint64 before, qint64 after) {
        if (!self || after / 2000 <= before / 2000)
            return false;
        self->publish(SyncStage::LoadingLive, 0.1 + 0.8 * qMin(1.0, double(after) / 200000.0),
                      QStringLiteral("Saved %1 items...").arg(after));
        return true;
    };
    const qsizetype entriesPerWrite = qMax<qsizetype>(1, m_deps.playlistEntriesPerWrite);
    // The playlist's tables and their indexes are written all at once: the sync's connection
    // keeps more of their pages while it writes them.
    database->widenSyncCache(true);
    const auto narrowOnExit = qScopeGuard([database = QPointer<AppDatabase>(database)] {
        if (database)
            database->widenSyncCache(false);
    });
    std::shared_ptr<M3uEventStream> stream;
    // A cancel stops the read at once (and aborts its download).
    struct CancelHook {
        std::shared_ptr<SyncRun> run;
        quint64 id = 0;
        ~CancelHook()
        {
            if (id)
                run->cancelToken().unsubscribe(id);
        }
    } cancelHook{run};
    const auto readCancelled = [&] { return run->isCancelled(); };
    try {
        if (!m_deps.m3uParser)
            throw std::runtime_error("no playlist reader");
        if (present(profile.m3uUrl))
            stream = m_deps.m3uParser->parseFromUrlStream(*profile.m3uUrl, writer->ids);
        else if (present(profile.m3uFilePath))
            stream = m_deps.m3uParser->parseFromFileStream(*profile.m3uFilePath, writer->ids);
        else
            throw std::runtime_error("the profile has neither a playlist URL nor a playlist file");
        cancelHook.id = run->cancelToken().subscribe(this, [weak = std::weak_ptr<M3uEventStream>(stream)] {
            if (const std::shared_ptr<M3uEventStream> reading = weak.lock())
                reading->cancel();
        });

        for (;;) {
            SyncMetrics::Span readSpan(m_deps.metrics, SyncMetrics::PlaylistRead);
            QCoro::Task<std::optional<M3uParseEvent>> reading = stream->next();
            std::optional<M3uParseEvent> event = co_await reading;
            readSpan.stop();
            if (!self)
                co_return false;
            requireLive(*run);
            if (!event && !readCancelled())
                break;
            if (readCancelled()) {
                SyncLog::info(QStringLiteral("[SYNC] Cancelled by user."));
                // What was read before the cancel is written, as it would have been batch by batch;
                // the state stays as the cancel left it.
                stream.reset();
                writer->onCommitted = nullptr;
                QCoro::Task<> flushing = flushPlaylist(writer, now(), true);
                co_await flushing;
                co_return false;
            }
            if (const auto *header = std::get_if<M3uHeaderEvent>(&*event)) {
                if (header->epgUrl && !header->epgUrl->isEmpty() && (!guideUrl || guideUrl->isEmpty())) {
                    guideUrl = header->epgUrl;
                    headerUsed = true;
                    SyncLog::info(QStringLiteral("[SYNC] Guide URL taken from the playlist header"));
                }
            } else if (auto *batch = std::get_if<M3uBatchEvent>(&*event)) {
                if (batch->items.isEmpty())
                    continue;
                if (!guideUrl && !headerUsed && writer->saved == 0 && writer->pending.isEmpty() && !writer->inFlight) {
                    for (const M3uItem &item : std::as_const(batch->items)) {
                        if (item.type != M3uItemType::Live)
                            continue;
                        if (const std::optional<QString> derived = tryAutoFillEpg(item.url)) {
                            guideUrl = derived;
                            SyncLog::info(QStringLiteral("[SYNC] Guide URL derived from a stream URL"));
                        }
                        break;
                    }
                }
                writer->pendingCount += batch->items.size();
                writer->received += batch->items.size();
                writer->pending.append(std::move(batch->items));
                if (writer->pendingCount < entriesPerWrite)
                    continue;
                QCoro::Task<> flushing = flushPlaylist(writer, now(), false);
                co_await flushing;
                if (!self)
                    co_return false;
            } else if (const auto *error = std::get_if<M3uErrorEvent>(&*event)) {
                const QString message = Redaction::redact(error->message);
                SyncLog::warning(QStringLiteral("[SYNC] ⚠️ M3U Parse Error: ") + message);
                // The entries before the error stay, as they would have batch by batch.
                stream.reset();
                QCoro::Task<> flushing = flushPlaylist(writer, now(), true);
                co_await flushing;
                if (!self)
                    co_return false;
                recordStep(SyncStep::Playlist, message);
                publish(SyncStage::Error, 0.0, QString(), message);
                co_return false;
            }
        }
        QCoro::Task<> flushing = flushPlaylist(writer, now(), true);
        co_await flushing;
        if (!self)
            co_return false;
        stream.reset();
        if (readCancelled())
            co_return false;
        {
            // The whole playlist is written: rows it no longer numbers go, so no entry is
            // listed twice.
            const QString id = profile.id;
            const std::shared_ptr<const M3uRows::IdPlan> plan = writer->ids;
            const QDateTime at = now();
            QCoro::Task<qint64> superseding = database->bulkTransaction(
                [run, id, plan, at, replaced = database->replacedRows()](db::Session &s) {
                requireLive(*run);
                s.setJobSliceBudget(AppDatabase::kPlaylistSliceMs);
                return M3uRows::removeSupersededRows(s, id, *plan, at, replaced.get());
            });
            const qint64 removed = co_await superseding;
            if (!self)
                co_return false;
            if (removed > 0)
                SyncLog::info(QStringLiteral("[SYNC] %1 rows of an earlier numbering were replaced").arg(removed));
        }
        if (writer->ids->sharedNameCount() > 0)
            SyncLog::info(QStringLiteral("[SYNC] %1 names were found in several groups or with several addresses; "
                                         "each entry has a row of its own")
                              .arg(writer->ids->sharedNameCount()));
        recordStep(SyncStep::Playlist);
        if (writer->ids->derivedCount() > 0)
            SyncLog::info(QStringLiteral("[SYNC] %1 titles shared a hash with another title; they got numbers of their own")
                              .arg(writer->ids->derivedCount()));
        if (guideUrl) {
            QCoro::Task<void> guide = syncEpg(profile, *guideUrl, run);
            co_await guide;
            if (!self)
                co_return false;
        }
        if (readCancelled())
            co_return false;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        if (!self)
            co_return false;
        requireLive(*run);
        const QString text = syncFailureText(std::current_exception());
        SyncLog::warning(QStringLiteral("[SYNC] Critical Error: ") + text);
        recordStep(SyncStep::Playlist, text);
        publish(SyncStage::Error, 0.0, QString(), text);
        co_return false;
    }

    QCoro::Task<void> favourites = restoreFavorites(profile.id, run);
    co_await favourites;
    if (!self)
        co_return false;
    publish(SyncStage::Complete, 1.0,
            completionText(QStringLiteral("Sync complete!"), QStringLiteral("Sync complete, but the EPG failed to load.")));
    // Only the stamps (and the playlist URL, which lives in protected storage): a rename or
    // PIN change made during the synchronisation stays.
    CatalogueWrites::Stamps stamps{true, true, true, true};
    const QDateTime at = now();
    const QString id = profile.id;
    QCoro::Task<qint64> stamping = database->bulkTransaction([run, id, at, stamps](db::Session &s) {
        requireLive(*run);
        return CatalogueWrites::writeStamps(s, id, at, stamps);
    });
    co_await stamping;
    if (!self)
        co_return false;
    requireLive(*run);
    QCoro::Task<void> republishing = republishIfActive(id);
    co_await republishing;
    co_return true;
}
