// The validation dialogs' host: keys, dismissing, stacking, and the steps behind the buttons
// on the real account notifiers and router.
#include "home_fixture.h"
#include "multi_test.h"

using namespace HomeTest;

namespace {

// Only the status is set; a test that needs more, such as the provider's status text, fills it in
// itself.
ValidationResult resultOf(ValidationStatus status)
{
    ValidationResult r;
    r.status = status;
    return r;
}

// Takes the task over, so each task can be awaited once. Call it after the dialog has been
// answered: nothing presses a button while it waits.
std::optional<ValidationDialogAction> closedWith(QCoro::Task<std::optional<ValidationDialogAction>> task)
{
    return awaited(std::move(task));
}

} // namespace

// Each test builds its own host on a fresh fixture, opens a dialog, keeps the returned task,
// drives the dialog by key, tap or button index, and awaits the task last to see the answer. The
// host works with plain pointers into the fixture, so it must go before the fixture's objects do.
class TestValidationDialogs : public QObject {
    Q_OBJECT

    HomeFixture f;
    std::unique_ptr<ValidationDialogHost> host;
    // Read through a lambda at the time the host asks, so a test can change it after the host has
    // been built.
    bool callerShown = true;

    // A second call in the same test would replace the first host and leave references to it
    // dangling.
    ValidationDialogHost &makeHost()
    {
        ValidationDialogHost::Dependencies deps;
        deps.users = f.users.get();
        deps.validation = f.validation.get();
        deps.router = f.router.get();
        deps.callerShown = [this] { return callerShown; };
        host = std::make_unique<ValidationDialogHost>(deps);
        return *host;
    }

private slots:
    void init()
    {
        f.start();
        callerShown = true;
    }
    void cleanup()
    {
        // The host goes first, because f.stop() ends the objects its pointers lead to.
        host.reset();
        f.stop();
    }

    void keysMoveActivateAndCloseOnlyWhatMayBeClosed()
    {
        ValidationDialogHost &dialogs = makeHost();
        ValidationResult expired = resultOf(ValidationStatus::Expired);
        // The dialog is open as soon as the call returns, before the task is awaited. That lets
        // the test send keys while the answer is pending.
        QCoro::Task<std::optional<ValidationDialogAction>> shown = dialogs.showValidationDialog(expired);
        QVERIFY(dialogs.isOpen());
        QCOMPARE(dialogs.focusedButton(), 0); // the first button has the focus
        // Left on the first button is taken but does not wrap round to the last one.
        QVERIFY(dialogs.handleKey(Qt::Key_Left, false, false));
        QCOMPARE(dialogs.focusedButton(), 0);
        QVERIFY(dialogs.handleKey(Qt::Key_Right, false, false));
        QCOMPARE(dialogs.focusedButton(), 1);
        // The focus is already on the second and last button, index 1, and stays there instead of
        // wrapping to 0.
        QVERIFY(dialogs.handleKey(Qt::Key_Right, true, false));
        QCOMPARE(dialogs.focusedButton(), 1);
        // Brings the focus back to the first button, so that Return further down gives StayOffline
        // and not the second button's action.
        QVERIFY(dialogs.handleKey(Qt::Key_Left, false, false));
        // Back, GoBack and a tap outside cannot close "Subscription Expired".
        QVERIFY(dialogs.handleKey(Qt::Key_Escape, false, false));
        QVERIFY(dialogs.handleKey(Qt::Key_Back, false, false));
        QVERIFY(!dialogs.dismiss());
        QVERIFY(dialogs.isOpen());
        // Other keys are kept from the screen underneath while it is open.
        QVERIFY(dialogs.handleKey(Qt::Key_Up, false, false));
        // A release does not activate.
        QVERIFY(dialogs.handleKey(Qt::Key_Return, false, true));
        QVERIFY(dialogs.isOpen());
        QVERIFY(dialogs.handleKey(Qt::Key_Return, false, false));
        QVERIFY(!dialogs.isOpen());
        QCOMPARE(closedWith(std::move(shown)), std::optional<ValidationDialogAction>(ValidationDialogAction::StayOffline));
        // With no dialog open the key is not taken, so it is left to the screen underneath.
        QVERIFY(!dialogs.handleKey(Qt::Key_Return, false, false));
    }

