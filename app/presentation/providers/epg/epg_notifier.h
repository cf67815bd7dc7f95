#pragma once

#include "data/database/queries/catalogue_queries.h"
#include "domain/entities/user.h"
#include "presentation/providers/epg/channel_epg_info.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ActiveUserNotifier;
class AppDatabase;
class SettingsService;
class SyncNotifier;

// The application-wide now/next cache of the live screens, keyed by a channel's guide id
// (`epgChannelId`). Filled by batch loads (one query for a list of ids) and by single loads
// (one channel) that run through a queue, at most two at a time; for a provider-API profile
// without guide rows for the channel a single load first fetches the channel's short guide.
// The data always comes from the active profile's guide rows in the catalogue.
//
// The cache belongs to one profile: when the active profile changes it empties, queued loads
// are dropped and results of loads started for another profile are ignored. A load that
// fails leaves its entry not loading and not fresh, so a later request loads it again. An id
// queued or running is not queued again. Everything runs on the UI thread.
//
// Programmes are held at stored time + the guide time offset of the settings (what every guide
// screen shows); the queries ask at now − offset. A change of the offset empties the cache.
class EpgNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The now/next cache is created by the application")

public:
    static constexpr int kMaxRunning = 2;
    // A single load request for an entry filled less than this long ago is skipped.
    static constexpr qint64 kFreshMinutes = 5;

    // The catalogue reads the cache makes (AppDatabase's guide queries by default); `at` is the
    // stored-time clock the programmes are compared with.
    struct GuideQueries {
        std::function<QCoro::Task<QHash<QString, db::queries::NowNext>>(QString userId, QStringList guideIds, QDateTime at)>
            nowNext;
        std::function<QCoro::Task<bool>(QString userId, QString guideId)> hasGuide;
        std::function<QCoro::Task<std::optional<EpgProgram>>(QString userId, QString guideId, QDateTime at)> current;
        std::function<QCoro::Task<std::optional<EpgProgram>>(QString userId, QString guideId, QDateTime at)> next;

        static GuideQueries of(AppDatabase *database);
    };

    // Stores one channel's short guide from the provider for `profile`; never writes another
    // profile's rows.
    using ShortGuideFetch = std::function<QCoro::Task<void>(User profile, qint64 streamId, QString guideId)>;

    struct Dependencies {
        GuideQueries queries;
        std::function<std::optional<User>()> activeProfile;
        ShortGuideFetch fetchShortGuide; // none: no fetch
        std::function<QDateTime()> clock; // default: the system clock
        // The guide time offset (default: none); followed when bound to the settings.
        SettingsService *settings = nullptr;
    };

    // The sync's on-demand guide load for a profile. The sync loads for the profile active
    // when it is called, so the fetch runs only while `profile` is still the active one; the
    // sync's write is refused when that profile is left or removed meanwhile.
    static ShortGuideFetch shortGuideThrough(SyncNotifier *sync, std::function<std::optional<User>()> activeProfile);
    // The active profile as ActiveUserNotifier holds it.
    static std::function<std::optional<User>()> profileOf(ActiveUserNotifier *users);

    explicit EpgNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~EpgNotifier() override;

    const EpgState &state() const { return m_state; }

    // Now/next of every id of the list from one query; completes after the publication.
    QCoro::Task<void> loadEpgForChannels(QStringList guideIds);
    // Queues one channel's load unless it is fresh, queued or running; completes at once.
    QCoro::Task<void> loadEpgForChannel(QString guideId, qint64 streamId);

    // Follows the active profile's changes.
    void bindTo(ActiveUserNotifier *users);
    // Follows the guide time offset.
    void bindTo(SettingsService *settings);
    int timeOffsetMinutes() const { return m_offsetMinutes; }
    // Empties the cache when the active profile is another one than the cache's.
    void checkActiveProfile();

    int runningCount() const { return int(m_running.size()); }
    int queuedCount() const { return int(m_queue.size()); }

signals:
    // One per publication.
    void stateChanged();
    // A single load began or ended (in the order they ran).
    void singleLoadStarted(const QString &guideId);
    void singleLoadFinished(const QString &guideId);

private:
    struct Pending {
        QString guideId;
        qint64 streamId = 0;
        User profile;
    };

    void publish(EpgState state);
    QDateTime now() const;
    // Now on the stored guide's clock (now − offset), and a programme as shown (+ offset).
    QDateTime storedNow() const;
    std::optional<EpgProgram> shown(std::optional<EpgProgram> program) const;
    void onSettingsChanged();
    std::optional<User> activeProfile() const;
    QString runningKey(const QString &profileId, const QString &guideId) const;
    void schedulePump();
    void pump();
    QCoro::Task<void> executeLoad(Pending load);

    Dependencies m_deps;
    EpgState m_state;
    std::optional<QString> m_profileId;
    quint64 m_generation = 0;
    QList<Pending> m_queue;
    QSet<QString> m_running;
    bool m_pumpScheduled = false;
    int m_offsetMinutes = 0;
    QPointer<SettingsService> m_settings;
};
