// DLNA discovery over loopback: a scripted SSDP responder (the searches are sent to it instead
// of the multicast group) and a small HTTP server of device descriptions.
#include "core/services/network_media/dlna/dlna_discovery_service.h"
#include "core/services/network_media/dlna/dlna_protocol_handler.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "multi_test.h"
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

namespace {

QByteArray description(const QString &type, const QString &name, const QString &udn, const QStringList &serviceTypes,
                       const QString &embedded = {})
{
    QByteArray services;
    for (const QString &service : serviceTypes)
        services += "<service><serviceType>" + service.toUtf8() + "</serviceType><controlURL>/ctl/"
                  + service.section(u':', 3, 3).toUtf8() + "</controlURL></service>";
    QByteArray inner;
    if (!embedded.isEmpty())
        inner = "<deviceList><device><deviceType>" + embedded.toUtf8()
              + "</deviceType><friendlyName>Inner</friendlyName><serviceList><service><serviceType>"
                "urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><controlURL>/inner</controlURL></service>"
                "</serviceList></device></deviceList>";
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>" + type.toUtf8()
         + "</deviceType><friendlyName>" + name.toUtf8() + "</friendlyName><manufacturer>Maker</manufacturer>"
         + "<modelName>Model 1</modelName>" + (udn.isEmpty() ? QByteArray() : "<UDN>" + udn.toUtf8() + "</UDN>")
         + "<serviceList>" + services + "</serviceList>" + inner + "</device></root>";
}

// Serves fixed bodies by path and counts the requests.
class DescriptionServer : public QObject {
public:
    DescriptionServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QString path = QString::fromLatin1(request.split(' ').value(1));
                    ++requests[path];
                    const QByteArray body = bodies.value(path);
                    socket->write("HTTP/1.1 " + QByteArray(bodies.contains(path) ? "200 OK" : "404 Not Found")
                                  + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

    QHash<QString, QByteArray> bodies;
    QHash<QString, int> requests;

private:
    QTcpServer m_server;
};

// Answers every search with the scripted responses, and counts the searches.
class Responder : public QObject {
public:
    Responder()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                searches.append(datagram.data());
                for (const QByteArray &response : responses)
                    m_socket.writeDatagram(response, datagram.senderAddress(), quint16(datagram.senderPort()));
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    static QByteArray answer(const QString &location)
    {
        return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nST: upnp:rootdevice\r\nLOCATION: " + location.toUtf8()
             + "\r\nUSN: uuid:x::upnp:rootdevice\r\n\r\n";
    }

    QList<QByteArray> responses;
    QList<QByteArray> searches;

private:
    QUdpSocket m_socket;
};

} // namespace

class TestDlnaDiscovery : public QObject {
    Q_OBJECT

    DescriptionServer m_http;
    Responder m_responder;

private slots:
    void initTestCase()
    {
        const QString cd = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
        const QString cm = QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:1");
        m_http.bodies.insert(QStringLiteral("/rootDesc.xml"),
                             description(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QStringLiteral("Loopback Media &lt;&amp;&gt;"),
                                         QStringLiteral("uuid:media-1"), {cm, cd}));
        m_http.bodies.insert(QStringLiteral("/renderer.xml"),
                             description(QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"), QStringLiteral("TV"),
                                         QStringLiteral("uuid:tv"), {cm}));
        m_http.bodies.insert(QStringLiteral("/other.xml"),
                             description(QStringLiteral("urn:example:device:Box:1"), QStringLiteral("Box"), QStringLiteral("uuid:box"), {cd}));
        m_http.bodies.insert(QStringLiteral("/noudn.xml"),
                             description(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), QString(), QString(), {}));
        m_http.bodies.insert(QStringLiteral("/embedded.xml"),
                             description(QStringLiteral("urn:example:device:Hub:1"), QStringLiteral("Hub"), QStringLiteral("uuid:hub"), {cm},
                                         QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1")));
        m_http.bodies.insert(QStringLiteral("/huge.xml"), QByteArray(2 * 1024 * 1024, ' ')
                                                               + description(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"),
                                                                             QStringLiteral("Huge"), QStringLiteral("uuid:huge"), {cd}));
        m_http.bodies.insert(QStringLiteral("/broken.xml"), "<root><device><deviceType>");
        for (const QString &path : {QStringLiteral("/rootDesc.xml"), QStringLiteral("/rootDesc.xml"), QStringLiteral("/renderer.xml"),
                                    QStringLiteral("/other.xml"), QStringLiteral("/noudn.xml"), QStringLiteral("/embedded.xml"),
                                    QStringLiteral("/huge.xml"), QStringLiteral("/broken.xml"), QStringLiteral("/missing.xml")})
            m_responder.responses << Responder::answer(m_http.url(path));
        m_responder.responses << Responder::answer(QStringLiteral("ftp://127.0.0.1/x.xml"))
                              << "NOTIFY * HTTP/1.1\r\nLOCATION: " + m_http.url(QStringLiteral("/other.xml")).toUtf8() + "\r\n\r\n";
        DlnaDiscoveryService::instance().setSearchTargetForTests(std::pair{QHostAddress(QHostAddress::LocalHost), m_responder.port()});
        DlnaDiscoveryService::instance().setScanTimeForTests(1500);
    }

    void findsMediaServersOnce()
    {
        DlnaDiscoveryService &service = DlnaDiscoveryService::instance();
        QSignalSpy changes(&service, &DlnaDiscoveryService::devicesChanged);
        QElapsedTimer clock;
        clock.start();
        const QList<DlnaDevice> devices = awaited(service.scanForDevices());
        QVERIFY2(clock.elapsed() >= 1500 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QStringList names;
        for (const DlnaDevice &d : devices)
            names << d.friendlyName;
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Box"), QStringLiteral("Loopback Media <&>"), QStringLiteral("Unknown Device")}));
        const DlnaDevice media = *std::find_if(devices.cbegin(), devices.cend(), [](const DlnaDevice &d) { return d.id == u"uuid:media-1"; });
        QCOMPARE(media.contentDirectoryUrl, std::optional<QString>(QStringLiteral("/ctl/ContentDirectory")));
        QCOMPARE(media.manufacturer, std::optional<QString>(QStringLiteral("Maker")));
        QCOMPARE(media.location, m_http.url(QStringLiteral("/rootDesc.xml")));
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
        QVERIFY(service.isScanning());
        QElapsedTimer clock;
        clock.start();
        awaited(service.scanForDevices());
        QVERIFY(clock.elapsed() < 500);
        service.stopScan();
        QVERIFY(!service.isScanning());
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
        device.location = QStringLiteral("http://nas/desc.xml");
        device.contentDirectoryUrl.reset();
        share = DlnaDiscoveryService::createShareFromDevice(device);
        QCOMPARE(share.port, qint64(80));
        QCOMPARE(share.path, QStringLiteral("/"));

        DlnaProtocolHandler handler;
        QCOMPARE(QString::fromUtf8(fake::awaitResult(handler.listFiles(QStringLiteral("/"))).errorAs<NetworkStateError>()->what()),
                 QStringLiteral("Not connected to DLNA server"));
        QVERIFY(awaited(handler.testConnection(share, std::nullopt)));
        QVERIFY(awaited(handler.connect(share, std::nullopt)));
        QVERIFY(awaited(handler.listFiles(share.path)).isEmpty());
    }
};

QM_TEST_CLASS(TestDlnaDiscovery)
#include "tst_dlna_discovery.moc"
