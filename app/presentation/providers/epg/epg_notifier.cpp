/*
 * Keeps the current and next programme per guide id in a published state, filled along two paths.
 * A batch request reads many channels with one query, while a single request passes freshness and
 * duplicate checks, waits in a queue and is started from the event loop with a limit on how many
 * run together. A single load may first fetch a short guide when the catalogue holds none. Both
 * paths remember the generation they began in, and a change of profile or time offset raises it,
 * so that late results are dropped.
 */
#include "presentation/providers/epg/epg_notifier.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <QPointer>
#include <QTimer>
#include <exception>

namespace {

constexpr auto kTag = "EpgProvider";

// The arguments are taken by value because the coroutine keeps using them after its caller may
// have returned. The load call is given no profile, so comparing the active one here is what ties
// the fetch to the profile it was queued for.
QCoro::Task<void> fetchThroughSync(QPointer<SyncNotifier> sync, std::function<std::optional<User>()> activeProfile,
                                   User profile, qint64 streamId, QString guideId)
{
    if (!sync)
        co_return;
    const std::optional<User> active = activeProfile ? activeProfile() : std::nullopt;
    if (!active || active->id != profile.id) {
        QM_LOG(Debug, Epg, "EpgProvider",
               QStringLiteral("Short guide of %1 not fetched: its profile is no longer active").arg(guideId));
        co_return;
    }
    QCoro::Task<void> load = sync->loadChannelEpg(streamId, guideId);
    co_await load;
}

} // namespace

EpgNotifier::GuideQueries EpgNotifier::GuideQueries::of(AppDatabase *database)
{
    // The queries may outlive the database, so they hold a guarded pointer. A call after its end
    // throws at once, inside the try block of the load that made it.
    QPointer<AppDatabase> db(database);
    GuideQueries q;
    q.nowNext = [db](QString userId, QStringList ids, QDateTime at) -> QCoro::Task<QHash<QString, db::queries::NowNext>> {
        if (!db)
            throw std::runtime_error("the catalogue is closed");
        return db->getNowNextForChannels(std::move(userId), std::move(ids), std::move(at));
    };
    q.hasGuide = [db](QString userId, QString id) -> QCoro::Task<bool> {
        if (!db)
            throw std::runtime_error("the catalogue is closed");
        return db->hasEpgForChannel(std::move(userId), std::move(id));
    };
    q.current = [db](QString userId, QString id, QDateTime at) -> QCoro::Task<std::optional<EpgProgram>> {
        if (!db)
            throw std::runtime_error("the catalogue is closed");
        return db->getCurrentEpgForChannel(std::move(userId), std::move(id), std::move(at));
    };
    q.next = [db](QString userId, QString id, QDateTime at) -> QCoro::Task<std::optional<EpgProgram>> {
        if (!db)
            throw std::runtime_error("the catalogue is closed");
        return db->getNextEpgForChannel(std::move(userId), std::move(id), std::move(at));
    };
    return q;
}

EpgNotifier::ShortGuideFetch EpgNotifier::shortGuideThrough(SyncNotifier *sync,
                                                           std::function<std::optional<User>()> activeProfile)
{
    // Once the sync object is gone the returned function still works, and its task ends without
    // fetching anything.
    QPointer<SyncNotifier> guarded(sync);
    return [guarded, activeProfile](User profile, qint64 streamId, QString guideId) {
        return fetchThroughSync(guarded, activeProfile, std::move(profile), streamId, std::move(guideId));
    };
}

std::function<std::optional<User>()> EpgNotifier::profileOf(ActiveUserNotifier *users)
{
    QPointer<ActiveUserNotifier> guarded(users);
    // The profile is read at each call and not captured, so callers see a switch at once. After
    // the notifier is destroyed the answer is none.
    return [guarded]() -> std::optional<User> { return guarded ? guarded->state() : std::nullopt; };
}

EpgNotifier::EpgNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    // Recorded up front so that the first check does not take the starting profile for a change.
    if (const auto profile = activeProfile())
        m_profileId = profile->id;
    bindTo(m_deps.settings);
}

