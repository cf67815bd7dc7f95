// Profiles with no Secret Service at all (no session bus).
#include "profiles_fixture.h"

#include <QtTest>

#include "multi_test.h"

class TestNoSecretServiceProfiles : public QObject {
    Q_OBJECT

    ProfilesFixture f;

private slots:
    // Each test gets a new stack in the same folder, which start() empties first.
    void init()
    {
        f.start();
        // The account is good for another 30 days, so a sign-in refused below is refused because
        // of the storage and not because of the account.
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
    }

    void cleanup() { f.stop(); }

    void signInFailsWithAClearMessageAndLeavesNothing()
    {
        QVERIFY(!f.signInXtream());
        QCOMPARE(f.authState->state(), AuthState::Error);
        QCOMPARE(f.authError->errorText(), ActiveUserNotifier::kStorageUnavailable);
        // No half-made profile: a row without its credentials would come back at the next start.
        QVERIFY(f.rows().isEmpty());
        QVERIFY(!f.users->hasUser());

        // The playlist address carries a name and a password, so it needs protected storage just
        // as a provider account does.
        QVERIFY(!*awaitTask(f.users->loginWithM3u(QStringLiteral("PL"), f.base() + QStringLiteral("/get.php?username=u&password=p"),
                                                 std::nullopt, std::nullopt))
                      .value);
        QCOMPARE(f.authError->errorText(), ActiveUserNotifier::kStorageUnavailable);
        QVERIFY(f.rows().isEmpty());

        // A playlist file without a guide has nothing secret to keep: it works.
        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("File"), std::nullopt, std::nullopt,
                                                 QStringLiteral("/media/list.m3u")))
                     .value);
        QCOMPARE(f.rows().size(), 1);
    }

    void startUpLoadsTheProfileWithoutCredentials()
    {
        // The row goes straight into the database, since signing in cannot make a provider profile
        // here.
        UsersCompanion row = UsersCompanion::insert(QStringLiteral("p1"), QStringLiteral("Main"), 0);
        row.serverUrl = f.base();
        QVERIFY(awaitTask(f.database->insertUser(row)).ok());
        // Loading succeeds although the credentials cannot be read: the profile becomes the active
        // one with no password.
        QVERIFY(awaitTask(f.users->build()).ok());
        QVERIFY(f.userLoaded->isLoaded());
        QCOMPARE(f.users->userId(), QStringLiteral("p1"));
        QCOMPARE(f.users->state()->password, std::optional<QString>());

        // Forgets earlier requests, so the empty list at the end shows that validation stopped
        // before asking the provider.
        f.provider->clearRequests();
        const auto result = *awaitTask(f.validation->validateCurrentUser(QStringLiteral("home_init"))).value;
        QCOMPARE(result->status, ValidationStatus::CredentialsMissing);
        QCOMPARE(result->message, std::optional<QString>(UserValidationService::kCredentialsMissing));
        QVERIFY(result->isBlockingError());
        QVERIFY(f.provider->requests().isEmpty());
    }
};

QM_TEST_CLASS(TestNoSecretServiceProfiles)
#include "tst_no_secret_service_profiles.moc"
