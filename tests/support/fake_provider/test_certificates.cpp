/*
 * Builds a throwaway set of TLS credentials by running the openssl command line tool in a folder,
 * then loads the results into Qt's SSL types. Control runs one way: an extension file is written,
 * four openssl calls follow, each needing the one before to succeed, and the PEM files they leave
 * are read back. The folder is the only link between the two halves, so the file names passed to
 * openssl and those read later must match. A failed step gives an empty optional and, when the
 * caller passed a string, a message in it.
 */
#include "fake_provider/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace fake {

namespace {

// Runs one openssl command to its end, blocking the caller for up to 30 seconds. The folder is the
// working directory, which is why the callers can name their files without a path.
bool runOpenssl(const QString &folder, const QStringList &args, QString *error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Merging stderr into stdout lets the single readAll() below pick up openssl's diagnostics.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // openssl takes this same path. A crash and a non-zero exit code are separate cases and need
    // their own tests.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // The message names the subcommand (args.value(0), such as "req"). errorString() explains
        // start and timeout problems, while the process output explains a command that openssl
        // itself rejected.
        if (error) {
            *error = QStringLiteral("openssl %1 failed: %2 %3")
                         .arg(args.value(0), process.errorString(),
                              QString::fromLocal8Bit(process.readAll()));
        }
        return false;
    }
    return true;
}

// A file that can't be opened reads as empty. The certificate or key made from it is then null,
// which generate() checks for at its end.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Comparing the count with the full size makes a short write a failure too, as does the -1 that
// write() returns on error.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

std::optional<TestCertificates> TestCertificates::generate(const QString &folder, QString *error)
{
    // The result is not looked at here: if the folder can't be created, writing server.ext into it
    // fails and reports the folder.
    QDir().mkpath(folder);
    // Shared by the three "req" calls, so the CA, server and untrusted keys are all P-256. -nodes
    // leaves the key files unencrypted, so neither openssl nor QSslKey needs a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Used only for the self-signed certificate. The CA-signed one gets the same names from
    // server.ext, so the two cover the same hosts and differ in who issued them; keep both texts
    // in step.
    const QString san = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    if (!writeFile(folder + QStringLiteral("/server.ext"),
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n")) {
        if (error)
            *error = QStringLiteral("cannot write into %1").arg(folder);
        return std::nullopt;
    }
    // The order matters: signing server.csr needs ca.crt, ca.key and the request from the two
    // earlier calls. The && chain stops at the first failure, so error keeps that command's
    // message.
    const bool ok =
        runOpenssl(folder,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                     QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("3"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Quillmere Test CA"),
                                     QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                     QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error)
        && runOpenssl(folder,
                      QStringList{QStringLiteral("req")} + ec
                          + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                        QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                      error)
        && runOpenssl(folder,
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                       QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                       QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                      error)
        && runOpenssl(folder,
                      QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                          + QStringList{QStringLiteral("-keyout"), QStringLiteral("untrusted.key"), QStringLiteral("-out"),
                                        QStringLiteral("untrusted.crt"), QStringLiteral("-days"), QStringLiteral("3"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                        QStringLiteral("-addext"), san},
                      error);
    if (!ok)
        return std::nullopt;

    TestCertificates certs;
    certs.caFile = folder + QStringLiteral("/ca.crt");
    certs.ca = QSslCertificate(readFile(certs.caFile), QSsl::Pem);
    certs.server = QSslCertificate(readFile(folder + QStringLiteral("/server.crt")), QSsl::Pem);
    // The algorithm has to be named to QSslKey and must agree with the -newkey option above; with
    // another one the key would come out null.
    certs.serverKey = QSslKey(readFile(folder + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    certs.untrusted = QSslCertificate(readFile(folder + QStringLiteral("/untrusted.crt")), QSsl::Pem);
    certs.untrustedKey = QSslKey(readFile(folder + QStringLiteral("/untrusted.key")), QSsl::Ec, QSsl::Pem);
    // Qt's constructors don't report bad PEM data, they yield null objects. This is where an
    // unreadable or unparsable file turns into a failure.
    if (certs.ca.isNull() || certs.server.isNull() || certs.serverKey.isNull() || certs.untrusted.isNull()
        || certs.untrustedKey.isNull()) {
        if (error)
            *error = QStringLiteral("the generated certificates could not be read");
        return std::nullopt;
    }
    return certs;
}

} // namespace fake
