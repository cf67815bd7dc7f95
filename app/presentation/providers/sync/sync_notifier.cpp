/*
 * Runs a full synchronisation or a section refresh of the active profile as a chain of coroutines
 * and turns each stage into a published state. An operation first takes the single slot
 * (m_running), then registers a run for the profile, goes through categories, download, guide and
 * stamps, and gives the slot back in end(). The run is shared with the download and with the
 * database jobs, so a profile that is left stops work on both threads. Because the notifier can be
 * destroyed at any co_await, the coroutines hold a QPointer to it and test that before they touch
 * members again. Failures travel upwards as exceptions: the section level notes them as a step,
 * and the run level publishes them as the error state or treats them as a stop.
 */
#include "presentation/providers/sync/sync_notifier.h"

#include "core/logging/redaction.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/sync/catalogue_writes.h"
#include "data/sync/m3u_rows.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/sync_failure.h"
#include "presentation/providers/sync/sync_notifier_p.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QTimer>

using SyncDetail::hasXtreamCredentials;

namespace {

// The stage and wording of one section, so that one coroutine can serve all three. The values are
// filled by position in textsOf, so a field added or moved here must be moved in each of its cases
// too.
struct SectionTexts {
    SyncStage stage;
    QString deleting;
    QString categories;
    QString downloading;
    QString refreshed;
    // The section completed but its guide failed (the live section only has one).
    QString refreshedWithoutGuide;
    // A log line, not a message for the screen: fetchCategories writes it when the profile lacks
    // what a request needs.
    QString missingCredentials;
};

// Movies and series repeat their plain completion text in the guide-failed place, because their
// sections load no guide.
SectionTexts textsOf(SyncSection section)
{
    // There is no default case, so a compiler can point out a section that was added without its
    // texts.
    switch (section) {
    case SyncSection::Live:
        return {SyncStage::LoadingLive, QStringLiteral("Deleting old Live TV data..."),
                QStringLiteral("Downloading categories..."), QStringLiteral("Downloading all channels..."),
                QStringLiteral("Live TV refreshed!"), QStringLiteral("Live TV refreshed, but the EPG failed to load."),
                QStringLiteral("[SYNC] Missing Xtream credentials for Live Categories")};
    case SyncSection::Vod:
        return {SyncStage::LoadingVod, QStringLiteral("Deleting old Movie data..."),
                QStringLiteral("Downloading movie categories..."), QStringLiteral("Downloading all movies..."),
                QStringLiteral("Movies refreshed!"), QStringLiteral("Movies refreshed!"),
                QStringLiteral("[SYNC] Missing Xtream credentials for VOD Categories")};
    case SyncSection::Series:
        return {SyncStage::LoadingSeries, QStringLiteral("Deleting old Series data..."),
                QStringLiteral("Downloading series categories..."), QStringLiteral("Downloading all series..."),
                QStringLiteral("TV Series refreshed!"), QStringLiteral("TV Series refreshed!"),
                QStringLiteral("[SYNC] Missing Xtream credentials for Series Categories")};
    }
    return {};
}

// Gives the step under which a section's outcome is recorded, for success and failure alike, so
// that a later outcome of the same section finds and replaces the earlier one.
SyncStep stepOf(SyncSection section)
{
    switch (section) {
    case SyncSection::Live:
        return SyncStep::Live;
    case SyncSection::Vod:
        return SyncStep::Vod;
    case SyncSection::Series:
        return SyncStep::Series;
    }
    return SyncStep::Live;
}

void clearPixmapCache()
{
    // QPixmapCache needs a GUI application. The cast gives null under a plain QCoreApplication or
    // with no application at all, and the call is then skipped.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QPixmapCache::clear();
}

} // namespace

// ---- construction and state -----------------------------------------------------------------

