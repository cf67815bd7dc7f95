// On-demand loads of SyncNotifier: the items of one provider category, one channel's short
// guide. Each load is one write; none touches SyncState or the single-flight mark.

#include "presentation/providers/sync/sync_notifier.h"

#include "data/database/app_database.h"
#include "data/database/queries/year_parser.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/catalogue_writes.h"
#include "presentation/providers/sync/sync_notifier_p.h"

#include <QPointer>

namespace {

// Fetches one category's list, or one channel's programmes, from the provider and upserts them for
// the current profile. The three category entry points pick a companion type, a client method and
// a row builder for loadCategory, which downloads the list and hands it to storeCategory to build
// rows in a worker and write them. This struct carries what the builders need by value, so they
// touch no notifier state off the UI thread. Each load has a SyncRun of its own, checked again
// inside the write because the profile may be left during any wait.
struct CategoryLoadInput {
    QString userId;
    QString categoryId;
    QString serverUrl;
    QDateTime now;
};

// Row ids come from the user and the stream number: user u1 and stream 42 give u1_ch_42, so
// loading the category again addresses the same rows.
QList<ChannelsCompanion> channelRows(const CategoryLoadInput &in, const QList<XtreamLiveStream> &items)
{
    QList<ChannelsCompanion> rows;
    rows.reserve(items.size());
    qint64 i = 0;
    for (const XtreamLiveStream &item : items) {
        ChannelsCompanion row = ChannelsCompanion::insert(in.userId + QStringLiteral("_ch_") + QString::number(item.streamId),
                                                          in.userId, item.streamId, item.name, in.categoryId);
        // Takes only the server URL and stream number; the user name and password are not passed
        // in.
        row.streamUrl = XtreamCodesClient::storedLazyLiveStreamUrl(in.serverUrl, item.streamId);
        row.iconUrl = item.streamIcon;
        row.epgChannelId = item.epgChannelId;
        row.isHd = item.isHd;
        // Keeps the provider's order, counted from 0 within this one list: three channels get 0, 1
        // and 2.
        row.orderIndex = i++;
        row.addedAt = item.added.value_or(in.now);
        rows.append(std::move(row));
    }
    return rows;
}

// The year is split off the title: the cleaned name is stored as the title and the extracted year
// goes into releaseDate.
QList<VodsCompanion> vodRows(const CategoryLoadInput &in, const QList<XtreamVodStream> &items)
{
    QList<VodsCompanion> rows;
    rows.reserve(items.size());
    for (const XtreamVodStream &item : items) {
        VodsCompanion row = VodsCompanion::insert(in.userId + QStringLiteral("_vod_") + QString::number(item.streamId),
                                                  in.userId, item.streamId, cleanTitleFromYear(item.name), in.categoryId);
        // Must read the raw name, since the title stored above has already been through
        // cleanTitleFromYear.
        row.releaseDate = extractYearFromTitle(item.name);
        row.coverUrl = item.streamIcon;
        row.rating = item.rating;
        row.containerExtension = item.containerExtension;
        row.addedAt = item.added.value_or(in.now);
        rows.append(std::move(row));
    }
    return rows;
}

QList<SeriesTableCompanion> seriesRows(const CategoryLoadInput &in, const QList<XtreamSeries> &items)
{
    QList<SeriesTableCompanion> rows;
    rows.reserve(items.size());
    for (const XtreamSeries &item : items) {
        SeriesTableCompanion row = SeriesTableCompanion::insert(
            in.userId + QStringLiteral("_series_") + QString::number(item.seriesId), in.userId, item.seriesId,
            item.name, in.categoryId);
        // The provider's own date wins; the title is searched for a year only when there is none.
        // Unlike a film's, the series name is stored unchanged.
        row.releaseDate = item.releaseDate ? item.releaseDate : extractYearFromTitle(item.name);
        row.coverUrl = item.cover;
        row.backdropUrl = item.backdropPath;
        row.rating = item.rating;
        row.plot = item.plot;
        row.castList = item.cast;
        row.director = item.director;
        row.genre = item.genre;
        row.episodeRunTime = item.episodeRunTime;
        // One time for the whole load, so all series of one list share it.
        row.addedAt = in.now;
        rows.append(std::move(row));
    }
    return rows;
}

// Builds the rows in a worker and writes them, the category's loaded mark and count and the
// favourite marks in one transaction.
template <typename Category, typename Record, typename Row>
QCoro::Task<void> storeCategory(QPointer<AppDatabase> database, std::shared_ptr<SyncRun> run, CategoryLoadInput input,
                                QList<Record> items, QList<Row> (*build)(const CategoryLoadInput &, const QList<Record> &))
{
    // Taken before the list is moved into the worker below.
    const qint64 count = items.size();
    QCoro::Task<QList<Row>> building = WorkerUtils::computeWithLogging(
        [build, input](QList<Record> records) { return build(input, records); }, std::move(items),
        QStringLiteral("Category rows"), count);
    QList<Row> rows = co_await building;
    if (!database)
        co_return; // closed meanwhile (shutdown, profile teardown)
    const QString userId = input.userId;
    const QString categoryId = input.categoryId;
    QCoro::Task<void> write = database->transaction([run, userId, categoryId, count, rows = std::move(rows)](db::Session &s) {
        requireLive(*run);
        for (const Row &row : rows)
            s.upsert(row);
        // Set even for an empty list, which leaves the category marked as loaded with a count of
        // 0. The count is that of the items received.
        Category changes;
        changes.isLoaded = true;
        changes.itemCount = count;
        s.update(changes, QStringLiteral("\"user_id\" = ? AND \"category_id\" = ?"), {userId, categoryId});
        // Comes after the upserts so that the rows just written are there to be marked.
        CatalogueWrites::restoreFavorites(s, userId);
    });
    co_await write;
}

} // namespace

