#pragma once

#include "core/models/network_share.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class HttpClient;
class QUdpSocket;
class SerialWorker;

// One media server found on the network.
struct DlnaDevice {
    QString id; // its UDN, else its description address, else the time it was found
    QString friendlyName;
    std::optional<QString> manufacturer;
    std::optional<QString> modelName;
    QString location;
    std::optional<QString> contentDirectoryUrl;

    bool operator==(const DlnaDevice &) const = default;
    // "DlnaDevice(<name> at <location>)".
    QString toString() const;
};

// A root device as its description tells it (embedded devices are not looked at).
struct UpnpDescription {
    QString deviceType;
    QString friendlyName;
    QString manufacturer;
    QString modelName;
    QString udn;
    QList<std::pair<QString, QString>> services; // (serviceType, controlURL)
    QString location;

    // Throws std::runtime_error for a document without a root device, one with a document type,
    // nested deeper than 32, with an element of more than 64 attributes, or still being read at
    // `deadline`. Any thread.
    static UpnpDescription parse(const QByteArray &xml, const QString &location,
                                 QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
};

// Finds UPnP media servers with SSDP: one search of ten seconds at a time, three M-SEARCH
// datagrams from an IPv4 and an IPv6 socket, each answering LOCATION (http:// only) fetched once
// per scan (5 s, 1 MiB at most, redirects only to the same host and port; read on a worker), at
// most kMaxFetchesAtOnce at a time and kMaxFetchesPerScan in all. The list grows as servers answer
// (devicesChanged). Runs on the thread that made it (the UI thread).
class DlnaDiscoveryService : public QObject {
    Q_OBJECT

public:
    static DlnaDiscoveryService &instance();

    // The exact request sent (CR LF line ends, 101 bytes).
    static const QByteArray kSearchRequest;
    static constexpr int kMaxFetchesAtOnce = 4;
    static constexpr int kMaxFetchesPerScan = 64;

    // Waits `wait` (ten seconds) and yields the list; a scan already running yields the list at once.
    QCoro::Task<QList<DlnaDevice>> scanForDevices();
    void stopScan();
    bool isScanning() const { return m_scanning; }
    const QList<DlnaDevice> &devices() const { return m_devices; }

    // A location of protocol DLNA for the device (id "dlna_<device id>").
    static NetworkShare createShareFromDevice(const DlnaDevice &device);

    // Tests: how long a scan waits, and where the IPv4 socket sends its searches instead of the
    // multicast group (the IPv6 socket then sends none).
    void setScanTimeForTests(int milliseconds) { m_scanMs = milliseconds; }
    void setSearchTargetForTests(std::optional<std::pair<QHostAddress, quint16>> target) { m_testTarget = std::move(target); }

signals:
    void devicesChanged(const QList<DlnaDevice> &devices);

private:
    explicit DlnaDiscoveryService(QObject *parent = nullptr);
    ~DlnaDiscoveryService() override;
    void onDatagrams(QUdpSocket *socket, quint64 generation);
    QCoro::Task<void> fetchDescription(QString location, quint64 generation);
    void startFetches(quint64 generation);
    void processDevice(const UpnpDescription &description);
    void closeSockets();

    QList<DlnaDevice> m_devices;
    bool m_scanning = false;
    quint64 m_generation = 0;
    QList<QPointer<QUdpSocket>> m_sockets;
    QSet<QString> m_fetched;
    QStringList m_waiting; // addresses not fetched yet
    int m_fetching = 0;
    bool m_capLogged = false;
    std::shared_ptr<HttpClient> m_http;
    std::unique_ptr<SerialWorker> m_parser; // reads the descriptions, in the order they came
    int m_scanMs = 10000;
    std::optional<std::pair<QHostAddress, quint16>> m_testTarget;
};
