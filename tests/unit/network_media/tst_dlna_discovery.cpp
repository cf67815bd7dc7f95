// DLNA discovery over loopback: a scripted SSDP responder (the searches are sent to it instead
// of the multicast group) and a small HTTP server of device descriptions.
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "multi_test.h"
#include "dlna_responder.h"
#include "task_support.h"

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

using testsupport::awaited;

using testsupport::DescriptionServer;
using testsupport::Responder;
using testsupport::upnpDescription;

// Runs the DLNA discovery service against a loopback responder and a small HTTP server, then
// checks how a found device becomes a share and how the protocol handler behaves before and after
// connecting. The setup slot loads the descriptions and answers and points the service singleton
// at the responder, so it has to run before any scan. Each search draws answers naming description
// addresses, the service fetches those over HTTP, and the slots compare the resulting devices. The
// singleton carries its settings and its device list from one slot to the next.
class TestDlnaDiscovery : public QObject {
    Q_OBJECT

    DescriptionServer m_http;
    // Lives as long as the test object because the singleton keeps sending its searches to this
    // port in every scanning slot.
    Responder m_responder;

private slots:
    // QtTest calls this once before the other slots. Each body below is one case for the filter:
    // by the expected names, a MediaServer root type or a ContentDirectory service is enough to be
    // listed.
    void initTestCase()
    {
        const QString cd = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
        const QString cm = QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:1");
        // The name is escaped for XML here, so the scan has to give it back decoded as Loopback
        // Media <&>.
        m_http.bodies.insert(QStringLiteral("/rootDesc.xml"),
                             upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QStringLiteral("Loopback Media &lt;&amp;&gt;"),
                                         QStringLiteral("uuid:media-1"), {cm, cd}));
        // Neither a MediaServer type nor a ContentDirectory service, so TV must be missing from
        // the results.
        m_http.bodies.insert(QStringLiteral("/renderer.xml"),
                             upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"), QStringLiteral("TV"),
                                         QStringLiteral("uuid:tv"), {cm}));
        // Not a MediaServer by type, yet it offers ContentDirectory, so Box must be listed.
        m_http.bodies.insert(QStringLiteral("/other.xml"),
                             upnpDescription(QStringLiteral("urn:example:device:Box:1"), QStringLiteral("Box"), QStringLiteral("uuid:box"), {cd}));
        // A MediaServer with no name, UDN or services. It is still listed, with the fallback name
        // and with its address as id.
        m_http.bodies.insert(QStringLiteral("/noudn.xml"),
                             upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QString(), QString(), {}));
        // The MediaServer type belongs only to an embedded device, while the root offers just
        // ConnectionManager. Hub must stay out of the results.
        m_http.bodies.insert(QStringLiteral("/embedded.xml"),
                             upnpDescription(QStringLiteral("urn:example:device:Hub:1"), QStringLiteral("Hub"), QStringLiteral("uuid:hub"), {cm},
                                         QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1")));
        // An otherwise acceptable description behind 2 * 1024 * 1024 = 2097152 spaces. Huge must
        // not appear among the devices, so size alone rules it out.
        m_http.bodies.insert(QStringLiteral("/huge.xml"), QByteArray(2 * 1024 * 1024, ' ')
                                                               + upnpDescription(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"),
                                                                             QStringLiteral("Huge"), QStringLiteral("uuid:huge"), {cd}));
        // Cut off inside an element, so it yields no device and must not disturb the others.
        m_http.bodies.insert(QStringLiteral("/broken.xml"), "<root><device><deviceType>");
        // The first path is listed twice to produce duplicate answers, and the last has no body on
        // the server. Neither may add a device.
        for (const QString &path : {QStringLiteral("/rootDesc.xml"), QStringLiteral("/rootDesc.xml"), QStringLiteral("/renderer.xml"),
                                    QStringLiteral("/other.xml"), QStringLiteral("/noudn.xml"), QStringLiteral("/embedded.xml"),
                                    QStringLiteral("/huge.xml"), QStringLiteral("/broken.xml"), QStringLiteral("/missing.xml")})
            m_responder.responses << Responder::answer(m_http.url(path));
        // Two messages that must add no device: an address that is not HTTP, and a NOTIFY
        // announcement in place of a search answer.
        m_responder.responses << Responder::answer(QStringLiteral("ftp://127.0.0.1/x.xml"))
                              << "NOTIFY * HTTP/1.1\r\nLOCATION: " + m_http.url(QStringLiteral("/other.xml")).toUtf8() + "\r\n\r\n";
        DlnaDiscoveryService::instance().setSearchTargetForTests(std::pair{QHostAddress(QHostAddress::LocalHost), m_responder.port()});
        // Milliseconds. The timing checks in the slots below are built on this value, so change
        // them together.
        DlnaDiscoveryService::instance().setScanTimeForTests(1500);
    }

    void findsMediaServersOnce()
    {
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        // Has to exist before the scan starts, otherwise the first signal, the one with the
        // emptied list, would be missed.
        QSignalSpy changes(&service, &DlnaDiscoveryService::devicesChanged);
        QElapsedTimer clock;
        clock.start();
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        // The scan lasts its full 1500 ms even when the answers arrive early. The upper bound
        // leaves room for slow machines.
        QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QStringList names;
        for (const DlnaDevice &d : devices)
            names << d.friendlyName;
        // Devices arrive in no fixed order, so the names are sorted before comparing.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Box"), QStringLiteral("Loopback Media <&>"), QStringLiteral("Unknown Device")}));
        const DlnaDevice media = *std::find_if(devices.cbegin(), devices.cend(), [](const DlnaDevice &d) { return d.id == u"uuid:media-1"; });
        // The control address stays as the description gives it, relative and not joined to the
        // location.
        QCOMPARE(media.contentDirectoryUrl, std::optional<QString>(QStringLiteral("/ctl/ContentDirectory")));
        QCOMPARE(media.manufacturer, std::optional<QString>(QStringLiteral("Maker")));
        QCOMPARE(media.location, m_http.url(QStringLiteral("/rootDesc.xml")));
        // A failed name comparison above returns from the slot, so find_if has a match to
        // dereference here.
        const DlnaDevice noUdn = *std::find_if(devices.cbegin(), devices.cend(), [](const DlnaDevice &d) { return d.friendlyName == u"Unknown Device"; });
        QCOMPARE(noUdn.id, m_http.url(QStringLiteral("/noudn.xml")));
        QVERIFY(!noUdn.contentDirectoryUrl);
        // Three searches of 101 bytes; each address fetched once though answered six times.
        QCOMPARE(m_responder.searches.size(), 3);
        for (const QByteArray &search : m_responder.searches)
            QCOMPARE(search, DlnaDiscoveryService::kSearchRequest);
        QCOMPARE(DlnaDiscoveryService::kSearchRequest.size(), 101);
        for (auto it = m_http.requests.cbegin(); it != m_http.requests.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QVERIFY(changes.size() >= 4); // emptied, three found, final
        QVERIFY(changes.first().at(0).value<QList<DlnaDevice>>().isEmpty());
        QVERIFY(!service.isScanning());
    }

    // A second scan while one runs answers at once; a stopped scan touches nothing of the next.
    void secondScanAndStop()
    {
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        m_http.requests.clear();
        QCoro::Task<QList<DlnaDevice>> first = service.scanForDevices();
        // A QCoro task runs as soon as it is called, up to its first suspension, so the flag is
        // already set without awaiting.
        QVERIFY(service.isScanning());
        QElapsedTimer clock;
        clock.start();
        awaited(service.scanForDevices());
        QVERIFY(clock.elapsed() < 500);
        service.stopScan();
        QVERIFY(!service.isScanning());
        // Offsets the two scans: the first ends near 1500 ms, the second no earlier than about
        // 1900 ms. That leaves a window in which the first has finished and the second must still
        // be running.
        QTest::qWait(400);
        QCoro::Task<QList<DlnaDevice>> second = service.scanForDevices();
        QVERIFY(service.isScanning());
        awaited(std::move(first)); // ends on its own time, leaving the new scan alone
        QVERIFY(service.isScanning());
        const QList<DlnaDevice> found = awaited(std::move(second));
        QCOMPARE(found.size(), 3);
        QCOMPARE(service.devices().size(), 3); // the stopped scan took nothing with it
        QVERIFY(!service.isScanning());
    }

    void sharesAndHandler()
    {
        DlnaDevice device{QStringLiteral("uuid:1"), QStringLiteral("NAS"), std::nullopt, std::nullopt,
                          QStringLiteral("http://10.0.0.5:8200/rootDesc.xml"), QStringLiteral("/ctl/ContentDir")};
        NetworkShare share = DlnaDiscoveryService::createShareFromDevice(device);
        QCOMPARE(share.id, QStringLiteral("dlna_uuid:1"));
        QCOMPARE(share.host, QStringLiteral("10.0.0.5"));
        QCOMPARE(share.port, qint64(8200));
        QCOMPARE(share.path, QStringLiteral("/ctl/ContentDir"));
        QCOMPARE(share.protocol, NetworkProtocol::Dlna);
        // Without a port in the location the share gets 80, and without a control address its path
        // falls back to the root.
        device.location = QStringLiteral("http://nas/desc.xml");
        device.contentDirectoryUrl.reset();
        share = DlnaDiscoveryService::createShareFromDevice(device);
        QCOMPARE(share.port, qint64(80));
        QCOMPARE(share.path, QStringLiteral("/"));

        DlnaProtocolHandler handler;
        // Listing before connecting fails with a state error. awaitResult hands the error back as
        // a value, so its text can be compared.
        QCOMPARE(QString::fromUtf8(fake::awaitResult(handler.listFiles(QStringLiteral("/"))).errorAs<NetworkStateError>()->what()),
                 QStringLiteral("Not connected to DLNA server"));
        QVERIFY(awaited(handler.testConnection(share, std::nullopt)));
        QVERIFY(awaited(handler.connect(share, std::nullopt)));
        QVERIFY(awaited(handler.listFiles(share.path)).isEmpty());
    }
};

QM_TEST_CLASS(TestDlnaDiscovery)
#include "tst_dlna_discovery.moc"
