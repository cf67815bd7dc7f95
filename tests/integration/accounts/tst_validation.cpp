// Account validation against the fake provider: every status with its message, the write-back
// of the subscription data and the reload of the profile when its expiry changed.
#include "profiles_fixture.h"

#include <QtTest>

#include "multi_test.h"

#include "core/logging/app_logger.h"

namespace {
// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList g_lines;
// Stores the text and passes nothing on, so messages are not printed while it is installed.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lines << message;
}
} // namespace

// Each test signs in with an account that expires in 30 days, then changes what the provider
// reports and validates again. The differences between the provider's answer, the database row and
// the profile in memory are what the tests compare.
class TestValidation : public QObject {
    Q_OBJECT

    ProfilesFixture f;

    // The first dereference takes the awaited value, the second the result inside it. Use it only
    // where a validation really produces a result, as neither is tested for being empty.
    ValidationResult check() { return **awaitTask(f.validation->validateCurrentUser(QStringLiteral("home_init"), true)).value; }
    // Makes the account request fail with `status`. Older faults are cleared first, so that the
    // new one is the one that applies.
    void failWith(int status)
    {
        fake::Fault fault;
        fault.path = QStringLiteral("/player_api.php");
        fault.kind = fake::FaultKind::Status;
        fault.status = status;
        // A marker that stands for a secret in a reply; httpFailures() searches the log for it.
        fault.body = "{\"user_info\":{\"password\":\"do-not-log\"}}";
        f.provider->clearFaults();
        f.provider->addFault(fault);
    }

private slots:
    void init()
    {
        f.start();
        // Must come before the sign-in, which stores these values in the profile. Later
        // setAccount() calls change only the provider's side until a check runs.
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
        QVERIFY(f.signInXtream());
    }

    void cleanup() { f.stop(); }

    void activeAccountIsValid()
    {
        const ValidationResult result = check();
        QCOMPARE(result.status, ValidationStatus::Valid);
        QCOMPARE(result.message, std::optional<QString>());
        // Compared in whole seconds, so a difference in milliseconds does not matter.
        QCOMPARE(result.newExpDate->toSecsSinceEpoch(), f.now.addDays(30).toSecsSinceEpoch());
        QVERIFY(!result.wasExtended());
        // Nothing was reloaded, so the state of this check survives; after a reload it would be
        // empty again.
        QVERIFY(f.validation->state().cooldownUntil.has_value());
    }

