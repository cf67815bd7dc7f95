/*
 * Searches the network for UPnP devices by SSDP, downloads the description each answer points to,
 * and lists the devices that offer media. Control passes from scanForDevices() to onDatagrams(),
 * startFetches(), fetchDescription() and processDevice(), and a finished fetch starts the next
 * waiting one. These share the member state without locks because they run on the object's own
 * thread; just the parsing goes to a worker. A generation number, raised when a scan starts and
 * when it is stopped, lets late callbacks see that their scan is over and leave the newer state
 * alone.
 */
#include "core/services/network_media/dlna/dlna_discovery_service.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/network/http_client.h"
#include "core/services/network_media/share_listings.h"
#include "core/utils/concurrency/serial_worker.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

constexpr auto kTag = u"DlnaDiscoveryService";
constexpr qint64 kDescriptionLimit = 1024 * 1024;
constexpr int kDescriptionDepth = 32;
constexpr int kDescriptionAttributes = 64;
// Reading one description (on a worker) may take this long.
constexpr std::chrono::milliseconds kDescriptionParseTime{5000};

// Parsing leaves an absent element and an empty one as the same empty string; both become nullopt,
// so value_or() can supply a fallback.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// MX lets a device delay its answer by up to three seconds, so a scan has to wait longer than
// that. The empty line ends the request, as in HTTP.
const QByteArray DlnaDiscoveryService::kSearchRequest = "M-SEARCH * HTTP/1.1\r\n"
                                                        "HOST: 239.255.255.250:1900\r\n"
                                                        "MAN: \"ssdp:discover\"\r\n"
                                                        "MX: 3\r\n"
                                                        "ST: upnp:rootdevice\r\n"
                                                        "\r\n";

QString DlnaDevice::toString() const { return QStringLiteral("DlnaDevice(") + friendlyName + QStringLiteral(" at ") + location + u')'; }