EpgNotifier::~EpgNotifier() = default;

QDateTime EpgNotifier::now() const { return m_deps.clock(); }

// Stored times lack the offset that shown times include, so it is taken off the clock before
// querying. At 20:00 with an offset of 60 minutes, the catalogue is asked for 19:00.
QDateTime EpgNotifier::storedNow() const
{
    return now().addSecs(-qint64(m_offsetMinutes) * 60);
}

// The opposite shift to storedNow: a programme stored at 19:00 with an offset of 60 minutes is
// shown at 20:00. The argument is a copy, so the query's own result stays unshifted.
std::optional<EpgProgram> EpgNotifier::shown(std::optional<EpgProgram> program) const
{
    if (program && m_offsetMinutes != 0) {
        const qint64 seconds = qint64(m_offsetMinutes) * 60;
        program->startTime = program->startTime.addSecs(seconds);
        program->endTime = program->endTime.addSecs(seconds);
    }
    return program;
}

void EpgNotifier::bindTo(SettingsService *settings)
{
    // Dropping the earlier connection first keeps a repeated binding from handling each change
    // twice.
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (!settings)
        return;
    m_offsetMinutes = settings->settings().epgTimeOffsetMinutes;
    connect(settings, &SettingsService::settingsChanged, this, [this] {
        // Qt does not support exceptions that leave a slot, so they are caught and logged here.
        try {
            onSettingsChanged();
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Settings change failed: ") + QString::fromUtf8(e.what()), LogCategory::Epg,
                             u"EpgProvider");
        }
    });
}

void EpgNotifier::onSettingsChanged()
{
    // A change that leaves the offset alone ends here and keeps the cache, which holds times
    // already shifted by that offset.
    if (!m_settings || m_settings->settings().epgTimeOffsetMinutes == m_offsetMinutes)
        return;
    m_offsetMinutes = m_settings->settings().epgTimeOffsetMinutes;
    QM_LOG(Info, Epg, "EpgProvider",
           QStringLiteral("Guide time offset now %1 minutes: cache emptied").arg(m_offsetMinutes));
    // Loads under way were asked at the old offset.
    ++m_generation;
    m_queue.clear();
    publish(EpgState{});
}

std::optional<User> EpgNotifier::activeProfile() const
{
    return m_deps.activeProfile ? m_deps.activeProfile() : std::nullopt;
}

QString EpgNotifier::runningKey(const QString &profileId, const QString &guideId) const
{
    // The separator keeps different pairs apart: without it, "a" with "bc" and "ab" with "c" would
    // give the same key. The profile is part of the key because a load can still be running after
    // a switch.
    return profileId + QChar(0x1f) + guideId;
}

void EpgNotifier::publish(EpgState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

void EpgNotifier::bindTo(ActiveUserNotifier *users)
{
    if (!users)
        return;
    connect(users, &ActiveUserNotifier::stateChanged, this, [this] {
        try {
            checkActiveProfile();
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("Profile change failed: ") + QString::fromUtf8(e.what()), LogCategory::Epg,
                             u"EpgProvider");
        }
    });
}

// Runs on the user signal and also at the start of both load requests, so a request made right
// after a switch does not depend on the signal having arrived. Only the ids are compared, so other
// changes to the same user keep the cache. Running loads are not stopped; the raised generation
// makes them drop their results.
void EpgNotifier::checkActiveProfile()
{
    const std::optional<User> profile = activeProfile();
    const std::optional<QString> id = profile ? std::optional<QString>(profile->id) : std::nullopt;
    if (id == m_profileId)
        return;
    QM_LOG(Info, Epg, "EpgProvider",
           QStringLiteral("Active profile changed: %1 cached channels and %2 queued loads dropped")
               .arg(m_state.channelEpg.size())
               .arg(m_queue.size()));
    m_profileId = id;
    ++m_generation;
    m_queue.clear();
    publish(EpgState{});
}

