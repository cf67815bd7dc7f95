// Guides read by URL from the fake provider: chunks, temporary files, failures, entities.
#include "multi_test.h"

#include "core/network/http_client.h"
#include "data/datasources/remote/xmltv/epg_parser.h"
#include "fake_provider/await_result.h"
#include "fake_provider/fake_provider.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using fake::awaitResult;
using fake::Fault;
using fake::FaultKind;

namespace {

// Names of the epg_* files in the cache folder, hidden ones included. cleanup() expects none to be
// left, whichever way the read ended.
QStringList temporaryGuides()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return QDir(cache).entryList({QStringLiteral("epg_*")}, QDir::Files | QDir::Hidden);
}

// At most 250 x 20 = 5000 programmes. Channels without a guide id have none, yet guideInChunks
// needs more than 4000, which makes at least three chunks of up to 2000.
fake::ProviderOptions bigGuide()
{
    fake::ProviderOptions options;
    options.liveCount = 250;
    options.programmesPerChannel = 20; // several thousand programmes: more than one chunk
    return options;
}

} // namespace

// One provider serves all the tests. Faults and the request log are per test and cleared in
// init(), or a fault set by one test would break the next and the request counts would add up.
class TestEpgUrl : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeProvider> m_provider;
    QTemporaryDir m_dir;

    // The credentials go into the query without percent-encoding, so they must not contain
    // characters such as & or #.
    QString guideUrl() const
    {
        return m_provider->baseUrl().toString()
            + QStringLiteral("/xmltv.php?username=%1&password=%2").arg(m_provider->username(), m_provider->password());
    }

