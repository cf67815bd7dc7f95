// Run with no D-Bus session bus: protected storage is unavailable.
#include "core/services/credentials/secure_credential_service.h"

#include "await_task.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include "multi_test.h"

namespace {
// True when any file under the test's HOME, XDG folders or temporary folder holds `needle`.
bool anyFileHolds(const QByteArray &needle)
{
    const QStringList roots{QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                            qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("XDG_CACHE_HOME"),
                            QDir::tempPath()};
    // The roots may lie inside each other (the XDG folders are often below HOME); a file is then
    // read twice, which costs time but does not change the answer.
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        // Hidden is needed to get into dot folders such as .config and .local, where settings and
        // data usually land.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Compares raw bytes, so the needle has to be in the encoding a file would use. A file
            // that cannot be opened counts as not holding it.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
                return true;
        }
    }
    return false;
}
} // namespace

class TestNoSecretService : public QObject {
    Q_OBJECT

private slots:
    void everyOperationFailsFastAndWritesNothing()
    {
        SecureCredentialService &service = SecureCredentialService::instance();
        // A text unlikely to occur elsewhere, so a match in the file search means this value was
        // written.
        const QString secret = QStringLiteral("no-keyring-secret-4711");
        QElapsedTimer timer;
        timer.start();
        const auto saved = awaitTask(service.saveXtreamCredentials(
            QStringLiteral("id1"), QStringLiteral("http://h"), QStringLiteral("u"), secret, QStringLiteral("http://h/x")));
        QVERIFY(!saved.ok());
        const auto error = saved.errorAs<CredentialStoreError>();
        QVERIFY(error.has_value());
        QVERIFY2(!error->message().isEmpty(), "the failure carries a message");
        QVERIFY2(!error->message().contains(secret), "the message never holds the value");

        // Errors, not "none": with a working store, absent entries read as none and deleting them
        // succeeds.
        QVERIFY(!awaitTask(service.getXtreamCredentials(QStringLiteral("id1"))).ok());
        QVERIFY(!awaitTask(service.deleteCredentials(QStringLiteral("id1"))).ok());
        // The timer started before the save, so the ten seconds cover all three operations
        // together.
        QVERIFY2(timer.elapsed() < 10000, "no Secret Service must fail fast, not hang");

        // Insecure fallback is off: nothing landed in a file.
        QVERIFY(!anyFileHolds(secret.toUtf8()));
    }
};

QM_TEST_CLASS(TestNoSecretService)
#include "tst_no_secret_service.moc"
