// The programme guide of SyncNotifier: downloaded and parsed off the UI thread, written in
// chunks of 2000 programmes on the database thread while the parse goes on.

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

struct GuideProgress {
    qint64 channels = 0;
    qint64 written = 0;
    qint64 expected = -1;
    bool replaced = false;
    bool announced = false;
};

} // namespace

QCoro::Task<void> SyncNotifier::pruneAndVacuum(QString profileId, std::shared_ptr<SyncRun> run)
{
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
                                             bool announceCount, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    AppDatabase *database = m_deps.database;
    EpgParser *parser = m_deps.epgParser;
    if (!parser)
        throw std::runtime_error("no guide reader");
    auto progress = std::make_shared<GuideProgress>();

    const auto announce = [self, progress](qint64 n) {
        if (self && !progress->announced) {
            progress->announced = true;
            self->publish(SyncStage::LoadingEpg, 0.85, QStringLiteral("Saving %1 EPG programs...").arg(n));
        }
    };

    // Each chunk is written before the next is taken; the reader keeps at most two parsed
    // chunks waiting meanwhile, so memory stays flat whatever the guide's size.
    EpgChunkHandler onChunk = [self, database, progress, profileId, base, replace, announceCount, announce,
                               run](EpgChunk chunk) -> QCoro::Task<> {
        return [](QPointer<SyncNotifier> self, AppDatabase *database, std::shared_ptr<GuideProgress> progress,
                  QString profileId, double base, bool replace, bool announceCount,
                  std::function<void(qint64)> announce, std::shared_ptr<SyncRun> run,
                  EpgChunk chunk) -> QCoro::Task<> {
            progress->channels += chunk.channels.size();
            if (chunk.expectedPrograms > 0)
                progress->expected = chunk.expectedPrograms;
            if (chunk.programs.isEmpty())
                co_return;
            if (!self)
                throw SyncRevoked();
            requireLive(*run);
            if (announceCount)
                announce(qMax<qint64>(progress->expected, chunk.programs.size()));
            const bool first = replace && !progress->replaced;
            const qint64 size = chunk.programs.size();
            QCoro::Task<void> write = database->transaction(
                [run, profileId, first, programs = std::move(chunk.programs)](db::Session &s) {
                    requireLive(*run);
                    // The old guide goes only now that the new one has arrived and reads.
                    if (first)
                        CatalogueWrites::deleteProgrammes(s, profileId);
                    CatalogueWrites::writeProgrammes(s, profileId, programs);
                });
            co_await write;
            progress->replaced = progress->replaced || first;
            progress->written += size;
            if (!self)
                throw SyncRevoked();
            const double total = double(qMax(progress->expected, progress->written));
            const double value = base + 0.1 * double(progress->written) / total;
            const int percent = int(std::floor(value * 100.0 + 1e-9));
            self->publish(SyncStage::LoadingEpg, value, QStringLiteral("Saving EPG (%1%)...").arg(percent));
        }(self, database, progress, profileId, base, replace, announceCount, announce, run, std::move(chunk));
    };

    QCoro::Task<EpgParseSummary> parsing = parser->parseFromUrl(url, onChunk);
    const EpgParseSummary summary = co_await parsing;
    if (!self)
        co_return progress->written;
    requireLive(*run);
    if (replace && !progress->replaced) {
        // A guide that arrived without programmes replaces the old one all the same.
        QCoro::Task<qint64> clearing = database->transaction([run, profileId](db::Session &s) {
            requireLive(*run);
            return CatalogueWrites::deleteProgrammes(s, profileId);
        });
        co_await clearing;
    }
    if (announceCount && self)
        announce(progress->written);
    SyncLog::info(QStringLiteral("[SYNC] ✅ EPG downloaded: %1 channels, %2 programs")
                      .arg(summary.channels)
                      .arg(summary.programs));
    co_return progress->written;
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
        QCoro::Task<qint64> guide = writeGuide(profile.id, guideUrl, 0.9, false, false, run);
        co_await guide;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        requireLive(*run);
        SyncLog::warning(QStringLiteral("[SYNC] EPG Failed: ") + syncFailureText(std::current_exception()));
    }
}
