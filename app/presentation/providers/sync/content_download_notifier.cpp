/*
 * Downloads the full live, movie or series list of a provider account into the database and
 * publishes status, progress and messages through one state object and its change signal. The
 * public calls lead to downloadSection(), which picks the traits of a section and runs a shared
 * template: account check, list request, row building in chunks on workers, then one bulk write. A
 * SyncRun accompanies the whole download, so leaving the profile stops it and silences its
 * reports. Since the notifier can be destroyed during an await, the coroutines test a QPointer
 * before they touch it again. initializeForUser() sets the states from stored row counts instead,
 * without a download.
 */
#include "presentation/providers/sync/content_download_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/common/worker_utils.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/catalogue_writes.h"
#include "data/sync/row_workers.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/sync/sync_failure.h"

#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace {

void logLine(const QString &prefix, const QString &message)
{
    QM_LOG(Info, Sync, "ContentDownload", prefix + u' ' + message);
}

// Taken out of the profile's optionals once, so the later steps need no test for absent values.
struct Credentials {
    QString serverUrl;
    QString username;
    QString password;
};

// The profile's server URL, user name and password; a missing one is a failure.
Credentials credentialsOf(const User &profile)
{
    if (!profile.serverUrl || profile.serverUrl->isEmpty() || !profile.username || profile.username->isEmpty()
        || !profile.password || profile.password->isEmpty())
        throw std::runtime_error("the profile has no server URL, user name or password");
    return {*profile.serverUrl, *profile.username, *profile.password};
}

// What differs between the sections: the records, rows and categories, the words of the
// messages, the request for the whole list (every category) and the row building.
struct LiveTraits {
    static constexpr SyncSection kSection = SyncSection::Live;
    using Record = XtreamLiveStream;
    using Row = ChannelsCompanion;
    using Category = LiveCategoriesCompanion;
    static QString word() { return QStringLiteral("channels"); }
    static QString prefix() { return QStringLiteral("[DOWNLOAD_LIVE]"); }
    // The requests of the three traits are called through this member pointer with one argument
    // list, so a change to the parameters of one client function has to suit the others too.
    static constexpr auto kFetch = &XtreamCodesClient::getLiveStreams;
    static QCoro::Task<RowWorkers::ProcessingResult<Row>> build(const User &profile, const Credentials &c,
                                                              QList<Record> items, qint64 first, QDateTime now)
    {
        // The worker sees only its slice, so it is also given the index of the slice's first item
        // in the whole list.
        return RowWorkers::processChannelsInWorker(
            {profile.id, c.serverUrl, std::move(items), first, now});
    }
};

struct VodTraits {
    static constexpr SyncSection kSection = SyncSection::Vod;
    using Record = XtreamVodStream;
    using Row = VodsCompanion;
    using Category = VodCategoriesCompanion;
    static QString word() { return QStringLiteral("movies"); }
    static QString prefix() { return QStringLiteral("[DOWNLOAD_VOD]"); }
    static constexpr auto kFetch = &XtreamCodesClient::getVodStreams;
    static QCoro::Task<RowWorkers::ProcessingResult<Row>> build(const User &profile, const Credentials &,
                                                              QList<Record> items, qint64, QDateTime now)
    {
        // Neither the server URL nor the position in the list goes into a movie row; the unnamed
        // parameters keep the signature equal to that of the other traits.
        return RowWorkers::processVodsInWorker({profile.id, std::move(items), now});
    }
};

struct SeriesTraits {
    static constexpr SyncSection kSection = SyncSection::Series;
    using Record = XtreamSeries;
    using Row = SeriesTableCompanion;
    using Category = SeriesCategoriesCompanion;
    static QString word() { return QStringLiteral("series"); }
    static QString prefix() { return QStringLiteral("[DOWNLOAD_SERIES]"); }
    static constexpr auto kFetch = &XtreamCodesClient::getSeries;
    static QCoro::Task<RowWorkers::ProcessingResult<Row>> build(const User &profile, const Credentials &,
                                                              QList<Record> items, qint64, QDateTime)
    {
        // Series rows are built from the profile's id and the records alone.
        return RowWorkers::processSeriesInWorker({profile.id, std::move(items)});
    }
};

} // namespace

