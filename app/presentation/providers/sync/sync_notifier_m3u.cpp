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

#include <stdexcept>

namespace {

struct BatchInput {
    QString userId;
    QList<M3uItem> items;
    std::shared_ptr<M3uRows::IdAllocator> ids;
    QDateTime now;
};

} // namespace

QCoro::Task<bool> SyncNotifier::syncM3u(User profile, std::shared_ptr<SyncRun> run)
{
    using SyncDetail::present;
    QPointer<SyncNotifier> self(this);
    AppDatabase *database = m_deps.database;
    publish(SyncStage::LoadingCategories, 0.05, QStringLiteral("Starting playlist stream..."));

    std::optional<QString> guideUrl = profile.epgUrl;
    bool headerUsed = false;
    qint64 saved = 0;
    // The numbers handed out in this synchronisation; used by one batch worker at a time.
    auto ids = std::make_shared<M3uRows::IdAllocator>();
    std::unique_ptr<M3uEventStream> stream;
    try {
        if (!m_deps.m3uParser)
            throw std::runtime_error("no playlist reader");
        if (present(profile.m3uUrl))
            stream = m_deps.m3uParser->parseFromUrlStream(*profile.m3uUrl);
        else if (present(profile.m3uFilePath))
            stream = m_deps.m3uParser->parseFromFileStream(*profile.m3uFilePath);
        else
            throw std::runtime_error("the profile has neither a playlist URL nor a playlist file");

        for (;;) {
            QCoro::Task<std::optional<M3uParseEvent>> reading = stream->next();
            std::optional<M3uParseEvent> event = co_await reading;
            if (!self)
                co_return false;
            if (!event)
                break;
            requireLive(*run);
            if (m_isCancelled) {
                SyncLog::info(QStringLiteral("[SYNC] Cancelled by user."));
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
                if (!guideUrl && !headerUsed && saved == 0) {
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
                const qsizetype count = batch->items.size();
                QCoro::Task<M3uRows::BatchRows> building = WorkerUtils::computeWithLogging(
                    [](BatchInput input) {
                        return M3uRows::buildBatch(input.userId, input.items, *input.ids, input.now);
                    },
                    BatchInput{profile.id, std::move(batch->items), ids, now()}, QStringLiteral("Build M3U rows"),
                    count);
                M3uRows::BatchRows rows = co_await building;
                QCoro::Task<void> write = database->transaction([run, rows = std::move(rows)](db::Session &s) {
                    requireLive(*run);
                    M3uRows::writeBatch(s, rows);
                });
                co_await write;
                if (!self)
                    co_return false;
                saved += count;
                if (saved % 2000 == 0) {
                    publish(SyncStage::LoadingLive, 0.1 + 0.8 * qMin(1.0, double(saved) / 200000.0),
                            QStringLiteral("Saved %1 items...").arg(saved));
                    QCoro::Task<> yield = QCoro::sleepFor(std::chrono::milliseconds(0));
                    co_await yield;
                    if (!self)
                        co_return false;
                }
            } else if (const auto *error = std::get_if<M3uErrorEvent>(&*event)) {
                const QString message = Redaction::redact(error->message);
                SyncLog::warning(QStringLiteral("[SYNC] ⚠️ M3U Parse Error: ") + message);
                publish(SyncStage::Error, 0.0, QString(), message);
                co_return false;
            }
        }
        stream.reset();
        if (m_isCancelled)
            co_return false;
        if (ids->derivedCount() > 0)
            SyncLog::info(QStringLiteral("[SYNC] %1 titles shared a hash with another title; they got numbers of their own")
                              .arg(ids->derivedCount()));
        if (guideUrl) {
            QCoro::Task<void> guide = syncEpg(profile, *guideUrl, run);
            co_await guide;
            if (!self)
                co_return false;
        }
        if (m_isCancelled)
            co_return false;
    } catch (const SyncRevoked &) {
        throw;
    } catch (...) {
        if (!self)
            co_return false;
        requireLive(*run);
        const QString text = syncFailureText(std::current_exception());
        SyncLog::warning(QStringLiteral("[SYNC] Critical Error: ") + text);
        publish(SyncStage::Error, 0.0, QString(), text);
        co_return false;
    }

    QCoro::Task<void> favourites = restoreFavorites(profile.id, run);
    co_await favourites;
    if (!self)
        co_return false;
    publish(SyncStage::Complete, 1.0, QStringLiteral("Sync complete!"));
    // Only the stamps (and the playlist URL, which lives in protected storage): a rename or
    // PIN change made during the synchronisation stays.
    CatalogueWrites::Stamps stamps{true, true, true, true};
    const QDateTime at = now();
    const QString id = profile.id;
    QCoro::Task<qint64> stamping = database->transaction([run, id, at, stamps](db::Session &s) {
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
