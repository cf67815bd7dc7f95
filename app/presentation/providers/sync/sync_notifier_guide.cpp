// The programme guide of SyncNotifier: downloaded and parsed off the UI thread, written in
// groups of programmes into a file of its own on the sync's database thread while the parse
// goes on, then put in the place of the profile's current guide file (CatalogueWrites::
// GuideStaging). None of it takes the catalogue's write gate.

#include "presentation/providers/sync/sync_notifier.h"

#include "data/database/app_database.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/catalogue_writes.h"
#include "presentation/providers/sync/sync_failure.h"
#include "presentation/providers/sync/sync_notifier_p.h"

#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace {

// One guide being written. Programmes parsed but not yet written wait in `pending` until
// there are enough for one write (or the guide ends); one write at a time runs on the
// database's second connection while the reader goes on, so the reader and the writes run on
// two cores and memory holds at most two writes' worth.
struct GuideWriter {
    // Checked before every use: it may close between two writes (shutdown, profile teardown).
    QPointer<AppDatabase> database;
    QString profileId;
    double base = 0.0;
    bool announceCount = false;
    // SyncNotifier::Dependencies::guideRowsPerWrite (at least 1).
    qsizetype rowsPerWrite = 1;
    std::shared_ptr<SyncRun> run;
    std::shared_ptr<SyncMetrics> metrics;
    // Publishes a guide state; false once the notifier is gone.
    std::function<bool(double, QString)> publish;

    qint64 channels = 0;
    qint64 written = 0;
    qint64 expected = -1;
    bool announced = false;
    // The new guide's file, while it is written (deleted again when the guide does not
    // complete). Used on the database thread only.
    std::shared_ptr<db::GuideBuild> build;
    // Whole chunks as the reader gave them (never merged: moving tens of thousands of records
    // into one list would cost the UI thread tens of milliseconds).
    QList<QList<EpgProgramData>> pending;
    qsizetype pendingCount = 0;
    // The write in progress and its programmes.
    std::optional<QFuture<void>> writing;
    qsizetype writingCount = 0;

    void announce(qint64 n)
    {
        if (announceCount && !announced) {
            announced = true;
            publish(0.85, QStringLiteral("Saving %1 EPG programs...").arg(n));
        }
    }
};

// Waits for the write in progress, if any, and publishes the progress it made.
QCoro::Task<> finishWrite(std::shared_ptr<GuideWriter> w)
{
    if (!w->writing)
        co_return;
    const QFuture<void> future = *std::exchange(w->writing, std::nullopt);
    SyncMetrics::Span span(w->metrics, SyncMetrics::GuideWrites);
    QCoro::Task<> waiting = db::awaitResult(future);
    co_await waiting;
    span.stop();
    w->written += std::exchange(w->writingCount, 0);
    const double total = double(qMax(w->expected, w->written));
    const double value = w->base + 0.1 * double(w->written) / total;
    const int percent = int(std::floor(value * 100.0 + 1e-9));
    if (!w->publish(value, QStringLiteral("Saving EPG (%1%)...").arg(percent)))
        throw SyncRevoked();
}

// Hands what waits to the database as the next write, once the one before has finished.
QCoro::Task<> startWrite(std::shared_ptr<GuideWriter> w)
{
    QCoro::Task<> previous = finishWrite(w);
    co_await previous;
    if (w->pending.isEmpty())
        co_return;
    if (!w->database)
        throw std::runtime_error("the catalogue is closed");
    requireLive(*w->run);
    w->writingCount = std::exchange(w->pendingCount, 0);
    w->writing = w->database->submitBulk(
        [run = w->run, build = w->build, chunks = std::exchange(w->pending, {})](db::Session &) {
            requireLive(*run);
            for (const QList<EpgProgramData> &programs : chunks)
                CatalogueWrites::GuideStaging::append(*build, programs);
        },
        db::JobMode::Aside);
}

