/*
 * Runs as pure functions over one chunk at a time: each item yields one row, in input order, and
 * one count under its category. All three kinds share the same pattern of a row id made from the
 * profile id, a kind word and the provider's number, and of an empty category replaced before it
 * is counted or stored. The title helpers work on movie and series names. The coroutine versions
 * add only the move to a worker and hand back the same result.
 */
#include "data/sync/row_workers.h"

#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"

#include <QRegularExpression>

namespace RowWorkers {

namespace {

const QRegularExpression &bulkYearPattern()
{
    // Each alternative has its own capture group, so a match fills just one of the three. The
    // leftmost match wins whatever its form: "Film.2019.(2020)" gives 2019. The static is built
    // once, on first use, and C++ guards that initialisation when several workers arrive together.
    static const QRegularExpression pattern(QStringLiteral(R"(\(([0-9]{4})\)|\[([0-9]{4})\]|\.([0-9]{4})\.)"));
    return pattern;
}

} // namespace

QString categoryIdOf(const QString &categoryId)
{
    return categoryId.isEmpty() ? kUncategorized : categoryId;
}

std::optional<QString> extractYearFromTitle(const QString &title)
{
    const QRegularExpressionMatch match = bulkYearPattern().match(title);
    if (!match.hasMatch())
        return std::nullopt;
    // The group that holds the digits depends on the form found: "Film [2019]" leaves group 1
    // uncaptured and gives 2019 from group 2.
    for (int group = 1; group <= 3; ++group) {
        if (match.hasCaptured(group))
            return match.captured(group);
    }
    return std::nullopt;
}

QString cleanTitleFromYear(const QString &title)
{
    QString out = title;
    // The year takes its delimiters along but not the space before them, hence the trim: "Film
    // (2019)" becomes "Film " and then "Film". A title that is nothing but "(2019)" ends up empty.
    out.remove(bulkYearPattern());
    return out.trimmed();
}

ChannelProcessingResult processChannels(const ChannelProcessingParams &params)
{
    ChannelProcessingResult result;
    result.items.reserve(params.items.size());
    const QString idPrefix = params.userId + QStringLiteral("_ch_");
    qint64 index = params.firstIndex;
    for (const XtreamLiveStream &item : params.items) {
        const QString category = categoryIdOf(item.categoryId);
        // The count and the row use the same substituted id, so items without a category are
        // counted under the very id their rows carry.
        result.categoryCounts.add(category);
        // The row id depends only on the profile and the stream number, for example "u1_ch_42", so
        // a later run builds the same id for the same stream.
        ChannelsCompanion row = ChannelsCompanion::insert(idPrefix + QString::number(item.streamId), params.userId,
                                                          item.streamId, item.name, category);
        row.streamUrl = XtreamCodesClient::storedLiveStreamUrl(params.serverUrl, item.streamId);
        row.iconUrl = item.streamIcon;
        row.epgChannelId = item.epgChannelId;
        row.isHd = item.isHd;
        row.addedAt = item.added.value_or(params.now);
        // Advances for each item without skipping: with firstIndex 5000 the third item gets 5002.
        // Chunks join without gaps or overlaps only if the caller passes each one its true start.
        row.orderIndex = index++;
        result.items.append(std::move(row));
    }
    return result;
}

VodProcessingResult processVods(const VodProcessingParams &params)
{
    VodProcessingResult result;
    result.items.reserve(params.items.size());
    const QString idPrefix = params.userId + QStringLiteral("_vod_");
    for (const XtreamVodStream &item : params.items) {
        const QString category = categoryIdOf(item.categoryId);
        result.categoryCounts.add(category);
        VodsCompanion row = VodsCompanion::insert(idPrefix + QString::number(item.streamId), params.userId,
                                                  item.streamId, cleanTitleFromYear(item.name), category);
        row.coverUrl = item.streamIcon;
        // Read from the provider's name and not from the row's, which has already lost its year:
        // "Film (2019)" is stored as "Film" with release date "2019".
        row.releaseDate = extractYearFromTitle(item.name);
        row.rating = item.rating;
        row.containerExtension = item.containerExtension;
        row.addedAt = item.added.value_or(params.now);
        result.items.append(std::move(row));
    }
    return result;
}

SeriesProcessingResult processSeries(const SeriesProcessingParams &params)
{
    SeriesProcessingResult result;
    result.items.reserve(params.items.size());
    const QString idPrefix = params.userId + QStringLiteral("_series_");
    for (const XtreamSeries &item : params.items) {
        const QString category = categoryIdOf(item.categoryId);
        result.categoryCounts.add(category);
        SeriesTableCompanion row = SeriesTableCompanion::insert(idPrefix + QString::number(item.seriesId),
                                                                params.userId, item.seriesId, item.name, category);
        row.coverUrl = item.cover;
        row.backdropUrl = item.backdropPath;
        row.rating = item.rating;
        // The provider's date has precedence; only when it is absent does the year in the title
        // stand in, and then the field holds four digits and no full date. Unlike a movie, a
        // series keeps the year in its stored name.
        row.releaseDate = item.releaseDate ? item.releaseDate : extractYearFromTitle(item.name);
        row.plot = item.plot;
        row.castList = item.cast;
        row.director = item.director;
        row.genre = item.genre;
        row.episodeRunTime = item.episodeRunTime;
        // A missing or unreadable time (also one outside the date range) is simply absent.
        row.addedAt = item.lastModified;
        result.items.append(std::move(row));
    }
    return result;
}

QCoro::Task<ChannelProcessingResult> processChannelsInWorker(ChannelProcessingParams params)
{
    // Read before the call below because the order in which arguments are evaluated is
    // unspecified: beside std::move(params) the size could be taken from a list already moved
    // away.
    const qsizetype n = params.items.size();
    QCoro::Task<ChannelProcessingResult> task = WorkerUtils::computeWithLogging(
        [](ChannelProcessingParams p) { return processChannels(p); }, std::move(params),
        QStringLiteral("Process Channels"), n);
    co_return co_await task;
}

QCoro::Task<VodProcessingResult> processVodsInWorker(VodProcessingParams params)
{
    const qsizetype n = params.items.size();
    // The lambda captures nothing and receives the parameters by value, so the worker holds no
    // reference to this coroutine's frame.
    QCoro::Task<VodProcessingResult> task = WorkerUtils::computeWithLogging(
        [](VodProcessingParams p) { return processVods(p); }, std::move(params), QStringLiteral("Process VODs"), n);
    co_return co_await task;
}

QCoro::Task<SeriesProcessingResult> processSeriesInWorker(SeriesProcessingParams params)
{
    const qsizetype n = params.items.size();
    QCoro::Task<SeriesProcessingResult> task = WorkerUtils::computeWithLogging(
        [](SeriesProcessingParams p) { return processSeries(p); }, std::move(params),
        QStringLiteral("Process Series"), n);
    co_return co_await task;
}

} // namespace RowWorkers