    void dismissibleDialogsCloseWithoutAChoice_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("key");
        QTest::newRow("offline, Escape") << int(ValidationStatus::NetworkError) << int(Qt::Key_Escape);
        QTest::newRow("server, GoBack") << int(ValidationStatus::ServerError) << int(Qt::Key_Back);
        QTest::newRow("credentials invalid, Backspace") << int(ValidationStatus::CredentialsInvalid) << int(Qt::Key_Backspace);
        // Key 0 stands for a tap outside; the test then calls dismiss() instead of sending a key.
        QTest::newRow("credentials missing, tap outside") << int(ValidationStatus::CredentialsMissing) << 0;
    }
    void dismissibleDialogsCloseWithoutAChoice()
    {
        QFETCH(int, status);
        QFETCH(int, key);
        ValidationDialogHost &dialogs = makeHost();
        QCoro::Task<std::optional<ValidationDialogAction>> shown =
            dialogs.showValidationDialog(resultOf(ValidationStatus(status)));
        QVERIFY(dialogs.isOpen());
        QVERIFY(dialogs.dismissible());
        if (key)
            QVERIFY(dialogs.handleKey(key, false, false));
        else
            QVERIFY(dialogs.dismiss());
        QVERIFY(!dialogs.isOpen());
        // An empty answer tells the caller that the dialog was closed without a button, which
        // differs from the Dismiss action that a button returns.
        QCOMPARE(closedWith(std::move(shown)), std::nullopt);
        // Closing without a choice must not open a page either.
        QCOMPARE(f.router->depth(), 1);
    }

    void noDialogForAValidAccount()
    {
        ValidationDialogHost &dialogs = makeHost();
        // These tasks have to finish by themselves. If a dialog did open, there would be nobody
        // here to answer it.
        QCOMPARE(closedWith(dialogs.showValidationDialog(resultOf(ValidationStatus::Valid))), std::nullopt);
        QCOMPARE(closedWith(dialogs.showValidationDialog(resultOf(ValidationStatus::NotApplicable))), std::nullopt);
        QVERIFY(!dialogs.isOpen());
    }

    void laterDialogCoversAnEarlierOne()
    {
        ValidationDialogHost &dialogs = makeHost();
        QCoro::Task<std::optional<ValidationDialogAction>> first =
            dialogs.showValidationDialog(resultOf(ValidationStatus::NetworkError));
        // Created after the first dialog, so it counts from the second one on: opened, closed,
        // then the first one closed makes at least three changes.
        QSignalSpy changes(&dialogs, &ValidationDialogHost::changed);
        // The number has to grow when another dialog comes on top, which tells the two apart.
        const int generation = dialogs.generation();
        QCoro::Task<std::optional<ValidationDialogAction>> second =
            dialogs.showValidationDialog(resultOf(ValidationStatus::ServerError));
        QCOMPARE(dialogs.title(), QStringLiteral("Server Unavailable"));
        QVERIFY(dialogs.generation() > generation);
        // Acts on the top dialog alone; the task of the covered one stays pending.
        dialogs.activate(0);
        QCOMPARE(closedWith(std::move(second)), std::optional<ValidationDialogAction>(ValidationDialogAction::Dismiss));
        // The earlier dialog comes back with its own title and can be answered as if it had not
        // been covered.
        QCOMPARE(dialogs.title(), QStringLiteral("Offline Mode"));
        QCOMPARE(dialogs.focusedButton(), 0);
        dialogs.activate(0);
        QCOMPARE(closedWith(std::move(first)), std::optional<ValidationDialogAction>(ValidationDialogAction::StayOffline));
        QVERIFY(changes.size() >= 3);
    }

    void updateAccountOpensTheAccountManager()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        ValidationDialogHost &dialogs = makeHost();
        QCoro::Task<std::optional<ValidationDialogAction>> shown =
            dialogs.showValidationDialog(resultOf(ValidationStatus::CredentialsInvalid));
        // Moves to the second button; Space then activates it just as Return does.
        QVERIFY(dialogs.handleKey(Qt::Key_Right, false, false));
        QVERIFY(dialogs.handleKey(Qt::Key_Space, false, false));
        QCOMPARE(closedWith(std::move(shown)),
                 std::optional<ValidationDialogAction>(ValidationDialogAction::UpdateCredentials));
        // Checked without polling: the account manager is already open when the answer is
        // delivered.
        QCOMPARE(f.location(), QStringLiteral("/user-manager"));
    }

    void switchAccountSignsOutAndGoesToSignIn()
    {
        // Gives the sign-out an account to fall back on, so the test can tell "another account is
        // active" from "nobody is signed in".
        f.addXtreamProfile(QStringLiteral("other"), QStringLiteral("Other"), {}, false);
        f.addXtreamProfile(QStringLiteral("revoked"), QStringLiteral("Revoked"));
        // Stored so that the test can see the catalogue rows go together with the account.
        f.fillCatalogue(QStringLiteral("revoked"), 2, 2, 2);
        f.userLoaded->setLoaded(true);
        QCOMPARE(f.users->userId(), QStringLiteral("revoked"));
        ValidationDialogHost &dialogs = makeHost();
        ValidationResult revoked = resultOf(ValidationStatus::Revoked);
        revoked.accountStatus = QStringLiteral("Banned");
        QCoro::Task<std::optional<ValidationDialogAction>> shown = dialogs.showValidationDialog(revoked);
        // A revoked account has no offline choice: the single button signs out, so Return needs no
        // focus move first.
        QCOMPARE(dialogs.buttons().size(), 1);
        QCOMPARE(dialogs.lines().at(1).toMap().value("text").toString(), QStringLiteral("Status: Banned"));
        QVERIFY(!dialogs.dismiss());
        QVERIFY(dialogs.handleKey(Qt::Key_Return, false, false));
        QCOMPARE(closedWith(std::move(shown)), std::optional<ValidationDialogAction>(ValidationDialogAction::Logout));
        // The revoked account is gone, the other one is active, and the sign-in opens anyway.
        QTRY_COMPARE(f.users->userId(), QStringLiteral("other"));
        // Polled, because removing the account and opening the sign-in page may still be going on
        // when the task has its answer.
        QTRY_COMPARE(f.location(), QStringLiteral("/login"));
        QVERIFY(!awaited(f.database->getUserById(QStringLiteral("revoked"))));
        QCOMPARE(awaited(f.database->getTotalChannelCount(QStringLiteral("revoked"))), qint64(0));
        // No result of the removed account may remain, or it could be taken for one of the account
        // that is now active.
        QVERIFY(!f.validation->state().lastResult);
    }

    void signOutFinishesWhenTheCallerIsGone()
    {
        f.addXtreamProfile(QStringLiteral("other"), QStringLiteral("Other"), {}, false);
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        f.userLoaded->setLoaded(true);
        QCOMPARE(f.location(), QStringLiteral("/home"));
        ValidationDialogHost &dialogs = makeHost();
        QCoro::Task<std::optional<ValidationDialogAction>> shown =
            dialogs.showValidationDialog(resultOf(ValidationStatus::Expired));
        // The sign-out begins here. The next two lines report the caller as gone and destroy the
        // host while that work may still be under way, so it must not rely on the host any more.
        dialogs.activate(1); // Switch Account
        callerShown = false;
        host.reset();
        // The answer survives the host: the choice had been made before it was destroyed.
        QCOMPARE(closedWith(std::move(shown)), std::optional<ValidationDialogAction>(ValidationDialogAction::Logout));
        QTRY_COMPARE(f.users->userId(), QStringLiteral("other"));
        QVERIFY(!awaited(f.database->getUserById(QStringLiteral("p1"))));
        // Real time for a late page change to show up before the location is checked.
        QTest::qWait(50);
        // The sign-out completed, but nothing navigated for a caller that is gone.
        QCOMPARE(f.location(), QStringLiteral("/home"));
    }

    void closingTheHubAnswersItsOpenDialogs()
    {
        f.addXtreamProfile(QStringLiteral("p1"), QStringLiteral("Main"));
        HomeScreenState &home = f.makeHome();
        QCoro::Task<std::optional<ValidationDialogAction>> shown =
            home.validationDialogs()->showValidationDialog(resultOf(ValidationStatus::Revoked));
        QVERIFY(home.validationDialogs()->isOpen());
        // Destroys the hub together with its dialog host. The waiting task must be resumed with an
        // empty answer, or its caller would hang.
        f.home.reset();
        QCOMPARE(closedWith(std::move(shown)), std::nullopt);
        // Closing is not a choice: even the dialog whose one button signs out leaves the account
        // in place.
        QVERIFY(f.users->hasUser());
    }
};

QM_TEST_CLASS(TestValidationDialogs)
#include "tst_validation_dialogs.moc"