SyncNotifier::SyncNotifier(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // The three defaults are filled in once here, so that the clock and the registry can be used
    // later without a test for an empty value.
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    // revokeProfile stops runs through this registry, so a run begun in a different one is out of
    // its reach.
    if (!m_deps.runs)
        m_deps.runs = std::make_shared<SyncRunRegistry>();
    if (!m_deps.clearImageCache)
        m_deps.clearImageCache = clearPixmapCache;
}

SyncNotifier::~SyncNotifier() = default;

SyncNotifier::ProfileAccess SyncNotifier::accessTo(ActiveUserNotifier *users)
{
    // Both functions hold a guarded pointer instead of the raw one: once the user notifier is
    // gone, there is no active profile and republishing ends without doing anything.
    QPointer<ActiveUserNotifier> target(users);
    ProfileAccess access;
    access.current = [target]() -> std::optional<User> {
        if (!target)
            return std::nullopt;
        return target->state();
    };
    access.republish = [target](QString id) -> QCoro::Task<void> {
        if (!target)
            co_return;
        // The captured pointer is read before the first suspension and not after it. Captures
        // belong to the lambda object, not to the coroutine's frame, while the id is a by-value
        // parameter and stays valid for the whole wait.
        QCoro::Task<void> activation = target->setActiveUser(id);
        co_await activation;
    };
    return access;
}

// Follows one user notifier at a time; null just ends the current binding.
void SyncNotifier::bindTo(ActiveUserNotifier *users)
{
    // Drops every connection from the former notifier to this object. Without it, binding the same
    // notifier twice would revoke the profile twice for each signal.
    if (m_boundUsers)
        disconnect(m_boundUsers, nullptr, this, nullptr);
    m_boundUsers = users;
    if (users) {
        // Direct: the marks are set before a removal is handed to the database thread.
        connect(users, &ActiveUserNotifier::aboutToLeaveProfile, this, &SyncNotifier::revokeProfile,
                Qt::DirectConnection);
    }
}

// The one place where m_state changes. The error is redacted before it is stored, and the signal
// goes out last, so that listeners read the complete new state.
void SyncNotifier::setState(SyncState state)
{
    if (state.error)
        state.error = Redaction::redact(*state.error);
    // Whatever steps the caller passed are overwritten: the idle state shows none, every other
    // stage carries a copy of the steps recorded so far.
    state.steps = state.stage == SyncStage::Idle ? QList<SyncStepResult>() : m_steps;
    m_state = std::move(state);
    emit stateChanged();
}

// Changes only the list of the run and emits nothing, so it has to come before the publish that
// should show it.
void SyncNotifier::recordStep(SyncStep step, std::optional<QString> error)
{
    if (error) {
        error = Redaction::redact(*error);
        SyncLog::warning(QStringLiteral("[SYNC] Step failed: %1: %2").arg(syncStepName(step), *error));
    }
    // A step appears once, with its latest outcome. If a live refresh is recorded as succeeded and
    // writing its stamp then throws, the failure removes the success and is appended at the end.
    m_steps.removeIf([step](const SyncStepResult &r) { return r.step == step; });
    m_steps.append(SyncStepResult{step, std::move(error)});
}

QVariantList SyncNotifier::stepsForQml() const
{
    // Reads the steps of the published state and not m_steps, so the property changes together
    // with its stateChanged signal.
    QVariantList out;
    for (const SyncStepResult &r : m_state.steps) {
        out.append(QVariantMap{{QStringLiteral("step"), syncStepName(r.step)},
                               {QStringLiteral("ok"), r.succeeded()},
                               {QStringLiteral("error"), r.error.value_or(QString())}});
    }
    return out;
}

QString SyncNotifier::completionText(const QString &complete, const QString &withoutGuide) const
{
    // Looks at the steps of the run itself, which may be ahead of the published state. A run
    // without a guide step counts as complete.
    for (const SyncStepResult &r : m_steps) {
        if (r.step == SyncStep::Guide && !r.succeeded())
            return withoutGuide;
    }
    return complete;
}

