/*
 * Runs keychain operations as coroutines. Each operation builds its own job, hands it to runJob()
 * for the bounded wait, copies the outcome and releases the job. Only then does it choose between
 * a normal return and a CredentialStoreError worded by describe(). Operations share just the
 * service name and the time-out, both set at construction.
 */
#include "core/services/credentials/secret_store.h"

#include "core/utils/concurrency/signal_gate.h"

#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

// Holds the text twice: as UTF-8 for what(), so that a plain std::exception handler can report it,
// and as a QString for message().
CredentialStoreError::CredentialStoreError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

namespace {

QString describe(QKeychain::Error error, const QString &detail)
{
    QString text;
    switch (error) {
    case QKeychain::NoBackendAvailable:
        text = QStringLiteral("Secure storage is not available (no Secret Service answers)");
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        text = QStringLiteral("Access to secure storage was denied");
        break;
    case QKeychain::CouldNotDeleteEntry:
        text = QStringLiteral("Could not delete an entry from secure storage");
        break;
    case QKeychain::NotImplemented:
        text = QStringLiteral("Secure storage is not supported on this system");
        break;
    default:
        text = QStringLiteral("Secure storage failed");
        break;
    }
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

// Starts the job and waits for it at most `timeout`. The job is owned here: deleted when it
// finishes, also when it finishes after the time-out.
QCoro::Task<void> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    // QtKeychain jobs delete themselves after finishing by default, but the callers still read the
    // error and the data after this wait.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    QCoro::Task<bool> waiting = signalWithin(job, &QKeychain::Job::finished, timeout);
    if (!co_await waiting) {
        // The throw skips the caller's deleteLater(), so the job is freed by its own signal
        // instead. It is not cancelled: a write reported as timed out may still take effect later.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        throw CredentialStoreError(QStringLiteral("Secure storage did not answer in time"));
    }
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName, std::chrono::milliseconds timeout)
    : m_service(std::move(serviceName))
    , m_timeout(timeout)
{
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job, m_timeout);
    // The outcome is copied before the job is released, and the release comes before the throw, so
    // success and failure both free the job.
    const QKeychain::Error error = job->error();
    const QString detail = job->errorString();
    job->deleteLater();
    if (error != QKeychain::NoError)
        throw CredentialStoreError(describe(error, detail));
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    co_await runJob(job, m_timeout);
    const QKeychain::Error error = job->error();
    const QString detail = job->errorString();
    const QString value = job->textData();
    job->deleteLater();
    // An absent entry is kept apart from a failure, so a caller can tell "nothing saved" from
    // "storage not working".
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw CredentialStoreError(describe(error, detail));
    co_return value;
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_await runJob(job, m_timeout);
    const QKeychain::Error error = job->error();
    const QString detail = job->errorString();
    job->deleteLater();
    // Removing the same key twice therefore succeeds both times.
    if (error == QKeychain::EntryNotFound || error == QKeychain::NoError)
        co_return;
    throw CredentialStoreError(describe(error, detail));
}
