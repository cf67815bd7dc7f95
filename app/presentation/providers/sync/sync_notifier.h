#pragma once

#include "data/datasources/remote/m3u/m3u_item.h"
#include "data/datasources/remote/xtream/xtream_records.h"
#include "data/sync/sync_metrics.h"
#include "data/sync/sync_run.h"
#include "data/sync/sync_section.h"
#include "domain/entities/user.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class EpgParser;
class M3uParser;
class XtreamCodesClient;
struct EpgChunk;

// Fills the catalogue with the active profile's content and reports what it does through one
// SyncState: the full synchronisation, the refresh of one section, the playlist
// synchronisation, the programme guide, and the on-demand loads of one category or one
// channel's guide.
//
// Only one full synchronisation or section refresh runs at a time: another one asked for
// meanwhile is refused (false). On-demand loads are not counted. A section's rows change only
// once its categories and its whole list were fetched and its rows built; they then go in over
// the old ones in slices of one write job (the user's writes and the screens' reads go in
// between), and the rows the provider no longer lists go last. A failure keeps every old row
// (some in their new form) and writes no sync stamp. When a profile is left (another one
// becomes active) or removed (delete, logout; see bindTo), its running operations stop and
// nothing of them is written afterwards. Everything runs on the UI thread's event loop; lists are read
// and rows built in workers, and every write runs on the database thread.
class SyncNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(SyncStageNs::SyncStage stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool inProgress READ isInProgress NOTIFY stateChanged)
    Q_PROPERTY(bool liveBusy READ isLiveBusy NOTIFY stateChanged)
    Q_PROPERTY(bool vodBusy READ isVodBusy NOTIFY stateChanged)
    Q_PROPERTY(bool seriesBusy READ isSeriesBusy NOTIFY stateChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // The steps of the current run that have ended: [{step, ok, error}], see SyncState::steps.
    Q_PROPERTY(QVariantList steps READ stepsForQml NOTIFY stateChanged)

public:
    // What the notifier needs of the active profile.
    struct ProfileAccess {
        // The active profile now.
        std::function<std::optional<User>()> current;
        // Reloads and republishes the profile after its stamps were written
        // (ActiveUserNotifier::setActiveUser). Only called while it is still the active one.
        std::function<QCoro::Task<void>(QString)> republish;
    };
    static ProfileAccess accessTo(ActiveUserNotifier *users);

    struct Timing {
        // Between the sections of a full synchronisation.
        std::chrono::milliseconds sectionPause{100};
        // The wait for a section's download: this many polls this far apart.
        std::chrono::milliseconds pollInterval{1000};
        int pollLimit = 300;
        // A finished section refresh returns to idle after this long.
        std::chrono::milliseconds idleDelay{2000};
    };

    struct Dependencies {
        AppDatabase *database = nullptr;
        XtreamCodesClient *api = nullptr;
        M3uParser *m3uParser = nullptr;
        EpgParser *epgParser = nullptr;
        ContentDownloadNotifier *downloads = nullptr;
        ProfileAccess profiles;
        // Shared with the download notifier (one is made when none is given).
        std::shared_ptr<SyncRunRegistry> runs;
        // "Now" for stamps and the guide's pruning (default: the system clock).
        std::function<QDateTime()> clock;
        // Empties the UI's in-memory image cache after a guide download (default: the pixmap
        // cache, when a GUI application runs).
        std::function<void()> clearImageCache;
        Timing timing;
        // Guide programmes written per transaction (into the new guide's own table, on the
        // database's second connection). While one group is written the reader fills the
        // next: at most two groups wait in memory. Small groups keep the memory the guide
        // passes through small (the allocator keeps it for the sections after it).
        qsizetype guideRowsPerWrite = 10000;
        // Tests: runs on the database thread inside the transaction that puts a new guide in
        // place, just before it commits.
        std::function<void()> guideSwapHook;
        // Playlist entries written per transaction (whole reader batches of 500); the rows of
        // the next group are built while one is written. Fewer, larger commits make a playlist
        // of 300,000 entries about twice as fast as one commit per 500.
        qsizetype playlistEntriesPerWrite = 25000;
        // Time per step, when measured.
        std::shared_ptr<SyncMetrics> metrics;
    };

    explicit SyncNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~SyncNotifier() override;

    // Stops the profile's operations before ActiveUserNotifier clears its catalogue.
    void bindTo(ActiveUserNotifier *users);

    const SyncState &state() const { return m_state; }
    SyncStage stage() const { return m_state.stage; }
    double progress() const { return m_state.progress; }
    QString message() const { return m_state.message; }
    QString errorText() const { return m_state.error.value_or(QString()); }
    bool isInProgress() const { return m_state.isInProgress(); }
    bool isLiveBusy() const { return m_state.stage == SyncStage::LoadingLive || m_state.stage == SyncStage::LoadingEpg; }
    bool isVodBusy() const { return m_state.stage == SyncStage::LoadingVod; }
    bool isSeriesBusy() const { return m_state.stage == SyncStage::LoadingSeries; }
    // A full synchronisation or a section refresh is running.
    bool isRunning() const { return m_running; }
    bool isCancelled() const { return m_isCancelled; }
    QVariantList stepsForQml() const;

    // Sets the cancel mark and publishes the idle state. The running synchronisation or
    // refresh is cancelled: its playlist or guide request is aborted, and it stops at its next
    // step (a provider-API section in progress still finishes).
    Q_INVOKABLE void cancelSync();
    // The profile is left or about to be removed: its running operations stop, and nothing of
    // them is written from now on (the write in flight finishes first, on the database thread,
    // before a removal).
    void revokeProfile(const QString &profileId);

    // The whole catalogue of the active profile. False when refused, cancelled or failed.
    QCoro::Task<bool> fullSync();
    // The first full synchronisation of a profile just signed in. When it does not succeed
    // (failed, cancelled, refused or stopped), `undo` runs before any other synchronisation
    // may start.
    QCoro::Task<bool> firstSync(std::function<QCoro::Task<void>()> undo);
    // One section of a provider-API profile (a full synchronisation for a playlist profile).
    QCoro::Task<bool> syncLiveTv();
    QCoro::Task<bool> syncMovies();
    QCoro::Task<bool> syncSeries();

    // Fire-and-forget forms for the screens.
    Q_INVOKABLE void startFullSync();
    Q_INVOKABLE void startSyncLiveTv();
    Q_INVOKABLE void startSyncMovies();
    Q_INVOKABLE void startSyncSeries();

    // The items of one provider category of the active provider-API profile, in one write.
    // Failures reach the caller; the category stays unloaded then.
    QCoro::Task<void> loadCategoryChannels(QString categoryId);
    QCoro::Task<void> loadCategoryVods(QString categoryId);
    QCoro::Task<void> loadCategorySeries(QString categoryId);
    // One channel's short guide, when the catalogue has none for its guide id; never fails.
    QCoro::Task<void> loadChannelEpg(qint64 streamId, QString guideId);

    // A playlist stream URL's guide URL (see M3uRows::tryAutoFillEpg).
    static std::optional<QString> tryAutoFillEpg(const QString &streamUrl);

signals:
    void stateChanged();
    void runningChanged();

private:
    class RunningGuard;
    enum class Refresh { Live, Movies, Series };

    void publish(SyncStage stage, double progress, const QString &message,
                 std::optional<QString> error = std::nullopt);
    void publishIdle() { setState(SyncState::idle()); }
    // The completion message of the current run: `withoutGuide` when its guide step failed.
    QString completionText(const QString &complete, const QString &withoutGuide) const;
    // Notes how a step of the current run ended (none: it succeeded); the next published state
    // carries it.
    void recordStep(SyncStep step, std::optional<QString> error = std::nullopt);
    void setState(SyncState state);
    QDateTime now() const { return m_deps.clock(); }
    bool tryBegin(const char *operation);
    // tryBegin once a synchronisation of a profile that was left has stopped (it is not refused
    // for that one); false when refused or the notifier went meanwhile.
    QCoro::Task<bool> beginAfterStopping(const char *operation);
    void end();

    // The full synchronisation (no `which`) or a section refresh, when no other one runs.
    QCoro::Task<bool> runExclusive(const char *operation, std::optional<Refresh> which);
    QCoro::Task<bool> runFullSync();
    QCoro::Task<bool> refresh(Refresh which);
    // A run that threw: a stop (SyncRevoked, or its profile was left or removed) logs
    // `stoppedLine` (the revoke has returned the state to idle); any other failure is logged
    // and published as the error.
    void endThrownRun(std::exception_ptr error, const SyncRun &run, const QString &stoppedLine,
                      const std::function<QString(const QString &)> &failedLine, const QString &failure);
    QCoro::Task<bool> syncXtreamCodes(User profile, std::shared_ptr<SyncRun> run);
    // A section, its outcome noted as a step of the run.
    QCoro::Task<bool> syncXtreamSection(SyncSection section, User profile, bool isFullSync,
                                        std::shared_ptr<SyncRun> run);
    QCoro::Task<bool> runXtreamSection(SyncSection section, User profile, bool isFullSync,
                                       std::shared_ptr<SyncRun> run);
    QCoro::Task<QList<XtreamCategory>> fetchCategories(SyncSection section, User profile,
                                                       std::optional<HttpCancelToken> cancel);
    QCoro::Task<ContentDownloadNotifier::Outcome> waitForDownloadCompletion(SyncSection section, User profile,
                                                                            QList<XtreamCategory> categories,
                                                                            std::shared_ptr<SyncRun> run);
    QCoro::Task<void> updateUserLastSync(User profile, bool isFullSync, SyncSection section,
                                         std::shared_ptr<SyncRun> run);
    QCoro::Task<void> republishIfActive(QString profileId);
    QCoro::Task<void> restoreFavorites(QString profileId, std::shared_ptr<SyncRun> run);

    // Playlist profiles.
    QCoro::Task<bool> syncM3u(User profile, std::shared_ptr<SyncRun> run);

    // Programme guide.
    QCoro::Task<void> loadXtreamCodesEpg(User profile, std::shared_ptr<SyncRun> run);
    QCoro::Task<void> syncEpg(User profile, QString guideUrl, std::shared_ptr<SyncRun> run);
    // Prunes the ended programmes of the profile's guide file, on the sync's connection. A
    // failure is logged, a stop passed on.
    QCoro::Task<void> pruneEnded(QString profileId, std::shared_ptr<SyncRun> run);
    // Gives the catalogue file's free pages back in steps, after the guide. A failure is
    // logged, a stop passed on.
    QCoro::Task<void> compactAfterGuide(std::shared_ptr<SyncRun> run);
    struct GuideOutcome {
        qint64 programmes = 0;
    };
    // Downloads a guide and puts it in the place of the profile's current one once it is whole
    // (CatalogueWrites::GuideStaging); a guide that fails, or holds no programme, leaves the
    // current one as it is. `replace`: the current programmes all go; otherwise those whose
    // slot the new guide does not fill stay. `abortOnCancel`: a cancel of the run aborts the
    // download.
    QCoro::Task<GuideOutcome> writeGuide(QString profileId, QString url, double base, bool replace, bool announceCount,
                                   std::shared_ptr<SyncRun> run, bool abortOnCancel = false);

    // On-demand loads.
    std::optional<User> activeXtreamProfileWithCredentials() const;
    // One category's items: `fetch` asks the provider, `build` makes the rows of Category's
    // section (defined and used in sync_notifier_loads.cpp only).
    template <typename Category, auto fetch, auto build>
    QCoro::Task<void> loadCategory(QString categoryId);

    Dependencies m_deps;
    SyncState m_state;
    // The steps of the current run that have ended (SyncState::steps).
    QList<SyncStepResult> m_steps;
    bool m_isCancelled = false;
    // The run of the full synchronisation or refresh in progress (the one cancelSync stops).
    std::weak_ptr<SyncRun> m_exclusiveRun;
    // Counts the full synchronisations and refreshes begun.
    quint64 m_runSerial = 0;
    bool m_running = false;
    // The exclusive operation in progress belongs to a profile that was left: it is stopping
    // and publishes no state.
    bool m_stopping = false;
    QPointer<ActiveUserNotifier> m_boundUsers;
};