void SyncNotifier::publish(SyncStage stage, double progress, const QString &message, std::optional<QString> error)
{
    // What is left of a stopping run of a profile that was left shows nothing.
    if (m_stopping)
        return;
    // The steps are left empty because setState fills them in.
    setState(SyncState{stage, progress, message, std::move(error), {}});
}

void SyncNotifier::cancelSync()
{
    // This does not release the slot: m_running stays set until the coroutine reaches end(), and
    // since m_stopping is not set, a synchronisation asked for meanwhile is refused instead of
    // waiting.
    m_isCancelled = true;
    // The pointer is weak because the running coroutine owns the run; it gives null when that run
    // has already ended.
    if (const std::shared_ptr<SyncRun> run = m_exclusiveRun.lock()) {
        SyncLog::info(QStringLiteral("[SYNC] Cancel requested"));
        run->cancel();
    }
    publishIdle();
}

void SyncNotifier::revokeProfile(const QString &profileId)
{
    const int stopped = m_deps.runs->revokeProfile(profileId);
    if (stopped > 0)
        SyncLog::info(QStringLiteral("[SYNC] Stopping %1 operation(s): the profile was left or is being removed")
                          .arg(stopped));
    // The synchronisation of the profile left stops (its requests are aborted): from now on the
    // state is the next profile's, and the next synchronisation waits for the stop instead of
    // being refused.
    const std::shared_ptr<SyncRun> exclusive = m_exclusiveRun.lock();
    // Only an exclusive run of this very profile is marked as stopping; if profile A is revoked
    // while B synchronises, B keeps its slot and its state.
    if (m_running && exclusive && exclusive->profileId() == profileId) {
        // Set before the idle state is published: a listener that starts the next synchronisation
        // from that signal then waits for the stop. publishIdle goes straight to setState, so the
        // mark does not suppress it.
        m_stopping = true;
        publishIdle();
    }
}

QCoro::Task<bool> SyncNotifier::beginAfterStopping(const char *operation)
{
    QPointer<SyncNotifier> self(this);
    // The condition is tested again after each signal, because several callers may be waiting. The
    // first one to resume takes the slot, which sets m_running with m_stopping cleared; the next
    // one leaves the loop and is refused by tryBegin.
    while (self && m_running && m_stopping) {
        SyncLog::info(QStringLiteral("[SYNC] %1 waits for the stop of the profile left").arg(QLatin1String(operation)));
        co_await qCoro(self.data(), &SyncNotifier::runningChanged);
    }
    co_return self && tryBegin(operation);
}

// Test and set happen without a suspension in between, so on the UI thread two operations cannot
// both get the slot. Whoever gets true must call end().
bool SyncNotifier::tryBegin(const char *operation)
{
    if (m_running) {
        SyncLog::warning(QStringLiteral("[SYNC] %1 refused: a synchronisation is already running")
                             .arg(QLatin1String(operation)));
        return false;
    }
    m_running = true;
    emit runningChanged();
    return true;
}

void SyncNotifier::end()
{
    // Both marks are cleared before the signal, since waiters in beginAfterStopping resume from it
    // and must find the slot free.
    m_running = false;
    m_stopping = false;
    emit runningChanged();
}

std::optional<QString> SyncNotifier::tryAutoFillEpg(const QString &streamUrl)
{
    // An exception becomes a logged "no guide URL", so a caller need not tell a failure from a URL
    // that yields none.
    try {
        return M3uRows::tryAutoFillEpg(streamUrl);
    } catch (...) {
        SyncLog::warning(QStringLiteral("[SYNC] Failed to auto-fill EPG: ") + syncFailureText(std::current_exception()));
        return std::nullopt;
    }
}

// ---- public operations ---------------------------------------------------------------------

QCoro::Task<bool> SyncNotifier::fullSync()
{
    return runExclusive("fullSync", std::nullopt);
}

QCoro::Task<bool> SyncNotifier::syncLiveTv()
{
    return runExclusive("syncLiveTv", Refresh::Live);
}