    void extendedExpiryIsWrittenAndTheProfileReloaded()
    {
        const QString id = f.users->userId();
        // The stored expiry is 30 days away and the provider now says 60, which counts as an
        // extension. The connection counts and the trial flag change along with it.
        f.setAccount(QStringLiteral("Active"), f.now.addDays(60), 4, 1, true);
        const ValidationResult result = check();
        QCOMPARE(result.status, ValidationStatus::Valid);
        QVERIFY(result.wasExtended());
        const UserRow row = *f.row(id);
        QCOMPARE(row.expDate->toSecsSinceEpoch(), f.now.addDays(60).toSecsSinceEpoch());
        QCOMPARE(row.maxConnections, 4);
        QCOMPARE(row.activeConnections, 1);
        QCOMPARE(row.isTrial, true);
        // Only the subscription columns: the secrets never reach the row.
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM users WHERE id = ? AND username IS NULL AND password IS NULL "
                                        "AND epg_url IS NULL"),
                         id),
                 1);
        // Reloaded, and the validation state is back at its start.
        QCOMPARE(f.users->state()->expDate->toSecsSinceEpoch(), f.now.addDays(60).toSecsSinceEpoch());
        // The reload discards the result and the cooldown of the very check that caused it, so
        // callers must use the returned result, not the state.
        QCOMPARE(f.validation->state(), UserValidationState{});
    }

    void connectionCountsAloneAreWrittenWithoutReload()
    {
        const QString id = f.users->userId();
        // The expiry equals the stored one, so only the counts differ: the row gets 5 while the
        // profile in memory keeps 2.
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30), 5, 3);
        QCOMPARE(check().status, ValidationStatus::Valid);
        QCOMPARE(f.row(id)->maxConnections, 5);
        QCOMPARE(f.users->state()->maxConnections, 2); // old values until the next activation
        // A kept result shows that no reload reset the state.
        QVERIFY(f.validation->state().lastResult.has_value());
    }

    void expiredAccount()
    {
        const QString id = f.users->userId();
        // The status still says "Active", but an expiry two days in the past decides the outcome.
        f.setAccount(QStringLiteral("Active"), f.now.addDays(-2));
        const ValidationResult result = check();
        QCOMPARE(result.status, ValidationStatus::Expired);
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("Subscription expired")));
        QVERIFY(result.isBlockingError());
        // A failed validation leaves the row alone: it keeps the 30 days from the sign-in, not the
        // date in the past.
        QCOMPARE(f.row(id)->expDate->toSecsSinceEpoch(), f.now.addDays(30).toSecsSinceEpoch()); // not updated
    }

    void otherStatusesAreRevoked()
    {
        f.setAccount(QStringLiteral("Disabled"), f.now.addDays(30));
        ValidationResult result = check();
        QCOMPARE(result.status, ValidationStatus::Revoked);
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("Account status: Disabled")));
        QCOMPARE(result.accountStatus, std::optional<QString>(QStringLiteral("Disabled")));

        // A reply without a status is reported as "Unknown", and a null expiry does not make the
        // account count as expired.
        f.provider->setAuthReply("{\"user_info\":{\"exp_date\":null},\"server_info\":{}}");
        result = check();
        QCOMPARE(result.message, std::optional<QString>(QStringLiteral("Account status: Unknown")));
    }

    // 401 and 403 share one status but have their own messages, so the text is the only thing that
    // tells them apart. The 502 row covers a failure on the server's side, with the code repeated
    // in the message.
    void httpFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ValidationStatus>("expected");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << ValidationStatus::CredentialsInvalid
                             << QStringLiteral("Server rejected credentials (HTTP 401). Your password may have been changed, "
                                               "or the account may be rate-limited.");
        QTest::newRow("403") << 403 << ValidationStatus::CredentialsInvalid
                             << QStringLiteral("Access forbidden (HTTP 403). Your account may be blocked or your IP may be "
                                               "restricted.");
        QTest::newRow("502") << 502 << ValidationStatus::ServerError
                             << QStringLiteral("Server error (HTTP 502). The server may be temporarily unavailable.");
    }

    void httpFailures()
    {
        QFETCH(int, status);
        QFETCH(ValidationStatus, expected);
        QFETCH(QString, message);
        failWith(status);
        // Logging is switched on for the check; with it off, the missing secret would prove
        // nothing.
        AppLogger::setOutputEnabled(true);
        AppLogger::setCategoryOverride(LogCategory::Auth, true);
        g_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const ValidationResult result = check();
        // The handler and the override are put back before the first comparison, because a failing
        // QCOMPARE returns at once and would leave them in place for later tests.
        qInstallMessageHandler(previous);
        AppLogger::setCategoryOverride(LogCategory::Auth, false);
        QCOMPARE(result.status, expected);
        QCOMPARE(result.message, std::optional<QString>(message));
        // The kind and the status are logged, never the reply body.
        QVERIFY(g_lines.join(u'\n').contains(QString::number(status)));
        QVERIFY(!g_lines.join(u'\n').contains(QStringLiteral("do-not-log")));
    }

    void unreachableServer()
    {
        f.provider.reset(); // the port now refuses connections
        const ValidationResult result = check();
        QCOMPARE(result.status, ValidationStatus::NetworkError);
        // Only the fixed beginning is compared, as the rest describes the network error.
        QVERIFY2(result.message->startsWith(QStringLiteral("Could not reach server: ")), qPrintable(*result.message));
        // Not listening, but it keeps the fixture from holding a null provider when cleanup()
        // stops it.
        f.provider = std::make_unique<fake::FakeProvider>();
    }

    void missingCredentialsNeedNoRequest()
    {
        // Works on a copy, so the signed-in profile keeps its password. The service is called
        // directly because validateCurrentUser() takes no user.
        User user = *f.users->state();
        user.password = QString();
        // The sign-in in init() has already sent requests, which would spoil the check for an
        // empty log.
        f.provider->clearRequests();
        const ValidationResult result = *awaitTask(f.validationService->validateXcAccount(user)).value;
        QCOMPARE(result.status, ValidationStatus::CredentialsMissing);
        QCOMPARE(result.message, std::optional<QString>(UserValidationService::kCredentialsMissing));
        QVERIFY(f.provider->requests().isEmpty());
    }

    void playlistProfileIsNotApplicable()
    {
        // The playlist login replaces the Xtream account from init() as the current user.
        QVERIFY(*awaitTask(f.users->loginWithM3u(QStringLiteral("PL"), f.base() + QStringLiteral("/playlist.m3u"),
                                                 std::nullopt, std::nullopt))
                     .value);
        // Drops whatever the logins requested, so the log shows the validation alone.
        f.provider->clearRequests();
        const auto result = *awaitTask(f.validation->validateCurrentUser(QStringLiteral("home_init"))).value;
        QCOMPARE(result->status, ValidationStatus::NotApplicable);
        QVERIFY(f.provider->requests().isEmpty());
        // A check that does not apply leaves no trace: neither a last result nor a cooldown is
        // recorded.
        QCOMPARE(f.validation->state(), UserValidationState{});
    }
};

QM_TEST_CLASS(TestValidation)
#include "tst_validation.moc"
