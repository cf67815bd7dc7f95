/*
 * Sets up what a diagnosis test needs: a fake provider on local ports, settings for the internet
 * step, connection targets and the account reply. Call start() first, because the URL, target and
 * account helpers all read through the provider pointer, which is null before start() and after
 * stop(). A test then hands its diagnosis to run() and picks single results out of the returned
 * list with step().
 */
#pragma once

// The support services against the fake provider, inside the private network namespace the
// test script makes (tests/run_in_netns.sh): "quillmere-test.example" names ::1 then
// 127.0.0.1, every other name fails at once, nothing leaves the machine.
#include "core/network/http_client.h"
#include "data/diagnosis/diagnosis_service.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"
#include "fake_provider/test_certificates.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace SupportTest {

inline const QString kTestHost = QStringLiteral("quillmere-test.example");

// A port on 127.0.0.1 nothing listens on (connections are refused).
inline quint16 closedPort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. Its number must be read before close(), since a
    // closed server reports port 0.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Owns the provider and the temporary folder the certificates are generated in. Both folder and
// certificates outlive stop(), so a later start(true) uses the same ones.
struct SupportFixture {
    QTemporaryDir dir;
    std::unique_ptr<fake::FakeProvider> provider;
    std::optional<fake::TestCertificates> certificates;

    QString base() const { return provider->baseUrl().toString(); }
    // The provider under the test host's name.
    QString hostBase() const { return QStringLiteral("http://%1:%2").arg(kTestHost).arg(provider->port()); }

    void start(bool tls = false)
    {
        provider = std::make_unique<fake::FakeProvider>();
        // qFatal ends the whole test program, so whenever start() returns, the provider is
        // listening.
        if (!provider->listen())
            qFatal("fake provider did not start");
        if (tls) {
            if (!certificates) {
                QString error;
                certificates = fake::TestCertificates::generate(dir.path(), &error);
                if (!certificates)
                    qFatal("certificates: %s", qPrintable(error));
            }
            if (!provider->listenTls(*certificates))
                qFatal("TLS ports did not open");
        }
    }
    void stop() { provider.reset(); }

    // The internet step online: the test host resolves.
    static DiagnosisSettings online()
    {
        DiagnosisSettings s;
        s.internetHost = kTestHost;
        s.resolverAddress = QStringLiteral("127.0.0.1");
        // Nothing listens on this port, so a good result can't come from connecting to the
        // resolver; it has to rest on the host name.
        s.resolverPort = closedPort();
        return s;
    }

    // Runs a diagnosis to its end and answers its last step list.
    static DiagnosisSteps run(DiagnosisRun *run, int timeoutMs = 30000)
    {
        // Takes ownership: the run is deleted on return, so the caller must not use its pointer
        // afterwards. The steps are returned by value and outlive it.
        std::unique_ptr<DiagnosisRun> owned(run);
        // Waiting keeps the event loop turning so the diagnosis can advance. A timeout only warns,
        // and the steps reached so far are returned for the caller's checks to judge.
        if (!QTest::qWaitFor([&] { return run->isFinished(); }, timeoutMs))
            qWarning("diagnosis did not finish");
        return run->steps();
    }

    // The result refers into the list passed in, so that list must be kept for as long as the step
    // is used.
    static const DiagnosisStep &step(const DiagnosisSteps &steps, const QString &id)
    {
        for (const DiagnosisStep &s : steps) {
            if (s.id == id)
                return s;
        }
        qFatal("no step %s", qPrintable(id));
    }

    // The account check's reply.
    void setAccount(const QString &status, std::optional<qint64> daysLeft, int active, int max, bool trial,
                    int auth = 1)
    {
        // The extra hour keeps the whole-day count steady while the test runs: 2 days gives 2 *
        // 86400 + 3600 = 176400 seconds ahead, still 2 full days a moment later. With -1 the
        // expiry lies 23 hours back, and no value gives a JSON null.
        const QString exp = daysLeft ? QStringLiteral("\"%1\"").arg(QDateTime::currentDateTime().addSecs(*daysLeft * 86400 + 3600)
                                                                         .toSecsSinceEpoch())
                                     : QStringLiteral("null");
        // An empty status drops the whole field together with its comma, so the JSON stays valid.
        const QString statusField = status.isEmpty() ? QString() : QStringLiteral("\"status\":\"%1\",").arg(status);
        // Each arg() fills the lowest-numbered markers left, so the calls must follow the
        // numbering. The auth value goes out as a bare number, the trial flag and connection
        // counts as quoted strings.
        provider->setAuthReply(QStringLiteral("{\"user_info\":{\"username\":\"%1\",\"password\":\"%2\",\"auth\":%3,%4"
                                              "\"exp_date\":%5,\"is_trial\":\"%6\",\"active_cons\":\"%7\","
                                              "\"max_connections\":\"%8\"},\"server_info\":{\"url\":\"127.0.0.1\"}}")
                                   .arg(provider->username(), provider->password())
                                   .arg(auth)
                                   .arg(statusField, exp)
                                   .arg(trial ? 1 : 0)
                                   .arg(active)
                                   .arg(max)
                                   .toUtf8());
    }

    // A live stream of the provider ("<base>/live/<user>/<password>/<id>.ts").
    QString streamUrl(int id) const
    {
        // Encoding keeps a slash in the name or password from splitting the path. The final arg()
        // applies to the last literal alone, so percent signs from the encoding are never taken
        // for markers.
        return base() + QStringLiteral("/live/") + QString::fromLatin1(QUrl::toPercentEncoding(provider->username())) + u'/'
            + QString::fromLatin1(QUrl::toPercentEncoding(provider->password())) + QStringLiteral("/%1.ts").arg(id);
    }

    // An empty server means the provider's plain base address; pass hostBase() to reach the same
    // provider by name.
    ConnectionTarget xtream(const QString &server = {}) const
    {
        ConnectionTarget t;
        t.serverUrl = server.isEmpty() ? base() : server;
        t.username = provider->username();
        t.password = provider->password();
        t.isXtream = true;
        return t;
    }
    ConnectionTarget playlist(const QString &url) const
    {
        ConnectionTarget t;
        t.serverUrl = url;
        t.isXtream = false;
        return t;
    }
};

} // namespace SupportTest
