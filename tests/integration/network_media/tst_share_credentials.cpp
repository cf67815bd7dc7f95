// Saved locations' credentials in the test session's keyring (the Secret Service).
#include "core/services/credentials/secret_store.h"
#include "core/services/credentials/secure_credential_service.h"
#include "core/services/network_media/network_credential_service.h"
#include "log_capture.h"
#include "multi_test.h"
#include "task_support.h"

#include <QUuid>
#include <QtTest>

using testsupport::awaited;

// Writes go through the service, while most checks look at the text in the store itself. A new id
// for each entry keeps the tests apart in the one keyring they share.
class TestShareCredentials : public QObject {
    Q_OBJECT

    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    // Reads the stored text under the service's own key but past its parsing, so the exact format
    // is checked and not just a round trip.
    static std::optional<QString> raw(const QString &id)
    {
        return awaited(SecureCredentialService::instance().store().read(NetworkCredentialService::key(id)));
    }

private slots:
    void storedEntries()
    {
        NetworkCredentialService service;
        const QString id = newId();
        // The password has a quote, a slash and a non-ASCII letter: the quote is escaped in the
        // stored text, the other two stay as they are.
        awaited(service.saveCredentials({id, QStringLiteral("anna"), QStringLiteral("p\"w/ü"), QStringLiteral("HOME")}));
        QCOMPARE(raw(id), std::optional<QString>(QStringLiteral("{\"username\":\"anna\",\"password\":\"p\\\"w/ü\",\"domain\":\"HOME\"}")));
        auto read = awaited(service.getCredentials(id));
        // The id is not part of the stored text; it comes back from the id that was asked for.
        QCOMPARE(read->shareId, id);
        QCOMPARE(read->password, std::optional<QString>(QStringLiteral("p\"w/ü")));
        QCOMPARE(read->domain, std::optional<QString>(QStringLiteral("HOME")));

        // A second save replaces the first; no password is stored as null.
        awaited(service.saveCredentials({id, QStringLiteral("bob"), std::nullopt, std::nullopt}));
        QCOMPARE(raw(id), std::optional<QString>(QStringLiteral("{\"username\":\"bob\",\"password\":null,\"domain\":null}")));
        read = awaited(service.getCredentials(id));
        QVERIFY(!read->password);
        // A user name alone counts as credentials; the password may be missing.
        QVERIFY(read->hasCredentials());

        // Without a user name nothing is stored, and an entry already there stays.
        awaited(service.saveCredentials({id, QString(), QStringLiteral("other"), std::nullopt}));
        awaited(service.saveCredentials({id, std::nullopt, QStringLiteral("other"), std::nullopt}));
        QCOMPARE(raw(id), std::optional<QString>(QStringLiteral("{\"username\":\"bob\",\"password\":null,\"domain\":null}")));
        const QString fresh = newId();
        awaited(service.saveCredentials({fresh, QString(), QStringLiteral("pw"), std::nullopt}));
        QVERIFY(!raw(fresh));

        awaited(service.deleteCredentials(id));
        QVERIFY(!raw(id));
        awaited(service.deleteCredentials(id)); // absent: no error

        // Values that differ only in the password are equal.
        QVERIFY((NetworkCredentials{id, QStringLiteral("a"), QStringLiteral("1"), {}})
                == (NetworkCredentials{id, QStringLiteral("a"), QStringLiteral("2"), {}}));
    }

    void readingWhatIsNotThere()
    {
        testsupport::LogCapture log({LogCategory::General, LogCategory::Database});
        NetworkCredentialService service;
        // A missing entry is a normal answer and must leave no log line, unlike the unreadable one
        // below.
        QVERIFY(!awaited(service.getCredentials(newId())));
        QVERIFY2(log.captured().isEmpty(), qPrintable(log.captured().join(u'\n')));

        // Something that is not a JSON object reads as nothing, with a line.
        const QString id = newId();
        // "[1]" is valid JSON but an array, so the refusal depends on the kind of value and not on
        // a syntax error. It is written directly to the store because the service itself writes
        // only objects.
        awaited(SecureCredentialService::instance().store().write(NetworkCredentialService::key(id), QStringLiteral("[1]")));
        QVERIFY(!awaited(service.getCredentials(id)));
        QVERIFY(log.contains(QStringLiteral("Failed to read network credentials")));
        awaited(service.deleteCredentials(id));
    }
};

QM_TEST_CLASS(TestShareCredentials)
#include "tst_share_credentials.moc"