private slots:
    void initTestCase()
    {
        m_provider = std::make_unique<fake::FakeProvider>(bigGuide());
        QVERIFY(m_provider->listen());
        m_provider->setCredentials(QStringLiteral("guide"), QStringLiteral("Pa55-word"));
    }

    void init()
    {
        m_provider->clearFaults();
        m_provider->clearRequests();
    }

    void cleanup() { QVERIFY(temporaryGuides().isEmpty()); }

    void guideInChunks()
    {
        HttpClient client;
        EpgParser parser(&client);
        QList<qsizetype> sizes;
        QList<EpgProgramData> programmes;
        qint64 channels = 0;
        qint64 expected = -1;
        // The handler is a coroutine that refers to the locals above. awaitResult waits for the
        // read to end within this statement, so they are still alive at each call.
        auto result = awaitResult(parser.parseFromUrl(guideUrl(), [&](EpgChunk chunk) -> QCoro::Task<> {
            sizes << chunk.programs.size();
            channels += chunk.channels.size();
            // Overwritten by each chunk, so the check below sees the number that came with the
            // last one.
            expected = chunk.expectedPrograms;
            programmes += chunk.programs;
            co_return;
        }));
        QVERIFY(result.ok());
        const auto &data = m_provider->data();
        // The expected total is worked out from the provider's own data: channel ids start at 1,
        // and those without a guide id add no programmes.
        qsizetype guided = 0;
        for (int id = 1; id <= data.options().liveCount; ++id)
            guided += data.epgChannelId(id).isEmpty() ? 0 : 1;
        const qsizetype total = guided * data.options().programmesPerChannel;
        // Guards the test itself: with fewer programmes the chunk checks below would prove little.
        QVERIFY(total > 4000);
        QCOMPARE(programmes.size(), total);
        QCOMPARE(expected, total);
        QCOMPARE(result.value->programs, total);
        QCOMPARE(channels, guided);
        QCOMPARE(sizes.first(), 2000);
        // Every chunk but the last must be full: 4500 programmes would come as 2000, 2000 and 500.
        for (qsizetype i = 0; i + 1 < sizes.size(); ++i)
            QCOMPARE(sizes[i], 2000);

        // Titles come back plain, whether the guide sent them base64-encoded or not.
        int first = 1;
        // Ends because the total above is not zero, so some channel has a guide id. The first
        // programmes of the guide belong to that channel.
        while (data.epgChannelId(first).isEmpty())
            ++first;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(programmes[i].title, data.programmeTitle(first, i));
        QCOMPARE(programmes[0].channel, data.epgChannelId(first));
        QVERIFY(programmes[0].description && programmes[0].description->startsWith(QStringLiteral("About ")));
        QCOMPARE(programmes[1].description, std::optional<QString>(QStringLiteral("About ") + data.programmeTitle(first, 1) + u'.'));
        // The programmes start half an hour apart and are compared in UTC. If the guide starts at
        // 00:00 UTC, the second is due at 00:30 UTC, which the "+0100" form writes as 01:30; one
        // without an offset is taken as UTC.
        QCOMPARE(programmes[0].start, data.guideStart().toUTC());
        QCOMPARE(programmes[1].start, data.guideStart().toUTC().addSecs(1800)); // "+0100" form
        QCOMPARE(programmes[2].start, data.guideStart().toUTC().addSecs(3600)); // no offset
    }

    void failingStatusesAndTransport_data()
    {
        // The enums travel as int and are cast back in the test. A status of 0 means that no
        // status code is compared.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("httpKind");
        QTest::newRow("404") << int(FaultKind::Status) << 404 << int(HttpErrorKind::BadResponse);
        QTest::newRow("500") << int(FaultKind::Status) << 500 << int(HttpErrorKind::BadResponse);
        QTest::newRow("auth") << int(FaultKind::AuthFailure) << 0 << int(HttpErrorKind::BadResponse);
        QTest::newRow("reset") << int(FaultKind::Reset) << 0 << int(HttpErrorKind::ConnectionError);
        QTest::newRow("silence") << int(FaultKind::Silence) << 0 << int(HttpErrorKind::ReceiveTimeout);
    }
    void failingStatusesAndTransport()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, httpKind);
        Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = FaultKind(kind);
        fault.status = status;
        m_provider->addFault(fault);
        HttpClient client;
        EpgParser parser(&client);
        // Keeps the "silence" row short: the provider doesn't answer, so this timeout is what ends
        // the read.
        parser.setReceiveTimeout(300ms);
        int chunks = 0;
        auto result = awaitResult(parser.parseFromUrl(guideUrl(), [&](EpgChunk) -> QCoro::Task<> {
            ++chunks;
            co_return;
        }));
        // A failed request reaches the caller as HttpError, whereas broken XML gives EpgError.
        const auto error = result.errorAs<HttpError>();
        QVERIFY(error);
        QCOMPARE(int(error->kind()), httpKind);
        if (status)
            QCOMPARE(error->statusCode(), status);
        QCOMPARE(chunks, 0);
        // The guide URL carries the credentials; no failure text does.
        QVERIFY2(!error->toString().contains(m_provider->password()), qPrintable(error->toString()));
        QVERIFY(!error->toString().contains(m_provider->username()));
    }

    void failureHalfWayKeepsEarlierChunks()
    {
        // The body ends early with a clean close: the first chunks are delivered, then
        // "Invalid XML: ..." is thrown.
        Fault fault;
        fault.path = QStringLiteral("/xmltv.php");
        fault.kind = FaultKind::TruncatedBody;
        // Two thirds of more than 4000 programmes is still above 2000, so at least one full chunk
        // is out before the cut.
        fault.truncateAt = m_provider->data().xmltv().size() * 2 / 3;
        m_provider->addFault(fault);
        HttpClient client;
        EpgParser parser(&client);
        int chunks = 0;
        auto result = awaitResult(parser.parseFromUrl(guideUrl(), [&](EpgChunk) -> QCoro::Task<> {
            ++chunks;
            co_return;
        }));
        // The connection closes cleanly, so it's the parser that notices the missing end. Chunks
        // already handed over are not taken back; the caller has to cope with a partial guide.
        const auto error = result.errorAs<EpgError>();
        QVERIFY(error);
        QVERIFY2(error->message().startsWith(QStringLiteral("Invalid XML: ")), qPrintable(error->message()));
        QVERIFY(chunks >= 1);
    }

    void handlerFailureStopsTheRead()
    {
        HttpClient client;
        EpgParser parser(&client);
        int chunks = 0;
        auto result = awaitResult(parser.parseFromUrl(guideUrl(), [&](EpgChunk) -> QCoro::Task<> {
            // Throws on the first chunk only. Had the read gone on, the next call would have
            // raised the count to 2.
            if (++chunks == 1)
                throw std::runtime_error("database full");
            co_return;
        }));
        QVERIFY(!result.ok());
        QCOMPARE(chunks, 1);
    }

    void externalEntityIsNeverFetched()
    {
        const QString path = m_dir.filePath(QStringLiteral("entity.xml"));
        {
            // The inner scope closes the file, so its content is on disk before the provider
            // serves it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray marker = m_provider->baseUrl().toString().toUtf8() + "/marker.txt";
            // Tries both kinds of external entity: &ext; inside the title and the parameter entity
            // %pe; inside the DTD. Both point at the same provider, so a fetch of either would
            // show in its request log.
            f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY ext SYSTEM \"" + marker
                    + "\">\n<!ENTITY % pe SYSTEM \"" + marker + "\">\n%pe;\n]>\n"
                      "<tv><programme channel=\"a\" start=\"20260101000000\" stop=\"20260101010000\">"
                      "<title>A &ext; B</title></programme></tv>\n");
        }
        m_provider->addFile(QStringLiteral("/entity.xml"), path);
        const QString marker = m_dir.filePath(QStringLiteral("marker.txt"));
        {
            // The marker can really be fetched, so a parser that followed the entity would succeed
            // and put its text in the title.
            QFile f(marker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("MARKER-TEXT");
        }
        m_provider->addFile(QStringLiteral("/marker.txt"), marker);

        HttpClient client;
        EpgParser parser(&client);
        QList<EpgProgramData> programmes;
        auto result = awaitResult(parser.parseFromUrl(m_provider->baseUrl().toString() + QStringLiteral("/entity.xml"),
                                                      [&](EpgChunk chunk) -> QCoro::Task<> {
                                                          programmes += chunk.programs;
                                                          co_return;
                                                      }));
        QVERIFY(result.ok());
        QCOMPARE(programmes.size(), 1);
        // Two spaces: the entity expands to nothing and the blanks on either side of it stay.
        QCOMPARE(programmes[0].title, QStringLiteral("A  B"));
        QTest::qWait(50);
        QVERIFY(m_provider->requests(QStringLiteral("/marker.txt")).isEmpty());
        // Shows that the log does record requests, which gives the empty marker list its meaning.
        QCOMPARE(m_provider->requests(QStringLiteral("/entity.xml")).size(), 1);
    }

    void entityBombEndsQuickly()
    {
        const QString path = m_dir.filePath(QStringLiteral("bomb.xml"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY a0 \"lol\">\n";
            // Each entity is ten copies of the one before: a1 is 30 characters, a2 is 300, and a12
            // would be 3 x 10^12, from a file of about a kilobyte.
            for (int i = 1; i <= 12; ++i)
                bomb += "<!ENTITY a" + QByteArray::number(i) + " \"" + QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
            bomb += "]>\n<tv><programme channel=\"a\" start=\"20260101000000\" stop=\"20260101010000\"><title>&a12;</title></programme></tv>\n";
            f.write(bomb);
        }
        m_provider->addFile(QStringLiteral("/bomb.xml"), path);
        HttpClient client;
        EpgParser parser(&client);
        QElapsedTimer timer;
        timer.start();
        auto result = awaitResult(parser.parseFromUrl(m_provider->baseUrl().toString() + QStringLiteral("/bomb.xml"),
                                                      [](EpgChunk) -> QCoro::Task<> { co_return; }));
        const auto error = result.errorAs<EpgError>();
        QVERIFY(error);
        // Tied to the XML library's wording, so that another parse error, such as a slip in the
        // document built above, doesn't pass for the expansion limit.
        QVERIFY2(error->message().startsWith(QStringLiteral("Invalid XML: limit on input amplification factor")),
                 qPrintable(error->message()));
        QVERIFY(timer.elapsed() < 3000);
    }
};

QM_TEST_CLASS(TestEpgUrl)
#include "tst_epg_url.moc"
