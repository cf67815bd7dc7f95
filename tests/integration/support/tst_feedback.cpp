// Feedback reports to the vendor service on the fake provider's TLS port (certificate checks
// on), their body, their answers, what is logged, and the form's checks before sending.
#include "support_fixture.h"

#include "core/preferences/preferences_store.h"
#include "core/services/activation/vendor_service.h"
#include "core/services/feedback/feedback_service.h"
#include "catalogue_support.h"
#include "core/services/credentials/secure_credential_service.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/widgets/support/feedback_dialog_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "multi_test.h"

using namespace SupportTest;

// Each test function gets its own provider, folder and preferences file from init(). A test steers
// the service through two levers: useBase() decides where the report goes, and faults added to the
// provider decide what comes back. submit() then turns the outcome into a plain FeedbackResult
// that can be compared.
class TestFeedback : public QObject {
    Q_OBJECT

    SupportFixture f;
    // The services and the form under test receive this as a raw pointer, so they have to be gone
    // before cleanup() resets it. They are locals of the test functions for that reason.
    std::unique_ptr<PreferencesStore> m_preferences;
    // Contains '&', '#', '+', '/' and a space, which have a meaning of their own in form data or
    // Base64. If one of them were altered on the way, the body comparison would fail.
    const QString m_password = QStringLiteral("p&ss#+/ w");

    // Makes a service that differs from a default one in two ways: the time-outs can be shortened,
    // and the fixture's certificate authority is added to its client. A test that changes the
    // address calls useBase() before this.
    std::unique_ptr<FeedbackService> service(HttpTimeouts timeouts = FeedbackService::defaultTimeouts())
    {
        auto s = std::make_unique<FeedbackService>(m_preferences.get(), timeouts);
        // The provider's TLS certificate is issued under the fixture's own authority. Without this
        // line the check fails and the reports that should arrive end as a network error, as in
        // the untrusted case of transportFailures().
        s->client().addCaCertificates({f.certificates->ca});
        return s;
    }
    // Runs one submission to its end. If the task ends with an exception, the result is a failure
    // with the text "<threw>", which matches no message expected here, so an exception shows up as
    // a readable mismatch instead of being taken for an ordinary refusal.
    FeedbackResult submit(FeedbackService &s, const QString &user = QStringLiteral("alice"), const QString &password = {})
    {
        // The default argument is a null string and stands for m_password. An empty but non-null
        // string is passed on as it is, so a test can still send an empty password.
        auto result = fake::awaitResult(s.submitFeedback(QStringLiteral("Title"), QStringLiteral("Message"), user,
                                                         password.isNull() ? m_password : password));
        return result.ok() ? *result.value : FeedbackResult{false, QStringLiteral("<threw>")};
    }
    // Overwrites the address in the preferences. An empty URL is stored as an empty string, which
    // notConfiguredSendsNothing() uses for "no address".
    void useBase(const QUrl &base) { m_preferences->setString(VendorService::kBaseUrlKey, base.toString()); }

private slots:
    void initTestCase()
    {
        // The vendor address comes from the preferences here.
        qunsetenv(VendorService::kBaseUrlEnv);
    }
    void init()
    {
        // The fixture has to run before the next two lines: the preferences file is put in its
        // folder, and the address contains the port its provider listens on.
        f.start(true);
        m_preferences = std::make_unique<PreferencesStore>(f.dir.filePath(QStringLiteral("prefs.json")));
        useBase(f.provider->tlsBaseUrl());
    }
    void cleanup()
    {
        // Goes before the fixture, whose folder holds the preferences file.
        m_preferences.reset();
        f.stop();
    }