QCoro::Task<> takeChunk(std::shared_ptr<GuideWriter> w, EpgChunk chunk)
{
    w->channels += chunk.channels.size();
    if (chunk.expectedPrograms > 0)
        w->expected = chunk.expectedPrograms;
    if (chunk.programs.isEmpty())
        co_return;
    requireLive(*w->run);
    w->announce(qMax<qint64>(w->expected, chunk.programs.size()));
    w->pendingCount += chunk.programs.size();
    w->pending.append(std::move(chunk.programs));
    if (w->pendingCount >= w->rowsPerWrite) {
        QCoro::Task<> starting = startWrite(w);
        co_await starting;
    }
}

// The guide did not complete: its table goes (after the write in progress).
QCoro::Task<> abandonGuide(std::shared_ptr<GuideWriter> w)
{
    w->pending.clear();
    w->pendingCount = 0;
    if (w->writing) {
        const QFuture<void> future = *std::exchange(w->writing, std::nullopt);
        try {
            QCoro::Task<> waiting = db::awaitResult(future);
            co_await waiting;
        } catch (...) {
        }
    }
    if (!w->build || !w->database)
        co_return;
    QCoro::Task<> dropping = db::awaitResult(w->database->submitBulk(
        [build = std::exchange(w->build, nullptr)](db::Session &) { CatalogueWrites::GuideStaging::abandon(*build); },
        db::JobMode::Aside));
    co_await dropping;
}

// The guide is done (written or not): the second connection's page cache goes back before the
// next section fills its own. (The allocator keeps what the programmes passed through for the
// next section; giving it back with malloc_trim stopped every thread that allocated, screens'
// queries and the user's writes with them, for 50-150 ms.)
void releaseGuideMemory(QPointer<AppDatabase> database)
{
    if (!database)
        return;
    database->submitBulk([](db::Session &s) { s.database().exec("PRAGMA shrink_memory"); }, db::JobMode::Aside);
}

// Rows deleted per transaction when pruning: each step stays short, and the screens' queries
// run in between.
constexpr qint64 kCleanupStep = 20000;

// Runs `step` (one job each on the sync's connection, writing a guide file only) until it
// reports no more rows.
QCoro::Task<> inSteps(QPointer<AppDatabase> database, std::shared_ptr<SyncRun> run,
                      std::function<qint64(db::Session &)> step)
{
    while (database) {
        QCoro::Task<qint64> job = db::awaitResult(database->submitBulk(
            [run, step](db::Session &s) {
                requireLive(*run);
                return step(s);
            },
            db::JobMode::Aside));
        if (co_await job == 0)
            co_return;
    }
}

} // namespace

QCoro::Task<void> SyncNotifier::pruneEnded(QString profileId, std::shared_ptr<SyncRun> run)
{
    SyncMetrics::Span span(m_deps.metrics, SyncMetrics::PruneVacuum);
    const QDateTime before = now();
    SyncLog::info(QStringLiteral("[SYNC] 🧹 Pruning expired EPG programs..."));
    // In steps on the sync's connection, in the guide's own file: a large guide's ended
    // programmes are many, and neither the screens' queries nor the user's writes wait for them.
    try {
        QCoro::Task<> prune = inSteps(m_deps.database, run, [profileId, before](db::Session &s) {
            return CatalogueWrites::GuideStaging::pruneEnded(s, profileId, before, kCleanupStep);
        });
        co_await prune;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] Failed to prune old EPG: ") + syncFailureText(std::current_exception()));
    }
}

QCoro::Task<void> SyncNotifier::compactAfterGuide(std::shared_ptr<SyncRun> run)
{
    // After the guide rather than before it (the guide itself is a file of its own).
    const QPointer<AppDatabase> database = m_deps.database;
    if (!database || run->isCancelled())
        co_return;
    requireLive(*run);
    SyncMetrics::Span span(m_deps.metrics, SyncMetrics::PruneVacuum);
    try {
        SyncLog::info(QStringLiteral("[SYNC] 🧹 Running VACUUM to reclaim disk space..."));
        QCoro::Task<void> vacuum = database->runVacuum();
        co_await vacuum;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] Failed to compact the catalogue: ")
                         + syncFailureText(std::current_exception()));
    }
}