// Goes through the tokens once with two counters: depth counts the open elements, deviceDepth the
// open device elements. Values are taken only while deviceDepth is 1, and a repeated element
// overwrites the earlier value. Every broken limit and every XML error throws, so a returned
// description was read to its end.
UpnpDescription UpnpDescription::parse(const QByteArray &xml, const QString &location, QDeadlineTimer deadline)
{
    // Checked on the raw bytes first, because QXmlStreamReader gathers all attributes of an
    // element while reading its start tag; a check inside the loop would come after that work.
    if (ShareListings::mostAttributes(xml, kDescriptionAttributes) > kDescriptionAttributes)
        throw std::runtime_error(QStringLiteral("unreadable description: an element has more than %1 attributes")
                                     .arg(kDescriptionAttributes)
                                     .toStdString());
    UpnpDescription description;
    description.location = location;
    QXmlStreamReader reader(xml);
    int deviceDepth = 0; // 1: the root device; more: embedded ones, not looked at
    bool sawRoot = false;
    QString serviceType;
    QString controlUrl;
    bool inService = false;
    int depth = 0;
    for (quint32 tokens = 0; !reader.atEnd(); ++tokens) {
        // The clock is read at tokens 0, 1024, 2048 and so on, to keep it cheap. Token 0 counts
        // too, so a deadline that has already passed throws before anything is read.
        if ((tokens & 1023) == 0 && deadline.hasExpired())
            throw std::runtime_error("unreadable description: reading it took too long");
        reader.readNext();
        // A description has no use for a document type: its entities could only blow up the text.
        if (reader.isDTD())
            throw std::runtime_error("unreadable description: it declares a document type");
        // The view points into the reader's own data and ends with the next read, so no branch may
        // use it after readElementText().
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            // The root element has depth 1, so the 33rd nested element is the first to throw.
            if (++depth > kDescriptionDepth)
                throw std::runtime_error("unreadable description: nested too deep");
            // An embedded device raises the counter to 2, which keeps its friendlyName or UDN from
            // replacing those of the root device.
            if (name == u"device") {
                ++deviceDepth;
                sawRoot = true;
            } else if (deviceDepth == 1) {
                if (name == u"service") {
                    inService = true;
                    // Cleared for each service, or one without a controlURL would inherit the
                    // address of the service before it.
                    serviceType.clear();
                    controlUrl.clear();
                } else if (inService && name == u"serviceType") {
                    // readElementText() stops on the element's own end tag. A child element inside
                    // it is a reader error by default, which ends the loop and is thrown below it.
                    serviceType = reader.readElementText().trimmed();
                } else if (inService && name == u"controlURL") {
                    controlUrl = reader.readElementText().trimmed();
                } else if (!inService && name == u"deviceType") {
                    description.deviceType = reader.readElementText().trimmed();
                } else if (!inService && name == u"friendlyName") {
                    description.friendlyName = reader.readElementText().trimmed();
                } else if (!inService && name == u"manufacturer") {
                    description.manufacturer = reader.readElementText().trimmed();
                } else if (!inService && name == u"modelName") {
                    description.modelName = reader.readElementText().trimmed();
                } else if (!inService && name == u"UDN") {
                    description.udn = reader.readElementText().trimmed();
                }
            }
        } else if (reader.isEndElement()) {
            if (name == u"device") {
                --deviceDepth;
            } else if (deviceDepth == 1 && name == u"service") {
                inService = false;
                // Added at the end tag, so serviceType and controlURL may come in either order. A
                // service lacking one of them is still added, with an empty string in its place.
                description.services.append({serviceType, controlUrl});
            }
        }
        // An element read whole by readElementText() ends here too.
        if (reader.isEndElement())
            --depth;
    }
    // Asked before sawRoot, so a document cut off early reports its XML error and not a missing
    // device.
    if (reader.hasError())
        throw std::runtime_error(("unreadable description: " + reader.errorString()).toStdString());
    if (!sawRoot)
        throw std::runtime_error("the description has no device");
    return description;
}

// Made on first use and never deleted, so its destructor does not run while the program's statics
// are torn down. The object belongs to the thread of the first call.
DlnaDiscoveryService &DlnaDiscoveryService::instance()
{
    static DlnaDiscoveryService *service = new DlnaDiscoveryService;
    return *service;
}

DlnaDiscoveryService::DlnaDiscoveryService(QObject *parent)
    : QObject(parent)
{
}

// Defined here because destroying the unique_ptr needs the complete SerialWorker, which the header
// only declares.
DlnaDiscoveryService::~DlnaDiscoveryService() = default;

// Harmless to repeat, as the list is empty afterwards. deleteLater() keeps a socket alive until
// control is back in the event loop, so this may run below one of that socket's own signals.
void DlnaDiscoveryService::closeSockets()
{
    for (const QPointer<QUdpSocket> &socket : std::as_const(m_sockets)) {
        if (socket) {
            socket->close();
            socket->deleteLater();
        }
    }
    m_sockets.clear();
}

