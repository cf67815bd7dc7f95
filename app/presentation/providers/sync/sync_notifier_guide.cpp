// The programme guide of SyncNotifier: downloaded and parsed off the UI thread, written in
// groups of programmes on the database thread while the parse goes on.

#include "presentation/providers/sync/sync_notifier.h"

#include "data/database/app_database.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/catalogue_writes.h"
#include "presentation/providers/sync/sync_failure.h"
#include "presentation/providers/sync/sync_notifier_p.h"

#include <cmath>
#include <stdexcept>

namespace {

// One guide being written: programmes parsed but not yet written wait in `pending` until
// there are enough for one write (or the guide ends), so the number of commits stays low
// while memory stays bounded.
struct GuideWriter {
    AppDatabase *database = nullptr;
    QString profileId;
    double base = 0.0;
    bool replace = false;
    bool announceCount = false;
    qsizetype rowsPerWrite = 50000;
    std::shared_ptr<SyncRun> run;
    std::shared_ptr<SyncMetrics> metrics;
    // Publishes a guide state; false once the notifier is gone.
    std::function<bool(double, QString)> publish;

    qint64 channels = 0;
    qint64 written = 0;
    qint64 expected = -1;
    bool replaced = false;
    bool announced = false;
    // Whole chunks as the reader gave them (never merged: moving tens of thousands of records
    // into one list would cost the UI thread tens of milliseconds).
    QList<QList<EpgProgramData>> pending;
    qsizetype pendingCount = 0;

    void announce(qint64 n)
    {
        if (announceCount && !announced) {
            announced = true;
            publish(0.85, QStringLiteral("Saving %1 EPG programs...").arg(n));
        }
    }
};

// Writes what waits in one transaction; the first write of a replacing guide first deletes
// the profile's old programmes.
QCoro::Task<> flushGuide(std::shared_ptr<GuideWriter> w)
{
    if (w->pending.isEmpty())
        co_return;
    requireLive(*w->run);
    const bool first = w->replace && !w->replaced;
    const qint64 size = std::exchange(w->pendingCount, 0);
    QCoro::Task<void> write = w->database->transaction(
        [run = w->run, profileId = w->profileId, first, chunks = std::exchange(w->pending, {})](db::Session &s) {
            requireLive(*run);
            // The old guide goes only now that the new one has arrived and reads.
            if (first)
                CatalogueWrites::deleteProgrammes(s, profileId);
            for (const QList<EpgProgramData> &programs : chunks)
                CatalogueWrites::writeProgrammes(s, profileId, programs);
        });
    SyncMetrics::Span span(w->metrics, SyncMetrics::GuideWrites);
    co_await write;
    span.stop();
    w->replaced = w->replaced || first;
    w->written += size;
    const double total = double(qMax(w->expected, w->written));
    const double value = w->base + 0.1 * double(w->written) / total;
    const int percent = int(std::floor(value * 100.0 + 1e-9));
    if (!w->publish(value, QStringLiteral("Saving EPG (%1%)...").arg(percent)))
        throw SyncRevoked();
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
        QCoro::Task<> flushing = flushGuide(w);
        co_await flushing;
    }
}

} // namespace

QCoro::Task<void> SyncNotifier::pruneAndVacuum(QString profileId, std::shared_ptr<SyncRun> run)
{
    SyncMetrics::Span span(m_deps.metrics, SyncMetrics::PruneVacuum);
    const QDateTime before = now();
    SyncLog::info(QStringLiteral("[SYNC] 🧹 Pruning expired EPG programs..."));
    QCoro::Task<qint64> prune = m_deps.database->transaction([run, profileId, before](db::Session &s) {
        requireLive(*run);
        return s.deleteWhere(db::TableId::EpgPrograms, QStringLiteral("\"user_id\" = ? AND \"end_time\" < ?"),
                             {profileId, before});
    });
    co_await prune;
    SyncLog::info(QStringLiteral("[SYNC] 🧹 Running VACUUM to reclaim disk space..."));
    QCoro::Task<void> vacuum = m_deps.database->runVacuum();
    co_await vacuum;
}

QCoro::Task<qint64> SyncNotifier::writeGuide(QString profileId, QString url, double base, bool replace,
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
    w->replace = replace;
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

    // The reader keeps at most two parsed chunks ahead of the writer; the writer holds at
    // most one write's worth. Parsing and writing overlap, memory stays flat.
    EpgChunkHandler onChunk = [w](EpgChunk chunk) { return takeChunk(w, std::move(chunk)); };
    std::exception_ptr failure;
    EpgParseSummary summary;
    try {
        QCoro::Task<EpgParseSummary> parsing = parser->parseFromUrl(
            url, onChunk, abortOnCancel ? std::optional<HttpCancelToken>(run->cancelToken()) : std::nullopt);
        summary = co_await parsing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return w->written;
    requireLive(*run);
    if (failure) {
        // What was read before the failure is kept, unless the old guide would have to go
        // for it: a replacing guide that failed before its first write leaves the old one.
        if (!w->replace || w->replaced) {
            QCoro::Task<> flushing = flushGuide(w);
            co_await flushing;
        }
        std::rethrow_exception(failure);
    }
    QCoro::Task<> flushing = flushGuide(w);
    co_await flushing;
    if (replace && !w->replaced) {
        // A guide that arrived without programmes replaces the old one all the same.
        QCoro::Task<qint64> clearing = w->database->transaction([run, profileId](db::Session &s) {
            requireLive(*run);
            return CatalogueWrites::deleteProgrammes(s, profileId);
        });
        co_await clearing;
    }
    w->announce(w->written);
    SyncLog::info(QStringLiteral("[SYNC] ✅ EPG downloaded: %1 channels, %2 programs")
                      .arg(summary.channels)
                      .arg(summary.programs));
    co_return w->written;
}

QCoro::Task<void> SyncNotifier::loadXtreamCodesEpg(User profile, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    if (!SyncDetail::hasXtreamCredentials(profile)) {
        SyncLog::warning(QStringLiteral("[SYNC] Missing Xtream credentials for EPG"));
        co_return;
    }
    const QString url = XtreamCodesClient::getXmltvUrl(*profile.serverUrl, *profile.username, *profile.password);
    try {
        QCoro::Task<void> pruning = pruneAndVacuum(profile.id, run);
        co_await pruning;
        if (self)
            m_deps.clearImageCache();
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] Failed to prune/vacuum: ") + syncFailureText(std::current_exception()));
    }
    if (!self)
        co_return;
    requireLive(*run);
    publish(SyncStage::LoadingEpg, 0.75, QStringLiteral("Downloading EPG data..."));
    try {
        QCoro::Task<qint64> guide = writeGuide(profile.id, url, 0.85, true, true, run);
        co_await guide;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] EPG load failed: ") + syncFailureText(std::current_exception()));
    }
}

QCoro::Task<void> SyncNotifier::syncEpg(User profile, QString guideUrl, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    publish(SyncStage::LoadingEpg, 0.9, QStringLiteral("Downloading EPG..."));
    try {
        QCoro::Task<void> pruning = pruneAndVacuum(profile.id, run);
        co_await pruning;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] Failed to prune old EPG: ") + syncFailureText(std::current_exception()));
    }
    if (!self)
        co_return;
    requireLive(*run);
    try {
        // A playlist's guide download ends with a cancel (a provider-API section finishes its
        // guide first).
        QCoro::Task<qint64> guide = writeGuide(profile.id, guideUrl, 0.9, false, false, run, true);
        co_await guide;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] EPG Failed: ") + syncFailureText(std::current_exception()));
    }
}
