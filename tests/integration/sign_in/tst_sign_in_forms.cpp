// What the sign-in forms do, against the fake provider and vendor service on loopback: field
// rules, the plain-HTTP questions, one attempt at a time, Cancel and late results, the error
// texts, the first synchronisation of a playlist, and that no typed value reaches a log line.
#include "sign_in_fixture.h"

#include "core/logging/app_logger.h"
#include "core/services/credentials/secure_credential_service.h"
#include "data/datasources/remote/m3u/m3u_file_reader.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/screens/auth/activation_code_screen_state.h"
#include "presentation/screens/auth/login_screen_state.h"
#include "presentation/screens/auth/m3u_login_screen_state.h"
#include "presentation/screens/auth/xtream_login_screen_state.h"
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"

#include <QMutex>

#include "multi_test.h"

namespace {

// Every line any logger writes while it lives.
class AllLogs {
public:
    // Qt's message handler is a plain function pointer with no user data, so the captured lines
    // live in statics and are shared by every instance. The constructor empties them, so a second
    // AllLogs created while one lives would discard what the first had gathered. Clearing comes
    // before the handler goes in, which leaves no stale line from an earlier capture.
    AllLogs()
    {
        lines().clear();
        AppLogger::setOutputEnabled(true);
        // The loop turns on the category values from 0 through Input. A category declared after
        // Input would stay at its normal setting, and its lines could be missing from the capture,
        // so this bound and the one in the destructor have to move together.
        for (int c = 0; c <= int(LogCategory::Input); ++c)
            AppLogger::setCategoryOverride(LogCategory(c), true);
        m_previous = qInstallMessageHandler(&AllLogs::handler);
    }
    // The earlier handler comes back first, so nothing logged during the rest of the teardown is
    // captured. The category overrides and the output switch are set to off, not to the values
    // they had before the constructor ran.
    ~AllLogs()
    {
        qInstallMessageHandler(m_previous);
        for (int c = 0; c <= int(LogCategory::Input); ++c)
            AppLogger::setCategoryOverride(LogCategory(c), false);
        AppLogger::setOutputEnabled(false);
    }
    // Returns a copy of the list taken under the lock, so a caller can walk through it while other
    // threads go on logging.
    static QStringList all()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // May run on whichever thread logs, hence the lock. Type and context are dropped, so only the
    // message text can be searched. Nothing is passed on to the earlier handler, so messages are
    // not printed while the capture lives.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&mutex());
        lines() << message;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler m_previous = nullptr;
};

// The activation reply that hands out a provider account. The values go into the JSON without
// escaping, so they must not contain quotes or backslashes. The three-argument arg() replaces in a
// single pass, so a percent sign inside one value is not taken as a place marker for the next.
QByteArray xtreamCodeReply(const QString &server, const QString &user, const QString &password)
{
    return QStringLiteral(R"({"VANTREL_APP":[{"user_type":"xui","dns_base":"%1","user_name":"%2","user_password":"%3"}]})")
        .arg(server, user, password)
        .toUtf8();
}

// The activation reply that hands out a playlist address instead of an account. As above, the URL
// is inserted unescaped.
QByteArray playlistCodeReply(const QString &url)
{
    return QStringLiteral(R"({"VANTREL_APP":[{"user_type":"m3u","m3u_url":"%1"}]})").arg(url).toUtf8();
}

} // namespace

// Each test builds a form on the fixture's services, drives it through the calls the screen would
// make, and then looks at three places: the form's own state, the navigation log (f.nav), and the
// requests the fake provider received. Most outcomes arrive through the event loop and are awaited
// with QTRY macros, while a plain QCOMPARE straight after a call checks what must already hold
// when it returns. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestSignInForms : public QObject {
    Q_OBJECT

    SignInFixture f;

    std::unique_ptr<XtreamLoginScreenState> xtream(const QString &name, const QString &server, const QString &user,
                                                   const QString &password)
    {
        auto form = std::make_unique<XtreamLoginScreenState>(f.services(), f.nav.navigation());
        form->start();
        form->setName(name);
        form->setServerUrl(server);
        form->setUsername(user);
        form->setPassword(password);
        return form;
    }

    // The same for the provider-code form: started, code typed as given, Activate not yet chosen.
    std::unique_ptr<ActivationCodeScreenState> activation(const QString &code)
    {
        auto form = std::make_unique<ActivationCodeScreenState>(f.services(), f.nav.navigation());
        form->start();
        form->setCode(code);
        return form;
    }

    // Gives -1 both when no profile is active and when the query fails, and 0 for a profile
    // without channels. A check for more than 0 therefore fails in all three cases.
    qint64 channelsOfActive()
    {
        if (!f.users()->hasUser())
            return -1;
        auto count = fake::awaitResult(f.container->database()->getTotalChannelCount(f.users()->userId()));
        return count.ok() ? *count.value : -1;
    }

    // Mind the order: the delay comes before the status, so a status fault passes 0 first, as in
    // Status, 0, 404. FaultKind::None with a delay only holds the normal reply back, which opens a
    // window for pressing Cancel or connecting again. Faults that need a body or chunks are built
    // by hand in the tests.
    void fault(const QString &path, fake::FaultKind kind, int delayMs = 0, int status = 0, int times = -1)
    {
        fake::Fault fault;
        fault.path = path;
        fault.kind = kind;
        fault.delayMs = delayMs;
        fault.status = status;
        fault.times = times;
        f.provider->addFault(fault);
    }

    // Player API requests that signed in (no action).
    int authRequests() const
    {
        int n = 0;
        for (const auto &request : f.provider->requests(QStringLiteral("/player_api.php"))) {
            // A catalogue request carries an action, and a request to the same path without a
            // username is no sign-in, so neither is counted. That keeps the number at 1 for one
            // attempt, whatever else the form asks of this path.
            if (!request.hasQuery(QStringLiteral("action")) && request.hasQuery(QStringLiteral("username")))
                ++n;
        }
        return n;
    }