QCoro::Task<QList<DlnaDevice>> DlnaDiscoveryService::scanForDevices()
{
    // A second caller does not wait for the running scan: it gets the servers found so far.
    if (m_scanning) {
        AppLogger::info(QStringLiteral("[DLNA] Scan already in progress"), LogCategory::Network, kTag);
        co_return QList<DlnaDevice>(m_devices); // a copy: QCoro may move from what it is given
    }
    const quint64 generation = ++m_generation;
    m_scanning = true;
    m_devices.clear();
    m_fetched.clear();
    m_waiting.clear();
    // Starting again from zero is right even with old fetches under way: they compare generations
    // and no longer touch this counter.
    m_fetching = 0;
    m_capLogged = false;
    // Sent after the reset and with m_scanning set, so listeners see an empty list and a running
    // scan.
    emit devicesChanged(m_devices);
    AppLogger::info(QStringLiteral("[DLNA] Starting device discovery (timeout: %1s)").arg(m_scanMs / 1000), LogCategory::Network, kTag);
    try {
        // One HTTP client per scan: a stopped scan's fetches end with it.
        m_http = std::make_shared<HttpClient>(HttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)});
        // A description is read from the host that answered: a redirect elsewhere is refused.
        m_http->networkAccessManager()->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        const QList<std::pair<QHostAddress, QHostAddress>> families = {
            {QHostAddress(QHostAddress::AnyIPv4), QHostAddress(QStringLiteral("239.255.255.250"))},
            {QHostAddress(QHostAddress::AnyIPv6), QHostAddress(QStringLiteral("FF05::C"))}};
        // One family is enough: a socket that cannot be bound, say for want of IPv6, is logged and
        // skipped, and the scan fails only when none is left.
        for (const auto &[bindTo, group] : families) {
            if (m_testTarget && bindTo.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            auto *socket = new QUdpSocket(this);
            // Port 0 lets the system choose a free port; devices answer to the port the search
            // came from.
            if (!socket->bind(bindTo, 0)) {
                AppLogger::info(QStringLiteral("[DLNA] Could not bind %1: %2").arg(bindTo.toString(), socket->errorString()),
                                LogCategory::Network, kTag);
                socket->deleteLater();
                continue;
            }
            m_sockets.append(socket);
            // The handler keeps the generation of the scan that opened the socket, so it can tell
            // later whether that scan is still the current one.
            QObject::connect(socket, &QUdpSocket::readyRead, this, [this, socket, generation] { onDatagrams(socket, generation); });
            // UDP may lose datagrams, hence three copies. The repeated answers they bring are
            // dropped through m_fetched.
            for (int i = 0; i < 3; ++i) {
                if (m_testTarget)
                    socket->writeDatagram(kSearchRequest, m_testTarget->first, m_testTarget->second);
                else
                    socket->writeDatagram(kSearchRequest, group, 1900);
            }
        }
        if (m_sockets.isEmpty())
            throw std::runtime_error("no socket could be bound");
        // Awaiting the timer suspends only this coroutine. The event loop goes on delivering
        // datagrams and finished fetches, which fill m_devices in the meantime.
        QTimer wait;
        wait.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
        wait.start(m_scanMs);
        co_await wait;
        // stopScan() does not cut the wait short: the coroutine still wakes at its time and must
        // leave before closeSockets(), or it would close the sockets of a newer scan.
        if (generation != m_generation)
            co_return QList<DlnaDevice>(m_devices); // stopped: a newer scan owns the state now
        closeSockets();
        AppLogger::info(QStringLiteral("[DLNA] Discovery complete, found %1 media servers").arg(m_devices.size()), LogCategory::Network, kTag);
        // From here on a description still being fetched or parsed is dropped, because
        // fetchDescription() asks for m_scanning as well as the generation.
        m_scanning = false;
    } catch (...) {
        // The failure ends here: the caller gets the list as it stands and no exception.
        AppLogger::error(QStringLiteral("DLNA discovery failed: ") + exceptionText(std::current_exception()), LogCategory::General, kTag);
        if (generation == m_generation)
            m_scanning = false;
    }
    // Reached after success and after failure. The signal is sent even when the list has not
    // changed, and by then isScanning() is false.
    if (generation == m_generation) {
        closeSockets();
        emit devicesChanged(m_devices);
    }
    co_return QList<DlnaDevice>(m_devices); // a copy: QCoro may move from what it is given
}

// Raising the generation cuts off the waiting scan and its fetches, so the counters can be reset
// at once. The devices found so far stay in the list, and no signal is sent.
void DlnaDiscoveryService::stopScan()
{
    ++m_generation;
    m_waiting.clear();
    m_fetching = 0;
    closeSockets();
    m_http.reset();
    m_scanning = false;
}

