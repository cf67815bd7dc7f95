#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace fake {

// Certificates made with the openssl tool at test time: a CA, a server certificate it signs
// for 127.0.0.1 and localhost, and a self-signed server certificate no one trusts.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    QSslCertificate untrusted;
    QSslKey untrustedKey;
    // PEM file of the CA, for tools that take a path.
    QString caFile;

    // Generates them in `folder`; none with a message in `error` when openssl fails.
    static std::optional<TestCertificates> generate(const QString &folder, QString *error = nullptr);
};

} // namespace fake