QCoro::Task<bool> SyncNotifier::syncMovies()
{
    return runExclusive("syncMovies", Refresh::Movies);
}

QCoro::Task<bool> SyncNotifier::syncSeries()
{
    return runExclusive("syncSeries", Refresh::Series);
}

// Does the work of runExclusive but keeps the slot through the undo, so a sign-in is rolled back
// before the next synchronisation can read the profile. The undo also runs when the slot was
// refused.
QCoro::Task<bool> SyncNotifier::firstSync(std::function<QCoro::Task<void>()> undo)
{
    QPointer<SyncNotifier> self(this);
    QCoro::Task<bool> beginning = beginAfterStopping("firstSync");
    const bool begun = co_await beginning;
    if (!self)
        co_return false;
    bool ok = false;
    if (begun) {
        try {
            QCoro::Task<bool> sync = runFullSync();
            ok = co_await sync;
        } catch (...) {
            // The exception goes no further, so that the undo and end() below are still reached.
            ok = false;
        }
    }
    if (!ok && undo) {
        try {
            QCoro::Task<void> undoing = undo();
            co_await undoing;
        } catch (...) {
            SyncLog::warning(QStringLiteral("[SYNC] Undoing the sign-in failed: ")
                             + syncFailureText(std::current_exception()));
        }
    }
    // A refused call never held the slot; ending it here would release the one of the operation
    // that is running.
    if (self && begun)
        end();
    co_return ok;
}

QCoro::Task<bool> SyncNotifier::runExclusive(const char *operation, std::optional<Refresh> which)
{
    QPointer<SyncNotifier> self(this);
    QCoro::Task<bool> beginning = beginAfterStopping(operation);
    // Also false when the notifier was destroyed during the wait, so no member is touched after
    // that. end() is skipped because the slot was not taken.
    if (!co_await beginning)
        co_return false;
    bool ok = false;
    try {
        QCoro::Task<bool> sync = which ? refresh(*which) : runFullSync();
        ok = co_await sync;
    } catch (...) {
        // The operations handle the failures of their own runs; this covers what is thrown before
        // that, for instance while the active profile is read, so that the slot is still released.
        ok = false;
    }
    if (self)
        end();
    co_return ok;
}

void SyncNotifier::startFullSync()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The outcome reaches the screen through the state.
    fullSync();
}

void SyncNotifier::startSyncLiveTv()
{
    syncLiveTv();
}

void SyncNotifier::startSyncMovies()
{
    syncMovies();
}

void SyncNotifier::startSyncSeries()
{
    syncSeries();
}

QCoro::Task<bool> SyncNotifier::runFullSync()
{
    QPointer<SyncNotifier> self(this);
    // The marks of the previous run are cleared before anything can be published, otherwise its
    // steps would appear in the first state of this one.
    m_isCancelled = false;
    m_steps.clear();
    const std::optional<User> profile = m_deps.profiles.current ? m_deps.profiles.current() : std::nullopt;
    if (!profile)
        co_return false;
    // From here on revokeProfile can find the run by its profile id. This local pointer keeps it
    // alive; m_exclusiveRun only refers to it.
    const std::shared_ptr<SyncRun> run = m_deps.runs->begin(profile->id);
    m_exclusiveRun = run;
    // A new serial makes the pending idle timer of an earlier refresh ineffective, see
    // updateUserLastSync.
    ++m_runSerial;
    try {
        if (profile->accountType == AccountType::XtreamCodes) {
            QCoro::Task<bool> sync = syncXtreamCodes(*profile, run);
            co_return co_await sync;
        }
        QCoro::Task<bool> sync = syncM3u(*profile, run);
        co_return co_await sync;
    } catch (...) {
        if (self)
            endThrownRun(std::current_exception(), *run,
                         QStringLiteral("[SYNC] Stopped: the profile was left or removed"),
                         [](const QString &text) { return QStringLiteral("[SYNC] Sync failed: ") + text; },
                         QStringLiteral("Sync failed"));
    }
    co_return false;
}