void DlnaDiscoveryService::onDatagrams(QUdpSocket *socket, quint64 generation)
{
    // Every pending datagram has to be taken, even those of an ended scan, because QUdpSocket does
    // not emit readyRead() again while an earlier one is unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(8192);
        if (generation != m_generation)
            continue;
        const QByteArray data = datagram.data();
        // Other SSDP traffic, such as announcements and searches, has no such status line and is
        // passed over.
        if (!data.contains("HTTP/1.1 200 OK"))
            continue;
        QString location;
        for (const QByteArray &line : data.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            // Only the first colon separates name and value, so the colons within the address
            // survive. Lines without a colon give -1 and are skipped; trimmed() also removes the
            // CR left by splitting at LF.
            if (colon > 0 && line.left(colon).trimmed().compare("LOCATION", Qt::CaseInsensitive) == 0) {
                location = QString::fromUtf8(line.mid(colon + 1).trimmed());
                break;
            }
        }
        // Any host may answer: only plain http descriptions, each address once per scan, a few
        // at a time and at most kMaxFetchesPerScan of them.
        if (location.isEmpty() || !location.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) || m_fetched.contains(location))
            continue;
        // The set counts accepted addresses, waiting ones included: 64 are taken, and the 65th new
        // one is refused and logged once for the scan.
        if (m_fetched.size() >= kMaxFetchesPerScan) {
            if (!m_capLogged)
                AppLogger::warning(QStringLiteral("[DLNA] More than %1 device addresses answered: the others are not fetched").arg(kMaxFetchesPerScan),
                                   LogCategory::Network, kTag);
            m_capLogged = true;
            continue;
        }
        // Noted when queued and not when fetched, so copies of an answer add nothing, and a failed
        // address is not tried again in this scan.
        m_fetched.insert(location);
        m_waiting.append(location);
    }
    startFetches(generation);
}

// The address is taken by value because the coroutine runs on after startFetches() has dropped its
// task. Nobody awaits that task, so every error has to be caught and logged in here.
QCoro::Task<void> DlnaDiscoveryService::fetchDescription(QString location, quint64 generation)
{
    // After each wait, self is tested before the generation, since members cannot be read once the
    // object is gone. The local reference keeps the client alive for this request even after
    // stopScan() has reset m_http.
    QPointer<DlnaDiscoveryService> self(this);
    std::shared_ptr<HttpClient> http = m_http;
    try {
        if (http) {
            // One byte more than allowed is read, no more: the rest is never taken off the network.
            HttpRequestOptions options;
            options.maxBytes = kDescriptionLimit + 1;
            QCoro::Task<HttpResponse> asking = http->get(QUrl(location), {}, options);
            const HttpResponse response = co_await asking;
            // Nothing more when the scan ended meanwhile.
            if (self && generation == m_generation && m_scanning) {
                // Exactly 1048576 bytes pass; one more byte shows that the description goes on
                // past the limit.
                if (response.truncated || response.body.size() > kDescriptionLimit)
                    throw std::runtime_error("the description is larger than 1 MiB");
                // Read on a worker of its own (a description may be slow to read, and this is the UI
                // thread), one after the other: servers are listed in the order they answered.
                if (!m_parser)
                    m_parser = std::make_unique<SerialWorker>(QStringLiteral("dlna-descriptions"));
                // The lambda owns its copies because it runs on another thread. The deadline is
                // made inside it, so the five seconds start when the worker begins this
                // description, not while it waits behind others.
                QCoro::Task<UpnpDescription> parsing = m_parser->run([body = response.body, location] {
                    return UpnpDescription::parse(body, location, QDeadlineTimer(kDescriptionParseTime));
                });
                const UpnpDescription description = co_await parsing;
                // Asked again because parsing was a second wait, during which the scan may have
                // ended.
                if (self && generation == m_generation && m_scanning)
                    processDevice(description);
            }
        }
    } catch (...) {
        if (self && generation == m_generation)
            AppLogger::info(QStringLiteral("[DLNA] Discovery error: ") + exceptionText(std::current_exception()), LogCategory::Network, kTag);
    }
    if (self && generation == m_generation) {
        // Given back only within the same generation: a stop or a new scan has already set the
        // counter to zero, and a late decrement would make it negative or free a place too many.
        --m_fetching;
        if (m_scanning)
            startFetches(generation);
        else
            m_waiting.clear();
    }
}