QCoro::Task<SyncNotifier::GuideOutcome> SyncNotifier::writeGuide(QString profileId, QString url, double base, bool replace,
                                             bool announceCount, std::shared_ptr<SyncRun> run, bool abortOnCancel)
{
    QPointer<SyncNotifier> self(this);
    EpgParser *parser = m_deps.epgParser;
    if (!parser)
        throw std::runtime_error("no guide reader");
    SyncMetrics::Span total(m_deps.metrics, SyncMetrics::GuideTotal);
    auto w = std::make_shared<GuideWriter>();
    w->database = m_deps.database;
    w->profileId = profileId;
    w->base = base;
    w->announceCount = announceCount;
    w->rowsPerWrite = qMax<qsizetype>(1, m_deps.guideRowsPerWrite);
    w->run = run;
    w->metrics = m_deps.metrics;
    w->publish = [self](double value, QString message) {
        if (!self)
            return false;
        self->publish(SyncStage::LoadingEpg, value, message);
        return true;
    };
    const std::function<void()> swapHook = m_deps.guideSwapHook;

    EpgChunkHandler onChunk = [w](EpgChunk chunk) { return takeChunk(w, std::move(chunk)); };
    GuideOutcome outcome;
    std::exception_ptr failure;
    EpgParseSummary summary;
    try {
        if (!w->database)
            throw std::runtime_error("the catalogue is closed");
        const QString owner = profileId;
        const std::shared_ptr<db::ReadDemand> reads = w->database->readDemand();
        QCoro::Task<std::shared_ptr<db::GuideBuild>> beginning = db::awaitResult(w->database->submitBulk(
            [owner, reads](db::Session &s) { return CatalogueWrites::GuideStaging::begin(s, owner, reads); },
            db::JobMode::Aside));
        w->build = co_await beginning;
        requireLive(*run);
        // The reader keeps at most two parsed chunks ahead of the handler; the handler holds
        // at most one write's worth besides the write in progress.
        // A revoke (the profile was left) aborts the download at once; the user's cancel only
        // when asked.
        const std::optional<HttpCancelToken> abort = abortOnCancel ? run->cancelToken() : HttpCancelToken();
        struct RevokeHook {
            std::shared_ptr<SyncRun> run;
            quint64 id = 0;
            ~RevokeHook()
            {
                if (id)
                    run->cancelToken().unsubscribe(id);
            }
        } revokeHook{run};
        if (!abortOnCancel) {
            revokeHook.id = run->cancelToken().subscribe(this, [abort, weak = std::weak_ptr<SyncRun>(run)] {
                if (const std::shared_ptr<SyncRun> left = weak.lock(); left && left->isRevoked())
                    abort->cancel();
            });
        }
        // The reader gives way to the screens' reads between its chunks.
        std::function<void()> pause = [reads, state = std::make_shared<db::ReadDemand::Pause>(reads.get())] {
            state->now();
        };
        QCoro::Task<EpgParseSummary> parsing = parser->parseFromUrl(url, onChunk, abort, pause);
        summary = co_await parsing;
        QCoro::Task<> last = startWrite(w);
        co_await last;
        QCoro::Task<> finishing = finishWrite(w);
        co_await finishing;
        // A guide without a single programme is no guide: the current one stays.
        if (w->written == 0)
            throw EpgError(QStringLiteral("The guide holds no programmes"));
        if (!w->database)
            throw std::runtime_error("the catalogue is closed");
        SyncMetrics::Span swapping(m_deps.metrics, SyncMetrics::GuideSwap);
        QCoro::Task<void> swap = db::awaitResult(w->database->submitBulk(
            [run, build = w->build, replace, swapHook](db::Session &s) {
                requireLive(*run);
                CatalogueWrites::GuideStaging::swapIn(*build, !replace, swapHook);
                s.markChanged(db::TableId::EpgPrograms);
            },
            db::JobMode::Aside));
        co_await swap;
        w->build.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The current guide is untouched; only the new one's table goes. A failure of that is
        // logged, and the guide's own failure reported (the next opening drops the table).
        try {
            QCoro::Task<> abandoning = abandonGuide(w);
            co_await abandoning;
        } catch (...) {
            SyncLog::warning(QStringLiteral("[SYNC] Could not drop the unfinished guide: ")
                             + syncFailureText(std::current_exception()));
        }
        releaseGuideMemory(w->database);
        std::rethrow_exception(failure);
    }
    releaseGuideMemory(w->database);
    outcome.programmes = w->written;
    if (!self)
        co_return outcome;
    requireLive(*run);
    w->announce(w->written);
    SyncLog::info(QStringLiteral("[SYNC] ✅ EPG downloaded: %1 channels, %2 programs")
                      .arg(summary.channels)
                      .arg(summary.programs));
    co_return outcome;
}