ContentDownloadNotifier::ContentDownloadNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    // Code below calls begin() without a null check, so a registry must exist from construction
    // on.
    if (!m_deps.runs)
        m_deps.runs = std::make_shared<SyncRunRegistry>();
}

ContentDownloadNotifier::~ContentDownloadNotifier() = default;

ContentDownloadNotifier::Validator ContentDownloadNotifier::validatorOf(UserValidationNotifier *validation)
{
    // The returned function may outlive the validation notifier. The QPointer then reads null and
    // the function gives no verdict, which runDownload() takes as leave to go on.
    QPointer<UserValidationNotifier> target(validation);
    return [target]() -> QCoro::Task<std::optional<ValidationResult>> {
        if (!target)
            co_return std::nullopt;
        QCoro::Task<std::optional<ValidationResult>> check = target->validateBeforeAction();
        co_return co_await check;
    };
}

bool ContentDownloadNotifier::isDownloading() const
{
    return m_state.liveStatus == ContentDownloadStatus::Downloading
        || m_state.vodStatus == ContentDownloadStatus::Downloading
        || m_state.seriesStatus == ContentDownloadStatus::Downloading;
}

void ContentDownloadNotifier::setState(ContentDownloadState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void ContentDownloadNotifier::setRunSection(const SyncRun &run, SyncSection section,
                                            std::optional<ContentDownloadStatus> status, std::optional<double> progress,
                                            std::optional<QString> message, std::optional<QString> errorMessage)
{
    // A run of a profile that was left reports nothing: the states belong to the new one.
    if (run.isRevoked())
        return;
    setSection(section, status, progress, std::move(message), std::move(errorMessage));
}

// Unlike setRunSection() this does not ask whether a run is still wanted, so a download has to
// report through that one.
void ContentDownloadNotifier::setSection(SyncSection section, std::optional<ContentDownloadStatus> status,
                                         std::optional<double> progress, std::optional<QString> message,
                                         std::optional<QString> errorMessage)
{
    setState(m_state.withSection(section, status, progress, std::move(message), std::move(errorMessage)));
}

QString ContentDownloadNotifier::validationErrorMessage(const ValidationResult &result)
{
    switch (result.status) {
    case ValidationStatus::Expired:
        return QStringLiteral("Subscription expired. Please renew to download content.");
    case ValidationStatus::Revoked:
        return QStringLiteral("Access revoked. Please contact your provider.");
    case ValidationStatus::CredentialsInvalid:
        return QStringLiteral("Invalid credentials. Please update your account.");
    case ValidationStatus::CredentialsMissing:
        return QStringLiteral("Credentials not found. Please re-enter your account details.");
    case ValidationStatus::NetworkError:
        return QStringLiteral("Network error. Please check your connection.");
    case ValidationStatus::ServerError:
        return QStringLiteral("Server error. Please try again later.");
    // Also covers Valid, for which runDownload() does not ask for a text.
    default:
        return QStringLiteral("Download failed.");
    }
}

QCoro::Task<bool> ContentDownloadNotifier::downloadLiveContent()
{
    return downloadActive(SyncSection::Live);
}

QCoro::Task<bool> ContentDownloadNotifier::downloadVodContent()
{
    return downloadActive(SyncSection::Vod);
}

QCoro::Task<bool> ContentDownloadNotifier::downloadSeriesContent()
{
    return downloadActive(SyncSection::Series);
}

// Downloads for the active profile without a replacement, so rows are added or updated and none is
// deleted. The bool does not tell a failure from a playlist profile or no profile; the reason of a
// failure is found in the section's state.
QCoro::Task<bool> ContentDownloadNotifier::downloadActive(SyncSection section)
{
    const std::optional<User> profile = m_deps.currentProfile ? m_deps.currentProfile() : std::nullopt;
    if (!profile || profile->accountType != AccountType::XtreamCodes)
        co_return false;
    const std::shared_ptr<SyncRun> run = m_deps.runs->begin(profile->id);
    QCoro::Task<Outcome> download = downloadSection(section, *profile, std::nullopt, run);
    const Outcome outcome = co_await download;
    co_return outcome.ok;
}

QCoro::Task<ContentDownloadNotifier::Outcome> ContentDownloadNotifier::downloadSection(
    SyncSection section, User profile, std::optional<Replacement> replacement, std::shared_ptr<SyncRun> run)
{
    if (profile.accountType != AccountType::XtreamCodes)
        co_return Outcome{};
    // A caller that downloads several sections can pass one run for all of them, so that a single
    // revoke stops them together. This must stay ahead of the switch, which moves the profile
    // away.
    if (!run)
        run = m_deps.runs->begin(profile.id);
    switch (section) {
    case SyncSection::Live: {
        QCoro::Task<Outcome> task = runDownload<LiveTraits>(std::move(profile), std::move(replacement), run);
        co_return co_await task;
    }
    case SyncSection::Vod: {
        QCoro::Task<Outcome> task = runDownload<VodTraits>(std::move(profile), std::move(replacement), run);
        co_return co_await task;
    }
    case SyncSection::Series: {
        QCoro::Task<Outcome> task = runDownload<SeriesTraits>(std::move(profile), std::move(replacement), run);
        co_return co_await task;
    }
    }
    // Reached only by a value outside the three sections, since each case above returns.
    co_return Outcome{};
}

template <typename Traits>
QCoro::Task<ContentDownloadNotifier::Outcome> ContentDownloadNotifier::runDownload(
    User profile, std::optional<Replacement> replacement, std::shared_ptr<SyncRun> run)
{
    using Row = typename Traits::Row;
    using Category = typename Traits::Category;
    constexpr SyncSection section = Traits::kSection;
    const QString word = Traits::word();
    const QString prefix = Traits::prefix();
    // Turns null when the notifier is destroyed while this coroutine is suspended. After each
    // await it has to be tested before any member is used.
    QPointer<ContentDownloadNotifier> self(this);
    AppDatabase *database = m_deps.database;
    XtreamCodesClient *api = m_deps.api;

    // Logged before this section is marked as downloading, so "yes" speaks of a download that was
    // already showing.
    logLine(prefix, QStringLiteral("Starting download (another download running: %1)")
                        .arg(isDownloading() ? QStringLiteral("yes") : QStringLiteral("no")));
    setRunSection(*run, section, ContentDownloadStatus::Downloading, 0.0, QStringLiteral("Validating access..."));

    // The check is optional: without a validator the list is requested right away.
    if (m_deps.validate) {
        std::optional<ValidationResult> verdict;
        try {
            QCoro::Task<std::optional<ValidationResult>> check = m_deps.validate();
            verdict = co_await check;
        } catch (...) {
            // The validation reports its own failures; an escaped one does not stop the download.
            verdict.reset();
        }
        // Tested before the verdict is read, because reporting a refusal uses the notifier's
        // members.
        if (!self)
            co_return Outcome{};
        // Only a definite verdict other than Valid refuses the download. No verdict, whether the
        // check threw or its notifier is gone, lets it continue.
        if (verdict && verdict->status != ValidationStatus::Valid) {
            const QString text = validationErrorMessage(*verdict);
            logLine(prefix, QStringLiteral("Refused by the account check: ") + validationStatusName(verdict->status));
            setRunSection(*run, section, ContentDownloadStatus::Error, std::nullopt, std::nullopt, text);
            co_return Outcome{false, text, false};
        }
    }
    setRunSection(*run, section, std::nullopt, std::nullopt, QStringLiteral("Fetching all %1...").arg(word));

    // The text is redacted before it goes to the log, the state or the caller, because a failure
    // text may quote a request address that holds the password. It uses members, so callers test
    // self first.
    const auto fail = [&](std::exception_ptr failure) -> Outcome {
        const QString text = Redaction::redact(QStringLiteral("Download failed: ") + syncFailureText(failure));
        logLine(prefix, text);
        setRunSection(*run, section, ContentDownloadStatus::Error, std::nullopt, std::nullopt, text);
        return Outcome{false, text, false};
    };
    // The profile was left or removed: the states now shown are another profile's (or none),
    // and nothing of them changes.
    const auto revoked = [&]() -> Outcome {
        logLine(prefix, QStringLiteral("Stopped: the profile was left or removed; its download state is left alone"));
        // The empty text and the set last field let the caller tell a stopped run from a failed
        // one, which has a text and leaves that field false.
        return Outcome{false, QString(), true};
    };

    QList<typename Traits::Record> items;
    // Declared outside the try block because building the rows needs them after the request is
    // done.
    Credentials credentials;
    try {
        setRunSection(*run, section, std::nullopt, 0.1, QStringLiteral("Downloading %1 list...").arg(word));
        // Throws when a value is missing, so an incomplete profile ends as an ordinary failed
        // download before any request is sent.
        credentials = credentialsOf(profile);
        SyncMetrics::Span span(m_deps.metrics, SyncMetrics::ListDecode);
        // A revoke aborts the request at once.
        const std::optional<QString> everyCategory;
        const std::optional<HttpCancelToken> abort = run->cancelToken();
        // The empty category asks for the list of all categories in a single request.
        QCoro::Task<QList<typename Traits::Record>> fetch = (api->*Traits::kFetch)(
            credentials.serverUrl, credentials.username, credentials.password, everyCategory, abort);
        items = co_await fetch;
    } catch (...) {
        if (!self)
            co_return Outcome{};
        // Aborting the request can itself surface as an exception here. Asking for the revoke
        // first keeps a stopped run from being returned as a failed one.
        if (run->isRevoked())
            co_return revoked();
        co_return fail(std::current_exception());
    }
    if (!self)
        co_return Outcome{};
    // A revoke can also arrive when the request has already succeeded; the list is then dropped
    // before any row is built.
    if (run->isRevoked())
        co_return revoked();

    // Kept as a number because the list is moved away before the closing message needs its length.
    const qsizetype n = items.size();
    // Rounds up. With a chunk size of 1000, 2500 items give 3499 / 1000 = 3 chunks, and an empty
    // list gives 0, so the loop is skipped but the write below still runs.
    const qsizetype chunks = (n + RowWorkers::kChunkSize - 1) / RowWorkers::kChunkSize;
    try {
        logLine(prefix, QStringLiteral("Processing %1 items in %2 chunks of %3").arg(n).arg(chunks).arg(RowWorkers::kChunkSize));
        // Held through a shared pointer so that the write job can take over the lists without
        // copying them.
        auto rows = std::make_shared<QList<QList<Row>>>();
        rows->reserve(chunks);
        CategoryCounts counts;
        // Read once, so that every chunk is built with the same time.
        const QDateTime now = m_deps.clock();
        for (qsizetype k = 1; k <= chunks; ++k) {
            // Half-open range [start, end). With 2500 items in chunks of 1000, the third chunk has
            // start 2000 and end 2500, the end being capped by the item count.
            const qsizetype start = (k - 1) * RowWorkers::kChunkSize;
            const qsizetype end = qMin(k * RowWorkers::kChunkSize, n);
            // Row building covers the progress from 0.2 to 0.8. With 3 chunks the values are 0.4,
            // 0.6 and 0.8, each set before its chunk is built.
            setRunSection(*run, section, std::nullopt, (double(k) * 0.6) / double(chunks) + 0.2,
                       QStringLiteral("Preparing %1 list...").arg(word));
            logLine(prefix, QStringLiteral("Processing chunk %1/%2: items %3-%4").arg(k).arg(chunks).arg(start).arg(end));
            SyncMetrics::Span span(m_deps.metrics, SyncMetrics::RowBuilding);
            QCoro::Task<RowWorkers::ProcessingResult<Row>> building =
                Traits::build(profile, credentials, items.mid(start, end - start), start, now);
            RowWorkers::ProcessingResult<Row> built = co_await building;
            // Stopped at once, so that merging and logging do not count as row building.
            span.stop();
            if (!self)
                co_return Outcome{};
            if (run->isRevoked())
                co_return revoked();
            // A category's items can be spread over several chunks, so its total is known only
            // after the last merge.
            counts.merge(built.categoryCounts);
            // The size has to be read before the next step moves the rows out.
            logLine(prefix, QStringLiteral("Chunk %1 built, %2 items").arg(k).arg(built.items.size()));
            rows->append(std::move(built.items));
        }
        // Freeing tens of thousands of records takes a while: not on this thread.
        WorkerUtils::pool()->start([records = std::move(items)]() mutable { records.clear(); });

        setRunSection(*run, section, std::nullopt, std::nullopt, QStringLiteral("Saving %1...").arg(word));
        // The job runs on the database thread and gets its own copies. It captures neither the
        // notifier nor a reference into this coroutine, so it does not depend on either staying
        // alive.
        const QString userId = profile.id;
        const QString categoryWord = SyncSections::categoryWord(section);
        // Nothing of the section changes until every row is built. The rows then go in over the
        // old ones, in slices between which the user's writes get the gate: a row the provider
        // still lists keeps its favourite mark, progress and last-watched time and never leaves
        // the screens; the rows and categories it no longer lists go at the end. A failure on
        // the way keeps every old row (some already in their new form).
        // The job holds the only reference to the rows, so they are freed on the database thread.
        // On the second connection: the screens' queries answer from the rows before it
        // meanwhile instead of waiting for the write.
        QCoro::Task<void> write = database->bulkTransaction(
            [run, userId, categoryWord, rows = std::move(rows), counts, replacement](db::Session &s) {
                // The profile may have been left while the job waited for its turn, so this is
                // asked before the first write.
                requireLive(*run);
                // The same check is handed to the deletions, so a revoke can stop those as well as
                // the row loop.
                const auto stillWanted = [&run] { requireLive(*run); };
                QSet<QString> categories;
                // Without a replacement the category list is left as it is and only the counts are
                // updated further down.
                if (replacement)
                    categories = CatalogueWrites::writeCategories<Category>(s, userId, categoryWord,
                                                                            replacement->categories, &counts);
                QSet<QString> written;
                for (const QList<Row> &chunk : std::as_const(*rows)) {
                    for (const Row &row : chunk) {
                        s.upsert(row);
                        // The ids are needed only to find the rows to delete, so a plain download
                        // does not collect them.
                        if (replacement)
                            written.insert(row.id.value());
                        // Other writers may get their turn in this pause, and the profile can be
                        // left meanwhile. The check therefore comes after the pause and before the
                        // next row.
                        s.yieldSlice();
                        stillWanted();
                    }
                }
                // The deletions must follow the loop, since only then does the set hold the id of
                // every listed row; run earlier, they would take rows that are still to be
                // written. A plain download skips them and keeps rows the provider no longer
                // lists.
                if (replacement) {
                    // The order of this list matters: the first table is matched against the row
                    // ids, the second against the category ids.
                    const QList<db::TableId> tables = SyncSections::replacedTables(section);
                    CatalogueWrites::deleteAllBut(s, tables.at(0), userId, written, stillWanted);
                    CatalogueWrites::deleteAllBut(s, tables.at(1), userId, categories, stillWanted);
                    // Runs after the series rows are deleted, because only then is it known which
                    // episodes have lost their series.
                    if (section == SyncSection::Series)
                        CatalogueWrites::dropOrphanEpisodes(s, userId);
                }
                // Done for both kinds of download, once the rows are in their final form.
                CatalogueWrites::writeCategoryCounts<Category>(s, userId, counts);
                CatalogueWrites::restoreFavorites(s, userId);
            });
        SyncMetrics::Span span(m_deps.metrics, SyncMetrics::CatalogueWrites);
        co_await write;
        span.stop();
    } catch (const SyncRevoked &) {
        // Here the job itself noticed the revoke and gave up by throwing.
        if (!self)
            co_return Outcome{};
        co_return revoked();
    } catch (...) {
        if (!self)
            co_return Outcome{};
        // Another error can be raised while the profile is being torn down. With the run revoked
        // it is treated as a stop and not shown as a failure.
        if (run->isRevoked())
            co_return revoked();
        co_return fail(std::current_exception());
    }
    // The write has succeeded by now. A revoke that arrives this late no longer changes the
    // outcome; setRunSection() merely drops the state update.
    if (!self)
        co_return Outcome{};
    // An empty list is a success with its own message, and the section still ends as Downloaded.
    const QString done = n == 0 ? QStringLiteral("No %1 available").arg(word)
                                : QStringLiteral("Downloaded %1 %2").arg(n).arg(word);
    logLine(prefix, done);
    setRunSection(*run, section, ContentDownloadStatus::Downloaded, 1.0, done);
    co_return Outcome{true, QString(), false};
}

QCoro::Task<void> ContentDownloadNotifier::initializeForUser()
{
    QPointer<ContentDownloadNotifier> self(this);
    const std::optional<User> profile = m_deps.currentProfile ? m_deps.currentProfile() : std::nullopt;
    // Without a profile the states stay as they are and no signal is sent.
    if (!profile)
        co_return;
    const QString prefix = QStringLiteral("[DOWNLOAD_INIT]");
    if (profile->accountType != AccountType::XtreamCodes) {
        // Starts from a fresh state, so progress and messages left from an earlier profile
        // disappear.
        ContentDownloadState state;
        state.liveStatus = state.vodStatus = state.seriesStatus = ContentDownloadStatus::Downloaded;
        logLine(prefix, QStringLiteral("Playlist profile: every section counts as downloaded"));
        setState(state);
        co_return;
    }
    // The database may close while a count is in flight (shutdown, profile teardown).
    QPointer<AppDatabase> database = m_deps.database;
    if (!database)
        co_return;
    const QString id = profile->id;
    QCoro::Task<qint64> a = database->getTotalChannelCount(id);
    const qint64 channels = co_await a;
    // Both are tested because the next count uses the database and the end of the function uses
    // the notifier.
    if (!self || !database)
        co_return;
    QCoro::Task<qint64> b = database->getTotalVodCount(id);
    const qint64 vods = co_await b;
    if (!self || !database)
        co_return;
    QCoro::Task<qint64> c = database->getTotalSeriesCount(id);
    const qint64 series = co_await c;
    // The last count is in, so the database is no longer needed and only the notifier is tested.
    if (!self)
        co_return;
    const auto statusOf = [](qint64 count) {
        // One stored row is enough for Downloaded. A section whose download found nothing has no
        // rows and therefore shows as NotDownloaded here.
        return count >= 1 ? ContentDownloadStatus::Downloaded : ContentDownloadStatus::NotDownloaded;
    };
    // The three sections are filled in first and published together, so listeners get one signal
    // and do not see a half-updated state.
    ContentDownloadState state;
    state.liveStatus = statusOf(channels);
    state.vodStatus = statusOf(vods);
    state.seriesStatus = statusOf(series);
    logLine(prefix, QStringLiteral("Counts: %1 channels, %2 movies, %3 series -> %4, %5, %6")
                        .arg(channels)
                        .arg(vods)
                        .arg(series)
                        .arg(contentDownloadStatusText(state.liveStatus), contentDownloadStatusText(state.vodStatus),
                             contentDownloadStatusText(state.seriesStatus)));
    setState(state);
}