    void theReportItsBodyAndItsLogs()
    {
        // Has to exist before the submission, since it collects the lines logged while it lives.
        // It listens to the network category alone.
        testsupport::LogCapture logs({LogCategory::Network});
        auto s = service();
        const FeedbackResult result = submit(*s);
        QVERIFY(result.success);
        const auto request = f.provider->lastRequest();
        QVERIFY(request);
        QCOMPARE(request->method, QByteArray("POST"));
        QCOMPARE(request->path, QStringLiteral("/corvel/api"));
        QCOMPARE(request->header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(request->body.startsWith("data="));
        // "data=" is five bytes long, and the rest is decoded directly as Base64. The test
        // therefore expects the encoded JSON on the wire with no further escaping.
        const QByteArray json = QByteArray::fromBase64(request->body.mid(5));
        // This ties what was sent to the service's own builder. The literal text after it pins the
        // format itself, so a changed key or order in reportJson() is noticed although both sides
        // of this comparison would change together.
        QCOMPARE(json, FeedbackService::reportJson(QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("alice"),
                                                   m_password));
        // The six keys, in this order.
        QCOMPARE(QString::fromUtf8(json),
                 QStringLiteral("{\"helper_name\":\"post_report\",\"application_id\":\"com.orbelcraft.tarnwick\","
                                "\"user_name\":\"alice\",\"user_pass\":\"p&ss#+/ w\",\"report_title\":\"Title\","
                                "\"report_msg\":\"Message\"}"));
        // The title may be logged, and a payload line has to be there. Requiring both makes the
        // negative checks below meaningful: they can't pass merely because nothing was logged.
        QVERIFY(logs.contains(QStringLiteral("Submitting feedback: Title")));
        QVERIFY(logs.contains(QStringLiteral("Payload: ")));
        const QString all = logs.captured().join(u'\n');
        QVERIFY(!all.contains(m_password));
        // The encoded body is looked for as well as the plain password, because Base64 can be
        // turned back into the password by anyone who reads the log.
        QVERIFY(!all.contains(QString::fromLatin1(request->body.mid(5))));
        QVERIFY(!all.contains(QStringLiteral("user_pass")));
    }

    // Each row gives the provider's answer and the expected result. An empty expected message
    // means the service gave none, or an empty one.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        const QByteArray json = "application/json";
        // The number 1 in the first list entry is the answer that counts as success.
        QTest::newRow("success 1") << 200 << QByteArray(R"({"VANTREL_APP":[{"success":1}]})") << json << true << QString();
        QTest::newRow("0 with MSG") << 200 << QByteArray(R"({"VANTREL_APP":[{"success":0,"MSG":"Report refused"}]})") << json
                                    << false << QStringLiteral("Report refused");
        QTest::newRow("0 without MSG") << 200 << QByteArray(R"({"VANTREL_APP":[{"success":0}]})") << json << false
                                       << QStringLiteral("Failed to submit feedback");
        // A text "1" is not the number 1: it is treated like a refusal without a reason and gets
        // the general failure message.
        QTest::newRow("text 1") << 200 << QByteArray(R"({"VANTREL_APP":[{"success":"1"}]})") << json << false
                                << QStringLiteral("Failed to submit feedback");
        // With status 200, a body that isn't JSON still counts as delivered.
        QTest::newRow("html 200") << 200 << QByteArray("<html><body>thanks</body></html>") << QByteArray("text/html") << true
                                  << QString();
        // An empty list holds no refusal, so it counts as success. An object in place of the list,
        // as in the next row, is an unexpected shape and fails even though it contains a 1.
        QTest::newRow("empty list") << 200 << QByteArray(R"({"VANTREL_APP":[]})") << json << true << QString();
        QTest::newRow("not a list") << 200 << QByteArray(R"({"VANTREL_APP":{"success":1}})") << json << false
                                    << QStringLiteral("An unexpected error occurred.");
        // 204 is in the success range of HTTP, yet only 200 is accepted in these rows. It gets a
        // message with its number, while 500 gets the general network message.
        QTest::newRow("204") << 204 << QByteArray() << json << false << QStringLiteral("Server error: 204");
        QTest::newRow("500") << 500 << QByteArray("oops") << QByteArray("text/plain") << false
                             << QStringLiteral("Network error. Please try again.");
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, success);
        QFETCH(QString, message);
        fake::Fault reply;
        reply.path = QStringLiteral("/corvel/api");
        // A 200 answer replaces the body of a normal reply; other codes need the kind that sets
        // the status.
        reply.kind = status == 200 ? fake::FaultKind::Body : fake::FaultKind::Status;
        reply.status = status;
        reply.body = body;
        reply.contentType = contentType;
        f.provider->addFault(reply);
        auto s = service();
        const FeedbackResult result = submit(*s);
        QCOMPARE(result.success, success);
        // Turns a missing message into an empty string, so that the success rows can be compared
        // with QString().
        QCOMPARE(result.message.value_or(QString()), message);
    }

    void transportFailures()
    {
        // Silence: the receive time-out.
        fake::Fault silence;
        silence.path = QStringLiteral("/corvel/api");
        silence.kind = fake::FaultKind::Silence;
        f.provider->addFault(silence);
        // The third value is the receive time-out. The provider accepts the request and stays
        // silent, so the wait ends after about 500 ms instead of the default time.
        auto quick = service(HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000),
                                          std::chrono::milliseconds(500)});
        QCOMPARE(submit(*quick).message, std::optional<QString>(QStringLiteral("Connection timed out. Please try again.")));
        f.provider->clearFaults();

        // A refused port.
        useBase(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closedPort())));
        // Made after useBase(), with default time-outs: a refused connection is reported at once
        // and has its own message, different from the time-out above.
        auto refused = service();
        QCOMPARE(submit(*refused).message, std::optional<QString>(QStringLiteral("No internet connection. Please check your network.")));

        // A certificate nobody trusts: nothing is sent.
        useBase(f.provider->untrustedTlsBaseUrl());
        // The silent step above did reach this provider on the same path. Its request has to be
        // cleared, or the check for an empty list below could fail because of it.
        f.provider->clearRequests();
        auto untrusted = service();
        QCOMPARE(submit(*untrusted).message, std::optional<QString>(QStringLiteral("Network error. Please try again.")));
        QVERIFY(f.provider->requests(QStringLiteral("/corvel/api")).isEmpty());
    }

    void notConfiguredSendsNothing()
    {
        // The plain http address belongs to the running provider, so a report sent there would be
        // recorded. The empty request list thus shows that the service refused by itself, not that
        // the address was unreachable.
        for (const QString &base : {QString(), f.base()}) { // none, and plain http
            useBase(QUrl(base));
            f.provider->clearRequests();
            auto s = service();
            const FeedbackResult result = submit(*s);
            QVERIFY(!result.success);
            QCOMPARE(result.message, std::optional<QString>(FeedbackService::kNotConfigured));
            QVERIFY(f.provider->requests().isEmpty());
        }
    }

    void theFormChecksFirst()
    {
        // No active account: checks run in order, then "No active user".
        FeedbackDialogState::Dependencies deps;
        // `users` stays unset, which is what makes the last check end with "No active user".
        deps.preferences = m_preferences.get();
        deps.makeService = [this] { return service(); };
        FeedbackDialogState form(deps);
        form.show();
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::TitleField));
        // Title and message are both blank here and the title is reported, which shows the order
        // of the checks. Spaces alone count as blank.
        fake::awaitResult(form.submitAndWait(QStringLiteral("   "), QString()));
        QCOMPARE(form.errorText(), QStringLiteral("Please enter a title"));
        fake::awaitResult(form.submitAndWait(QStringLiteral("T"), QStringLiteral("  ")));
        QCOMPARE(form.errorText(), QStringLiteral("Please enter a message"));
        fake::awaitResult(form.submitAndWait(QStringLiteral("T"), QStringLiteral("M")));
        QCOMPARE(form.errorText(), QStringLiteral("No active user"));
        // A working service factory was supplied, so no request means that the checks stopped the
        // three attempts. The form also stays open for correction.
        QVERIFY(f.provider->requests().isEmpty());
        QVERIFY(form.isOpen());

        // Keys: down over the fields to Submit, left to Cancel, up back to the message.
        QVERIFY(form.key(Qt::Key_Down, false, false, QString(), QString()));
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::MessageField));
        QVERIFY(form.key(Qt::Key_Down, false, false, QString(), QString()));
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::SubmitButton));
        QVERIFY(form.key(Qt::Key_Left, false, false, QString(), QString()));
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::CancelButton));
        QVERIFY(form.key(Qt::Key_Right, false, false, QString(), QString()));
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::SubmitButton));
        QVERIFY(form.key(Qt::Key_Up, false, false, QString(), QString()));
        QCOMPARE(form.focusTarget(), int(FeedbackDialogState::MessageField));
        QVERIFY(!form.key(Qt::Key_Left, false, false, QString(), QString())); // the field's
        QVERIFY(form.key(Qt::Key_Escape, false, false, QString(), QString()));
        QVERIFY(!form.isOpen());
    }

    void theFormSendsTheActiveAccount()
    {
        // A playlist account: no user name (its display name goes) and no password ("").
        auto database = testsupport::openCatalogue(f.dir.filePath(QStringLiteral("catalogue.sqlite")));
        // `users` keeps pointers to the database and the credentials, and the form keeps one to
        // `users`. Declared in this order, they are destroyed in reverse, so none outlives what it
        // points to.
        SecureCredentialService credentials(std::make_shared<testsupport::MemorySecretStore>());
        UsersCompanion row = UsersCompanion::insert(QStringLiteral("p1"), QStringLiteral("Living Room"), 1);
        row.m3uFilePath = QStringLiteral("/media/tv.m3u");
        QVERIFY(fake::awaitResult(database->insertUser(row)).ok());
        ActiveUserNotifier::Dependencies userDeps;
        userDeps.database = database.get();
        userDeps.credentials = &credentials;
        ActiveUserNotifier users(userDeps);
        // The active account is loaded by this task; the form must not be used before it has
        // ended, or there might be no user to send.
        QVERIFY(fake::awaitResult(users.build()).ok());
        QVERIFY(users.hasUser());

        FeedbackDialogState::Dependencies deps;
        deps.users = &users;
        deps.makeService = [this] { return service(); };
        FeedbackDialogState form(deps);
        QSignalSpy submitted(&form, &FeedbackDialogState::submitted);
        form.show();
        // The spaces around both texts are there to be trimmed: "  Crash on start  " has to arrive
        // as "Crash on start".
        fake::awaitResult(form.submitAndWait(QStringLiteral("  Crash on start  "), QStringLiteral(" It stops ")));
        // A successful send emits the signal once and closes the form.
        QCOMPARE(submitted.count(), 1);
        QVERIFY(!form.isOpen());
        const QJsonObject report =
            QJsonDocument::fromJson(QByteArray::fromBase64(f.provider->lastRequest()->body.mid(5))).object();
        QCOMPARE(report.value(QStringLiteral("user_name")).toString(), QStringLiteral("Living Room"));
        QCOMPARE(report.value(QStringLiteral("user_pass")).toString(), QString());
        QCOMPARE(report.value(QStringLiteral("report_title")).toString(), QStringLiteral("Crash on start"));
        QCOMPARE(report.value(QStringLiteral("report_msg")).toString(), QStringLiteral("It stops"));

        // A refused report keeps the form and its input, with the reason.
        fake::Fault refused;
        refused.path = QStringLiteral("/corvel/api");
        refused.kind = fake::FaultKind::Body;
        refused.body = R"({"VANTREL_APP":[{"success":0,"MSG":"Try later"}]})";
        f.provider->addFault(refused);
        // Opens the same form again, so this also covers a second use after a successful one.
        form.show();
        fake::awaitResult(form.submitAndWait(QStringLiteral("T"), QStringLiteral("M")));
        QVERIFY(form.isOpen());
        QCOMPARE(form.errorText(), QStringLiteral("Try later"));
        // The flag has to fall back after a refusal too. The count stays at 1 because the signal
        // stands for accepted reports, not for attempts.
        QVERIFY(!form.isSubmitting());
        QCOMPARE(submitted.count(), 1);
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
QM_TEST_CLASS(TestFeedback)
#include "tst_feedback.moc"
