// Profiles end to end: sign-ins against the fake provider, switching, rename, PIN, delete,
// logout and the start-up load, with a real catalogue file and the real Secret Service.
#include "profiles_fixture.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "multi_test.h"

namespace {

// Qt may call a message handler from any thread, so each append to g_log takes this lock.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

// Keeps the message text and passes nothing on, so the log lines do not appear in the test output
// while this handler is installed. The inner block limits the lock to the append.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    Q_UNUSED(type);
    Q_UNUSED(context);
}

QByteArray readAll(const QString &path)
{
    // Opened without text mode, so the bytes compared are the ones on disk, with no line-end
    // conversion.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test drives sign-in, switching or removal through f.users and then checks the result in
// several places: the published state, the users table, the credential store and the auth
// notifiers. init() starts the fixture with an account that is good for 30 days, and tests that
// need another answer change the account or add a fault to the fake provider before they sign in.
// Tasks are run to their end with awaitTask, while effects that follow later are waited for with
// QTRY checks.
class TestProfiles : public QObject {
    Q_OBJECT

    ProfilesFixture f;

    // Adds one channel and one favourite, so catalogueRows() gives 2 for a profile whose rows were
    // kept and 0 for a removed one. The row ids begin with the user id, which keeps the rows of
    // two profiles apart.
    void addCatalogue(const QString &userId)
    {
        QVERIFY(awaitTask(f.database->insert(ChannelsCompanion::insert(userId + QStringLiteral("_live_1"), userId, 1,
                                                                         QStringLiteral("One"), QStringLiteral("1"))))
                    .ok());
        QVERIFY(awaitTask(f.database->insert(FavoritesCompanion::insert(userId + QStringLiteral("_fav_0_x"), userId, 0,
                                                                          QStringLiteral("x"), f.now)))
                    .ok());
    }
    qint64 catalogueRows(const QString &userId)
    {
        return f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE user_id = ?"), userId)
            + f.count(QStringLiteral("SELECT COUNT(*) FROM favorites WHERE user_id = ?"), userId);
    }
    // Asks the store for each entry of the profile, past the notifiers. A read error counts as a
    // credential found, so a store that does not answer makes the "nothing left" checks fail
    // instead of pass.
    bool hasAnyCredential(const QString &id)
    {
        for (const QString &field : {QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("serverUrl"),
                                     QStringLiteral("m3uUrl"), QStringLiteral("epgUrl")}) {
            const auto read = awaitTask(f.credentials().store().read(SecureCredentialService::key(id, field)));
            if (!read.ok() || read.value->has_value())
                return true;
        }
        return false;
    }
    QString signInPlaylist(const QString &name)
    {
        const QString url = f.base() + QStringLiteral("/get.php?username=%1&password=%2").arg(f.provider->username(), f.provider->password());
        // Signs in without a guide address or a file. An empty id stands for a refused sign-in,
        // otherwise the new profile is active and its id is returned.
        if (!*awaitTask(f.users->loginWithM3u(name, url, std::nullopt, std::nullopt)).value)
            return {};
        return f.users->userId();
    }

private slots:
    void init()
    {
        f.start();
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
    }

    void cleanup() { f.stop(); }

    void xtreamSignInCreatesTheOnlyActiveProfile()
    {
        // Switched on beforehand, so the check at the end shows that the sign-in turned it off and
        // not that it was off from the start.
        f.localMedia->enable();
        QSignalSpy states(f.authState.get(), &AuthStateNotifier::stateChanged);
        QVERIFY(f.signInXtream(QStringLiteral("First")));
        QCOMPARE(f.authState->state(), AuthState::Success);
        QVERIFY(!f.authError->hasError());
        QVERIFY(states.count() >= 2); // loading, then success
        const QString first = f.users->userId();

        QVERIFY(f.signInXtream(QStringLiteral("Second")));
        const User &user = *f.users->state();
        // The id must be a random (version 4) UUID in lower case without braces: the third group
        // starts with 4, and the fourth with 8, 9, a or b, which marks the standard variant.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(user.id)
                    .hasMatch());
        QCOMPARE(user.name, QStringLiteral("Second"));
        QCOMPARE(user.accountType, AccountType::XtreamCodes);
        QCOMPARE(user.username, std::optional<QString>(f.provider->username()));
        QCOMPARE(user.password, std::optional<QString>(f.provider->password()));
        QCOMPARE(user.serverUrl, std::optional<QString>(f.base()));
        // The guide address is built from the server address and the account, so it contains the
        // password. That is why the stored row further down must have no epgUrl.
        QCOMPARE(user.epgUrl, std::optional<QString>(XtreamCodesClient::getXmltvUrl(f.base(), f.provider->username(),
                                                                                     f.provider->password())));
        QCOMPARE(user.m3uUrl, std::optional<QString>());
        QCOMPARE(user.maxConnections, 2);
        // Compared in whole seconds, so a difference in the milliseconds does not count.
        QCOMPARE(user.expDate->toSecsSinceEpoch(), f.now.addDays(30).toSecsSinceEpoch());
        QVERIFY(user.isActive);

        // The new profile is the only active one (the earlier one is no longer marked).
        QCOMPARE(f.activeIds(), QStringList({user.id}));
        // Losing the active mark must not remove the earlier profile.
        QVERIFY(f.row(first).has_value());

        // Secrets stay out of the row.
        const UserRow stored = *f.row(user.id);
        QCOMPARE(stored.accountType, 0);
        QCOMPARE(stored.serverUrl, std::optional<QString>(f.base()));
        QCOMPARE(stored.m3uUrl, std::optional<QString>());
        QCOMPARE(stored.epgUrl, std::optional<QString>());
        // Asks the table itself with IS NULL, so a column holding an empty string would not pass.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM users WHERE id = ? AND username IS NULL AND password IS NULL"),
                         user.id),
                 1);
        QCOMPARE(stored.createdAt->toSecsSinceEpoch(), f.now.toSecsSinceEpoch());

        // The sign-in switched the own-media-only mode off, in memory and stored.
        QVERIFY(!f.localMedia->isEnabled());
        // The stored value has to be an explicit false; a missing key would give an empty optional
        // and fail.
        QCOMPARE(f.preferences->getBool(LocalMediaModeNotifier::kKey), std::optional<bool>(false));
    }

    void nothingSecretReachesDatabasePreferencesOrLog()
    {
        // The password has characters that URLs must escape, so its plain and percent-encoded
        // forms differ: "&" becomes "%26" and "#" becomes "%23". Both forms are searched for
        // below.
        f.provider->setCredentials(QStringLiteral("scan.user.42"), QStringLiteral("Pw&#+/ 9xZq!secret"));
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
        // Output is forced on for the categories that a sign-in touches; with logging off, the
        // search for secrets in the log would prove nothing.
        AppLogger::setOutputEnabled(true);
        for (auto category : {LogCategory::Auth, LogCategory::Network, LogCategory::Database})
            AppLogger::setCategoryOverride(category, true);
        g_log.clear();
        g_previousHandler = qInstallMessageHandler(captureMessage);

        QVERIFY(f.signInXtream());
        const QString playlist = f.base() + QStringLiteral("/get.php?username=scan.user.42&password=playlist-secret-77");
        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("PL"), playlist, f.base() + QStringLiteral("/epg-secret-88.xml"),
                                                 std::nullopt))
                     .value);
        // A failing sign-in logs its failure too.
        f.provider->setCredentials(QStringLiteral("scan.user.42"), QStringLiteral("other"));
        QVERIFY(!*awaitTask(f.users->loginWithXtreamCodes(QStringLiteral("Bad"), f.base(), QStringLiteral("scan.user.42"),
                                                          QStringLiteral("Pw&#+/ 9xZq!secret")))
                      .value);

        // Put back before the log is examined, so g_log no longer grows while it is read and the
        // results of the checks go to the usual handler.
        qInstallMessageHandler(g_previousHandler);
        for (auto category : {LogCategory::Auth, LogCategory::Network, LogCategory::Database})
            AppLogger::setCategoryOverride(category, false);
        QVERIFY2(!g_log.isEmpty(), "the sign-ins wrote log lines");

        // Writes out pending preferences, so that the search covers them as well.
        f.preferences->flush();
        f.database.reset(); // closes the file: everything is on disk
        const QList<QByteArray> secrets{"Pw&#+/ 9xZq!secret", QUrl::toPercentEncoding(QStringLiteral("Pw&#+/ 9xZq!secret")),
                                        "playlist-secret-77", "epg-secret-88"};
        // Hidden files and subdirectories are included, so files that the preferences or the
        // database place beside their main file are searched as well.
        QDirIterator it(f.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray content = readAll(path);
            ++files;
            for (const QByteArray &secret : secrets)
                QVERIFY2(!content.contains(secret), qPrintable(path + QStringLiteral(" holds a secret")));
        }
        // Guards against an empty search: with no files found, the loop above would succeed
        // without checking anything.
        QVERIFY(files >= 2);
        for (const QString &line : std::as_const(g_log)) {
            for (const QByteArray &secret : secrets)
                QVERIFY2(!line.toUtf8().contains(secret), qPrintable(QStringLiteral("log line holds a secret: ") + line));
        }
        // The database was closed for the search and is opened again before cleanup() stops the
        // fixture.
        f.openDatabase();
    }

    void xtreamFailures_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("expiryDays");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("expected");
        // An httpStatus of 0 means that the provider answers normally and the account data
        // decides. Here the account is "Active" but ended a day before the fixture's present, so
        // the expiry alone causes the refusal.
        QTest::newRow("expired") << QStringLiteral("Active") << -1 << 0 << ActiveUserNotifier::kExpired;
        QTest::newRow("disabled") << QStringLiteral("Disabled") << 30 << 0 << ActiveUserNotifier::kNotActive;
        QTest::newRow("banned") << QStringLiteral("Banned") << 30 << 0 << ActiveUserNotifier::kNotActive;
        QTest::newRow("401") << QStringLiteral("Active") << 30 << 401 << QStringLiteral("Invalid credentials");
        QTest::newRow("403") << QStringLiteral("Active") << 30 << 403 << QStringLiteral("Invalid credentials");
        QTest::newRow("500") << QStringLiteral("Active") << 30 << 500 << QStringLiteral("Server error (500)");
    }

    void xtreamFailures()
    {
        QFETCH(QString, status);
        QFETCH(int, expiryDays);
        QFETCH(int, httpStatus);
        QFETCH(QString, expected);
        f.setAccount(status, f.now.addDays(expiryDays));
        // The fault replaces the provider's answer with the bare HTTP status, so the account set
        // above plays no part in those rows.
        if (httpStatus) {
            fake::Fault fault;
            fault.path = QStringLiteral("/player_api.php");
            fault.kind = fake::FaultKind::Status;
            fault.status = httpStatus;
            f.provider->addFault(fault);
        }
        QVERIFY(!f.signInXtream());
        QCOMPARE(f.authState->state(), AuthState::Error);
        QCOMPARE(f.authError->errorText(), expected);
        QVERIFY(f.rows().isEmpty());
        QVERIFY(!f.users->hasUser());
        // Covers the ids handed out during the attempt, since a refused sign-in leaves no row
        // through which leftover entries could be found.
        for (const QString &id : std::as_const(f.issuedIds))
            QVERIFY(!hasAnyCredential(id));
    }

    void wrongPasswordAndAnswerWithoutExpiry()
    {
        QVERIFY(!*awaitTask(f.users->loginWithXtreamCodes(QStringLiteral("X"), f.base(), f.provider->username(),
                                                          QStringLiteral("wrong")))
                      .value);
        QCOMPARE(f.authError->errorText(), QStringLiteral("Invalid credentials"));

        // An account without an expiry date is accepted and leaves expDate empty; it is not
        // treated as expired.
        f.setAccount(QStringLiteral("Active"), std::nullopt);
        QVERIFY(f.signInXtream());
        QCOMPARE(f.users->state()->expDate, std::optional<QDateTime>());
    }

    void transportFailures()
    {
        // Shortens the wait for an answer to 300 ms, so the silent provider leads to a timeout
        // quickly.
        f.signInReceiveTimeout = std::chrono::milliseconds(300);
        fake::Fault silence;
        silence.path = QStringLiteral("/player_api.php");
        silence.kind = fake::FaultKind::Silence;
        silence.times = 1;
        f.provider->addFault(silence);
        QVERIFY(!f.signInXtream());
        QCOMPARE(f.authError->errorText(), QStringLiteral("Connection timed out. Please try again."));

        // Listening on port 0 lets the system choose a free port. Once the socket is closed nobody
        // listens there, so the connection is refused at once, unlike the silent server above.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QVERIFY(!*awaitTask(f.users->loginWithXtreamCodes(QStringLiteral("X"), closed, QStringLiteral("u"), QStringLiteral("p")))
                      .value);
        QCOMPARE(f.authError->errorText(), QStringLiteral("Could not connect to server. Check your internet."));
        QVERIFY(f.rows().isEmpty());
    }

    void cancelAbortsTheRequestAndCreatesNothing()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.delayMs = 3000;
        f.provider->addFault(slow);
        // Fires from the event loop while signInXtream() waits, 150 ms into an answer that is held
        // back for 3000 ms.
        QTimer::singleShot(150, f.users.get(), [this] { f.users->cancelLogin(); });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!f.signInXtream());
        // The limit lies well below the 3000 ms delay, so a cancel that merely waited for the
        // answer and then dropped it would fail here.
        QVERIFY2(timer.elapsed() < 2000, "the running request is aborted");
        // A cancel is not a failure: the state goes back to Idle and no error text is left.
        QCOMPARE(f.authState->state(), AuthState::Idle);
        QVERIFY(!f.authError->hasError());
        QVERIFY(f.rows().isEmpty());
        QVERIFY(!f.users->hasUser());
    }

    void cancelAfterTheCredentialSaveRemovesThem()
    {
        const QString url = f.base() + QStringLiteral("/get.php?username=u&password=p");
        // The call runs up to its first suspension before it returns, so the sign-in is already
        // under way on the next line without any turn of the event loop.
        auto task = f.users->loginWithM3u(QStringLiteral("PL"), url, QStringLiteral("http://e/x"), std::nullopt);
        QVERIFY(f.users->isSignInRunning());
        f.users->cancelLogin(); // the credential save is in flight
        QVERIFY(!*awaitTask(std::move(task)).value);
        // An id had been issued, so credentials may have been written under it. This makes the
        // next check look at an id that was really in use.
        QCOMPARE(f.issuedIds.size(), 1);
        QVERIFY(!hasAnyCredential(f.issuedIds.first()));
        QVERIFY(f.rows().isEmpty());
        QCOMPARE(f.authState->state(), AuthState::Idle);

        // The next attempt is not affected by the earlier cancel.
        QVERIFY(!signInPlaylist(QStringLiteral("PL2")).isEmpty());
    }

    void aNewAttemptCancelsTheRunningOne()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/player_api.php");
        slow.delayMs = 1500;
        // Delays a single request, so the first attempt is slow and the second gets a prompt
        // answer.
        slow.times = 1;
        f.provider->addFault(slow);
        auto first = f.users->loginWithXtreamCodes(QStringLiteral("Slow"), f.base(), f.provider->username(),
                                                   f.provider->password());
        // Gives the first request time to reach the provider and use up the delay before the
        // second attempt starts.
        QTest::qWait(100);
        const bool second = f.signInXtream(QStringLiteral("Fast"));
        QVERIFY(second);
        // The replaced attempt ends with false and no exception. The checks after it show that its
        // late end neither adds a row nor overwrites the Success of the second attempt.
        QVERIFY(!*awaitTask(std::move(first)).value);
        QCOMPARE(f.rows().size(), 1);
        QCOMPARE(f.rows().first().name, QStringLiteral("Fast"));
        QCOMPARE(f.authState->state(), AuthState::Success);
    }

    void playlistByUrl()
    {
        const QString url = f.base() + QStringLiteral("/get.php?username=u&password=p");
        const QString guide = f.base() + QStringLiteral("/xmltv.php?username=u&password=p");
        // The addresses are padded with blanks and must be stored trimmed. A file path of blanks
        // alone counts as no path.
        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("PL"), QStringLiteral("  ") + url + QStringLiteral(" "),
                                                 QStringLiteral(" ") + guide, QStringLiteral("   ")))
                     .value);
        const User &user = *f.users->state();
        QCOMPARE(user.accountType, AccountType::M3u);
        QCOMPARE(user.m3uUrl, std::optional<QString>(url));
        QCOMPARE(user.epgUrl, std::optional<QString>(guide));
        QCOMPARE(user.m3uFilePath, std::optional<QString>());
        QCOMPARE(user.username, std::optional<QString>());
        QCOMPARE(user.serverUrl, std::optional<QString>());
        const UserRow stored = *f.row(user.id);
        QCOMPARE(stored.accountType, 1);
        // Both addresses carry a user name and password in their query, so the row leaves them out
        // and they are found in the credential store instead.
        QCOMPARE(stored.m3uUrl, std::optional<QString>());
        QCOMPARE(stored.epgUrl, std::optional<QString>());
        QCOMPARE(stored.isTrial, false);
        QCOMPARE(stored.maxConnections, 1);
        const auto creds = *awaitTask(f.credentials().getM3uCredentials(user.id)).value;
        QCOMPARE(creds, std::optional<M3uCredentials>(M3uCredentials{url, guide}));
        QCOMPARE(f.authState->state(), AuthState::Success);
    }

    void playlistByFile()
    {
        // A blank playlist address counts as missing, so the file path is what makes this sign-in
        // valid.
        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("File"), QStringLiteral(" "),
                                                 f.base() + QStringLiteral("/epg.xml"), QStringLiteral("/media/list.m3u")))
                     .value);
        const User withGuide = *f.users->state();
        QCOMPARE(withGuide.m3uFilePath, std::optional<QString>(QStringLiteral("/media/list.m3u")));
        QCOMPARE(withGuide.m3uUrl, std::optional<QString>());
        QCOMPARE(withGuide.epgUrl, std::optional<QString>(f.base() + QStringLiteral("/epg.xml")));
        // The guide address is part of the state but not of the row, while the file path is stored
        // in the row.
        QCOMPARE(f.row(withGuide.id)->epgUrl, std::optional<QString>());
        QCOMPARE(f.row(withGuide.id)->m3uFilePath, std::optional<QString>(QStringLiteral("/media/list.m3u")));

        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("File only"), std::nullopt, std::nullopt,
                                                 QStringLiteral("/media/other.m3u")))
                     .value);
        // With neither address given there is nothing to protect, so no entry may be created for
        // the profile.
        QVERIFY(!hasAnyCredential(f.users->userId()));
        QCOMPARE(f.users->state()->epgUrl, std::optional<QString>());
    }

    void playlistWithoutUrlOrFile()
    {
        QSignalSpy states(f.authState.get(), &AuthStateNotifier::stateChanged);
        // A missing address and one of blanks must be refused alike; the file path is empty in
        // both rounds.
        for (const auto &url : {std::optional<QString>(), std::optional<QString>(QStringLiteral("   "))}) {
            QVERIFY(!*awaitTask(f.users->loginWithM3u(QStringLiteral("PL"), url, QStringLiteral("http://e"), QString())).value);
            QCOMPARE(f.authError->errorText(), ActiveUserNotifier::kNoPlaylist);
            QCOMPARE(f.authState->state(), AuthState::Error);
        }
        // The first round goes from Idle to Error and signals once. The second round sets Error
        // again, which is no change and gives no second signal.
        QCOMPARE(states.count(), 1); // straight to error, never loading
        QVERIFY(f.rows().isEmpty());
        // The refusal comes before an id is issued, so there can be no credentials to clean up.
        QVERIFY(f.issuedIds.isEmpty());
    }

    void switchingKeepsBothCataloguesAndOneActive()
    {
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        const QString a = f.users->userId();
        const QString b = signInPlaylist(QStringLiteral("B"));
        QVERIFY(!b.isEmpty());
        addCatalogue(a);
        addCatalogue(b);
        // Gives the validation notifier a result for B, so that the later comparison with a
        // default state shows a reset.
        QVERIFY(awaitTask(f.validation->validateCurrentUser(QStringLiteral("home_init"))).ok());

        // Both spies start after the sign-ins, so the counts below belong to the switches alone.
        QSignalSpy changed(f.users.get(), &ActiveUserNotifier::stateChanged);
        QSignalSpy left(f.users.get(), &ActiveUserNotifier::aboutToLeaveProfile);
        QVERIFY(awaitTask(f.users->switchUser(a)).ok());
        QCOMPARE(f.users->userId(), a);
        QCOMPARE(changed.count(), 1);
        // Nothing of either profile goes: catalogue rows and favourites stay.
        QCOMPARE(catalogueRows(a), 2);
        QCOMPARE(catalogueRows(b), 2);
        QCOMPARE(left.count(), 1);
        QCOMPARE(left.at(0).at(0).toString(), b);
        QCOMPARE(f.activeIds(), QStringList({a}));
        QCOMPARE(f.users->state()->password, std::optional<QString>(f.provider->password()));
        QCOMPARE(f.validation->state(), UserValidationState{}); // reset by the activation
        // The favourites follow the change of profile on their own time, so this check waits for
        // them.
        QTRY_COMPARE(f.favorites->profileId(), a);

        // The same profile again: it is activated again, nothing is left or removed.
        QVERIFY(awaitTask(f.users->switchUser(a)).ok());
        QCOMPARE(catalogueRows(a), 2);
        QCOMPARE(catalogueRows(b), 2);
        QCOMPARE(left.count(), 1);
        QCOMPARE(f.activeIds(), QStringList({a}));
    }

    void favouritesFollowTheActiveProfile()
    {
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        const QString a = f.users->userId();
        QTRY_COMPARE(f.favorites->profileId(), a);
        const QString b = signInPlaylist(QStringLiteral("B"));
        QTRY_COMPARE(f.favorites->profileId(), b);
        // B is active and is removed by the logout, which brings A back. Removing A then leaves no
        // profile, and the favourites must follow to an empty id.
        QVERIFY(awaitTask(f.users->logout()).ok());
        QTRY_COMPARE(f.favorites->profileId(), a);
        QVERIFY(awaitTask(f.users->deleteUserById(a)).ok());
        QTRY_COMPARE(f.favorites->profileId(), QString());
    }

    void renameAndPin()
    {
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        const QString a = f.users->userId();
        const QString b = signInPlaylist(QStringLiteral("B"));
        AllUsersNotifier all(f.database.get());
        QTRY_VERIFY(all.hasValue());
        QCOMPARE(all.count(), 2);
        // Connected after the first list has arrived, so any signal counted here comes from a
        // later change.
        QSignalSpy lists(&all, &AllUsersNotifier::usersChanged);

        QVERIFY(awaitTask(f.users->updateUserName(a, QStringLiteral("Renamed"))).ok());
        // A was renamed while B is active, so the published name must stay "B".
        QCOMPARE(f.users->userName(), QStringLiteral("B")); // not the active one
        QCOMPARE(f.row(a)->name, QStringLiteral("Renamed"));
        QTRY_VERIFY(lists.count() >= 1);
        QCOMPARE(all.users().first().name, QStringLiteral("Renamed"));
        // Entries of the list carry no secrets of provider-API profiles.
        QCOMPARE(all.users().first().password, std::optional<QString>());
        QCOMPARE(all.users().first().epgUrl, std::optional<QString>());

        // The active profile's new name is trimmed, and the state follows the row.
        QVERIFY(awaitTask(f.users->updateUserName(b, QStringLiteral(" New name "))).ok());
        QCOMPARE(f.users->userName(), QStringLiteral("New name"));
        // A name of blanks alone ends in an error instead of being stored, and the row keeps its
        // earlier name.
        QVERIFY(!awaitTask(f.users->updateUserName(b, QStringLiteral("  "))).ok());
        QCOMPARE(f.row(b)->name, QStringLiteral("New name"));

        // Takes no id: the PIN goes to the active profile B, and A's row must stay without one.
        QVERIFY(awaitTask(f.users->updateUserPin(QStringLiteral("c0ffee"))).ok());
        QCOMPARE(f.users->state()->pinHash, std::optional<QString>(QStringLiteral("c0ffee")));
        QCOMPARE(f.row(b)->pinHash, std::optional<QString>(QStringLiteral("c0ffee")));
        QCOMPARE(f.row(a)->pinHash, std::optional<QString>());
    }

    void deleteProfiles()
    {
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        const QString a = f.users->userId();
        const QString b = signInPlaylist(QStringLiteral("B"));
        addCatalogue(a);
        addCatalogue(b);

        // Deleting the active profile switches to the first other one, which keeps its rows.
        QVERIFY(*awaitTask(f.users->deleteUserById(b)).value);
        QCOMPARE(f.users->userId(), a);
        QVERIFY(!f.row(b));
        QVERIFY(!hasAnyCredential(b));
        QCOMPARE(catalogueRows(b), 0);
        QCOMPARE(catalogueRows(a), 2);
        QCOMPARE(f.activeIds(), QStringList({a}));

        // The only profile: none is left.
        QVERIFY(*awaitTask(f.users->deleteUserById(a)).value);
        QVERIFY(!f.users->hasUser());
        QVERIFY(f.rows().isEmpty());
        QVERIFY(!hasAnyCredential(a));
        QCOMPARE(catalogueRows(a), 0);
    }

    void logoutLeavesTheNextProfileUnmarked()
    {
        QVERIFY(awaitTask(f.users->logout()).ok()); // none active: nothing happens
        QVERIFY(f.signInXtream(QStringLiteral("A")));
        const QString a = f.users->userId();
        const QString b = signInPlaylist(QStringLiteral("B"));
        addCatalogue(a);
        addCatalogue(b);
        QVERIFY(awaitTask(f.users->logout()).ok());
        QCOMPARE(f.users->userId(), a);
        QVERIFY(f.activeIds().isEmpty()); // A is the state but not marked in the table
        QVERIFY(!f.row(b));
        QVERIFY(!hasAnyCredential(b));
        QCOMPARE(catalogueRows(b), 0);
        QCOMPARE(catalogueRows(a), 2); // not cleared
        // The next profile is not just named but fully loaded, with its password from the
        // credential store.
        QCOMPARE(f.users->state()->password, std::optional<QString>(f.provider->password()));

        // A is unmarked in the table but is the current state, so a second logout removes it and
        // none is left.
        QVERIFY(awaitTask(f.users->logout()).ok());
        QVERIFY(!f.users->hasUser());
    }

    void startUpLoad()
    {
        // Empty table: none, and the loaded flag is still set.
        QVERIFY(awaitTask(f.users->build()).ok());
        QVERIFY(!f.users->hasUser());
        QVERIFY(f.userLoaded->isLoaded());

        // Writes rows straight into the table, so the test can set up several active marks, which
        // sign-ins would not leave behind. The id doubles as the name. A failed check inside the
        // lambda returns from the lambda alone, but the test is still recorded as failed.
        auto insert = [this](const QString &id, bool active, std::optional<QDateTime> lastSync) {
            UsersCompanion row = UsersCompanion::insert(id, id, 1);
            row.isActive = active;
            row.lastSyncAt = lastSync;
            QVERIFY(awaitTask(f.database->insertUser(row)).ok());
        };
        const QDateTime t = f.now.addDays(-1);
        insert(QStringLiteral("p1"), false, t.addDays(-5));
        insert(QStringLiteral("p2"), true, std::nullopt);
        insert(QStringLiteral("p3"), true, t);
        // Among the active rows p3 synced at t, p4 60 seconds earlier and p2 not at all, so p3
        // wins. p1 is not active and is passed over.
        insert(QStringLiteral("p4"), true, t.addSecs(-60));
        // New notifiers are made so that build() starts without any state from the load before.
        f.makeNotifiers();
        QVERIFY(awaitTask(f.users->build()).ok());
        QCOMPARE(f.users->userId(), QStringLiteral("p3")); // latest sync among active rows
        QVERIFY(f.userLoaded->isLoaded());
        // Loading only reads: all three marks are as they were inserted, although one profile was
        // chosen.
        QCOMPARE(f.activeIds(), QStringList({QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4")}));

        // No active row: the first in storage order, left unmarked.
        QVERIFY(awaitTask(f.database->execute(QStringLiteral("UPDATE users SET is_active = 0"), {}, db::TableId::Users)).ok());
        f.makeNotifiers();
        QVERIFY(awaitTask(f.users->build()).ok());
        // p1 was inserted first and is chosen although its sync time is older than that of p3 or
        // p4, so without an active row the sync time does not decide.
        QCOMPARE(f.users->userId(), QStringLiteral("p1"));
        QVERIFY(f.activeIds().isEmpty());
    }

    void legacyRowCredentialsAreRead()
    {
        // Puts the credentials in the row's own columns and none in the credential store, so the
        // load can find them in the row alone.
        UsersCompanion row = UsersCompanion::insert(QStringLiteral("legacy"), QStringLiteral("Old"), 0);
        row.username = QStringLiteral("old-user");
        row.password = QStringLiteral("old-pass");
        row.serverUrl = f.base();
        QVERIFY(awaitTask(f.database->insertUser(row)).ok());
        f.makeNotifiers();
        QVERIFY(awaitTask(f.users->build()).ok());
        QCOMPARE(f.users->state()->username, std::optional<QString>(QStringLiteral("old-user")));
        QCOMPARE(f.users->state()->password, std::optional<QString>(QStringLiteral("old-pass")));
        // The active profile's secrets are masked in logs.
        QVERIFY(!Redaction::redact(QStringLiteral("token old-pass")).contains(QStringLiteral("old-pass")));
    }

    void cancelResetsAFailedSignInsState()
    {
        QVERIFY(!*awaitTask(f.users->loginWithXtreamCodes(QStringLiteral("A"), f.base(), QStringLiteral("nobody"),
                                                          QStringLiteral("x")))
                      .value);
        QCOMPARE(f.authState->state(), AuthState::Error);
        QVERIFY(f.authError->hasError());
        // No sign-in is running any more, yet the call still clears the error and sets the state
        // back to Idle.
        f.users->cancelLogin();
        QCOMPARE(f.authState->state(), AuthState::Idle);
        QVERIFY(!f.authError->hasError());
    }
};

QM_TEST_CLASS(TestProfiles)
#include "tst_profiles.moc"
