// A guide download answered with a 2xx status other than 200 is no guide.
#include "multi_test.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Checks how a guide download treats HTTP statuses at two levels, with one local fake provider
// serving every test. HttpClient reports any of the tried 2xx answers as a success along with its
// status, while EpgParser on top of it accepts 200 alone and turns 203, 204 and 206 into an
// EpgError. Each test first sets the provider's answer for /xmltv.php, then requests guideUrl(),
// so the answer must be in place before the download starts.
class TestGuideStatus : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeProvider> m_provider;
    QTemporaryDir m_dir;

    QUrl guideUrl() const
    {
        return QUrl(m_provider->baseUrl().toString()
                    + QStringLiteral("/xmltv.php?username=%1&password=%2").arg(m_provider->username(), m_provider->password()));
    }

    void answerWith(int status, const QByteArray &body)
    {
        // The provider outlives each test and data row, so the previous answer has to go before
        // the new one is added.
        m_provider->clearFaults();
        fake::Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = fake::FaultKind::Body;
        fault.status = status;
        fault.body = body;
        fault.contentType = "application/xml";
        m_provider->addFault(fault);
    }

private slots:
    void initTestCase()
    {
        m_provider = std::make_unique<fake::FakeProvider>();
        QVERIFY(m_provider->listen());
    }

    void downloadGivesTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("203") << 203;
        QTest::newRow("204") << 204;
        QTest::newRow("206") << 206;
    }
    void downloadGivesTheStatus()
    {
        QFETCH(int, status);
        // A 204 answer carries no body in HTTP, so its expected size is 0; the other rows expect
        // the 9 bytes of the empty guide.
        const QByteArray body = status == 204 ? QByteArray() : QByteArrayLiteral("<tv></tv>");
        answerWith(status, body);
        HttpClient client;
        const QString path = m_dir.filePath(QStringLiteral("guide.xml"));
        const auto result = fake::awaitResult(client.downloadWithStatus(guideUrl(), path));
        QVERIFY(result.ok());
        QCOMPARE(result.value->statusCode, status);
        QCOMPARE(result.value->bytes, body.size());
        // The plain form still gives the byte count.
        const auto bytes = fake::awaitResult(client.download(guideUrl(), path));
        QCOMPARE(*bytes.value, qint64(body.size()));
    }

    void downloadWithoutSync()
    {
        HttpClient client;
        const QString path = m_dir.filePath(QStringLiteral("plain.xml"));
        HttpRequestOptions options;
        options.syncToDisk = false;
        answerWith(200, QByteArrayLiteral("<tv>plain</tv>"));
        const auto ok = fake::awaitResult(client.downloadWithStatus(guideUrl(), path, options));
        QVERIFY(ok.ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("<tv>plain</tv>"));
        // Closed before the next download, which goes to the same path.
        file.close();
        // A failure leaves no file behind.
        m_provider->clearFaults();
        fake::Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = fake::FaultKind::Status;
        fault.status = 500;
        m_provider->addFault(fault);
        // The path still holds the guide from the successful download, so the check below also
        // shows that a failed one does not leave the older content in place.
        const auto failed = fake::awaitResult(client.downloadWithStatus(guideUrl(), path, options));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.errorAs<HttpError>()->statusCode(), 500);
        QVERIFY(!QFile::exists(path));
    }

    void onlyA200IsAGuide_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("203") << 203;
        QTest::newRow("204") << 204;
        QTest::newRow("206") << 206;
    }
    void onlyA200IsAGuide()
    {
        QFETCH(int, status);
        // The body holds a programme element, so a parser that ignored the status would have
        // something to read; without it, zero chunks would prove little.
        answerWith(status, status == 204 ? QByteArray() : QByteArrayLiteral("<tv><programme/></tv>"));
        HttpClient client;
        EpgParser parser(&client);
        int chunks = 0;
        const auto result = fake::awaitResult(parser.parseFromUrl(guideUrl().toString(), [&](EpgChunk) -> QCoro::Task<> {
            ++chunks;
            co_return;
        }));
        QVERIFY(!result.ok());
        const std::optional<EpgError> error = result.errorAs<EpgError>();
        QVERIFY(error.has_value());
        // The status is part of the message: the 206 row expects "Failed to fetch EPG: 206".
        QCOMPARE(error->message(), QStringLiteral("Failed to fetch EPG: %1").arg(status));
        QCOMPARE(chunks, 0);
        // The temporary guide file is gone.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // This looks at every epg_* file in the cache location, so one left by an earlier row or
        // run fails it too.
        QVERIFY(QDir(cache).entryList({QStringLiteral("epg_*")}, QDir::Files).isEmpty());

        // The same parser then takes a 200, which shows that the status caused the refusal and
        // that a failure does not spoil later use. The guide is empty, so no chunk handler is
        // given.
        answerWith(200, QByteArrayLiteral("<tv></tv>"));
        QVERIFY(fake::awaitResult(parser.parseFromUrl(guideUrl().toString(), {})).ok());
    }
};

QM_TEST_CLASS(TestGuideStatus)
#include "tst_guide_status.moc"
