/*
 * Builds the chain a sync test runs on and records what the sync publishes. start() creates the
 * provider, the catalogue and the readers in the order they depend on each other and ends in
 * makeNotifiers(), which joins the two notifiers through one run registry and one clock. A test
 * then adds a profile, which becomes `active`, and the notifiers read it through lambdas at the
 * time of use. State changes collect in `states`, and trail() makes them comparable. Time-outs and
 * write sizes are taken over during setup, so they are set before it.
 */
#pragma once

// Everything a synchronisation needs, real: a catalogue file in a temporary folder, the HTTP
// client, the Xtream Codes client, the playlist and guide readers, the fake provider on
// loopback. The active profile is held here (its row is in the database); republishing reloads
// it from its row.
#include "core/logging/app_logger.h"
#include "core/network/http_client.h"
#include "data/database/app_database.h"
#include "data/database/records/user_mapping.h"
#include "data/datasources/remote/m3u/m3u_parser.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/sync/content_download_notifier.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "catalogue_support.h"
#include "log_capture.h"
#include "task_support.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>

using testsupport::awaited;

// Log lines of the sync category written while it lives.
class LogCapture : public testsupport::LogCapture {
public:
    // Fixes the category, so that tests can create it without arguments.
    LogCapture()
        : testsupport::LogCapture({LogCategory::Sync}, QByteArrayLiteral("sync"))
    {
    }
    QStringList all() const { return captured(); }
};

// Owns the whole chain. The parts point to each other and the notifiers' lambdas capture `this`,
// so the fixture has to stay in place while they live.
struct SyncFixture {
    QTemporaryDir dir;
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    std::unique_ptr<M3uParser> m3u;
    std::unique_ptr<EpgParser> epg;
    std::shared_ptr<SyncRunRegistry> runs;
    std::unique_ptr<ContentDownloadNotifier> downloads;
    std::unique_ptr<SyncNotifier> sync;
    // Empty means that no profile is active. Credentials are held here and not read back from the
    // row.
    std::optional<User> active;
    int republished = 0;
    // What the validation of the download notifier returns. It is read at each call, so a test can
    // change it between runs.
    std::optional<ValidationResult> verdict;
    QList<SyncState> states;
    QDateTime clockBase = QDateTime::currentDateTime();
    // Neither this nor clockBase is reset by stop(), so stamps go on rising when a test starts the
    // fixture again.
    qint64 ticks = 0;
    // Applies to the HTTP client and to the guide reader, both set up in start(); a later change
    // has no effect on them.
    std::chrono::milliseconds receiveTimeout{3000};
    qsizetype guideRowsPerWrite = 50000;
    qsizetype playlistEntriesPerWrite = 25000;

    QString databasePath() const { return dir.filePath(QStringLiteral("quillmere.sqlite")); }
    QString base() const { return provider->baseUrl().toString(); }
    // Each reading is one second later than the previous one, so stamps can be ordered.
    QDateTime clock() { return clockBase.addSecs(ticks++); }

    // A sync that never ends would hold the executable until ctest's limit with nothing said:
    // after two minutes of one test function it stops with the function and the sync's trail.
    QTimer hangGuard;
    static constexpr int kHangGuardMs = 120000;