// The count goes up before the call because a QCoro task starts running at once and may come back
// here before it returns; dropping the task does not cancel it. With six addresses waiting, four
// start and two follow as places become free.
void DlnaDiscoveryService::startFetches(quint64 generation)
{
    while (m_fetching < kMaxFetchesAtOnce && !m_waiting.isEmpty()) {
        ++m_fetching;
        QCoro::Task<void> fetching = fetchDescription(m_waiting.takeFirst(), generation);
        Q_UNUSED(fetching);
    }
}

void DlnaDiscoveryService::processDevice(const UpnpDescription &description)
{
    try {
        std::optional<QString> contentDirectory;
        // The first match wins. Comparing by substring accepts the service type whatever version
        // number it ends with.
        for (const auto &[type, control] : description.services) {
            if (type.contains(QStringLiteral("ContentDirectory"))) {
                contentDirectory = control;
                break;
            }
        }
        // Names as any device on the network wrote them: cut to a name's length, no control characters.
        const QString friendlyName = NetworkShare::cleanName(description.friendlyName);
        const QString name = friendlyName.isEmpty() ? QStringLiteral("Unknown Device") : friendlyName;
        // Either sign is enough: a media server type without the service is listed with no
        // contentDirectoryUrl, and another type that has the service is listed too.
        if (!description.deviceType.contains(QStringLiteral("MediaServer")) && !contentDirectory) {
            AppLogger::info(QStringLiteral("[DLNA] Found device (not media server): ") + name, LogCategory::Network, kTag);
            return;
        }
        DlnaDevice device;
        device.id = !description.udn.isEmpty()        ? description.udn
                    : !description.location.isEmpty() ? description.location
                                                      : QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        device.friendlyName = name;
        device.manufacturer = nonEmpty(NetworkShare::cleanName(description.manufacturer));
        device.modelName = nonEmpty(NetworkShare::cleanName(description.modelName));
        device.location = description.location;
        device.contentDirectoryUrl = contentDirectory;
        // A server that answers over both IPv4 and IPv6 has two addresses but one UDN, so it is
        // listed once, with the address whose description was read first.
        if (std::any_of(m_devices.cbegin(), m_devices.cend(), [&](const DlnaDevice &d) { return d.id == device.id; }))
            return;
        m_devices.append(device);
        emit devicesChanged(m_devices);
        AppLogger::info(QStringLiteral("[DLNA] Found media server: %1 (%2)").arg(name, device.manufacturer.value_or(QStringLiteral("Unknown"))),
                        LogCategory::Network, kTag);
    } catch (...) {
        AppLogger::info(QStringLiteral("[DLNA] Could not parse device: ") + exceptionText(std::current_exception()), LogCategory::Network, kTag);
    }
}

// The port is 80 when the address names none. The path is the control URL just as the description
// wrote it, which may be relative, or "/" when there is no ContentDirectory service.
NetworkShare DlnaDiscoveryService::createShareFromDevice(const DlnaDevice &device)
{
    NetworkShare share;
    share.id = QStringLiteral("dlna_") + device.id;
    share.name = device.friendlyName;
    share.protocol = NetworkProtocol::Dlna;
    const QUrl url(device.location);
    share.host = url.host();
    share.port = url.port(80);
    share.path = device.contentDirectoryUrl.value_or(QStringLiteral("/"));
    return share;
}
