/*
 * Plays the network side of DLNA discovery for tests, on loopback only. A test fills Responder
 * with answers whose LOCATION points at a DescriptionServer url, and stores an upnpDescription
 * body there under the same path. A search datagram then brings back the answers, and fetching the
 * location returns the description. Both classes work from socket signals, so an event loop must
 * run in their thread, and both record what they received for later checks.
 */
#pragma once

// DLNA discovery over loopback: a scripted SSDP responder (the discovery service sends its
// searches to it instead of the multicast group) and a small HTTP server of device descriptions.
#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace testsupport {

// A UPnP root device description.
inline QByteArray upnpDescription(const QString &type, const QString &name, const QString &udn, const QStringList &serviceTypes,
                       const QString &embedded = {})
{
    QByteArray services;
    // The control path takes the fourth colon-separated field:
    // urn:schemas-upnp-org:service:ContentDirectory:1 gives /ctl/ContentDirectory.
    for (const QString &service : serviceTypes)
        services += "<service><serviceType>" + service.toUtf8() + "</serviceType><controlURL>/ctl/"
                  + service.section(u':', 3, 3).toUtf8() + "</controlURL></service>";
    QByteArray inner;
    // The nested device has a ContentDirectory service whatever its type, with its own control
    // path, so a test can tell which device was chosen.
    if (!embedded.isEmpty())
        inner = "<deviceList><device><deviceType>" + embedded.toUtf8()
              + "</deviceType><friendlyName>Inner</friendlyName><serviceList><service><serviceType>"
                "urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><controlURL>/inner</controlURL></service>"
                "</serviceList></device></deviceList>";
    // An empty udn leaves the UDN element out altogether, which gives a description without an
    // identity.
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
        // No port is named, so the system picks a free one and parallel tests do not collide; url
        // reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // The path is the second word of the request line: "GET /a.xml HTTP/1.1" gives
                    // /a.xml.
                    const QString path = QString::fromLatin1(request.split(' ').value(1));
                    // Counted before the lookup, so requests answered with 404 are included.
                    ++requests[path];
                    const QByteArray body = bodies.value(path);
                    socket->write("HTTP/1.1 " + QByteArray(bodies.contains(path) ? "200 OK" : "404 Not Found")
                                  + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending reply has been written out.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

    // Read at each request, so a test may add or replace bodies while the server runs.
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
                // Each response goes out as its own datagram to the address and port the search
                // came from. With no responses the search is still recorded but gets silence.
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
    // Raw datagrams in order of arrival, so a test can check their content as well as their
    // number.
    QList<QByteArray> searches;

private:
    QUdpSocket m_socket;
};

} // namespace testsupport