QCoro::Task<bool> SyncNotifier::refresh(Refresh which)
{
    QPointer<SyncNotifier> self(this);
    // The op, section and kind texts go to the log; failure is the message published with the
    // error state.
    struct Names {
        QString op, section, kind, failure;
        SyncSection target;
    };
    const Names names = which == Refresh::Live
        ? Names{QStringLiteral("syncLiveTv"), QStringLiteral("Live TV"), QStringLiteral("Live TV"),
                QStringLiteral("Live TV sync failed"), SyncSection::Live}
        : which == Refresh::Movies
        ? Names{QStringLiteral("syncMovies"), QStringLiteral("Movies"), QStringLiteral("VOD"),
                QStringLiteral("Movies sync failed"), SyncSection::Vod}
        : Names{QStringLiteral("syncSeries"), QStringLiteral("TV Series"), QStringLiteral("Series"),
                QStringLiteral("Series sync failed"), SyncSection::Series};

    SyncLog::info(QStringLiteral("[SYNC_REFRESH] ========== %1 START ==========").arg(names.op));
    SyncLog::info(QStringLiteral("[SYNC_REFRESH] Long-press refresh triggered for %1").arg(names.section));
    m_isCancelled = false;
    m_steps.clear();
    const std::optional<User> profile = m_deps.profiles.current ? m_deps.profiles.current() : std::nullopt;
    if (!profile) {
        SyncLog::info(QStringLiteral("[SYNC_REFRESH] No user found, aborting"));
        co_return false;
    }
    SyncLog::info(QStringLiteral("[SYNC_REFRESH] User: %1 (ID: %2)").arg(profile->name, profile->id));
    // Decided before a run is begun here, because runFullSync registers its own. The slot is
    // already held by runExclusive, so it is not taken a second time.
    if (profile->accountType == AccountType::M3u) {
        SyncLog::info(QStringLiteral("[SYNC_REFRESH] M3U account - triggering full sync instead"));
        QCoro::Task<bool> sync = runFullSync();
        co_return co_await sync;
    }

    const std::shared_ptr<SyncRun> run = m_deps.runs->begin(profile->id);
    m_exclusiveRun = run;
    ++m_runSerial;
    try {
        SyncLog::info(QStringLiteral("[SYNC_REFRESH] Starting Xtream %1 sync...").arg(names.kind));
        // The false marks a refresh on its own: the section then publishes its completion itself
        // and schedules the return to idle.
        QCoro::Task<bool> section = syncXtreamSection(names.target, *profile, false, run);
        const bool ok = co_await section;
        SyncLog::info(QStringLiteral("[SYNC_REFRESH] ========== %1 %2 ==========")
                          .arg(names.op, ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED")));
        co_return ok;
    } catch (...) {
        if (self)
            endThrownRun(std::current_exception(), *run,
                         QStringLiteral("[SYNC_REFRESH] %1 stopped: the profile was left or removed").arg(names.op),
                         [&names](const QString &text) {
                             return QStringLiteral("[SYNC_REFRESH] ========== %1 ERROR: %2 ==========").arg(names.op, text);
                         },
                         names.failure);
    }
    co_return false;
}

void SyncNotifier::endThrownRun(std::exception_ptr error, const SyncRun &run, const QString &stoppedLine,
                                const std::function<QString(const QString &)> &failedLine, const QString &failure)
{
    // The run is asked first, because stopping it aborts its requests, and such an abort can
    // surface as an ordinary network failure instead of SyncRevoked.
    bool stopped = run.isRevoked();
    // Rethrowing is the way to learn the type behind an exception_ptr; nothing leaves this block.
    try {
        std::rethrow_exception(error);
    } catch (const SyncRevoked &) {
        stopped = true;
    } catch (...) {
    }
    if (stopped) {
        SyncLog::info(stoppedLine);
        // With m_stopping set, revokeProfile has already published idle, and the state may now
        // belong to the next profile. Otherwise the last loading stage would stay on the screen.
        if (!m_stopping)
            publishIdle();
        return;
    }
    const QString text = syncFailureText(error);
    SyncLog::warning(failedLine(text));
    publish(SyncStage::Error, 0.0, failure, text);
}

// ---- provider-API sections -----------------------------------------------------------------

QCoro::Task<bool> SyncNotifier::syncXtreamCodes(User profile, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    publish(SyncStage::LoadingCategories, 0.05, QStringLiteral("Starting full sync..."));
    // The sections run one after the other, and a failure in one throws past the rest: if movies
    // fail, series are not tried, while the live section keeps its new rows and stamp.
    const SyncSection order[] = {SyncSection::Live, SyncSection::Vod, SyncSection::Series};
    bool first = true;
    for (SyncSection section : order) {
        // The pause lies between sections only, so three sections make two pauses, 200 ms in all
        // with the default timing. The profile may be left meanwhile, hence the check after it.
        if (!first) {
            QCoro::Task<> pause = QCoro::sleepFor(m_deps.timing.sectionPause);
            co_await pause;
            if (!self)
                co_return false;
            requireLive(*run);
        }
        first = false;
        QCoro::Task<bool> step = syncXtreamSection(section, profile, true, run);
        const bool ok = co_await step;
        if (!self)
            co_return false;
        // A cancel lets the current section finish and takes effect here. This holds after the
        // last section too: the run then returns false and publishes no completion.
        if (!ok || run->isCancelled())
            co_return false;
    }
    publish(SyncStage::Complete, 1.0,
            completionText(QStringLiteral("Full sync complete!"),
                           QStringLiteral("Full sync complete, but the EPG failed to load.")));
    co_return true;
}

QCoro::Task<QList<XtreamCategory>> SyncNotifier::fetchCategories(SyncSection section, User profile,
                                                                 std::optional<HttpCancelToken> cancel)
{
    // The guard for the dereferences below. Missing credentials give an empty list and a log line,
    // not an exception.
    if (!hasXtreamCredentials(profile)) {
        SyncLog::warning(textsOf(section).missingCredentials);
        co_return QList<XtreamCategory>();
    }
    XtreamCodesClient *api = m_deps.api;
    // The copies live in the coroutine's frame and stay valid while the request is suspended.
    const QString server = *profile.serverUrl;
    const QString user = *profile.username;
    const QString password = *profile.password;
    SyncMetrics::Span span(m_deps.metrics, SyncMetrics::ListDecode);
    switch (section) {
    case SyncSection::Live: {
        QCoro::Task<QList<XtreamCategory>> request = api->getLiveCategories(server, user, password, cancel);
        co_return co_await request;
    }
    case SyncSection::Vod: {
        QCoro::Task<QList<XtreamCategory>> request = api->getVodCategories(server, user, password, cancel);
        co_return co_await request;
    }
    case SyncSection::Series: {
        QCoro::Task<QList<XtreamCategory>> request = api->getSeriesCategories(server, user, password, cancel);
        co_return co_await request;
    }
    }
    co_return QList<XtreamCategory>();
}

// Adds the bookkeeping of failures around runXtreamSection, which records its own success. The
// exception is passed on unchanged, so that the caller can end the run.
QCoro::Task<bool> SyncNotifier::syncXtreamSection(SyncSection section, User profile, bool isFullSync,
                                                  std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> running = runXtreamSection(section, std::move(profile), isFullSync, run);
        co_return co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop is not a failed step: nothing is noted for a revoked run or for SyncRevoked.
    if (self && !run->isRevoked()) {
        bool stopped = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SyncRevoked &) {
            stopped = true;
        } catch (...) {
        }
        if (!stopped)
            recordStep(stepOf(section), syncFailureText(failure));
    }
    // Thrown only after the step was recorded, so the error state published further up already
    // contains it.
    std::rethrow_exception(failure);
}

QCoro::Task<bool> SyncNotifier::runXtreamSection(SyncSection section, User profile, bool isFullSync,
                                                 std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    const SectionTexts texts = textsOf(section);

    // Every section starts its progress again, so during a full synchronisation the value drops
    // from at least 0.7 after the live guide to 0.05 for the movies.
    publish(texts.stage, 0.05, texts.deleting);
    publish(texts.stage, 0.1, texts.categories);
    // Categories and the whole list first; the section's rows are replaced only once every
    // row is built, so a failure leaves the old ones in place.
    const std::optional<HttpCancelToken> abort = run->cancelToken();
    QCoro::Task<QList<XtreamCategory>> fetching = fetchCategories(section, profile, abort);
    QList<XtreamCategory> categories = co_await fetching;
    if (!self)
        co_return false;
    // The same pair follows each wait below: first whether the notifier still exists, then whether
    // the run may go on. Nothing is published or started for a profile that was left during the
    // wait.
    requireLive(*run);

    publish(texts.stage, 0.3, texts.downloading);
    QCoro::Task<ContentDownloadNotifier::Outcome> download =
        waitForDownloadCompletion(section, profile, std::move(categories), run);
    const ContentDownloadNotifier::Outcome outcome = co_await download;
    if (!self)
        co_return false;
    // Tested before ok, so that a download ended by a stop leaves as SyncRevoked and is not
    // reported as a failed section.
    if (outcome.revoked)
        throw SyncRevoked();
    requireLive(*run);
    if (!outcome.ok)
        throw SectionFailed(outcome.error.isEmpty() ? QStringLiteral("Download failed.") : outcome.error);

    // By now the channels are in place, so a guide failure is logged and the live section still
    // succeeds. Only a stop gets out of this block.
    if (section == SyncSection::Live) {
        publish(SyncStage::LoadingEpg, 0.7, QStringLiteral("Downloading EPG..."));
        try {
            QCoro::Task<void> guide = loadXtreamCodesEpg(profile, run);
            co_await guide;
        } catch (const SyncRevoked &) {
            throw;
        } catch (...) {
            // A guide request that broke off because the profile was left ends as a stop here,
            // before it could be logged as a guide failure.
            requireLive(*run);
            SyncLog::warning(QStringLiteral("[SYNC] EPG failed during Live TV sync: ")
                             + syncFailureText(std::current_exception()));
        }
        if (!self)
            co_return false;
        requireLive(*run);
    }
    // The favourite marks were set again in the section's write.
    recordStep(stepOf(section));
    // In a full synchronisation more sections may follow, so syncXtreamCodes publishes the
    // completion there.
    if (!isFullSync)
        publish(SyncStage::Complete, 1.0, completionText(texts.refreshed, texts.refreshedWithoutGuide));
    QCoro::Task<void> stamping = updateUserLastSync(profile, isFullSync, section, run);
    co_await stamping;
    co_return true;
}

// Starts the section's download and returns its outcome once the download notifier no longer shows
// the section as queued or downloading. The polling never alters the outcome.
QCoro::Task<ContentDownloadNotifier::Outcome> SyncNotifier::waitForDownloadCompletion(
    SyncSection section, User profile, QList<XtreamCategory> categories, std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    ContentDownloadNotifier *downloads = m_deps.downloads;
    if (!downloads)
        throw SectionFailed(QStringLiteral("Download failed: no content download"));
    // The categories go along with the download, so that they are replaced together with the
    // section's rows and not in an earlier write.
    QCoro::Task<ContentDownloadNotifier::Outcome> download =
        downloads->downloadSection(section, profile, ContentDownloadNotifier::Replacement{std::move(categories)}, run);
    const ContentDownloadNotifier::Outcome outcome = co_await download;
    for (int i = 0; i < m_deps.timing.pollLimit; ++i) {
        if (!self)
            co_return outcome;
        // The status is read before the first pause, so a download that has already settled costs
        // no extra wait.
        const ContentDownloadStatus status = downloads->state().status(section);
        if (status != ContentDownloadStatus::Queued && status != ContentDownloadStatus::Downloading)
            co_return outcome;
        QCoro::Task<> pause = QCoro::sleepFor(m_deps.timing.pollInterval);
        co_await pause;
        if (run->isCancelled())
            co_return outcome;
    }
    // Reached after the last poll, with the defaults 300 times 1000 ms, logged as 300 seconds. The
    // product is formed in 64 bits and divided last; three polls of 500 ms would be logged as 1
    // second.
    SyncLog::warning(QStringLiteral("[SYNC] Warning: Download wait timed out after %1 seconds")
                         .arg(qint64(m_deps.timing.pollLimit) * m_deps.timing.pollInterval.count() / 1000));
    co_return outcome;
}

QCoro::Task<void> SyncNotifier::updateUserLastSync(User profile, bool isFullSync, SyncSection section,
                                                   std::shared_ptr<SyncRun> run)
{
    QPointer<SyncNotifier> self(this);
    // Taken before the write is queued, so a wait for the database does not shift the stamp.
    const QDateTime at = now();
    CatalogueWrites::Stamps stamps;
    stamps.live = section == SyncSection::Live;
    stamps.vod = section == SyncSection::Vod;
    stamps.series = section == SyncSection::Series;
    // The job below runs on the database thread and captures plain copies and the shared run, not
    // the notifier, which may be gone by then.
    const QString id = profile.id;
    // Only the stamps: a rename or PIN change made meanwhile stays. On the second connection
    // like the section's rows: the screens' page queries do not queue behind this commit
    // while the section's log is still being copied back.
    QCoro::Task<qint64> write = m_deps.database->bulkTransaction([run, id, at, stamps](db::Session &s) {
        // Checked again inside the transaction: the profile may have been left after the job was
        // queued, and no stamp may be written then.
        requireLive(*run);
        return CatalogueWrites::writeStamps(s, id, at, stamps);
    });
    co_await write;
    if (!self)
        co_return;
    requireLive(*run);
    QCoro::Task<void> republishing = republishIfActive(id);
    co_await republishing;
    if (!self)
        co_return;
    if (!isFullSync) {
        // Only this run's completion goes: a later run that completed meanwhile keeps its state.
        QPointer<SyncNotifier> target(this);
        // The serial tells completions apart. If run 4 completes and run 5 completes within the
        // delay, the timer of run 4 finds serial 5 and leaves that state alone. The stage test
        // spares a state that has already moved on, such as one set by a cancel.
        QTimer::singleShot(m_deps.timing.idleDelay, this, [target, serial = m_runSerial] {
            if (target && target->m_runSerial == serial && target->m_state.stage == SyncStage::Complete)
                target->publishIdle();
        });
    }
}

QCoro::Task<void> SyncNotifier::republishIfActive(QString profileId)
{
    const std::optional<User> active = m_deps.profiles.current ? m_deps.profiles.current() : std::nullopt;
    // Republishing goes through setActiveUser, so doing it for a profile that was left would
    // switch the user back: after a change from A to B, the stamps of A must not make A active
    // again.
    if (!active || active->id != profileId) {
        SyncLog::info(QStringLiteral("[SYNC] The synchronised profile is no longer active; not republished"));
        co_return;
    }
    // The function is optional; without it the stamps are stored and nobody is told.
    if (m_deps.profiles.republish) {
        QCoro::Task<void> republishing = m_deps.profiles.republish(profileId);
        co_await republishing;
    }
}

QCoro::Task<void> SyncNotifier::restoreFavorites(QString profileId, std::shared_ptr<SyncRun> run)
{
    QCoro::Task<void> write = m_deps.database->bulkTransaction([run, profileId](db::Session &s) {
        // The check shares the job with the write, so a run revoked while the job waited in the
        // queue ends by exception before any mark is set.
        requireLive(*run);
        CatalogueWrites::restoreFavorites(s, profileId);
    });
    co_await write;
}