// Empty when there is no current profile, it is of another account type, or its credentials are
// incomplete. loadCategory relies on this when it dereferences the server URL, user name and
// password.
std::optional<User> SyncNotifier::activeXtreamProfileWithCredentials() const
{
    const std::optional<User> profile = m_deps.profiles.current ? m_deps.profiles.current() : std::nullopt;
    if (!profile || profile->accountType != AccountType::XtreamCodes || !SyncDetail::hasXtreamCredentials(*profile))
        return std::nullopt;
    return profile;
}

// The three client methods must accept the same arguments, as they are called through one member
// pointer; the record and row types follow from the signature of build.
template <typename Category, auto fetch, auto build>
QCoro::Task<void> SyncNotifier::loadCategory(QString categoryId)
{
    const std::optional<User> profile = activeXtreamProfileWithCredentials();
    if (!profile)
        co_return;
    const std::shared_ptr<SyncRun> run = m_deps.runs->begin(profile->id);
    // The database and this notifier may go while the list downloads: checked after each wait.
    const QPointer<AppDatabase> database = m_deps.database;
    // Fixed before the first wait, so a profile switch during the download cannot mix two
    // profiles' values.
    const CategoryLoadInput input{profile->id, categoryId, *profile->serverUrl, now()};
    try {
        // A revoke aborts the request at once.
        const std::optional<QString> category = categoryId;
        const std::optional<HttpCancelToken> abort = run->cancelToken();
        auto request = (m_deps.api->*fetch)(input.serverUrl, *profile->username, *profile->password, category, abort);
        auto items = co_await request;
        if (!database)
            co_return;
        // Stops before rows are built for a revoked run; storeCategory checks once more because
        // building them is another wait.
        requireLive(*run);
        QCoro::Task<void> storing = storeCategory<Category>(database, run, input, std::move(items), build);
        co_await storing;
    } catch (...) {
        // A stop is no failure of the load; anything else reaches the caller.
        if (!run->isRevoked())
            throw;
        SyncLog::info(QStringLiteral("[SYNC] Category load stopped: the profile was left or removed"));
    }
}

QCoro::Task<void> SyncNotifier::loadCategoryChannels(QString categoryId)
{
    return loadCategory<LiveCategoriesCompanion, &XtreamCodesClient::getLiveStreams, &channelRows>(
        std::move(categoryId));
}

QCoro::Task<void> SyncNotifier::loadCategoryVods(QString categoryId)
{
    return loadCategory<VodCategoriesCompanion, &XtreamCodesClient::getVodStreams, &vodRows>(std::move(categoryId));
}

QCoro::Task<void> SyncNotifier::loadCategorySeries(QString categoryId)
{
    return loadCategory<SeriesCategoriesCompanion, &XtreamCodesClient::getSeries, &seriesRows>(std::move(categoryId));
}

// Does nothing when the guide already has programmes for guideId. The provider is asked by
// streamId, while the rows are filed under guideId.
QCoro::Task<void> SyncNotifier::loadChannelEpg(qint64 streamId, QString guideId)
{
    const std::optional<User> active = m_deps.profiles.current ? m_deps.profiles.current() : std::nullopt;
    if (!active || active->accountType != AccountType::XtreamCodes)
        co_return;
    const User profile = *active;
    const QPointer<SyncNotifier> self(this);
    const QPointer<AppDatabase> database = m_deps.database;
    const std::shared_ptr<SyncRun> run = m_deps.runs->begin(profile.id);
    try {
        QCoro::Task<bool> checking = database->hasEpgForChannel(profile.id, guideId);
        // The wait comes first in the condition, so self is tested after it and before m_deps is
        // used again.
        if (co_await checking || !self)
            co_return;
        if (!SyncDetail::hasXtreamCredentials(profile))
            co_return;
        QCoro::Task<QList<XtreamEpgItem>> request =
            m_deps.api->getSimpleDataTable(*profile.serverUrl, *profile.username, *profile.password, streamId);
        const QList<XtreamEpgItem> items = co_await request;
        if (!database)
            co_return;
        const QString userId = profile.id;
        QCoro::Task<void> write = database->transaction([run, userId, guideId, items](db::Session &s) {
            requireLive(*run);
            for (const XtreamEpgItem &item : items) {
                // User u1, guide id news1 and a start at 1700000000000 ms give
                // u1_epg_news1_1700000000000. Items with the same start share an id, so the later
                // one is upserted over the earlier.
                const QString id = userId + QStringLiteral("_epg_") + guideId + u'_'
                    + QString::number(item.startTime.toMSecsSinceEpoch());
                EpgProgramsCompanion row =
                    EpgProgramsCompanion::insert(id, userId, guideId, item.title, item.startTime, item.endTime);
                row.description = item.description;
                s.upsert(row);
            }
        });
        co_await write;
    } catch (...) {
        // The caller cannot tell an empty result from a failure.
    }
}
