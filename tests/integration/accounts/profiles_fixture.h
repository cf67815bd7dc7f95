/*
 * Stands up the whole account stack on real storage and a loopback server, and takes it down
 * again. start() makes the objects from the bottom up (provider, database, preferences, HTTP, API
 * client, then the notifiers), and stop() drops them from the top down, because the upper ones are
 * handed raw pointers to the lower ones. The notifiers get lambdas that read `now`,
 * `signInReceiveTimeout` and `issuedIds` from the fixture when called, so a test steers them by
 * changing a field. The row helpers ask the database itself, past the notifiers, to show what was
 * really stored.
 */
#pragma once

// Everything the account services need, real: a catalogue file in a temporary folder, the
// test session's Secret Service, a preferences file and the fake provider on loopback.
#include "await_task.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "data/database/app_database.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/favorites/favorites_service.h"
#include "fake_provider/fake_provider.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/auth/favorites_binding.h"
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/auth/user_validation_service.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <QUuid>

#include <chrono>
#include <memory>

// The notifiers' lambdas capture `this`, so a fixture stays at one address from makeNotifiers() to
// stop().
struct ProfilesFixture {
    QTemporaryDir dir;
    std::unique_ptr<fake::FakeProvider> provider;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<XtreamCodesClient> api;
    std::unique_ptr<AuthStateNotifier> authState;
    std::unique_ptr<AuthErrorNotifier> authError;
    std::unique_ptr<UserLoadedNotifier> userLoaded;
    std::unique_ptr<LocalMediaModeNotifier> localMedia;
    std::unique_ptr<ActiveUserNotifier> users;
    std::unique_ptr<UserValidationService> validationService;
    std::unique_ptr<UserValidationNotifier> validation;
    std::unique_ptr<FavoritesService> favorites;
    std::unique_ptr<FavoritesBinding> favoritesBinding;
    // The clock of sign-in and validation: it stands still unless a test assigns it, so expiry
    // checks do not depend on how long the test takes.
    QDateTime now = QDateTime::currentDateTime();
    // Ids the generator has handed out, so that stop() can delete their keyring entries. An id a
    // test picks itself is not in here and is not cleaned up.
    QStringList issuedIds;
    std::chrono::milliseconds signInReceiveTimeout{5000};
    // Protected storage of the notifier (null: the process-wide service).
    SecureCredentialService *credentialService = nullptr;

    QString databasePath() const { return dir.filePath(QStringLiteral("quillmere.sqlite")); }
    QString preferencesPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    QString base() const { return provider->baseUrl().toString(); }
    SecureCredentialService &credentials() { return SecureCredentialService::instance(); }