QCoro::Task<void> EpgNotifier::loadEpgForChannels(QStringList guideIds)
{
    QPointer<EpgNotifier> self(this);
    try {
        checkActiveProfile();
        QStringList ids;
        for (const QString &id : std::as_const(guideIds)) {
            // Empty ids are skipped and repeated ones are asked for once.
            if (!id.isEmpty() && !ids.contains(id))
                ids.append(id);
        }
        if (ids.isEmpty())
            co_return;
        const std::optional<User> profile = activeProfile();
        if (!profile)
            co_return;
        // Taken before the wait, so a switch of profile or offset during the query can be noticed
        // afterwards.
        const quint64 generation = m_generation;
        QCoro::Task<QHash<QString, db::queries::NowNext>> query = m_deps.queries.nowNext(profile->id, ids, storedNow());
        const QHash<QString, db::queries::NowNext> answer = co_await query;
        // The object may have been destroyed during the wait, so the guarded pointer is tested
        // before any member is read.
        if (!self || generation != m_generation)
            co_return;
        const QDateTime stamp = now();
        // Copied after the wait, so that entries published by single loads in the meantime are
        // kept. Channels missing from the answer keep their old entry.
        QHash<QString, ChannelEpgInfo> map = m_state.channelEpg;
        for (auto it = answer.constBegin(); it != answer.constEnd(); ++it)
            map.insert(it.key(), ChannelEpgInfo{shown(it->now), shown(it->next), false, stamp});
        publish(m_state.copyWith({.channelEpg = std::move(map), .lastFullUpdate = std::optional<QDateTime>(stamp)}));
    } catch (...) {
        // The state stays as it was.
        AppLogger::error(QStringLiteral("Failed to load EPG for %1 channels: %2")
                             .arg(guideIds.size())
                             .arg(exceptionText(std::current_exception())),
                         LogCategory::Epg, u"EpgProvider");
    }
}

QCoro::Task<void> EpgNotifier::loadEpgForChannel(QString guideId, qint64 streamId)
{
    try {
        checkActiveProfile();
        if (guideId.isEmpty())
            co_return;
        const std::optional<User> profile = activeProfile();
        if (!profile)
            co_return;
        const auto entry = m_state.channelEpg.constFind(guideId);
        // An entry without a time stamp is not fresh, so it goes on to be loaded.
        if (entry != m_state.channelEpg.constEnd() && entry->lastUpdated) {
            // Whole minutes, as they are counted for freshness.
            const qint64 minutes = entry->lastUpdated->secsTo(now()) / 60;
            if (minutes < kFreshMinutes)
                co_return;
        }
        if (m_running.contains(runningKey(profile->id, guideId)))
            co_return;
        for (const Pending &pending : std::as_const(m_queue)) {
            // Comparing the guide id alone is enough here, because the queue is emptied whenever
            // the profile changes.
            if (pending.guideId == guideId)
                co_return;
        }
        m_queue.append(Pending{guideId, streamId, *profile});
        schedulePump();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Failed to queue EPG for channel ") + guideId + QStringLiteral(": ")
                             + QString::fromUtf8(e.what()),
                         LogCategory::Epg, u"EpgProvider");
    }
}

void EpgNotifier::schedulePump()
{
    // One scheduled turn serves all requests made before it runs.
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    // The queue is worked on as a task of its own on the event loop, never inside the caller.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pump starts, so that a request made while it runs can schedule
        // another turn.
        m_pumpScheduled = false;
        pump();
    });
}

// Starts loads in the order they were queued until the limit is reached. The rest stay in the
// queue, and each load that ends schedules another turn for them.
void EpgNotifier::pump()
{
    while (!m_queue.isEmpty() && m_running.size() < kMaxRunning) {
        Pending load = m_queue.takeFirst();
        // Started, not waited for: it removes itself from the running set when done.
        executeLoad(std::move(load));
    }
}

