// The programme guide of SyncNotifier: downloaded and parsed off the UI thread, written in
// groups of programmes on the database thread while the parse goes on.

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

// One guide being written: programmes parsed but not yet written wait in `pending` until
// there are enough for one write (or the guide ends), so the number of commits stays low
// while memory stays bounded.
struct GuideWriter {
    // Checked before every use: it may close between two writes (shutdown, profile teardown).
    QPointer<AppDatabase> database;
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
    bool announced = false;
    // A replacing guide: where the current guide ends (the new one is written beside it).
    CatalogueWrites::GuideReplacement::Mark mark;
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

// Writes what waits in one transaction: beside the current guide when replacing it, over it
// (programme by programme) otherwise.
QCoro::Task<> flushGuide(std::shared_ptr<GuideWriter> w)
{
    if (w->pending.isEmpty() || !w->database)
        co_return;
    requireLive(*w->run);
    const qint64 size = std::exchange(w->pendingCount, 0);
    QCoro::Task<void> write = w->database->transaction(
        [run = w->run, profileId = w->profileId, replace = w->replace, mark = w->mark,
         chunks = std::exchange(w->pending, {})](db::Session &s) {
            requireLive(*run);
            for (const QList<EpgProgramData> &programs : chunks) {
                if (replace)
                    CatalogueWrites::GuideReplacement::write(s, profileId, mark, programs);
                else
                    CatalogueWrites::writeProgrammes(s, profileId, programs);
            }
        });
    SyncMetrics::Span span(w->metrics, SyncMetrics::GuideWrites);
    co_await write;
    span.stop();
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

// Rows deleted or restored per transaction when a replacement ends: each step stays short, and
// the screens' queries run in between.
constexpr qint64 kCleanupStep = 20000;

// Runs `step` (one transaction each) until it reports no more rows.
QCoro::Task<> inSteps(QPointer<AppDatabase> database, std::shared_ptr<SyncRun> run,
                      std::function<qint64(db::Session &)> step)
{
    while (database) {
        QCoro::Task<qint64> job = database->transaction([run, step](db::Session &s) {
            requireLive(*run);
            return step(s);
        });
        if (co_await job == 0)
            co_return;
    }
}

// The new guide is complete: the current programmes it did not replace go in one step, then
// the set-aside ones.
QCoro::Task<> completeReplacement(std::shared_ptr<GuideWriter> w)
{
    using namespace CatalogueWrites::GuideReplacement;
    if (!w->database)
        co_return;
    QCoro::Task<qint64> swap = w->database->transaction(
        [run = w->run, profileId = w->profileId, mark = w->mark](db::Session &s) {
            requireLive(*run);
            return dropUnreplaced(s, profileId, mark);
        });
    co_await swap;
    QCoro::Task<> dropping = inSteps(w->database, w->run, [profileId = w->profileId](db::Session &s) {
        return dropSetAside(s, profileId, kCleanupStep);
    });
    co_await dropping;
}

// The new guide failed: the current guide is put back as it was.
QCoro::Task<> abandonReplacement(std::shared_ptr<GuideWriter> w)
{
    using namespace CatalogueWrites::GuideReplacement;
    QCoro::Task<> restoring = inSteps(w->database, w->run, [profileId = w->profileId, mark = w->mark](db::Session &s) {
        return restoreSetAside(s, profileId, mark, kCleanupStep);
    });
    co_await restoring;
    QCoro::Task<> dropping = inSteps(w->database, w->run, [profileId = w->profileId, mark = w->mark](db::Session &s) {
        return dropNew(s, profileId, mark, kCleanupStep);
    });
    co_await dropping;
}

} // namespace

QCoro::Task<void> SyncNotifier::pruneAndVacuum(QString profileId, std::shared_ptr<SyncRun> run)
{
    SyncMetrics::Span span(m_deps.metrics, SyncMetrics::PruneVacuum);
    const QDateTime before = now();
    SyncLog::info(QStringLiteral("[SYNC] 🧹 Pruning expired EPG programs..."));
    // In steps, like the compaction: a large guide's ended programmes are many.
    const QPointer<AppDatabase> database = m_deps.database;
    QCoro::Task<> prune = inSteps(database, run, [profileId, before](db::Session &s) {
        return s.deleteWhere(db::TableId::EpgPrograms,
                             // (A programme that has ended started before: the index range.)
                             QStringLiteral("rowid IN (SELECT rowid FROM \"epg_programs\" WHERE \"user_id\" = ? "
                                            "AND \"start_time\" < ? AND \"end_time\" < ? LIMIT ?)"),
                             {profileId, before, before, kCleanupStep});
    });
    co_await prune;
    if (!database)
        co_return;
    SyncLog::info(QStringLiteral("[SYNC] 🧹 Running VACUUM to reclaim disk space..."));
    QCoro::Task<void> vacuum = database->runVacuum();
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

    if (replace) {
        // Programmes set aside by a replacement that was interrupted (the application ended
        // during it) go first; their slots hold the newer programmes.
        QCoro::Task<> leftovers = inSteps(w->database, run, [profileId](db::Session &s) {
            return CatalogueWrites::GuideReplacement::dropSetAside(s, profileId, kCleanupStep);
        });
        co_await leftovers;
        if (!self || !w->database)
            co_return 0;
        QCoro::Task<CatalogueWrites::GuideReplacement::Mark> marking =
            w->database->transaction([run, profileId](db::Session &s) {
                requireLive(*run);
                return CatalogueWrites::GuideReplacement::begin(s, profileId);
            });
        w->mark = co_await marking;
        if (!self)
            co_return 0;
    }

    // The reader keeps at most two parsed chunks ahead of the writer; the writer holds at
    // most one write's worth. Parsing and writing overlap, memory stays flat.
    EpgChunkHandler onChunk = [w](EpgChunk chunk) { return takeChunk(w, std::move(chunk)); };
    std::exception_ptr failure;
    EpgParseSummary summary;
    try {
        QCoro::Task<EpgParseSummary> parsing = parser->parseFromUrl(
            url, onChunk, abortOnCancel ? std::optional<HttpCancelToken>(run->cancelToken()) : std::nullopt);
        summary = co_await parsing;
        QCoro::Task<> flushing = flushGuide(w);
        co_await flushing;
        // A guide without a single programme is no guide: the current one stays.
        if (w->written == 0)
            throw EpgError(QStringLiteral("The guide holds no programmes"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return w->written;
    requireLive(*run);
    if (failure) {
        if (replace) {
            // The current guide as it was; a failure of this (the database's) is logged and the
            // guide's own failure reported.
            try {
                QCoro::Task<> abandoning = abandonReplacement(w);
                co_await abandoning;
            } catch (const SyncRevoked &) {
                throw;
            } catch (...) {
                requireLive(*run);
                SyncLog::warning(QStringLiteral("[SYNC] Could not restore the previous guide: ")
                                 + syncFailureText(std::current_exception()));
            }
        } else {
            // Programmes are written over the same slots only: what was read before the
            // failure is kept.
            QCoro::Task<> flushing = flushGuide(w);
            co_await flushing;
        }
        std::rethrow_exception(failure);
    }
    if (replace) {
        QCoro::Task<> completing = completeReplacement(w);
        co_await completing;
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
        recordStep(SyncStep::Guide, QStringLiteral("the profile has no server URL, user name or password"));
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
}