    // Removes every file the folder lists and not just the two known names, so side files SQLite
    // leaves beside the catalogue go too.
    void start()
    {
        // A fresh catalogue file and preferences file for every test.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        provider = std::make_unique<fake::FakeProvider>();
        // start() returns nothing, so a provider that cannot listen ends the program here instead
        // of showing up later as failed sign-ins.
        if (!provider->listen())
            qFatal("fake provider did not start");
        openDatabase();
        preferences = std::make_unique<PreferencesStore>(preferencesPath());
        http = std::make_unique<HttpClient>(HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
                                                         std::chrono::milliseconds(2000)});
        api = std::make_unique<XtreamCodesClient>(http.get());
        makeNotifiers();
    }

    // Keeps what the file already holds, so a second call reopens the same catalogue. The new
    // connection opens before the assignment destroys the old one; reset `database` first if the
    // file has to be closed in between, and run makeNotifiers() afterwards, since the notifiers
    // hold the old pointer.
    void openDatabase()
    {
        db::ConnectionOptions options;
        options.filePath = databasePath();
        database = std::make_unique<AppDatabase>(AppDatabase::openConnection(options));
    }

    // May run again within a test to act as a restart of the application: database, preferences
    // and keyring stay, and the notifiers begin anew.
    void makeNotifiers()
    {
        // The users of the state notifiers go before those are replaced below: assigning a new
        // authState first would destroy the old one while the old `users` still points at it.
        favoritesBinding.reset();
        favorites.reset();
        validation.reset();
        validationService.reset();
        users.reset();
        authState = std::make_unique<AuthStateNotifier>();
        authError = std::make_unique<AuthErrorNotifier>();
        userLoaded = std::make_unique<UserLoadedNotifier>();
        localMedia = std::make_unique<LocalMediaModeNotifier>(preferences.get());
        ActiveUserNotifier::Dependencies deps;
        deps.database = database.get();
        // Read once, here: a test sets credentialService before this runs, or calls
        // makeNotifiers() again.
        deps.credentials = credentialService ? credentialService : &credentials();
        deps.preferences = preferences.get();
        deps.authState = authState.get();
        deps.authError = authError.get();
        deps.userLoaded = userLoaded.get();
        deps.localMediaMode = localMedia.get();
        deps.clock = [this] { return now; };
        // Sign-in has a client of its own; its last limit is 5000 ms by default, against 2000 ms
        // in `http`, and is read anew for each client made.
        deps.signInClientFactory = [this] {
            return std::make_unique<HttpClient>(HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
                                                             signInReceiveTimeout});
        };
        deps.idGenerator = [this] {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            // Noted before the sign-in can use it, so a sign-in that fails halfway is cleaned up
            // as well.
            issuedIds << id;
            return id;
        };
        users = std::make_unique<ActiveUserNotifier>(deps);
        validationService = std::make_unique<UserValidationService>(api.get(), database.get(), [this] { return now; });
        // The lambda looks up validationService at each call, so the service has to outlive this
        // notifier; stop() keeps that order.
        validation = std::make_unique<UserValidationNotifier>(
            UserValidationNotifier::accessTo(users.get()),
            [this](User user) { return validationService->validateXcAccount(std::move(user)); }, [this] { return now; });
        validation->bindTo(users.get());
        favorites = std::make_unique<FavoritesService>(database.get());
        favoritesBinding = std::make_unique<FavoritesBinding>(users.get(), favorites.get());
    }

    void stop()
    {
        favoritesBinding.reset();
        // Null when stop() runs without notifiers made. The binding is gone by now, so it cannot
        // reach the service while that is disposed.
        if (favorites)
            favorites->dispose();
        favorites.reset();
        validation.reset();
        validationService.reset();
        users.reset();
        // Runs the event loop while the database and the HTTP client still exist, giving work
        // queued by the dropped notifiers a chance to end before what it uses goes away.
        QTest::qWait(10);
        api.reset();
        http.reset();
        database.reset();
        preferences.reset();
        provider.reset();
        // The outcome is ignored on purpose of the order here: without a Secret Service each
        // deletion fails, and that must not stop the teardown.
        for (const QString &id : std::as_const(issuedIds))
            awaitTask(credentials().deleteCredentials(id));
        issuedIds.clear();
    }

    QList<UserRow> rows() { return *awaitTask(database->getAllUsers()).value; }
    std::optional<UserRow> row(const QString &id) { return *awaitTask(database->getUserById(id)).value; }
    // `sql` takes the user id as its single argument and must give at least one row with a number
    // in its first column, as a SELECT COUNT(*) does.
    qint64 count(const QString &sql, const QString &userId)
    {
        db::SqlArgs args;
        args.emplace_back(userId);
        const auto result = awaitTask(database->select(sql, args));
        return result.value->first().at(0).toInteger();
    }
    // A list and not one id, so a test can also see that no profile, or more than one, is marked
    // active.
    QStringList activeIds()
    {
        QStringList ids;
        for (const UserRow &r : rows()) {
            if (r.isActive)
                ids << r.id;
        }
        return ids;
    }

    // The reply of the account check: status, expiry (seconds since the epoch, or none).
    void setAccount(const QString &status, std::optional<QDateTime> expiry, int maxConnections = 2,
                    int activeConnections = 0, bool trial = false)
    {
        // The quotes belong to the value: a date becomes "1700000000" in quotes, no date a bare
        // null, so %4 below stands without quotes.
        const QString exp = expiry ? QStringLiteral("\"%1\"").arg(expiry->toSecsSinceEpoch()) : QStringLiteral("null");
        // The first arg() fills %1 to %4 at once; each later one fills the lowest marker left:
        // trial %5, activeConnections %6, maxConnections %7.
        provider->setAuthReply(QStringLiteral("{\"user_info\":{\"username\":\"%1\",\"password\":\"%2\",\"auth\":1,"
                                              "\"status\":\"%3\",\"exp_date\":%4,\"is_trial\":\"%5\",\"active_cons\":\"%6\","
                                              "\"max_connections\":\"%7\"},\"server_info\":{\"url\":\"127.0.0.1\"}}")
                                   .arg(provider->username(), provider->password(), status, exp)
                                   .arg(trial ? 1 : 0)
                                   .arg(activeConnections)
                                   .arg(maxConnections)
                                   .toUtf8());
    }

    // Signs in with the provider's own name and password. On false, authError holds the reason.
    bool signInXtream(const QString &name = QStringLiteral("Main"))
    {
        return *awaitTask(users->loginWithXtreamCodes(name, base(), provider->username(), provider->password())).value;
    }
};
