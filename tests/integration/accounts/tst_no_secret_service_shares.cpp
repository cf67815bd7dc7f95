// Run with no D-Bus session bus: a saved location's credentials cannot be stored, the failure
// is logged, and nothing lands in a file.
#include "core/services/network_media/network_credential_service.h"
#include "log_capture.h"
#include "multi_test.h"
#include "share_servers.h"
#include "task_support.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

// Takes one set of credentials through save, read and delete on a single service, expects a logged
// failure from each step, then searches file trees and the captured log for the password.
class TestNoSecretServiceShares : public QObject {
    Q_OBJECT

private slots:
    void credentialsAreNotSavedInTheClear()
    {
        // The capture exists before the service, so messages from its construction are within
        // reach too.
        testsupport::LogCapture log({LogCategory::General, LogCategory::Database});
        NetworkCredentialService service;
        const QString secret = QStringLiteral("share-no-keyring-0815");
        testsupport::awaited(service.saveCredentials({QStringLiteral("id9"), QStringLiteral("anna"), secret, std::nullopt}));
        QVERIFY(log.contains(QStringLiteral("Failed to save network credentials")));
        // The read has to come back without credentials; why it did shows only in the log line
        // checked next.
        QVERIFY(!testsupport::awaited(service.getCredentials(QStringLiteral("id9"))));
        QVERIFY(log.contains(QStringLiteral("Failed to read network credentials")));
        testsupport::awaited(service.deleteCredentials(QStringLiteral("id9")));
        QVERIFY(log.contains(QStringLiteral("Failed to delete network credentials")));
        for (const QString &root : {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                                    qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CACHE_HOME"),
                                    QDir::tempPath()}) {
            // The search is for the password's UTF-8 bytes, so any file with the plain text
            // counts, whatever its format.
            const QStringList holding = testsupport::filesHolding(root, {secret.toUtf8()});
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u' ')));
        }
        // The failure messages themselves must not quote the password either.
        QVERIFY(!log.captured().join(u'\n').contains(secret));
    }
};

QM_TEST_CLASS(TestNoSecretServiceShares)
#include "tst_no_secret_service_shares.moc"
