// The provider-code sign-in end to end: the fake vendor service hands out account details of
// the fake provider, and the ordinary sign-ins create the profile.
#include "profiles_fixture.h"

#include "core/services/provider_code/activation_code_service.h"
#include "presentation/providers/auth/provider_code_sign_in.h"

#include <QTimer>
#include <QtTest>

#include "multi_test.h"

// Runs a provider code through ProviderCodeSignIn and checks the profile, or the lack of one, that
// results. One local server plays both roles: it answers the code exchange, and the details it
// hands out point back to itself for the account sign-in. Delays on a chosen path let a timed
// cancel land in one stage or the other. The flow is built on pointers to the code service and the
// user state, so these are created before it and outlive it.
class TestProviderCodeSignIn : public QObject {
    Q_OBJECT

    ProfilesFixture f;
    std::unique_ptr<ActivationCodeService> m_codes;
    std::unique_ptr<ProviderCodeSignIn> m_flow;

    ProviderCodeSignIn::Outcome signIn(const QString &code) { return *awaitTask(m_flow->signIn(code)).value; }
    // Slows the replies on one path and leaves the others fast, which decides the stage a later
    // cancel hits.
    void delay(const QString &path, int ms)
    {
        fake::Fault slow;
        slow.path = path;
        slow.delayMs = ms;
        f.provider->addFault(slow);
    }

private slots:
    // The fixture must start first, because its provider and user state are used below. The
    // account is active for another 30 days, so the sign-in itself has no reason to fail.
    void init()
    {
        f.start();
        f.setAccount(QStringLiteral("Active"), f.now.addDays(30));
        m_codes = std::make_unique<ActivationCodeService>(nullptr);
        const QUrl vendor = f.provider->baseUrl();
        m_codes->setBaseUrlResolver([vendor] { return vendor; });
        m_flow = std::make_unique<ProviderCodeSignIn>(m_codes.get(), f.users.get());
        // The address, user name and password are the server's own. The three values go into one
        // arg() call, so a "%1" inside a value would not be replaced again.
        f.provider->setActivationReply(
            QStringLiteral("ABCD98761234"),
            QStringLiteral("{\"VANTREL_APP\":[{\"user_type\":\"xui\",\"dns_base\":\"%1\",\"user_name\":\"%2\",\"user_password\":\"%3\"}]}")
                .arg(f.base(), f.provider->username(), f.provider->password())
                .toUtf8());
        f.provider->setActivationReply(
            QStringLiteral("PL-5678"),
            QStringLiteral("{\"VANTREL_APP\":[{\"user_type\":\"m3u\",\"m3u_url\":\"%1/get.php?username=u&password=p\",\"epg_url\":null}]}")
                .arg(f.base())
                .toUtf8());
    }

    // Reverse order of init(): the flow goes before the service and the user state it points to.
    void cleanup()
    {
        m_flow.reset();
        m_codes.reset();
        f.stop();
    }

    // The blanks around the code must not reach the masked name, which ends in the last four
    // characters, "1234". The saved row must carry the same name as the user in memory.
    void providerApiDetailsMakeAProfileWithAMaskedName()
    {
        const auto outcome = signIn(QStringLiteral(" ABCD98761234 "));
        QVERIFY(outcome.success);
        const User &user = *f.users->state();
        QCOMPARE(user.name, f.provider->username() + QStringLiteral(" - \u2022\u2022\u2022\u20221234"));
        QCOMPARE(user.serverUrl, std::optional<QString>(f.base()));
        QCOMPARE(user.password, std::optional<QString>(f.provider->password()));
        QCOMPARE(f.row(user.id)->name, user.name);
    }

    // The name comes from the playlist's host, without port or query, and a null guide address is
    // stored as no value, not as an empty text.
    void playlistDetails()
    {
        const auto outcome = signIn(QStringLiteral("PL-5678"));
        QVERIFY(outcome.success);
        const User &user = *f.users->state();
        QCOMPARE(user.accountType, AccountType::M3u);
        QCOMPARE(user.name, QStringLiteral("127.0.0.1 - \u2022\u2022\u2022\u20225678"));
        QCOMPARE(user.m3uUrl, std::optional<QString>(f.base() + QStringLiteral("/get.php?username=u&password=p")));
        QCOMPARE(user.epgUrl, std::optional<QString>());
    }

    // No reply is registered for this code. The vendor's message must pass through the flow
    // unchanged.
    void unknownCodeCreatesNothing()
    {
        const auto outcome = signIn(QStringLiteral("NOPE"));
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.message, std::optional<QString>(QStringLiteral("Invalid or expired activation code")));
        QVERIFY(f.rows().isEmpty());
    }

    // The cancel at 150 ms falls inside the 2000 ms exchange. No player_api request may follow, so
    // the flow must stop before the sign-in starts.
    void cancelDuringTheExchange()
    {
        delay(QStringLiteral("/corvel/api"), 2000);
        QTimer::singleShot(150, m_flow.get(), [this] { m_flow->cancel(); });
        const auto outcome = signIn(QStringLiteral("ABCD98761234"));
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.success);
        QVERIFY(f.rows().isEmpty());
        QVERIFY(f.provider->requests(QStringLiteral("/player_api.php")).isEmpty());
    }

    // The exchange is not delayed here, so by 300 ms the flow should be waiting for the slow
    // player_api reply. Cancelling then must leave no row and bring the sign-in state back to
    // Idle.
    void cancelDuringTheSignIn()
    {
        delay(QStringLiteral("/player_api.php"), 2000);
        QTimer::singleShot(300, m_flow.get(), [this] { m_flow->cancel(); });
        const auto outcome = signIn(QStringLiteral("ABCD98761234"));
        QVERIFY(!outcome.success);
        QVERIFY(outcome.cancelled);
        QVERIFY(f.rows().isEmpty());
        QCOMPARE(f.authState->state(), AuthState::Idle);
    }
};

QM_TEST_CLASS(TestProviderCodeSignIn)
#include "tst_provider_code_sign_in.moc"
