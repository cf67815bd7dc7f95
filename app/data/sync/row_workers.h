#pragma once

#include "data/database/records/insert_records.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "data/sync/category_counts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Turns chunks of a provider's channel, movie and series lists into insert records for the
// catalogue, off the calling thread. Each chunk goes to a worker of its own with a copy of its
// records and comes back as ready rows plus the chunk's item count per category id. Rows are
// built straight from the decoded records.
namespace RowWorkers {

inline constexpr qsizetype kChunkSize = 5000;
// The category of items that name none.
inline const QString kUncategorized = QStringLiteral("uncategorized");

// The stream URLs are built in their stored form: no credentials reach the worker or the rows.
struct ChannelProcessingParams {
    QString userId;
    QString serverUrl;
    QList<XtreamLiveStream> items;
    // Position of the chunk's first item in the provider's whole list: order_index is the
    // item's global position.
    qint64 firstIndex = 0;
    // Stands in for an absent "added" time.
    QDateTime now;
};

struct VodProcessingParams {
    QString userId;
    QList<XtreamVodStream> items;
    QDateTime now;
};

struct SeriesProcessingParams {
    QString userId;
    QList<XtreamSeries> items;
};

template <typename Record>
struct ProcessingResult {
    QList<Record> items;
    CategoryCounts categoryCounts;
};

using ChannelProcessingResult = ProcessingResult<ChannelsCompanion>;
using VodProcessingResult = ProcessingResult<VodsCompanion>;
using SeriesProcessingResult = ProcessingResult<SeriesTableCompanion>;

// The worker bodies (pure; also used directly by tests).
ChannelProcessingResult processChannels(const ChannelProcessingParams &params);
VodProcessingResult processVods(const VodProcessingParams &params);
SeriesProcessingResult processSeries(const SeriesProcessingParams &params);

// The same in a background worker.
QCoro::Task<ChannelProcessingResult> processChannelsInWorker(ChannelProcessingParams params);
QCoro::Task<VodProcessingResult> processVodsInWorker(VodProcessingParams params);
QCoro::Task<SeriesProcessingResult> processSeriesInWorker(SeriesProcessingParams params);

// The category id of an item: empty gives "uncategorized".
QString categoryIdOf(const QString &categoryId);

// The bulk download's looser year rule: four digits in parentheses, square brackets or
// between dots, anywhere in the title.
// The first such year, without a range check; none without one.
std::optional<QString> extractYearFromTitle(const QString &title);
// Every such year removed (with its parentheses, brackets or dots), then trimmed:
// "Film.2019.1080p" gives "Film1080p".
QString cleanTitleFromYear(const QString &title);

} // namespace RowWorkers