private slots:
    // Qt Test runs init() and cleanup() around each test function and, for tests with a _data
    // function, around each row. Rows therefore share no profiles, faults or request lists.
    void init()
    {
        f.start();
        // The plain-HTTP question is asked per host and run; each test has its own check.
    }

    void cleanup()
    {
        f.stop();
    }

    // --- opening ------------------------------------------------------------------------------

    void sharedErrorIsClearedWhenAFormOpens()
    {
        for (int kind = 0; kind < 3; ++kind) {
            // Set again on each pass, because the start() of the form before has just cleared it.
            // Otherwise only the first of the three forms would meet a stale error.
            f.authError()->setError(QStringLiteral("Invalid credentials"));
            std::unique_ptr<SignInFormState> form;
            if (kind == 0)
                form = std::make_unique<XtreamLoginScreenState>(f.services(), f.nav.navigation());
            else if (kind == 1)
                form = std::make_unique<M3uLoginScreenState>(f.services(), f.nav.navigation());
            else
                form = std::make_unique<ActivationCodeScreenState>(f.services(), f.nav.navigation());
            form->start();
            QVERIFY(!f.authError()->hasError());
            QCOMPARE(form->errorText(), QString());
            QVERIFY(!form->isControlShown(7));
        }
    }

    void playlistFormIgnoresAnEarlierSyncError()
    {
        // A synchronisation of another profile failed before the form opened.
        fault(QStringLiteral("/playlist.m3u"), fake::FaultKind::Status, 0, 404);
        // Creating the profile succeeds although its playlist answers 404, since the download
        // belongs to the synchronisation. The fullSync() below is what fails, and it leaves its
        // stage at Error with a text.
        auto created = fake::awaitResult(f.users()->loginWithM3u(QStringLiteral("Old"), f.playlistUrl(), std::nullopt,
                                                                 std::nullopt));
        QVERIFY(created.ok() && *created.value);
        QVERIFY(!*fake::awaitResult(f.sync()->fullSync()).value);
        QCOMPARE(f.sync()->stage(), SyncStage::Error);
        QVERIFY(!f.sync()->errorText().isEmpty());

        // The form is created only now, with the failed stage already in place. It has to tell an
        // error that was there before it opened from one its own import causes;
        // failedFirstSyncKeepsTheFormWithItsError covers the other side.
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        QCOMPARE(form.errorText(), QString());
        QVERIFY(!form.showDiagnose());
        QVERIFY(!form.showOverlay());
    }

    // --- field rules --------------------------------------------------------------------------

    void requiredFieldsAreJudgedTrimmed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // One letter per field in the order of the columns. For example, "---R" expects "Required"
        // under the password alone and no text under the other three.
        QTest::addColumn<QString>("errors"); // name, server, user, password: R or -
        QTest::newRow("all empty") << "" << "" << "" << "" << "RRRR";
        // The password is the exception to trimming: two blanks count as a password, so its place
        // holds "-", while the blanks in the other three fields count as empty.
        QTest::newRow("blanks") << "   " << " \t" << "  " << "  " << "RRR-";
        QTest::newRow("only the password empty") << "Mine" << "http://x" << "u" << "" << "---R";
        QTest::newRow("a blank name") << "  " << "http://x" << "u" << "p" << "R---";
    }

    void requiredFieldsAreJudgedTrimmed()
    {
        QFETCH(QString, name);
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, errors);
        auto form = xtream(name, server, user, password);
        form->connectAccount();
        const QStringList got{form->nameError(), form->serverError(), form->usernameError(), form->passwordError()};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(got[i], errors[i] == u'R' ? QStringLiteral("Required") : QString());
        // Checked without returning to the event loop: the field rules refuse the attempt inside
        // connectAccount() itself, before any dialog or request.
        QVERIFY(!form->attemptRunning());
        QVERIFY(!form->isDialogOpen());
        // A request started by mistake would reach the provider only through the event loop, so
        // the loop runs for a moment before the list is expected to be empty.
        QTest::qWait(50);
        QVERIFY(f.provider->requests().isEmpty());
    }

    void namesTrimmedPasswordExactlyAsTyped()
    {
        // The provider knows the password with its blanks and refuses a different one, so arriving
        // at "/home" already shows that the form sent it untrimmed. The user name is registered
        // without blanks and typed with them, which shows the opposite for that field.
        f.provider->setCredentials(QStringLiteral("user"), QStringLiteral(" p w "));
        f.connection->markHttpWarningShown(QStringLiteral("127.0.0.1"));
        auto form = xtream(QStringLiteral("  Living room  "), QStringLiteral("  ") + f.base() + QStringLiteral("  "),
                           QStringLiteral(" user "), QStringLiteral(" p w "));
        form->connectAccount();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        QVERIFY(f.users()->hasUser());
        QCOMPARE(f.users()->userName(), QStringLiteral("Living room"));
        QCOMPARE(f.users()->state()->username, std::optional<QString>(QStringLiteral("user")));
        QCOMPARE(f.users()->state()->password, std::optional<QString>(QStringLiteral(" p w ")));
        // The form starts no synchronisation; the sections wait to be downloaded.
        QCOMPARE(f.sync()->stage(), SyncStage::Idle);
        QVERIFY(!f.sync()->isRunning());
        QCOMPARE(f.downloads()->liveStatus(), ContentDownloadStatus::NotDownloaded);
        QCOMPARE(f.downloads()->vodStatus(), ContentDownloadStatus::NotDownloaded);
        QCOMPARE(f.downloads()->seriesStatus(), ContentDownloadStatus::NotDownloaded);
    }

    // --- plain HTTP ---------------------------------------------------------------------------

    void plainHttpWarningIgnoresSchemeCaseAndIsAskedOncePerHost()
    {
        const QString upper = QStringLiteral("HTTP://") + f.base().mid(7);
        auto form = xtream(QStringLiteral("A"), upper, QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QCOMPARE(form->dialogKind(), SignInDialogKind::HttpWarning);
        QCOMPARE(form->dialogTitle(), QStringLiteral("Insecure Connection"));
        QCOMPARE(form->dialogConfirmText(), QStringLiteral("I Understand, Continue"));
        QVERIFY(form->isBusy());
        // Declined: nothing shown, nothing sent, and the question comes again next time.
        form->answerDialog(false);
        QTRY_VERIFY(!form->attemptRunning());
        QCOMPARE(form->errorText(), QString());
        QTest::qWait(100);
        QVERIFY(f.provider->requests().isEmpty());
        // Only an accepted warning is remembered. If declining marked the host as well, the next
        // attempt would go out over plain HTTP without the user ever having agreed.
        QVERIFY(!f.connection->wasHttpWarningShown(QStringLiteral("127.0.0.1")));

        form->connectAccount();
        QTRY_COMPARE(form->dialogKind(), SignInDialogKind::HttpWarning);
        form->answerDialog(true);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        QVERIFY(f.connection->wasHttpWarningShown(QStringLiteral("127.0.0.1")));
        // One profile after two attempts: the declined one left nothing behind.
        QCOMPARE(f.profileCount(), 1);

        // Another attempt at the same host in this run goes straight on.
        auto again = xtream(QStringLiteral("B"), f.base(), QStringLiteral("user"), QStringLiteral("pass"));
        again->connectAccount();
        QVERIFY(!again->isDialogOpen());
        // The navigation log adds up over the whole test, so the second arrival at "/home" shows
        // as size 2. The dialog is checked both before and after, as it must not come up at any
        // point of the second attempt.
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went.size(), 2, 10000);
        QVERIFY(!again->isDialogOpen());
    }

    void addressWithoutSchemeAsksForHttpConsent()
    {
        const QString bare = f.base().mid(7); // 127.0.0.1:<port>
        auto form = xtream(QStringLiteral("A"), bare + QStringLiteral("/"), QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QTRY_COMPARE_WITH_TIMEOUT(form->dialogKind(), SignInDialogKind::HttpConsent, 10000);
        QCOMPARE(form->dialogTitle(), QStringLiteral("HTTPS Not Available"));
        QCOMPARE(form->dialogParagraphs().size(), 3);
        QCOMPARE(form->dialogConfirmText(), QStringLiteral("Connect via HTTP"));
        form->answerDialog(true);
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        // The consent is stored for the host without its port, separately from the mark that the
        // plain-HTTP warning has been shown.
        QVERIFY(f.connection->hasHttpConsent(QStringLiteral("127.0.0.1")));
        // Signed in at the plain address, without the trailing "/".
        QCOMPARE(f.users()->state()->serverUrl, std::optional<QString>(f.base()));
    }

    // --- one attempt at a time ----------------------------------------------------------------

    void secondConnectDuringTheSignInDoesNothing()
    {
        f.connection->markHttpWarningShown(QStringLiteral("127.0.0.1"));
        // The sign-in reply is held back for 600 ms, long enough for the further connects below to
        // fall into the running attempt.
        fault(QStringLiteral("/player_api.php"), fake::FaultKind::None, 600);
        auto form = xtream(QStringLiteral("A"), f.base(), QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QVERIFY(form->isBusy());
        QCOMPARE(form->connectText(), QStringLiteral("Connecting..."));
        // Waits until the sign-in proper is under way, so that the repeated connects hit this
        // stage and not the moments before it. The next test covers the earlier stage.
        QTRY_VERIFY(f.authState()->isLoading());
        form->connectAccount();
        // The Return key takes another way into the form than the direct calls around it, and must
        // be ignored as well.
        sendKey(*form, Qt::Key_Return);
        form->connectAccount();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        // Longer than the 600 ms delay, so a second sign-in started by mistake would have been
        // answered by now and would show as another "/home", another profile or a second sign-in
        // request.
        QTest::qWait(800);
        QCOMPARE(f.nav.went, QStringList{"/home"});
        QCOMPARE(f.profileCount(), 1);
        QCOMPARE(authRequests(), 1);
    }

    void secondConnectDuringTheServerTestDoesNothing()
    {
        // With the consent already given, the address without a scheme goes through the server
        // test with no question, and the attempt runs to its end without an answer from the test.
        f.connection->grantHttpConsent(QStringLiteral("127.0.0.1"));
        fault(QStringLiteral("/player_api.php"), fake::FaultKind::None, 400);
        auto form = xtream(QStringLiteral("A"), f.base().mid(7), QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QVERIFY(form->isBusy());
        // The form is busy while the shared sign-in state is not loading yet: the attempt is still
        // at the server test. A guard that looked only at the sign-in state would let the two
        // connects below through.
        QVERIFY(!f.authState()->isLoading());
        form->connectAccount();
        form->connectAccount();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 15000);
        QTest::qWait(600);
        QCOMPARE(f.nav.went, QStringList{"/home"});
        QCOMPARE(f.profileCount(), 1);
        QCOMPARE(authRequests(), 1);
    }

    void busyButtonTexts()
    {
        auto account = xtream(QStringLiteral("A"), f.base(), QStringLiteral("u"), QStringLiteral("p"));
        M3uLoginScreenState playlist(f.services(), f.nav.navigation());
        playlist.start();
        QCOMPARE(account->connectText(), QStringLiteral("Connect"));
        QCOMPARE(playlist.importText(), QStringLiteral("Import Playlist"));
        // A sign-in under way.
        f.authState()->setState(AuthState::Loading);
        QCOMPARE(account->connectText(), QStringLiteral("Connecting..."));
        QVERIFY(account->isConnecting());
        QCOMPARE(playlist.importText(), QStringLiteral("Importing..."));
        QVERIFY(playlist.isImporting());
        // Back to Idle before the synchronisation starts; otherwise the account form would go on
        // showing "Connecting..." for the sign-in and the next check would say nothing about the
        // synchronisation.
        f.authState()->setState(AuthState::Idle);
        // A synchronisation: the provider-account form shows the overlay, not "Connecting...".
        f.startHeldSync();
        QCOMPARE(account->connectText(), QStringLiteral("Connect"));
        QVERIFY(account->showOverlay());
    }

    // --- cancel -------------------------------------------------------------------------------

    void cancelDuringTheSignInCreatesNothing()
    {
        f.connection->markHttpWarningShown(QStringLiteral("127.0.0.1"));
        fault(QStringLiteral("/player_api.php"), fake::FaultKind::None, 800);
        auto form = xtream(QStringLiteral("A"), f.base(), QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QTRY_VERIFY(f.authState()->isLoading());
        QVERIFY(form->showCancel());
        // Cancel takes effect within the call: the form is free and the shared state Idle,
        // although the provider has yet to answer.
        form->cancel();
        QVERIFY(!form->isBusy());
        QCOMPARE(f.authState()->state(), AuthState::Idle);
        // The held reply is due after 800 ms and the wait lasts 1200 ms, so a successful answer
        // falls due after the Cancel. It must then create no profile, move nowhere and leave no
        // error text.
        QTest::qWait(1200);
        QVERIFY(f.nav.went.isEmpty());
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(!f.users()->hasUser());
        QCOMPARE(form->errorText(), QString());
    }

    void cancelDuringTheServerTestDropsItsLateResult()
    {
        auto form = xtream(QStringLiteral("A"), f.provider->nonReadingUrl().toString().replace(QStringLiteral("http://"), QStringLiteral("https://")),
                           QStringLiteral("user"), QStringLiteral("pass"));
        form->connectAccount();
        QVERIFY(form->isBusy());
        QVERIFY(form->showCancel());
        form->cancel();
        QVERIFY(!form->isBusy());
        // The check ends by its time-out later; its failure is not shown.
        QTest::qWait(2600);
        QCOMPARE(form->errorText(), QString());
        QVERIFY(f.nav.went.isEmpty());
    }

    void cancelDuringTheCodeExchangeCreatesNothing()
    {
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(f.base(), "user", "pass"));
        // The delay sits on the code exchange, the first of the two steps of an activation. The
        // sign-in with the account from the reply would be the second.
        fault(QStringLiteral("/corvel/api"), fake::FaultKind::None, 700);
        auto form = activation(QStringLiteral("123456"));
        form->activate();
        QVERIFY(form->isLoading());
        QCOMPARE(form->activateText(), QStringLiteral("Activating..."));
        form->cancel();
        QVERIFY(!form->isLoading());
        QTest::qWait(1200);
        QVERIFY(f.nav.went.isEmpty());
        QCOMPARE(f.profileCount(), 0);
        QCOMPARE(form->errorText(), QString());
        // The late reply holds an account that would work, so no sign-in request at all means that
        // the cancelled exchange did not go on to its second step.
        QCOMPARE(authRequests(), 0);
    }

    void cancelDuringTheProviderCodeSignInCreatesNothing()
    {
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(f.base(), "user", "pass"));
        // Here the exchange is answered without delay and the sign-in is held back, so that Cancel
        // falls into the second step. Waiting for the sign-in state to load makes sure that the
        // step has been reached.
        fault(QStringLiteral("/player_api.php"), fake::FaultKind::None, 800);
        auto form = activation(QStringLiteral("123456"));
        form->activate();
        QTRY_VERIFY_WITH_TIMEOUT(f.authState()->isLoading(), 5000);
        form->cancel();
        QTest::qWait(1200);
        QVERIFY(f.nav.went.isEmpty());
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(!f.sync()->isRunning());
    }

    void leavingTheProviderCodeFormDuringTheSignInCreatesNothing()
    {
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(f.base(), "user", "pass"));
        fault(QStringLiteral("/player_api.php"), fake::FaultKind::None, 800);
        f.nav.canPop = true;
        auto form = activation(QStringLiteral("123456"));
        form->activate();
        QTRY_VERIFY_WITH_TIMEOUT(f.authState()->isLoading(), 5000);
        // Two presses of Escape while the sign-in is running must add up to one pop, so the page
        // beneath is not left as well.
        sendKey(*form, Qt::Key_Escape);
        sendKey(*form, Qt::Key_Escape);
        QCOMPARE(f.nav.pops, 1);
        // The form is destroyed while its sign-in is still waiting for the delayed reply. When
        // that falls due, about 800 ms after the request, there is no form left to take it, and no
        // profile may be created.
        form.reset(); // the page goes
        QTest::qWait(1200);
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(f.nav.went.isEmpty());
    }

    // --- provider code ------------------------------------------------------------------------

    void providerCodeSignsInStartsTheSyncAndGoesHome()
    {
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(f.base(), "user", "pass"));
        auto form = activation(QStringLiteral("  123456  "));
        bool syncingWhenHome = false;
        f.nav = NavigationLog{};
        SignInNavigation navigation = f.nav.navigation();
        auto go = navigation.go;
        // Notes whether the synchronisation is running at the very moment the form goes home, then
        // passes the call on to the log. Asking after the wait below could be too late, as the
        // synchronisation may have ended by then. The lambda keeps its own copy of the former go,
        // because navigation.go is the member being replaced and calling that would call itself.
        navigation.go = [&, go](const QString &location) {
            syncingWhenHome = f.sync()->isRunning();
            go(location);
        };
        form->setNavigation(navigation);
        form->activate();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        QVERIFY(syncingWhenHome);
        // The code went out trimmed; the account name shows it masked.
        const auto exchange = f.provider->requests(QStringLiteral("/corvel/api"));
        QCOMPARE(exchange.size(), 1);
        QCOMPARE(exchange.first().body, ActivationCodeService::requestBody(QStringLiteral("123456")));
        QCOMPARE(f.users()->userName(), QStringLiteral("user - \u2022\u2022\u2022\u20223456"));
    }

    void providerCodeOfAPlaylist()
    {
        f.provider->setActivationReply(QStringLiteral("99887766"), playlistCodeReply(f.playlistUrl()));
        auto form = activation(QStringLiteral("99887766"));
        form->activate();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 10000);
        QCOMPARE(f.users()->userName(), QStringLiteral("127.0.0.1 - \u2022\u2022\u2022\u20227766"));
        QCOMPARE(f.users()->state()->m3uUrl, std::optional<QString>(f.playlistUrl()));
    }

    void providerCodeErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("setup");
        // An empty message marks the row that never gets past the field rule. A message ending in
        // "*" is compared only up to the star, because the rest comes from the network layer.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("diagnose");
        QTest::newRow("empty") << "   " << "" << "" << false;
        // No reply is registered for this code, so the exchange itself refuses it. It is the one
        // refusal after which no diagnosis is offered: a wrong code says nothing about the
        // connection.
        QTest::newRow("refused code") << "000000" << "" << "Invalid or expired activation code" << false;
        // An error status fails the request itself; a 2xx other than 200 is the server's error.
        QTest::newRow("vendor error status") << "123456" << "status" << "Network error: *" << true;
        QTest::newRow("vendor status 202") << "123456" << "status202" << "Server error: 202" << true;
        QTest::newRow("unreadable reply") << "123456" << "malformed" << "Invalid server response format" << true;
        QTest::newRow("wrong password") << "123456" << "wrongpassword" << "Invalid credentials" << true;
        QTest::newRow("expired account") << "123456" << "expired" << "Account has expired" << true;
        QTest::newRow("unreachable server") << "123456" << "unreachable"
                                            << "Could not connect to server. Check your internet." << true;
    }

    void providerCodeErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, diagnose);
        QString server = f.base();
        QString password = QStringLiteral("pass");
        if (setup == u"status") {
            fault(QStringLiteral("/corvel/api"), fake::FaultKind::Status, 0, 500);
        } else if (setup == u"status202") {
            // Built by hand because the helper sets no body or content type. The empty JSON object
            // is valid, so it is the status 202 that has to produce the error, not a reply that
            // cannot be read.
            fake::Fault accepted;
            accepted.path = QStringLiteral("/corvel/api");
            accepted.kind = fake::FaultKind::Body;
            accepted.status = 202;
            accepted.body = "{}";
            accepted.contentType = "application/json";
            f.provider->addFault(accepted);
        }
        else if (setup == u"malformed")
            fault(QStringLiteral("/corvel/api"), fake::FaultKind::MalformedJson);
        else if (setup == u"wrongpassword")
            password = QStringLiteral("nope");
        else if (setup == u"expired")
            f.provider->setAuthReply(R"({"user_info":{"auth":1,"status":"Active","exp_date":"946684800"}})");
        else if (setup == u"unreachable")
            server = QStringLiteral("http://127.0.0.1:1");
        // Registered after the branches above, since some of them change the server or the
        // password that the reply hands out. For the refused code this reply stays unused.
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(server, "user", password));
        auto form = activation(code);
        form->activate();
        if (message.isEmpty()) {
            // The field error is there when activate() returns, and the form was never loading, so
            // only the check for stray requests needs the event loop.
            QCOMPARE(form->codeError(), QStringLiteral("Please enter your activation code"));
            QVERIFY(!form->isLoading());
            QTest::qWait(50);
            QVERIFY(f.provider->requests().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!form->isLoading(), 15000);
            if (message.endsWith(u'*'))
                QVERIFY2(form->errorText().startsWith(message.chopped(1)), qPrintable(form->errorText()));
            else
                QCOMPARE(form->errorText(), message);
            QCOMPARE(form->showDiagnose(), diagnose);
            QVERIFY(form->showBackLink());
            // The typed code stays; Activate can be chosen again.
            QCOMPARE(form->code(), code);
        }
        QVERIFY(f.nav.went.isEmpty());
        QCOMPARE(f.profileCount(), 0);
    }

    void whatDiagnoseChecks()
    {
        // The provider-account form: its fields as typed.
        auto xt = xtream(QStringLiteral("A"), QStringLiteral(" http://tv.example:8080 "), QStringLiteral("user"),
                         QStringLiteral("p&ss"));
        xt->diagnose();
        // The blanks around the address are kept on purpose. The diagnosis gets what stands in the
        // field, not the trimmed form that a connect would use.
        QCOMPARE(xt->diagnosis()->target().serverUrl, QStringLiteral(" http://tv.example:8080 "));
        QCOMPARE(xt->diagnosis()->target().username, std::optional<QString>(QStringLiteral("user")));
        QCOMPARE(xt->diagnosis()->target().password, std::optional<QString>(QStringLiteral("p&ss")));
        QVERIFY(xt->diagnosis()->target().isXtream);
        xt->diagnosis()->close();

        // The playlist form: the URL untrimmed, no account, a playlist check.
        M3uLoginScreenState playlist(f.services(), f.nav.navigation());
        playlist.start();
        playlist.setUrl(QStringLiteral(" http://tv.example/list.m3u"));
        playlist.diagnose();
        QCOMPARE(playlist.diagnosis()->target().serverUrl, QStringLiteral(" http://tv.example/list.m3u"));
        QVERIFY(!playlist.diagnosis()->target().isXtream);
        QVERIFY(!playlist.diagnosis()->target().username);
        // A playlist check has five steps; the provider-account check in xtreamErrors has six.
        QCOMPARE(playlist.diagnosis()->stepList().size(), 5);
        playlist.diagnosis()->close();

        // The provider-code form before any failed sign-in: the internet only, at the fixed
        // public address (a preference), with the typed code.
        auto code = activation(QStringLiteral("123456"));
        code->diagnose();
        QCOMPARE(code->diagnosis()->headerText(), QStringLiteral("Diagnosing Internet..."));
        QCOMPARE(code->diagnosis()->target().serverUrl, f.base());
        QCOMPARE(code->diagnosis()->target().providerCode, std::optional<QString>(QStringLiteral("123456")));
        code->diagnosis()->close();

        // After a sign-in with the code's account failed: that account.
        f.provider->setAuthReply(R"({"user_info":{"auth":1,"status":"Disabled","exp_date":"1893456000"}})");
        f.provider->setActivationReply(QStringLiteral("123456"), xtreamCodeReply(f.base(), "viewer", "secret"));
        code->activate();
        QTRY_VERIFY_WITH_TIMEOUT(!code->isLoading(), 15000);
        QVERIFY(code->showDiagnose());
        code->diagnose();
        QCOMPARE(code->diagnosis()->headerText(), QStringLiteral("Diagnosing Provider..."));
        QCOMPARE(code->diagnosis()->target().serverUrl, f.base());
        QCOMPARE(code->diagnosis()->target().username, std::optional<QString>(QStringLiteral("viewer")));
        QCOMPARE(code->diagnosis()->target().password, std::optional<QString>(QStringLiteral("secret")));
        QVERIFY(code->diagnosis()->target().isXtream);
        code->diagnosis()->close();
    }

    void xtreamErrors_data()
    {
        // "base" stands for the address of the fake provider. Qt Test calls the _data function
        // before init() has started the fake, so the row cannot hold the address, and the test
        // puts it in.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "base" << "wrongpassword" << "Invalid credentials";
        QTest::newRow("expired account") << "base" << "expired" << "Account has expired";
        QTest::newRow("account not active") << "base" << "disabled" << "Account is not active";
        QTest::newRow("unreachable server") << "http://127.0.0.1:1" << ""
                                            << "Could not connect to server. Check your internet.";
        QTest::newRow("https test fails") << "https://127.0.0.1:1" << ""
                                          << "Could not connect to server. Please check the URL.";
    }

    void xtreamErrors()
    {
        QFETCH(QString, server);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        // Keeps the warning dialog out of the rows with a plain address; with it open the form
        // would stay busy and the wait below would run out.
        f.connection->markHttpWarningShown(QStringLiteral("127.0.0.1"));
        QString password = QStringLiteral("pass");
        if (setup == u"wrongpassword")
            password = QStringLiteral("nope");
        else if (setup == u"expired")
            f.provider->setAuthReply(R"({"user_info":{"auth":1,"status":"Active","exp_date":"946684800"}})");
        else if (setup == u"disabled")
            f.provider->setAuthReply(R"({"user_info":{"auth":1,"status":"Disabled","exp_date":"1893456000"}})");
        auto form = xtream(QStringLiteral("A"), server == u"base" ? f.base() : server, QStringLiteral("user"), password);
        form->connectAccount();
        QTRY_VERIFY_WITH_TIMEOUT(!form->isBusy(), 15000);
        QCOMPARE(form->errorText(), message);
        QVERIFY(form->showDiagnose());
        QVERIFY(f.nav.went.isEmpty());
        QCOMPARE(f.profileCount(), 0);
        // Diagnose Connection: the fields as typed, as a provider account.
        form->diagnose();
        QVERIFY(form->diagnosis()->isOpen());
        QVERIFY(!form->diagnosis()->isStreamDialog());
        QCOMPARE(form->diagnosis()->headerText(), QStringLiteral("Diagnosing Provider..."));
        QCOMPARE(form->diagnosis()->stepList().size(), 6);
        form->diagnosis()->close();
        QVERIFY(!form->diagnosis()->isOpen());
    }

    // --- playlist -----------------------------------------------------------------------------

    void playlistRequiredFields()
    {
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        // The first import stops at the blank name although the URL is good. The second has a name
        // and no URL: the name error must go, and the missing URL is told in the snack bar, since
        // either a URL or a file would do and neither field is wrong by itself.
        form.setName(QStringLiteral("   "));
        form.setUrl(f.playlistUrl());
        form.importPlaylist();
        QCOMPARE(form.nameError(), QStringLiteral("Required"));
        form.setName(QStringLiteral("TV"));
        // A URL of blanks counts as none.
        form.setUrl(QStringLiteral("   "));
        form.importPlaylist();
        QCOMPARE(form.nameError(), QString());
        QCOMPARE(form.snackBar()->text(), QStringLiteral("Please provide an M3U URL or select a file"));
        QCOMPARE(form.snackBar()->kind(), SnackBarState::kError);
        QVERIFY(!form.isBusy());
        QTest::qWait(50);
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(f.provider->requests().isEmpty());
    }

    void playlistImportSyncsUnderTheOverlayThenGoesHome()
    {
        // Slow enough to see the overlay.
        fake::Fault slow;
        slow.path = QStringLiteral("/playlist.m3u");
        slow.kind = fake::FaultKind::SlowBody;
        // Four chunks with 150 ms between them stretch the download over roughly half a second, so
        // the overlay and its first message can be seen before the synchronisation moves on.
        slow.chunks = 4;
        slow.chunkDelayMs = 150;
        f.provider->addFault(slow);
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral(" TV "));
        form.setUrl(QStringLiteral("  ") + f.playlistUrl() + QStringLiteral(" "));
        form.importPlaylist();
        QVERIFY(form.isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(form.showOverlay(), 5000);
        QCOMPARE(form.overlayTitle(), QStringLiteral("Setting Up Your Playlist"));
        QCOMPARE(form.overlayMessage(), QStringLiteral("Starting playlist stream..."));
        // Once the overlay is up, the sign-in is over and the button shows its resting text again;
        // "Importing..." belongs to the sign-in alone.
        QCOMPARE(form.importText(), QStringLiteral("Import Playlist"));
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 20000);
        QCOMPARE(f.users()->userName(), QStringLiteral("TV"));
        QCOMPARE(f.users()->state()->m3uUrl, std::optional<QString>(f.playlistUrl()));
        QVERIFY(channelsOfActive() > 0);
    }

    void playlistFromAFileAndAUrl()
    {
        const QString path = f.dir.filePath(QStringLiteral("local list.m3u"));
        {
            // The inner block closes the file, and so writes it out, before the form is given its
            // path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#EXTM3U\n#EXTINF:-1 group-title=\"News\",Channel One\nhttp://127.0.0.1:1/one.ts\n");
        }
        // The form is handed a pointer to the picker, so the picker is declared first and, being
        // destroyed in reverse order, outlives the form.
        ScriptedFilePicker picker;
        picker.answer = path;
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setFilePicker(&picker);
        form.pickFile();
        QTRY_VERIFY(form.hasFile());
        QCOMPARE(picker.lastExtensions, (QStringList{"m3u", "m3u8"}));
        QCOMPARE(form.pickerText(), QStringLiteral("File Selected"));
        QCOMPARE(form.fileName(), QStringLiteral("local list.m3u"));
        QVERIFY(!form.isPickingFile());
        form.setName(QStringLiteral("Both"));
        form.setUrl(f.playlistUrl());
        form.importPlaylist();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 20000);
        // Both reached the sign-in; the file path stays in the users row (a path is no credential).
        QCOMPARE(f.users()->state()->m3uFilePath, std::optional<QString>(path));
        QCOMPARE(f.users()->state()->m3uUrl, std::optional<QString>(f.playlistUrl()));
        // The row is read from the database as well, because the checks above only show what the
        // active profile holds in memory.
        auto row = fake::awaitResult(f.container->database()->getUserById(f.users()->userId()));
        QVERIFY(row.ok() && *row.value);
        QCOMPARE((*row.value)->m3uFilePath, std::optional<QString>(path));
    }

    void fileNamesForBothSeparators_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // Both separators count on every platform, since a path may use either.
        // "C:\\Users\\me\\tv.m3u8" must give "tv.m3u8" even where a backslash is an ordinary
        // character in a file name, and a path without separators is returned whole.
        QTest::newRow("slashes") << "/home/me/lists/tv.m3u" << "tv.m3u";
        QTest::newRow("backslashes") << "C:\\Users\\me\\tv.m3u8" << "tv.m3u8";
        QTest::newRow("bare") << "tv.m3u" << "tv.m3u";
    }

    void fileNamesForBothSeparators()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(M3uLoginScreenState::displayName(path), name);
    }

    void filePickerFailureIsOnlyLogged()
    {
        ScriptedFilePicker picker;
        picker.fail = true;
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setFilePicker(&picker);
        form.pickFile();
        // A failing picker must still end the picking state, or the button would stay blocked. The
        // second pickFile() below shows that it opens again: the count goes from 1 to 2.
        QTRY_VERIFY(!form.isPickingFile());
        QCOMPARE(picker.opened, 1);
        QVERIFY(!form.hasFile());
        QCOMPARE(form.pickerText(), QStringLiteral("Select M3U File"));
        // Usable again.
        picker.fail = false;
        picker.answer = std::nullopt; // cancelled
        form.pickFile();
        QTRY_COMPARE(picker.opened, 2);
        QVERIFY(!form.hasFile());
    }

    void failedFirstSyncKeepsTheFormWithItsError()
    {
        fault(QStringLiteral("/playlist.m3u"), fake::FaultKind::Status, 0, 404);
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral("TV"));
        form.setUrl(f.playlistUrl());
        form.importPlaylist();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isBusy(), 15000);
        QVERIFY(f.nav.went.isEmpty());
        // In words, without the address.
        QCOMPARE(form.errorText(), QStringLiteral("Failed to download M3U: the server answered 404 Not Found"));
        // The form repeats the text of the synchronisation and does not make up one of its own, so
        // both places name the same cause.
        QCOMPARE(form.errorText(), f.sync()->errorText());
        QVERIFY(form.showDiagnose());
        QVERIFY(!form.showOverlay());
        // The account went again.
        QCOMPARE(f.profileCount(), 0);
        QVERIFY(!f.users()->hasUser());
    }

    // An import whose first download fails or is cancelled leaves the accounts as they were:
    // the same users rows, the same entries in the Secret Service, the same active profile.
    void failedImportsLeaveTheAccountsAsTheyWere_data()
    {
        // The fault kind travels as an int and is turned back into the enum in the test. The body
        // matters only for the Body rows, and an empty error marks the row in which the user
        // cancels instead of the download failing.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << int(fake::FaultKind::Status) << QByteArray()
                             << QStringLiteral("Failed to download M3U: the server answered 404 Not Found");
        QTest::newRow("html page") << int(fake::FaultKind::HtmlPage) << QByteArray()
                                   << M3uLineProcessor::headerMissingText();
        QTest::newRow("empty file") << int(fake::FaultKind::Body) << QByteArray()
                                    << M3uLineProcessor::headerMissingText();
        // Telling this apart from the empty file matters: with no header the reply is not a
        // playlist, while a lone header is a valid playlist with nothing in it. Neither may leave
        // a profile behind.
        QTest::newRow("header only") << int(fake::FaultKind::Body) << QByteArray("#EXTM3U\n")
                                     << M3uLineProcessor::noEntriesText();
        QTest::newRow("cancel") << int(fake::FaultKind::Silence) << QByteArray() << QString();
    }

    void failedImportsLeaveTheAccountsAsTheyWere()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // An account that exists already, with its playlist address in the Secret Service.
        const QString existingUrl = f.playlistUrl() + QStringLiteral("?existing=1");
        auto created = fake::awaitResult(f.users()->loginWithM3u(QStringLiteral("Existing"), existingUrl,
                                                                 QStringLiteral("http://guide.example/x.xml"),
                                                                 std::nullopt));
        QVERIFY(created.ok() && *created.value);
        const QString existing = f.users()->userId();
        const QList<UserRow> before = *fake::awaitResult(f.container->database()->getAllUsers()).value;

        fake::Fault failure;
        failure.path = QStringLiteral("/playlist.m3u");
        failure.kind = fake::FaultKind(kind);
        // One fault serves all rows. The status is set to 404 for the Status row alone and left at
        // 0 for the others.
        failure.status = failure.kind == fake::FaultKind::Status ? 404 : 0;
        failure.body = body;
        failure.contentType = "audio/x-mpegurl";
        f.provider->addFault(failure);
        QStringList seen;
        QObject::connect(f.users(), &ActiveUserNotifier::stateChanged, f.users(), [&] {
            if (f.users()->hasUser() && f.users()->userId() != existing && !seen.contains(f.users()->userId()))
                seen << f.users()->userId();
        });
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral("New"));
        form.setUrl(f.playlistUrl());
        form.setEpgUrl(QStringLiteral("http://guide.example/new.xml"));
        form.importPlaylist();
        if (error.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(form.showOverlay(), 5000);
            // The overlay alone does not mean that the request has gone out. Waiting for the
            // provider to have seen it puts the Cancel into the middle of a download.
            QTRY_VERIFY_WITH_TIMEOUT(!f.provider->requests(QStringLiteral("/playlist.m3u")).isEmpty(), 5000);
            form.cancel();
        }
        // After a Cancel the form is free at once while the synchronisation still winds down. Both
        // must be over before the accounts are compared, or the new profile might still be there.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isBusy() && !f.sync()->isRunning(), 15000);
        QCOMPARE(form.errorText(), error);
        QVERIFY(f.nav.went.isEmpty());

        // The new profile was there for a while, and is gone: row and Secret Service entries.
        QCOMPARE(seen.size(), 1);
        const QString added = seen.first();
        const QList<UserRow> after = *fake::awaitResult(f.container->database()->getAllUsers()).value;
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first().id, before.first().id);
        QVERIFY(after.first().isActive);
        SecureCredentialService *credentials = f.container->credentials();
        auto addedCredentials = fake::awaitResult(credentials->getM3uCredentials(added));
        // A failed lookup and a missing entry are different results: ok() says that the Secret
        // Service answered, and the empty optional below says that it holds nothing for this
        // profile.
        QVERIFY(addedCredentials.ok());
        QVERIFY(!*addedCredentials.value);
        auto addedGuide = fake::awaitResult(credentials->getEpgUrl(added));
        QVERIFY(addedGuide.ok());
        QVERIFY(!*addedGuide.value);
        QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM channels WHERE user_id = ?"), {added}), 0);
        // The account that was there is active again, with its credentials.
        QCOMPARE(f.users()->userId(), existing);
        auto kept = fake::awaitResult(credentials->getM3uCredentials(existing));
        QVERIFY(kept.ok() && *kept.value);
        QCOMPARE((*kept.value)->m3uUrl, existingUrl);
    }

    // A cancelled import that waited on a silent server: the request ends with the Cancel, the
    // next Import downloads and lands on the hub with a synchronised catalogue.
    void importAfterACancelledImportDownloads()
    {
        // The silent fault has a path of its own, so the second import through /playlist.m3u gets
        // a normal reply from the same provider.
        fake::Fault silent;
        silent.path = QStringLiteral("/silent.m3u");
        silent.kind = fake::FaultKind::Silence;
        f.provider->addFault(silent);
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral("TV"));
        form.setUrl(f.base() + QStringLiteral("/silent.m3u"));
        form.importPlaylist();
        QTRY_VERIFY_WITH_TIMEOUT(form.showOverlay(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.provider->requests(QStringLiteral("/silent.m3u")).isEmpty(), 5000);
        form.cancel();
        QVERIFY(!form.isBusy());
        // The silent request and the synchronisation end within moments, not at a time-out.
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync()->isRunning(), 3000);
        QCOMPARE(f.profileCount(), 0);

        form.setUrl(f.playlistUrl());
        form.importPlaylist();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 20000);
        // Exactly one request for the second address: the import did download, and it did so only
        // once.
        QCOMPARE(f.provider->requests(QStringLiteral("/playlist.m3u")).size(), 1);
        QCOMPARE(f.profileCount(), 1);
        QVERIFY(channelsOfActive() > 0);
        QVERIFY(f.users()->state()->lastSyncAt.has_value());
    }

    // An Import while a cancelled synchronisation still runs elsewhere waits for it to stop
    // instead of landing on the hub without a download.
    void importWhileASynchronisationStillRuns()
    {
        f.startHeldSync();
        QVERIFY(f.sync()->isRunning());
        const QString held = f.users()->userId();
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral("Second"));
        // A password may contain characters such as "&" that would end the parameter early, so it
        // is percent-encoded. Both values go through one arg() call, so the percent signs of the
        // encoded password are not read as place markers.
        form.setUrl(f.base() + QStringLiteral("/get.php?username=%1&password=%2")
                                  .arg(f.provider->username(), QString::fromLatin1(QUrl::toPercentEncoding(f.provider->password()))));
        form.importPlaylist();
        QTRY_COMPARE_WITH_TIMEOUT(f.nav.went, QStringList{"/home"}, 20000);
        // A new active profile alone would not be enough, as the form could go home while the
        // earlier synchronisation blocked its own. The channels counted below belong to the new
        // profile and show that its download took place.
        QVERIFY(f.users()->userId() != held);
        QVERIFY(channelsOfActive() > 0);
    }

    void cancelDuringTheFirstSyncStopsItAndKeepsNoAccount()
    {
        fake::Fault slow;
        slow.path = QStringLiteral("/playlist.m3u");
        slow.kind = fake::FaultKind::SlowBody;
        // Eight chunks at 250 ms make about two seconds of download, so Cancel falls well inside
        // it.
        slow.chunks = 8;
        slow.chunkDelayMs = 250;
        f.provider->addFault(slow);
        M3uLoginScreenState form(f.services(), f.nav.navigation());
        form.start();
        form.setName(QStringLiteral("TV"));
        form.setUrl(f.playlistUrl());
        form.importPlaylist();
        QTRY_VERIFY_WITH_TIMEOUT(form.showOverlay(), 5000);
        QCOMPARE(form.focusedIndex(), int(SignInFormState::kOverlayCancel));
        form.cancel();
        // The overlay and Cancel go at once.
        QVERIFY(!form.showOverlay());
        QVERIFY(!form.isBusy());
        // The stage is reset within the call while isRunning() may stay true until the work has
        // stopped, which is why that is awaited separately below. Focus returns to Import because
        // the overlay button that held it is gone.
        QCOMPARE(f.sync()->stage(), SyncStage::Idle);
        QCOMPARE(form.focusedIndex(), int(M3uLoginScreenState::Import));
        // The synchronisation stops, the account goes again, the form stays.
        QTRY_VERIFY_WITH_TIMEOUT(!f.sync()->isRunning(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.profileCount(), 0, 5000);
        QVERIFY(!f.users()->hasUser());
        QTest::qWait(300);
        QVERIFY(f.nav.went.isEmpty());
        QVERIFY(form.errorText().isEmpty());
    }

    void syncStartedElsewhereShowsNoOverlayOnThePlaylistForm()
    {
        // The playlist form is open before the foreign synchronisation starts, so it sees it begin
        // and still shows nothing: its overlay is only for an import of its own. The
        // provider-account form shows a synchronisation whoever started it, even when it opens
        // later.
        M3uLoginScreenState playlist(f.services(), f.nav.navigation());
        playlist.start();
        f.startHeldSync();
        QVERIFY(!playlist.showOverlay());
        QVERIFY(!playlist.isBusy());
        // The provider-account form shows it, with the account title.
        XtreamLoginScreenState account(f.services(), f.nav.navigation());
        account.start();
        QVERIFY(account.showOverlay());
        QCOMPARE(account.overlayTitle(), QStringLiteral("Setting Up Your Account"));
        QVERIFY(account.isBusy());
        // Its Cancel cancels that synchronisation.
        account.cancel();
        QCOMPARE(f.sync()->stage(), SyncStage::Idle);
        QVERIFY(!account.showOverlay());
    }

    // --- logs ---------------------------------------------------------------------------------

    void noFieldValueIsLogged()
    {
        const QString password = QStringLiteral("Zq9-secret-Pw");
        const QString code = QStringLiteral("55667788");
        const QString token = QStringLiteral("tok3nVALUE");
        f.provider->setCredentials(QStringLiteral("viewer"), password);
        f.provider->setActivationReply(code, xtreamCodeReply(f.base(), "viewer", password));
        // Created after the provider is set up and kept until the function ends, so it covers all
        // three forms, including their destruction at the end of each block.
        AllLogs logs;
        {
            f.connection->markHttpWarningShown(QStringLiteral("127.0.0.1"));
            auto form = xtream(QStringLiteral("A"), f.base(), QStringLiteral("viewer"), password);
            form->connectAccount();
            QTRY_COMPARE_WITH_TIMEOUT(f.nav.went.size(), 1, 10000);
            // The wrong password is the right one with an "x" added. It still contains the
            // searched text, so a logged value from the refused attempt would be found by the same
            // check.
            auto wrong = xtream(QStringLiteral("B"), f.base(), QStringLiteral("viewer"), password + QStringLiteral("x"));
            wrong->connectAccount();
            QTRY_VERIFY_WITH_TIMEOUT(wrong->hasError(), 10000);
        }
        {
            auto form = activation(code);
            form->activate();
            QTRY_COMPARE_WITH_TIMEOUT(f.nav.went.size(), 2, 10000);
            // A sign-in with a provider code starts a synchronisation. It is stopped and awaited
            // here so that the playlist import that follows runs on its own.
            f.sync()->cancelSync();
            QTRY_VERIFY_WITH_TIMEOUT(!f.sync()->isRunning(), 20000);
        }
        {
            M3uLoginScreenState form(f.services(), f.nav.navigation());
            form.start();
            form.setName(QStringLiteral("TV"));
            // The token sits in the query of the playlist address, so any line that writes the
            // full URL would contain it.
            form.setUrl(f.playlistUrl() + QStringLiteral("?token=") + token);
            form.importPlaylist();
            QTRY_COMPARE_WITH_TIMEOUT(f.nav.went.size(), 3, 20000);
        }
        const QStringList lines = AllLogs::all();
        // Guards against an empty capture: with logging switched off the loop below would pass
        // without having checked anything.
        QVERIFY(lines.size() > 10);
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(password), qPrintable(line));
            // Looks for the whole code. The masked account name, which ends in 7788, does not
            // match it.
            QVERIFY2(!line.contains(code), qPrintable(line));
            QVERIFY2(!line.contains(token), qPrintable(line));
        }
    }

    // --- chooser ------------------------------------------------------------------------------

    void chooserLayout_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1920x1080") << 1920.0 << 1080.0 << false;
        QTest::newRow("400x800") << 400.0 << 800.0 << true;
        // The limit is 500 and applies to each side by itself: 499 in either direction makes the
        // layout compact, however long the other side is, while 500 by 500 is not compact.
        QTest::newRow("499 wide") << 499.0 << 900.0 << true;
        QTest::newRow("499 high") << 900.0 << 499.0 << true;
        QTest::newRow("500x500") << 500.0 << 500.0 << false;
    }

    void chooserLayout()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(bool, compact);
        LoginScreenState chooser(f.services(), f.nav.navigation());
        chooser.setViewSize(width, height);
        QCOMPARE(chooser.isCompact(), compact);
    }

    void chooserOptions()
    {
        LoginScreenState chooser(f.services(), f.nav.navigation());
        chooser.start();
        const QVariantList options = chooser.options();
        QCOMPARE(options.size(), 4);
        QStringList titles;
        QStringList descriptions;
        for (const QVariant &option : options) {
            titles << option.toMap().value("title").toString();
            descriptions << option.toMap().value("description").toString();
        }
        QCOMPARE(titles, (QStringList{"My Media", "XC API", "M3U Playlist", "Activation Code"}));
        QCOMPARE(descriptions, (QStringList{"Play local/remote files", "Connect with your XC API credentials",
                                            "Import from M3U file or URL", "Use a code from your provider"}));
        QVERIFY(options.first().toMap().value("autofocus").toBool());
        QCOMPARE(chooser.texts().value("subtitle").toString(), QStringLiteral("Choose how you want to connect"));

        // Choices are made by the option's key, not by its title. The provider-account and
        // playlist forms are gone to, while the activation form is pushed, so the log keeps them
        // in separate lists.
        chooser.choose(QStringLiteral("xtream_option"));
        chooser.choose(QStringLiteral("m3u_option"));
        chooser.choose(QStringLiteral("activation_option"));
        QCOMPARE(f.nav.went, (QStringList{"/login/xtream", "/login/m3u"}));
        QCOMPARE(f.nav.pushed, QStringList{"/login/activation"});

        // My Media: the mode is on at once, "/home" follows.
        chooser.choose(QStringLiteral("my_media_option"));
        QVERIFY(f.container->localMediaMode()->isEnabled());
        // Still the two entries from the forms above. The mode is on within the call, but the step
        // to "/home" comes only once the event loop runs, so the third entry has to be awaited.
        QCOMPARE(f.nav.went.size(), 2);
        QTRY_COMPARE(f.nav.went.size(), 3);
        QCOMPARE(f.nav.went.constLast(), QStringLiteral("/home"));

        // Not after the chooser has gone.
        chooser.choose(QStringLiteral("my_media_option"));
        // dispose() comes before the event loop gets a turn, so the step home is still pending and
        // must be dropped. The 50 ms give it the chance to happen by mistake, and the log has to
        // stay at 3.
        chooser.dispose();
        QTest::qWait(50);
        QCOMPARE(f.nav.went.size(), 3);
    }
};

QM_TEST_CLASS(TestSignInForms)
#include "tst_sign_in_forms.moc"
