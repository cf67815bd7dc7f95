// The validation notifier's decisions (cool-downs, running guard, reload on expiry change) with
// an injected clock; the account check is a stand-in here (the real one runs against the fake
// provider in the integration tests).
#include "presentation/providers/auth/user_validation_notifier.h"
#include "presentation/providers/auth/validation_state.h"

#include <QCoroTimer>
#include <QtTest>

#include "multi_test.h"

namespace {

// Blocks until the task is done while running an event loop, so timers such as the delay in the
// fake check still fire.
template<typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

User xtreamUser(const QString &id)
{
    User user;
    user.id = id;
    user.name = QStringLiteral("Profile ") + id;
    user.accountType = AccountType::XtreamCodes;
    user.username = QStringLiteral("u");
    user.password = QStringLiteral("p");
    user.serverUrl = QStringLiteral("http://tv.example");
    return user;
}

// Builds an outcome by hand. Note the order of the dates: the new expiry comes first, the previous
// one second.
ValidationResult make(ValidationStatus status, std::optional<QDateTime> newExp = {}, std::optional<QDateTime> prevExp = {})
{
    ValidationResult r;
    r.status = status;
    r.newExpDate = newExp;
    r.previousExpDate = prevExp;
    return r;
}

} // namespace

// The notifier under test gets three injected parts: access to the profile, the account check and
// the clock. All three read or write the members below through the captured this, so a test
// changes a member and the next call sees it, without building the notifier again.
class TestValidationNotifier : public QObject {
    Q_OBJECT

    QDateTime m_now;
    // Empty means that no profile is active.
    std::optional<User> m_user;
    // Goes up when a check starts, not when it ends, so a check that is still waiting is already
    // counted.
    int m_checks = 0;
    // Real milliseconds, independent of m_now. A value above 0 suspends the check, which gives a
    // test time to act while it is running.
    int m_checkDelayMs = 0;
    bool m_throw = false;
    ValidationResult m_next;
    // Ids passed to the reactivate callback, in order; its size is the number of reloads.
    QStringList m_reactivated;
    std::unique_ptr<UserValidationNotifier> m_notifier;