    void start(fake::ProviderOptions options = {})
    {
        // Makes start() usable a second time within one test: the old chain is gone, and its
        // database closed, before the file is removed below.
        stop();
        hangGuard.setSingleShot(true);
        hangGuard.setInterval(kHangGuardMs);
        // The timer outlives a restart. Without this, each start() would add one more handler to
        // it.
        QObject::disconnect(&hangGuard, nullptr, nullptr, nullptr);
        QObject::connect(&hangGuard, &QTimer::timeout, [this] {
            // `sync` can be null while the fixture is being rebuilt, hence the "none". qFatal ends
            // the whole executable, so the trail has to be part of this message.
            qFatal("%s: not done after %d s; sync stage %s, trail:\n%s", QTest::currentTestFunction(),
                   kHangGuardMs / 1000, sync ? qPrintable(syncStageText(sync->state().stage)) : "none",
                   qPrintable(trail().join(u'\n')));
        });
        hangGuard.start();
        QFile::remove(databasePath());
        provider = std::make_unique<fake::FakeProvider>(options);
        if (!provider->listen())
            qFatal("fake provider did not start");
        database = testsupport::openCatalogue(databasePath());
        http = std::make_unique<HttpClient>(
            HttpTimeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000), receiveTimeout});
        api = std::make_unique<XtreamCodesClient>(http.get());
        m3u = std::make_unique<M3uParser>(http.get());
        epg = std::make_unique<EpgParser>(http.get());
        epg->setReceiveTimeout(receiveTimeout);
        makeNotifiers();
    }

    // With `access`, the notifiers read the active profile through it instead of `active`.
    void makeNotifiers(std::optional<SyncNotifier::ProfileAccess> access = std::nullopt)
    {
        // The sync notifier has a pointer to the download notifier, so it must go first.
        sync.reset();
        downloads.reset();
        // Both notifiers get the same new registry, so each can see the runs of the other and
        // nothing is left from earlier ones.
        runs = std::make_shared<SyncRunRegistry>();
        ContentDownloadNotifier::Dependencies d;
        d.database = database.get();
        d.api = api.get();
        d.currentProfile = access ? access->current : std::function<std::optional<User>()>([this] { return active; });
        d.validate = [this]() -> QCoro::Task<std::optional<ValidationResult>> { co_return verdict; };
        d.runs = runs;
        d.clock = [this] { return clock(); };
        downloads = std::make_unique<ContentDownloadNotifier>(d);

        SyncNotifier::Dependencies s;
        s.database = database.get();
        s.api = api.get();
        s.m3uParser = m3u.get();
        s.epgParser = epg.get();
        s.downloads = downloads.get();
        s.profiles.current = [this] { return active; };
        s.profiles.republish = [this](QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<UserRow>> reading = database->getUserById(id);
            const std::optional<UserRow> row = co_await reading;
            // A missing row, no active profile or another id leaves everything as it is, and the
            // counter doesn't move.
            if (row && active && active->id == id) {
                User user = userFromRow(*row);
                // These five fields are carried over from the profile in memory, since the tests
                // set them there; all others come from the row just read.
                user.username = active->username;
                user.password = active->password;
                user.serverUrl = active->serverUrl;
                user.m3uUrl = active->m3uUrl;
                user.epgUrl = active->epgUrl;
                active = user;
                ++republished;
            }
        };
        // Replaces reading and republishing together, so `republished` stays untouched when a test
        // brings its own access.
        if (access)
            s.profiles = *access;
        s.runs = runs;
        s.clock = [this] { return clock(); };
        s.clearImageCache = [] {};
        // Short pauses, so that waits between sections, polls and idle runs don't slow the tests
        // down.
        s.timing.sectionPause = std::chrono::milliseconds(10);
        s.timing.pollInterval = std::chrono::milliseconds(20);
        s.timing.idleDelay = std::chrono::milliseconds(150);
        s.guideRowsPerWrite = guideRowsPerWrite;
        s.playlistEntriesPerWrite = playlistEntriesPerWrite;
        sync = std::make_unique<SyncNotifier>(s);
        states.clear();
        // The notifier is also the context object, so the connection ends with it. It is made
        // after construction: the initial state is not part of the trail.
        QObject::connect(sync.get(), &SyncNotifier::stateChanged, sync.get(), [this] { states << sync->state(); });
    }

    void stop()
    {
        hangGuard.stop();
        sync.reset();
        downloads.reset();
        // Runs the event loop briefly, so that work still queued by the notifiers can finish while
        // the clients and the database exist. After that the parts go before what they point to.
        // `states` is kept and can be read after stop().
        QTest::qWait(10);
        epg.reset();
        m3u.reset();
        api.reset();
        http.reset();
        database.reset();
        provider.reset();
        active.reset();
        verdict.reset();
        republished = 0;
    }

    // A provider-API profile with its row.
    User addXtreamProfile(const QString &id = QStringLiteral("p1"), const QString &name = QStringLiteral("Main"))
    {
        // The row gets the address, while user name and password are put on the returned profile
        // only. The provider must be running, as both come from it.
        UsersCompanion row = UsersCompanion::insert(id, name, 0);
        row.serverUrl = base();
        row.createdAt = clockBase;
        row.isActive = true;
        awaited(database->insertUser(row));
        User user = userFromRow(*awaited(database->getUserById(id)));
        user.serverUrl = base();
        user.username = provider->username();
        user.password = provider->password();
        active = user;
        return user;
    }

    // The playlist and guide addresses go into the profile alone, the file path into the row as
    // well. Each of the three may be left empty.
    User addM3uProfile(const QString &id, std::optional<QString> url, std::optional<QString> file,
                       std::optional<QString> guide)
    {
        UsersCompanion row = UsersCompanion::insert(id, QStringLiteral("Playlist"), 1);
        row.m3uFilePath = file;
        row.createdAt = clockBase;
        row.isActive = true;
        awaited(database->insertUser(row));
        User user = userFromRow(*awaited(database->getUserById(id)));
        user.m3uUrl = url;
        user.m3uFilePath = file;
        user.epgUrl = guide;
        active = user;
        return user;
    }

    // A statement that reads epg_programs reads `guideOf`'s guide (a file of its own).
    qint64 count(const QString &sql, db::SqlArgs args = {}, const QString &guideOf = QStringLiteral("p1"))
    {
        const QList<db::SqlRow> rows = awaited(database->read([sql, args = std::move(args), guideOf](db::Session &s) {
            s.useGuideOf(guideOf);
            return s.select(sql, args);
        }));
        // The first column of the first row; a statement without rows counts as 0.
        return rows.isEmpty() ? 0 : rows.first().at(0).toInteger();
    }
    qint64 rows(const QString &table, const QString &userId = QStringLiteral("p1"))
    {
        // A table name can't be bound as a parameter, so it is put into the text. The user id is
        // bound, and it also selects the guide to read.
        return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE user_id = ?").arg(table), {userId}, userId);
    }
    // The row must exist, since the result is dereferenced unchecked.
    UserRow userRow(const QString &id = QStringLiteral("p1")) { return *awaited(database->getUserById(id)); }

    // Stage, progress (3 decimals) and message of every published state, one text each.
    QStringList trail() const
    {
        QStringList out;
        for (const SyncState &s : states)
            out << QStringLiteral("%1 %2 %3").arg(syncStageText(s.stage)).arg(s.progress, 0, 'f', 3).arg(s.message);
        return out;
    }

    // Call it after start(): the fault belongs to the current provider, and a restart makes a new
    // one without it.
    void addFault(const QString &path, const QString &action, fake::FaultKind kind, int status = 0, int times = -1)
    {
        testsupport::addFault(*provider, path, action, kind, status, times);
    }
};