QCoro::Task<void> SyncNotifier::loadXtreamCodesEpg(User profile, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    if (!SyncDetail::hasXtreamCredentials(profile)) {
        SyncLog::warning(QStringLiteral("[SYNC] Missing Xtream credentials for EPG"));
        recordStep(SyncStep::Guide, QStringLiteral("the profile has no server URL, user name or password"));
        co_return;
    }
    const QString url = XtreamCodesClient::getXmltvUrl(*profile.serverUrl, *profile.username, *profile.password);
    m_deps.clearImageCache();
    requireLive(*run);
    publish(SyncStage::LoadingEpg, 0.75, QStringLiteral("Downloading EPG data..."));
    bool replaced = false;
    try {
        QCoro::Task<GuideOutcome> guide = writeGuide(profile.id, url, 0.85, true, true, run);
        co_await guide;
        replaced = true;
        if (self)
            recordStep(SyncStep::Guide);
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        const QString text = syncFailureText(std::current_exception());
        SyncLog::warning(QStringLiteral("[SYNC] EPG load failed: ") + text);
        if (self)
            recordStep(SyncStep::Guide, text);
    }
    if (!self)
        co_return;
    // A new guide replaces every programme of the current one, ended or not: pruning first
    // deleted rows (hundreds of thousands, in steps) that the swap then dropped anyway. Only a
    // current guide that stays is pruned.
    if (!replaced) {
        QCoro::Task<void> pruning = pruneEnded(profile.id, run);
        co_await pruning;
        if (!self)
            co_return;
    }
    QCoro::Task<void> compacting = compactAfterGuide(run);
    co_await compacting;
}

QCoro::Task<void> SyncNotifier::syncEpg(User profile, QString guideUrl, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    publish(SyncStage::LoadingEpg, 0.9, QStringLiteral("Downloading EPG..."));
    QCoro::Task<void> pruning = pruneEnded(profile.id, run);
    co_await pruning;
    if (!self)
        co_return;
    requireLive(*run);
    try {
        // A playlist's guide download ends with a cancel (a provider-API section finishes its
        // guide first).
        QCoro::Task<GuideOutcome> guide = writeGuide(profile.id, guideUrl, 0.9, false, false, run, true);
        co_await guide;
        if (self)
            recordStep(SyncStep::Guide);
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        const QString text = syncFailureText(std::current_exception());
        SyncLog::warning(QStringLiteral("[SYNC] EPG Failed: ") + text);
        if (self)
            recordStep(SyncStep::Guide, text);
    }
    if (!self)
        co_return;
    QCoro::Task<void> compacting = compactAfterGuide(run);
    co_await compacting;
}