    // Moves only the injected clock; no real time passes, so tests can sit exactly on a limit.
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    // Runs an ordinary check to its end. Without force the cool-down applies, so the returned
    // result may be an earlier one.
    std::optional<ValidationResult> validate(bool force = false)
    {
        return wait(m_notifier->validateCurrentUser(QStringLiteral("home_init"), force));
    }

private slots:
    // Runs before each test: puts the fakes back to a valid account with no delay, and makes a new
    // notifier so that no cool-down or outcome is left from the test before.
    void init()
    {
        m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        m_user = xtreamUser(QStringLiteral("a"));
        m_checks = 0;
        m_checkDelayMs = 0;
        m_throw = false;
        m_next = make(ValidationStatus::Valid);
        m_reactivated.clear();
        UserValidationNotifier::ProfileAccess access;
        access.current = [this] { return m_user; };
        // Stands in for switching to the profile again. It calls back into the notifier while that
        // is still handling a check, so the notifier has to cope with being cleared from inside
        // its own call.
        access.reactivate = [this](QString id) -> QCoro::Task<void> {
            m_reactivated << id;
            m_notifier->clear(); // an activation resets the notifier
            co_return;
        };
        m_notifier = std::make_unique<UserValidationNotifier>(
            access,
            [this](User) -> QCoro::Task<ValidationResult> {
                ++m_checks;
                if (m_checkDelayMs > 0)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(m_checkDelayMs));
                // Thrown inside the coroutine, after any delay. It reaches the notifier when the
                // notifier awaits the check, as a failure of the real one would.
                if (m_throw)
                    throw std::runtime_error("database is gone");
                co_return m_next;
            },
            [this] { return m_now; });
    }

    // Forced, so that a cool-down can't be the reason why no check was made.
    void noProfileGivesNone()
    {
        m_user.reset();
        QCOMPARE(validate(true), std::optional<ValidationResult>());
        QCOMPARE(m_checks, 0);
    }

    // The caller gets an answer, but nothing is recorded: the state still equals a fresh one even
    // though the call was forced.
    void playlistProfileIsNotApplicableAndLeavesTheState()
    {
        m_user->accountType = AccountType::M3u;
        const auto result = validate(true);
        QVERIFY(result);
        QCOMPARE(result->status, ValidationStatus::NotApplicable);
        QCOMPARE(result->message, std::optional<QString>());
        QCOMPARE(m_checks, 0);
        QCOMPARE(m_notifier->state(), UserValidationState{});
    }

    // Follows one notifier through the window: the first check at 0 s opens it, a call at 299 s is
    // answered from the stored outcome, and one at 300 s checks again.
    void coolDownOfThreeHundredSeconds()
    {
        QSignalSpy changed(m_notifier.get(), &UserValidationNotifier::stateChanged);
        const auto first = validate();
        QCOMPARE(first->status, ValidationStatus::Valid);
        QCOMPARE(m_checks, 1);
        QCOMPARE(changed.count(), 2); // validating, then the outcome
        const UserValidationState state = m_notifier->state();
        QVERIFY(!state.isValidating);
        QCOMPARE(state.lastValidation, std::optional<QDateTime>(m_now));
        QCOMPARE(state.cooldownUntil, std::optional<QDateTime>(m_now.addSecs(300)));
        QCOMPARE(state.lastResult, first);

        // The fake would now report a network error. Getting Valid below therefore proves that the
        // answer is the remembered one.
        m_next = make(ValidationStatus::NetworkError);
        advance(299);
        QCOMPARE(validate()->status, ValidationStatus::Valid);
        QCOMPARE(m_checks, 1);
        QVERIFY(m_notifier->state().isInCooldown(m_notifier->now()));
        // 300 s less the 299 s that have passed leaves 1 s, or 1000 ms.
        QCOMPARE(m_notifier->state().remainingCooldownMs(m_notifier->now()), std::optional<qint64>(1000));

        advance(1); // exactly 300 s: the cool-down is over
        QCOMPARE(validate()->status, ValidationStatus::NetworkError);
        QCOMPARE(m_checks, 2);

        // A forced check ignores the cool-down.
        advance(10);
        // Only 10 s have passed since the second check, and a third one still runs because of the
        // force flag.
        m_next = make(ValidationStatus::Revoked);
        QCOMPARE(validate(true)->status, ValidationStatus::Revoked);
        QCOMPARE(m_checks, 3);
    }

    // The limit is inclusive: at 120 s the earlier outcome is still good enough, at 121 s it is
    // not.
    void resumeWithinOneHundredTwentySeconds()
    {
        QVERIFY(validate());
        advance(120);
        QVERIFY(wait(m_notifier->validateOnResume()));
        QCOMPARE(m_checks, 1);
        advance(1);
        QVERIFY(wait(m_notifier->validateOnResume()));
        QCOMPARE(m_checks, 2); // forced, although still in the 300 s cool-down
    }

    // With no earlier outcome to reuse, resuming has to make a check.
    void resumeWithoutEarlierCheckChecks()
    {
        QVERIFY(wait(m_notifier->validateOnResume()));
        QCOMPARE(m_checks, 1);
    }

    // Calls at 20 s and 40 s lie on either side of the 30 s limit. The second is well inside the
    // 300 s cool-down, so it has to bypass that to check again.
    void beforeADownloadWithinThirtySeconds()
    {
        QVERIFY(validate());
        advance(20);
        QVERIFY(wait(m_notifier->validateBeforeAction()));
        QCOMPARE(m_checks, 1);
        advance(20);
        QVERIFY(wait(m_notifier->validateBeforeAction()));
        QCOMPARE(m_checks, 2);
    }

    void neverTwoChecksAtOnce()
    {
        m_checkDelayMs = 100;
        // A QCoro task starts running at once, up to its first suspension. The call thus returns
        // with the check already counted and asleep in its delay, and isValidating() is true
        // without waiting.
        auto running = m_notifier->validateCurrentUser(QStringLiteral("home_init"));
        QVERIFY(m_notifier->isValidating());
        // Forced or not: the previous outcome (none yet), no second check.
        QCOMPARE(validate(true), std::optional<ValidationResult>());
        QCOMPARE(m_checks, 1);
        // The first call is not disturbed by the refused one: it still delivers its own outcome
        // and then releases the guard.
        QCOMPARE(wait(std::move(running))->status, ValidationStatus::Valid);
        QVERIFY(!m_notifier->isValidating());
    }

    // Goes through four outcomes: a later expiry, an earlier one, the same one, and a changed one
    // on an expired account. Only the first two reload the profile.
    void changedExpiryReloadsTheProfile()
    {
        const QDateTime before = m_now.addDays(10);
        // The old expiry is 10 days ahead and the new one 40, so the result counts as extended.
        m_next = make(ValidationStatus::Valid, before.addDays(30), before);
        const auto result = validate();
        QVERIFY(result->wasExtended());
        QCOMPARE(m_reactivated, QStringList({QStringLiteral("a")}));
        // The activation reset the notifier: neither cool-down nor outcome remains.
        QCOMPARE(m_notifier->state(), UserValidationState{});

        m_next = make(ValidationStatus::Valid, before.addDays(-1), before);
        // No force is needed although the clock has not moved: the reload before it cleared the
        // cool-down.
        QVERIFY(validate()->wasShortened());
        QCOMPARE(m_reactivated.size(), 2);

        // Same expiry: no reload.
        m_next = make(ValidationStatus::Valid, before, before);
        // 400 s is past the 300 s cool-down, so the unforced call is sure to reach the check.
        advance(400);
        QVERIFY(validate());
        QCOMPARE(m_reactivated.size(), 2);
        // Without a reload nothing clears the notifier, so this outcome stays.
        QVERIFY(m_notifier->state().lastResult.has_value());

        // An expired account is not reloaded either.
        m_next = make(ValidationStatus::Expired, before.addDays(-5), before);
        // Forced because the check just before may still block it. The expiry differs by five days
        // here, so it is the status that rules out a reload.
        QVERIFY(validate(true));
        QCOMPARE(m_reactivated.size(), 2);
    }

    // An exception from the check must not escape to the caller: its text becomes the message of a
    // network error. That result is only returned; the stored outcome and its time remain those of
    // the last check that completed, and the running guard is released.
    void failureBecomesANetworkError()
    {
        QVERIFY(validate()); // an earlier outcome stays
        const UserValidationState before = m_notifier->state();
        m_throw = true;
        const auto result = validate(true);
        QCOMPARE(result->status, ValidationStatus::NetworkError);
        QCOMPARE(result->message, std::optional<QString>(QStringLiteral("database is gone")));
        QVERIFY(!m_notifier->isValidating());
        QCOMPARE(m_notifier->state().lastResult, before.lastResult);
        QCOMPARE(m_notifier->state().lastValidation, before.lastValidation);
    }

    // One successful check fills the state first, so that each field tested here had something to
    // lose.
    void clearPutsTheInitialStateBack()
    {
        QVERIFY(validate());
        m_notifier->clear();
        const UserValidationState state = m_notifier->state();
        QVERIFY(!state.isValidating);
        QVERIFY(!state.lastValidation);
        QVERIFY(!state.lastResult);
        QVERIFY(!state.cooldownUntil);
        QVERIFY(!state.isInCooldown(m_now));
        QCOMPARE(state.remainingCooldownMs(m_now), std::optional<qint64>());
    }

    void resetDuringACheckDropsItsOutcome()
    {
        m_checkDelayMs = 100;
        auto running = m_notifier->validateCurrentUser(QStringLiteral("home_init"));
        // The check is asleep in its 100 ms delay at this point. Its caller still gets a result,
        // but the late outcome must not be written into the state that was just reset.
        m_notifier->clear(); // the profile changed meanwhile
        QVERIFY(wait(std::move(running)));
        QCOMPARE(m_notifier->state(), UserValidationState{});
    }

    void resultFlags()
    {
        // Blocking are the four statuses that concern the account or its credentials. Network and
        // server errors are not, so a passing outage doesn't lock the user out.
        const QList<std::pair<ValidationStatus, bool>> blocking{
            {ValidationStatus::Valid, false},           {ValidationStatus::Expired, true},
            {ValidationStatus::Revoked, true},          {ValidationStatus::CredentialsInvalid, true},
            {ValidationStatus::CredentialsMissing, true}, {ValidationStatus::NetworkError, false},
            {ValidationStatus::ServerError, false},     {ValidationStatus::NotApplicable, false},
        };
        for (const auto &[status, expected] : blocking) {
            QCOMPARE(make(status).isBlockingError(), expected);
            QCOMPARE(make(status).isValid(), status == ValidationStatus::Valid);
        }
        // One second of difference is enough to count as a change. With either date missing, or
        // with both equal, the result is neither extended nor shortened.
        const QDateTime t(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        QVERIFY(make(ValidationStatus::Valid, t.addSecs(1), t).wasExtended());
        QVERIFY(!make(ValidationStatus::Valid, t.addSecs(1), t).wasShortened());
        QVERIFY(make(ValidationStatus::Valid, t, t.addSecs(1)).wasShortened());
        QVERIFY(!make(ValidationStatus::Valid, t, std::nullopt).wasExtended());
        QVERIFY(!make(ValidationStatus::Valid, std::nullopt, t).wasShortened());
        QVERIFY(!make(ValidationStatus::Valid, t, t).wasExtended());
        QCOMPARE(validationStatusName(ValidationStatus::CredentialsMissing), QStringLiteral("credentialsMissing"));
    }
};

QM_TEST_CLASS(TestValidationNotifier)
#include "tst_validation_notifier.moc"
