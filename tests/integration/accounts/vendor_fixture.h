#pragma once

// A fake provider with its TLS ports and a client that trusts the fake's CA.
#include "core/network/http_client.h"
#include "fake_provider/fake_provider.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct VendorFixture {
    QTemporaryDir dir;
    std::unique_ptr<fake::FakeProvider> provider;
    std::optional<fake::TestCertificates> certificates;

    // Generates certificates and starts the plain and TLS listeners; false with a message.
    bool start(QString *error)
    {
        provider = std::make_unique<fake::FakeProvider>();
        if (!provider->listen()) {
            *error = QStringLiteral("plain listener failed");
            return false;
        }
        certificates = fake::TestCertificates::generate(dir.filePath(QStringLiteral("certs")), error);
        if (!certificates)
            return false;
        if (!provider->listenTls(*certificates)) {
            *error = QStringLiteral("TLS listeners failed");
            return false;
        }
        return true;
    }

    void trust(HttpClient &client) const { client.addCaCertificates({certificates->ca}); }

    // A loopback port with nothing listening (connections are refused).
    static QUrl closedPortUrl(const QString &scheme)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port));
    }
};
