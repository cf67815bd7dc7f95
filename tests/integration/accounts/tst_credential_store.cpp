// The credential store against the real Secret Service of the test session.
#include "core/services/credentials/secure_credential_service.h"

#include "await_task.h"

#include <QUuid>
#include <QtTest>

#include "multi_test.h"

namespace {
// A new id for each test: the entries live in the session's Secret Service, which outlasts the
// test, so a fixed id could meet entries from an earlier one.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

// The tests share one process-wide service but no ids, so they do not depend on their order. Each
// deletes its entries as its last step; a check that fails returns before that and leaves them
// under an id that is not used again.
class TestCredentialStore : public QObject {
    Q_OBJECT

    SecureCredentialService &service() { return SecureCredentialService::instance(); }

private slots:
    void xtreamRoundTripAndDelete()
    {
        const QString id = newId();
        // The password holds a space and characters with a meaning in URLs (&, #, +, /), so any
        // escaping or decoding on the way would change it and fail the comparison below.
        auto saved = awaitTask(service().saveXtreamCredentials(
            id, QStringLiteral("https://tv.example:8443"), QStringLiteral("alice"),
            QStringLiteral("p&ss #+/ word"), QStringLiteral("https://tv.example:8443/xmltv.php?x=1")));
        QVERIFY2(saved.ok(), "saving into the Secret Service failed");

        const auto read = awaitTask(service().getXtreamCredentials(id));
        QVERIFY(read.ok());
        QVERIFY(read.value->has_value());
        // Two layers to open: the outer value is the result of the awaited call, the inner
        // optional says whether credentials were found.
        const XtreamCredentials &creds = **read.value;
        QCOMPARE(creds.username, QStringLiteral("alice"));
        QCOMPARE(creds.password, QStringLiteral("p&ss #+/ word"));
        QCOMPARE(creds.serverUrl, QStringLiteral("https://tv.example:8443"));
        QCOMPARE(creds.epgUrl, std::optional<QString>(QStringLiteral("https://tv.example:8443/xmltv.php?x=1")));

        // Each field is its own entry under "cred_<id>_<field>".
        const auto raw = awaitTask(service().store().read(SecureCredentialService::key(id, QStringLiteral("password"))));
        QCOMPARE(*raw.value, std::optional<QString>(QStringLiteral("p&ss #+/ word")));

        QVERIFY(awaitTask(service().deleteCredentials(id)).ok());
        const auto after = awaitTask(service().getXtreamCredentials(id));
        QVERIFY(after.ok());
        QVERIFY(!after.value->has_value());
        // The guide URL is asked for by itself, because getXtreamCredentials() already reads as
        // none when just the password is missing and so cannot show that this entry went too.
        const auto epgAfter = awaitTask(service().getEpgUrl(id));
        QVERIFY(!epgAfter.value->has_value());
    }

    // An incomplete set reads as no credentials at all: neither an error nor a set with an empty
    // password.
    void missingPasswordReadsAsNone()
    {
        const QString id = newId();
        QVERIFY(awaitTask(service().saveXtreamCredentials(id, QStringLiteral("http://h"), QStringLiteral("u"),
                                                                  QStringLiteral("pw"), QStringLiteral("http://h/x")))
                    .ok());
        QVERIFY(awaitTask(service().store().remove(SecureCredentialService::key(id, QStringLiteral("password")))).ok());
        const auto read = awaitTask(service().getXtreamCredentials(id));
        QVERIFY(read.ok());
        QVERIFY(!read.value->has_value());
        // Succeeds although the password entry is already gone: deleting does not need the full
        // set.
        QVERIFY(awaitTask(service().deleteCredentials(id)).ok());
    }

    void emptyTextIsAPresentValue()
    {
        const QString id = newId();
        QVERIFY(awaitTask(service().saveXtreamCredentials(id, QStringLiteral("http://h"), QStringLiteral("u"),
                                                                  QString(), QString()))
                    .ok());
        const auto read = awaitTask(service().getXtreamCredentials(id));
        QVERIFY(read.value->has_value());
        // QString compares null and empty as equal, so this asks for an empty text, whichever form
        // comes back. That the value is present at all is what has_value() above and the optional
        // below check.
        QCOMPARE((*read.value)->password, QString());
        QCOMPARE((*read.value)->epgUrl, std::optional<QString>(QString()));
        QVERIFY(awaitTask(service().deleteCredentials(id)).ok());
    }

    void playlistCredentialsAndGuideOnly()
    {
        const QString id = newId();
        QVERIFY(awaitTask(service().saveM3uCredentials(id, QStringLiteral("http://h/get.php?username=a&password=b")))
                    .ok());
        auto read = awaitTask(service().getM3uCredentials(id));
        QVERIFY(read.value->has_value());
        QCOMPARE((*read.value)->m3uUrl, QStringLiteral("http://h/get.php?username=a&password=b"));
        // None, and not an empty text: no guide URL was given, unlike the empty one saved in
        // emptyTextIsAPresentValue().
        QCOMPARE((*read.value)->epgUrl, std::optional<QString>());

        // A later save without a guide URL keeps the earlier guide entry.
        QVERIFY(awaitTask(service().saveM3uCredentials(id, QStringLiteral("http://h/1"), QStringLiteral("http://h/epg")))
                    .ok());
        QVERIFY(awaitTask(service().saveM3uCredentials(id, QStringLiteral("http://h/2"))).ok());
        read = awaitTask(service().getM3uCredentials(id));
        QCOMPARE((*read.value)->m3uUrl, QStringLiteral("http://h/2"));
        QCOMPARE((*read.value)->epgUrl, std::optional<QString>(QStringLiteral("http://h/epg")));

        // Deleting a playlist profile also deletes the provider-API keys, which do not exist.
        QVERIFY(awaitTask(service().deleteCredentials(id)).ok());
        read = awaitTask(service().getM3uCredentials(id));
        // The guide entry kept by the second save was deleted along with the playlist URL's entry,
        // or at least no longer makes a set.
        QVERIFY(!read.value->has_value());
    }

    // A profile that never saved anything is an ordinary case: reading succeeds with none, and
    // deleting succeeds with nothing to delete.
    void fileOnlyProfileHasNoEntries()
    {
        const QString id = newId();
        const auto read = awaitTask(service().getM3uCredentials(id));
        QVERIFY(read.ok());
        QVERIFY(!read.value->has_value());
        QVERIFY(awaitTask(service().deleteCredentials(id)).ok());
    }
};

QM_TEST_CLASS(TestCredentialStore)
#include "tst_credential_store.moc"