// Carries one queued load from its loading mark to its result. It checks after every wait that the
// notifier still exists, and publishes only while its generation is current. The steps are the
// stored-guide check, an optional fetch, then the two reads.
QCoro::Task<void> EpgNotifier::executeLoad(Pending load)
{
    QPointer<EpgNotifier> self(this);
    const QString key = runningKey(load.profile.id, load.guideId);
    const quint64 generation = m_generation;
    // Counted before anything waits, so the worker always sees the current number.
    m_running.insert(key);
    emit singleLoadStarted(load.guideId);
    const auto isCurrent = [&] { return self && generation == m_generation; };

    bool failed = false;
    try {
        {
            QHash<QString, ChannelEpgInfo> map = m_state.channelEpg;
            // Built from the entry already held, so its programmes stay visible while the new ones
            // load.
            map.insert(load.guideId, map.value(load.guideId).copyWith({.isLoading = true}));
            publish(m_state.copyWith({.channelEpg = std::move(map)}));
        }
        QCoro::Task<bool> checking = m_deps.queries.hasGuide(load.profile.id, load.guideId);
        const bool hasGuide = co_await checking;
        if (!self)
            co_return;
        // The fetch is limited to Xtream accounts whose channel has nothing stored, and is skipped
        // if the profile or offset changed during the check.
        if (!hasGuide && load.profile.accountType == AccountType::XtreamCodes && m_deps.fetchShortGuide
            && isCurrent()) {
            // A failed fetch has its own handler so that the load goes on. The reads still run and
            // the entry is stamped, so the channel is not asked for again until that stamp is too
            // old.
            try {
                QCoro::Task<void> fetch = m_deps.fetchShortGuide(load.profile, load.streamId, load.guideId);
                co_await fetch;
            } catch (...) {
                AppLogger::error(QStringLiteral("Failed to load EPG for channel ") + load.guideId
                                     + QStringLiteral(": ") + exceptionText(std::current_exception()),
                                 LogCategory::Epg, u"EpgProvider");
            }
            if (!self)
                co_return;
        }
        QCoro::Task<std::optional<EpgProgram>> readingNow =
            m_deps.queries.current(load.profile.id, load.guideId, storedNow());
        const std::optional<EpgProgram> nowProgramme = co_await readingNow;
        if (!self)
            co_return;
        QCoro::Task<std::optional<EpgProgram>> readingNext =
            m_deps.queries.next(load.profile.id, load.guideId, storedNow());
        const std::optional<EpgProgram> nextProgramme = co_await readingNext;
        if (!self)
            co_return;
        // After a change of profile or offset the result belongs to an emptied cache and must not
        // be written into the new one.
        if (isCurrent()) {
            QHash<QString, ChannelEpgInfo> map = m_state.channelEpg;
            map.insert(load.guideId, ChannelEpgInfo{shown(nowProgramme), shown(nextProgramme), false, now()});
            publish(m_state.copyWith({.channelEpg = std::move(map)}));
        } else {
            QM_LOG(Debug, Epg, "EpgProvider",
                   QStringLiteral("EPG of %1 ignored: its profile is no longer active").arg(load.guideId));
        }
    } catch (...) {
        failed = true;
        // The error is logged only while the notifier exists; the clean-up that needs its members
        // follows after the catch block.
        if (self)
            AppLogger::error(QStringLiteral("Failed to load EPG for channel ") + load.guideId + QStringLiteral(": ")
                                 + exceptionText(std::current_exception()),
                             LogCategory::Epg, u"EpgProvider");
    }
    if (!self)
        co_return;
    if (failed && isCurrent() && m_state.channelEpg.contains(load.guideId)) {
        // Not loading any more and not fresh: a later request loads it again.
        QHash<QString, ChannelEpgInfo> map = m_state.channelEpg;
        map.insert(load.guideId, map.value(load.guideId).copyWith({.isLoading = false}));
        publish(m_state.copyWith({.channelEpg = std::move(map)}));
    }
    // Reached by finished, failed and outdated loads alike. A key left behind would block this
    // channel and take up one of the running places for good.
    m_running.remove(key);
    emit singleLoadFinished(load.guideId);
    // A place is free now, so waiting loads get another turn.
    schedulePump();
}
