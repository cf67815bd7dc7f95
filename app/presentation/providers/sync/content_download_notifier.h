#pragma once

#include "data/datasources/remote/xtream/xtream_records.h"
#include "data/sync/sync_metrics.h"
#include "data/sync/sync_run.h"
#include "data/sync/sync_section.h"
#include "domain/entities/user.h"
#include "presentation/providers/auth/validation_state.h"
#include "presentation/providers/sync/content_download_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class XtreamCodesClient;
class UserValidationNotifier;

// Copies one whole section (live channels, movies or series) of the active provider-API
// profile into the catalogue and reports each section's status, progress and message.
//
// The section's list is fetched with one request and turned into rows in background workers,
// 5000 items per chunk; only when every row is built are they written, in one transaction on
// the database thread together with the category counts (and, for a section refresh, the
// deletion of the section's old rows and its new categories). A failure at any step writes
// nothing, so the section keeps what it had. Playlist profiles never download: every section
// counts as downloaded for them. UI thread only.
class ContentDownloadNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(ContentDownloadStatusNs::ContentDownloadStatus liveStatus READ liveStatus NOTIFY stateChanged)
    Q_PROPERTY(ContentDownloadStatusNs::ContentDownloadStatus vodStatus READ vodStatus NOTIFY stateChanged)
    Q_PROPERTY(ContentDownloadStatusNs::ContentDownloadStatus seriesStatus READ seriesStatus NOTIFY stateChanged)
    Q_PROPERTY(double liveProgress READ liveProgress NOTIFY stateChanged)
    Q_PROPERTY(double vodProgress READ vodProgress NOTIFY stateChanged)
    Q_PROPERTY(double seriesProgress READ seriesProgress NOTIFY stateChanged)
    Q_PROPERTY(QString liveMessage READ liveMessage NOTIFY stateChanged)
    Q_PROPERTY(QString vodMessage READ vodMessage NOTIFY stateChanged)
    Q_PROPERTY(QString seriesMessage READ seriesMessage NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY stateChanged)

public:
    using Validator = std::function<QCoro::Task<std::optional<ValidationResult>>()>;

    struct Dependencies {
        AppDatabase *database = nullptr;
        XtreamCodesClient *api = nullptr;
        // The active profile, read at the start of each operation.
        std::function<std::optional<User>()> currentProfile;
        // The account check before a download (UserValidationNotifier::validateBeforeAction);
        // none lets every download go on.
        Validator validate;
        // Shared with the sync notifier: runs revoked when a profile's catalogue is cleared.
        std::shared_ptr<SyncRunRegistry> runs;
        // "Now" for absent added times (default: the system clock).
        std::function<QDateTime()> clock;
        // Time per step, when measured.
        std::shared_ptr<SyncMetrics> metrics;
    };

    // The result of one section download.
    struct Outcome {
        bool ok = false;
        // The (redacted) text published as errorMessage when the download failed.
        QString error;
        // The profile was left or removed meanwhile; nothing was written.
        bool revoked = false;
    };

    // What a section refresh replaces in the same write: the profile's old rows of the
    // section go, the provider's categories come, in the provider's order.
    struct Replacement {
        QList<XtreamCategory> categories;
    };

    explicit ContentDownloadNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~ContentDownloadNotifier() override;

    // The validation access of UserValidationNotifier::validateBeforeAction.
    static Validator validatorOf(UserValidationNotifier *validation);

    const ContentDownloadState &state() const { return m_state; }
    ContentDownloadStatus liveStatus() const { return m_state.liveStatus; }
    ContentDownloadStatus vodStatus() const { return m_state.vodStatus; }
    ContentDownloadStatus seriesStatus() const { return m_state.seriesStatus; }
    double liveProgress() const { return m_state.liveProgress; }
    double vodProgress() const { return m_state.vodProgress; }
    double seriesProgress() const { return m_state.seriesProgress; }
    QString liveMessage() const { return m_state.liveMessage; }
    QString vodMessage() const { return m_state.vodMessage; }
    QString seriesMessage() const { return m_state.seriesMessage; }
    QString errorMessageText() const { return m_state.errorMessage.value_or(QString()); }
    // True while any section reads downloading.
    bool isDownloading() const;

    // Downloads a section of the active profile over what is stored (nothing is deleted).
    // True when the section ended downloaded (also with an empty list).
    QCoro::Task<bool> downloadLiveContent();
    QCoro::Task<bool> downloadVodContent();
    QCoro::Task<bool> downloadSeriesContent();

    // The download of one section of the given profile; with a replacement, the write also
    // replaces the section's old rows and categories.
    QCoro::Task<Outcome> downloadSection(SyncSection section, User profile, std::optional<Replacement> replacement,
                                         std::shared_ptr<SyncRun> run);

    // Derives the three statuses from the database for the active profile: a provider-API
    // profile's section is downloaded when it has at least one row; a playlist profile's
    // sections always are.
    QCoro::Task<void> initializeForUser();

    // The user text of a refused validation.
    static QString validationErrorMessage(const ValidationResult &result);

signals:
    void stateChanged();

private:
    void setState(ContentDownloadState state);
    void setSection(SyncSection section, std::optional<ContentDownloadStatus> status, std::optional<double> progress,
                    std::optional<QString> message, std::optional<QString> errorMessage = std::nullopt);
    // setSection for a run: nothing once the run is revoked.
    void setRunSection(const SyncRun &run, SyncSection section, std::optional<ContentDownloadStatus> status,
                       std::optional<double> progress, std::optional<QString> message,
                       std::optional<QString> errorMessage = std::nullopt);
    QCoro::Task<bool> downloadActive(SyncSection section);
    template <typename Traits>
    QCoro::Task<Outcome> runDownload(User profile, std::optional<Replacement> replacement, std::shared_ptr<SyncRun> run);

    Dependencies m_deps;
    ContentDownloadState m_state;
};
