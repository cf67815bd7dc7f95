/*
 * Answers HTTP/1.1 requests on loopback as a media provider would, with faults that a test can
 * script. Each accepted socket is wrapped in a FakeConnection, which cuts its buffered bytes into
 * a RecordedRequest, has the provider record it and asks for a matching fault. It then either acts
 * out that fault or sends the Response that route() builds, the body going out piece by piece as
 * the socket drains. Credentials, faults, registered files and recorded requests are shared behind
 * m_mutex, while sockets and servers are used on the provider's own thread. The plain port is
 * known only after listen().
 */
#include "fake_provider/fake_provider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

// A response before it goes out: headers plus an in-memory body or a slice of a file.
struct Response {
    int status = 200;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString filePath;
    // The slice is used only when filePath is set; it starts at fileOffset and runs for fileLength
    // bytes, which need not reach the end of the file.
    qint64 fileOffset = 0;
    qint64 fileLength = 0;

    // A non-empty path wins over body. Code that moves a file's bytes into body must also clear
    // the path, or length() goes on reporting the slice.
    bool isFile() const { return !filePath.isEmpty(); }
    qint64 length() const { return isFile() ? fileLength : body.size(); }
};

namespace {

// pump() adds pieces of at most 256 KiB while less than 1 MiB waits in the socket, so it leaves
// under 1.25 MiB queued however large the file is.
constexpr qint64 kWriteChunk = 256 * 1024;
constexpr qint64 kMaxBuffered = 1024 * 1024;
// Checked only while the blank line that ends the headers has not arrived; a client that never
// sends it is cut off above 64 KiB.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QString decodeFormComponent(QByteArray raw)
{
    // Plus signs become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c".
    raw.replace('+', ' ');
    return QUrl::fromPercentEncoding(raw);
}

QList<QPair<QString, QString>> decodeQuery(const QByteArray &rawQuery)
{
    QList<QPair<QString, QString>> out;
    if (rawQuery.isEmpty())
        return out;
    // Order and duplicates are kept and empty parts dropped: "a=1&&b" gives a with "1" and b with
    // an empty value. The split comes before decoding, so an encoded '&' or '=' stays inside its
    // value.
    for (const QByteArray &part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        // Only the first '=' separates, so "k=a=b" has the value "a=b".
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            out.append(qMakePair(decodeFormComponent(part), QString()));
        else
            out.append({decodeFormComponent(part.left(eq)), decodeFormComponent(part.mid(eq + 1))});
    }
    return out;
}

Response textResponse(int status, const QByteArray &text, const QByteArray &type = "text/plain; charset=utf-8")
{
    Response r;
    r.status = status;
    r.contentType = type;
    r.body = text;
    return r;
}

// Range handling for a resource of `size` bytes. Fills status, Content-Range and the slice.
bool applyRange(const QByteArray &rangeHeader, qint64 size, Response &r, qint64 &offset, qint64 &length)
{
    // The whole resource is the default, and every range that cannot be parsed returns with it and
    // status 200. The result is false only for a range that cannot be met; the response is then
    // complete as a 416 and the caller must add no body.
    offset = 0;
    length = size;
    r.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    if (rangeHeader.isEmpty())
        return true;
    const QByteArray spec = rangeHeader.trimmed();
    if (!spec.startsWith("bytes=") || spec.contains(','))
        return true; // unsupported forms: the whole resource
    const QByteArray range = spec.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return true;
    bool okStart = true;
    bool okEnd = true;
    const QByteArray a = range.left(dash).trimmed();
    const QByteArray b = range.mid(dash + 1).trimmed();
    qint64 first = 0;
    // Positions are inclusive, as in the header, so the last byte of a resource is size - 1.
    qint64 last = size - 1;
    // An empty start means the last N bytes: "bytes=-500" of 2000 gives first 1500 and last 1999.
    // A suffix longer than the resource is clamped to its start.
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&okEnd);
        if (!okEnd || suffix <= 0)
            return true;
        first = qMax<qint64>(0, size - suffix);
    } else {
        // With a start given, an empty end means up to the last byte, and an end past the resource
        // is clamped: "bytes=100-99999" of 2000 gives 100 to 1999, 1900 bytes.
        first = a.toLongLong(&okStart);
        if (!b.isEmpty())
            last = qMin(size - 1, b.toLongLong(&okEnd));
        if (!okStart || !okEnd)
            return true;
    }
    // Also reached for an empty resource, where first is 0 and size is 0, and for a reversed range
    // such as "bytes=9-5".
    if (first >= size || first > last) {
        r.status = 416;
        r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)));
        return false;
    }
    r.status = 206;
    r.headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-'
                                                                 + QByteArray::number(last) + '/' + QByteArray::number(size)));
    offset = first;
    // Both ends are included, hence the one: "bytes=0-0" is a single byte.
    length = last - first + 1;
    return true;
}

void setLingerZero(qintptr fd)
{
    // With a linger time of zero, closing the socket drops unsent data and sends a TCP reset
    // instead of the normal closing handshake.
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RecordedRequest

QString RecordedRequest::queryValue(const QString &key) const
{
    // The first of several equal keys wins. A missing key and one without a value both read as
    // empty; hasQuery() tells them apart.
    for (const auto &[k, v] : query) {
        if (k == key)
            return v;
    }
    return {};
}

bool RecordedRequest::hasQuery(const QString &key) const
{
    for (const auto &pair : query) {
        if (pair.first == key)
            return true;
    }
    return false;
}

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    // Header names compare without regard to case, and the first match wins when a header is
    // repeated.
    for (const auto &[k, v] : headers) {
        if (name.compare(k, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (name.compare(pair.first, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// FakeConnection: one client connection, requests answered one after the other.

class FakeConnection : public QObject {
public:
    FakeConnection(FakeProvider *provider, QTcpSocket *socket, bool tls)
        : QObject(provider), m_provider(provider), m_socket(socket), m_tls(tls)
    {
        // Ownership runs from provider to connection to socket, so deleting the provider ends its
        // open connections, and deleting the connection takes the socket along.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &FakeConnection::onReadyRead);
        // Drained bytes trigger the next pieces of the body, which is how a large file goes out
        // without blocking the thread.
        connect(socket, &QTcpSocket::bytesWritten, this, &FakeConnection::pump);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // An error that leaves the socket in another state does not end the connection here; only
        // an unconnected socket does. A failure may also emit disconnected, and a second
        // deleteLater() is harmless.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        });
        // Bytes that arrived before the signals were connected would not be announced again. The
        // zero timer handles them from the event loop, after construction has finished.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &FakeConnection::onReadyRead);
    }

private:
    void onReadyRead()
    {
        // Input is still read and thrown away, so the client can go on sending and simply gets no
        // answer.
        if (m_silent) {
            m_socket->readAll();
            return;
        }
        m_buffer += m_socket->readAll();
        processBuffer();
    }

    void processBuffer()
    {
        // One request is answered at a time. handle() sets m_busy, and whatever a client sent
        // ahead stays in m_buffer until finishResponse() clears the flag.
        while (!m_busy && !m_silent) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeaderBytes)
                    m_socket->abort();
                return;
            }
            RecordedRequest request;
            request.tls = m_tls;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            // The request line needs a method, a target and a version; with fewer parts the
            // connection is dropped without a reply.
            if (first.size() < 3) {
                m_socket->abort();
                return;
            }
            request.method = first.at(0);
            request.rawTarget = first.at(1);
            qint64 contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    contentLength = value.toLongLong();
            }
            // Nothing has been taken from the buffer yet, so the next readyRead parses the headers
            // again from the start. With the blank line at 100 and a Content-Length of 20, 124
            // bytes are needed, the 4 being the separator.
            if (m_buffer.size() < end + 4 + contentLength)
                return; // wait for the body
            request.body = m_buffer.mid(end + 4, contentLength);
            m_buffer.remove(0, end + 4 + contentLength);
            const qsizetype q = request.rawTarget.indexOf('?');
            request.rawPath = q < 0 ? request.rawTarget : request.rawTarget.left(q);
            request.rawQuery = q < 0 ? QByteArray() : request.rawTarget.mid(q + 1);
            // The decoded path serves for comparing; rawPath is kept because route() splits stream
            // addresses before decoding, where an encoded slash must not become a separator.
            request.path = QUrl::fromPercentEncoding(request.rawPath);
            request.query = decodeQuery(request.rawQuery);
            // Set anew for each request, so it must be read before the next one is parsed;
            // statusLine() and finishResponse() act on it.
            m_closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            handle(std::move(request));
        }
    }

    void handle(RecordedRequest request)
    {
        // Recorded before any fault is looked up, so a request that is reset, delayed or left
        // unanswered still shows in requests().
        m_provider->record(request);
        // Set before a possible delay, or requests arriving meanwhile would be parsed and could be
        // answered first.
        m_busy = true;
        const std::optional<Fault> fault = m_provider->takeFault(request);
        if (fault && fault->delayMs > 0) {
            // The timer has this connection as its context, so nothing runs if the connection is
            // deleted during the delay.
            QTimer::singleShot(fault->delayMs, this, [this, request, fault] { answer(request, fault); });
            return;
        }
        answer(request, fault);
    }

    void answer(const RecordedRequest &request, const std::optional<Fault> &fault)
    {
        const bool head = request.method == "HEAD";
        // A fault of kind None can still carry a delay, which handle() has already served; the
        // answer is then the normal one, only later.
        if (!fault || fault->kind == FaultKind::None) {
            send(m_provider->route(request), head);
            return;
        }
        switch (fault->kind) {
        case FaultKind::None:
            break;
        case FaultKind::Reset:
            // Must come before abort(), which closes the descriptor that the option is set on.
            setLingerZero(m_socket->socketDescriptor());
            m_socket->abort();
            deleteLater();
            return;
        case FaultKind::Silence:
            // m_busy stays set as well, so this connection gives no further answer but remains
            // open. The flag is never cleared; a client has to reconnect.
            m_silent = true;
            m_buffer.clear();
            return;
        case FaultKind::AuthFailure:
            send(textResponse(401, "Unauthorized"), head);
            return;
        case FaultKind::Status: {
            // Without a positive status the fault answers 500. A 204 gets no body even when the
            // fault supplies one, and other codes get a short text if none was given.
            const int status = fault->status > 0 ? fault->status : 500;
            Response r = textResponse(status, fault->body.isEmpty() && status != 204
                                                  ? "Status " + QByteArray::number(status) + " from the fake provider"
                                                  : (status == 204 ? QByteArray() : fault->body),
                                      fault->contentType.isEmpty() ? "text/plain; charset=utf-8" : fault->contentType);
            send(r, head);
            return;
        }
        case FaultKind::MalformedJson:
            // The status is a normal 200 and the type is JSON, so only parsing reveals the
            // problem; the default body stops in the middle of a string.
            send(textResponse(200, fault->body.isEmpty() ? "[{\"stream_id\":\"1\",\"name\":\"Cut off" : fault->body,
                              "application/json"),
                 head);
            return;
        case FaultKind::HtmlPage:
            send(textResponse(200,
                              fault->body.isEmpty() ? "<!DOCTYPE html><html><head><title>Maintenance</title></head>"
                                                      "<body><h1>Service temporarily unavailable</h1></body></html>"
                                                    : fault->body,
                              "text/html; charset=utf-8"),
                 head);
            return;
        case FaultKind::Body: {
            Response r = textResponse(fault->status > 0 ? fault->status : 200, fault->body,
                                      fault->contentType.isEmpty() ? "application/json" : fault->contentType);
            // A body file replaces the in-memory body and is sent from disk through pump(), with
            // its size taken at answer time.
            if (!fault->bodyFile.isEmpty()) {
                r.body.clear();
                r.filePath = fault->bodyFile;
                r.fileOffset = 0;
                r.fileLength = QFileInfo(fault->bodyFile).size();
            }
            r.headers.append(fault->headers);
            send(r, head);
            return;
        }
        case FaultKind::RedirectLoop: {
            Response r = textResponse(302, QByteArray());
            // The target goes back exactly as received, query included, so following it asks for
            // the same address again. It loops for as long as the fault still matches.
            r.headers.append({QByteArray("Location"), request.rawTarget});
            send(r, head);
            return;
        }
        case FaultKind::TruncatedBody: {
            Response r = materialise(m_provider->route(request));
            // A negative truncateAt cuts at half, so 1000 bytes give 500; a value beyond the body
            // is clamped and sends all of it.
            const qint64 cut = fault->truncateAt >= 0 ? qMin<qint64>(fault->truncateAt, r.body.size()) : r.body.size() / 2;
            // With keepLength the full size is announced, and the client can tell that bytes are
            // missing. Otherwise -1 leaves the length out, and the closed connection alone marks
            // the end of the body.
            QByteArray headerBlock = statusLine(r, fault->keepLength ? r.body.size() : -1, true);
            m_socket->write(headerBlock);
            m_socket->write(r.body.left(cut));
            m_socket->flush();
            // Closes only after the queued bytes are written, unlike abort(), which would discard
            // them. m_busy stays set because nothing more is answered here.
            m_socket->disconnectFromHost();
            return;
        }
        case FaultKind::ChunkedBody: {
            RecordedRequest whole = request;
            // Without the Range header route() builds the complete resource; the range headers it
            // adds are then removed, so the reply shows no sign of range support.
            whole.headers.removeIf([](const auto &h) { return h.first.compare("Range", Qt::CaseInsensitive) == 0; });
            Response r = materialise(m_provider->route(whole));
            r.headers.removeIf([](const auto &h) { return h.first == "Accept-Ranges" || h.first == "Content-Range"; });
            r.headers.append({QByteArray("Transfer-Encoding"), QByteArray("chunked")});
            // The -1 matters: a chunked body must not come with a Content-Length.
            m_socket->write(statusLine(r, -1, m_closeAfter));
            if (!head) {
                constexpr qsizetype piece = 64 * 1024;
                for (qsizetype at = 0; at < r.body.size(); at += piece) {
                    const QByteArray part = r.body.mid(at, piece);
                    // Chunk sizes are written in hexadecimal, so a full piece of 65536 bytes is
                    // announced as "10000".
                    m_socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
                }
                // The chunk of size zero ends the body; without it a client on a kept connection
                // would go on waiting.
                m_socket->write("0\r\n\r\n");
            }
            finishResponse();
            return;
        }
        case FaultKind::SlowBody: {
            Response r = materialise(m_provider->route(request));
            m_socket->write(statusLine(r, r.body.size(), false));
            const int chunks = qMax(1, fault->chunks);
            // Rounded up so that the number of pieces never exceeds the one asked for: 1000 bytes
            // in 3 chunks go out as 334, 334 and 332.
            const qsizetype piece = (r.body.size() + chunks - 1) / chunks;
            // The body and the offset are shared because the lambda is copied into the timer
            // connection and outlives this call; both copies must advance the same offset.
            auto body = std::make_shared<QByteArray>(r.body);
            auto offset = std::make_shared<qsizetype>(0);
            auto timer = new QTimer(this);
            timer->setInterval(qMax(1, fault->chunkDelayMs));
            const auto step = [this, body, offset, piece, timer] {
                // The client may leave between two pieces. The timer then removes itself and
                // finishResponse() is not called.
                if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
                    timer->deleteLater();
                    return;
                }
                const QByteArray part = body->mid(*offset, piece);
                *offset += part.size();
                m_socket->write(part);
                // An empty body also ends here on the first step, since 0 >= 0.
                if (*offset >= body->size()) {
                    timer->deleteLater();
                    finishResponse();
                }
            };
            connect(timer, &QTimer::timeout, this, step);
            timer->start();
            // The first piece goes out at once, so n pieces take n - 1 delays.
            step();
            return;
        }
        }
    }

    // Reads a file response into memory (for faults that cut or pace the body).
    Response materialise(Response r)
    {
        if (r.isFile()) {
            QFile file(r.filePath);
            // A file that cannot be opened or positioned leaves the body as it was, empty for a
            // file response from route().
            if (file.open(QIODevice::ReadOnly) && file.seek(r.fileOffset))
                r.body = file.read(r.fileLength);
            // From here on length() counts the bytes really held in body.
            r.filePath.clear();
        }
        return r;
    }

    QByteArray statusLine(const Response &r, qint64 contentLength, bool close)
    {
        // Builds the whole header block including the closing blank line. A negative contentLength
        // leaves that header out, and a 204 gets neither type nor length.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        out += "Server: fake-provider\r\n";
        if (!r.contentType.isEmpty() && r.status != 204)
            out += "Content-Type: " + r.contentType + "\r\n";
        for (const auto &[k, v] : r.headers)
            out += k + ": " + v + "\r\n";
        if (contentLength >= 0 && r.status != 204)
            out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
        out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        out += "\r\n";
        return out;
    }

    void send(const Response &r, bool head)
    {
        // The length is that of the full body even for HEAD, where the headers match those of a
        // GET but no body follows.
        m_socket->write(statusLine(r, r.length(), m_closeAfter));
        if (head || r.status == 204 || r.length() == 0) {
            finishResponse();
            return;
        }
        if (r.isFile()) {
            m_file = std::make_unique<QFile>(r.filePath);
            // The headers are already on their way with a length, so a file that fails to open can
            // no longer become an error status; the connection is cut instead.
            if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(r.fileOffset)) {
                m_socket->abort();
                return;
            }
            m_remaining = r.fileLength;
        } else {
            m_body = r.body;
            m_bodyOffset = 0;
            m_remaining = r.body.size();
        }
        // Starts the body off; later calls come from bytesWritten.
        pump();
    }

    // Writes the next pieces of the body while the socket's buffer is low.
    void pump()
    {
        // bytesWritten also fires for headers and for the bodies that faults write directly.
        // m_remaining is 0 then, so those calls do nothing.
        while (m_remaining > 0 && m_socket->bytesToWrite() < kMaxBuffered) {
            const qint64 n = qMin(m_remaining, kWriteChunk);
            QByteArray chunk;
            if (m_file) {
                chunk = m_file->read(n);
                // The file ended before the announced length, for instance because it shrank
                // meanwhile. Cutting the connection shows the client an incomplete body.
                if (chunk.isEmpty()) {
                    m_socket->abort();
                    return;
                }
            } else {
                chunk = m_body.mid(m_bodyOffset, n);
                m_bodyOffset += chunk.size();
            }
            m_remaining -= chunk.size();
            m_socket->write(chunk);
            if (m_remaining == 0) {
                // Must be released here, because pump() takes a set m_file as the sign to read
                // from the file and would ignore the in-memory body of the next response.
                m_file.reset();
                m_body.clear();
                finishResponse();
                return;
            }
        }
    }

    void finishResponse()
    {
        // Has to follow the last write of a response, since clearing the flag lets the next
        // buffered request be answered.
        m_busy = false;
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        // Deferred to the event loop because this may be running inside processBuffer() itself.
        // Without the call, a request already buffered would wait for new bytes to arrive.
        if (!m_buffer.isEmpty())
            QTimer::singleShot(0, this, &FakeConnection::processBuffer);
    }

    FakeProvider *m_provider;
    // Becomes null when the socket is destroyed, which the slow body's timer checks before
    // writing.
    QPointer<QTcpSocket> m_socket;
    bool m_tls;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_silent = false;
    bool m_closeAfter = false;
    std::unique_ptr<QFile> m_file;
    QByteArray m_body;
    qsizetype m_bodyOffset = 0;
    // Body bytes not yet handed to the socket; zero means that pump() has no response in progress.
    qint64 m_remaining = 0;
};

// ---------------------------------------------------------------------------------------------
// FakeProvider

FakeProvider::FakeProvider(ProviderOptions options, QObject *parent)
    : QObject(parent),
      m_data(std::make_unique<ProviderData>(options)),
      m_username(options.username),
      m_password(options.password)
{
}

FakeProvider::~FakeProvider()
{
    // These are plain system descriptors with no Qt owner. The servers and connections are child
    // objects and need no code here.
    for (const int fd : std::as_const(m_fillerFds))
        ::close(fd);
    if (m_unreachableFd >= 0)
        ::close(m_unreachableFd);
}

bool FakeProvider::listen(quint16 port, const QHostAddress &address)
{
    // Created on the thread that calls listen(), which must be the one the provider lives on,
    // because a child object has to share its parent's thread.
    m_server = new QTcpServer(this);
    if (!m_server->listen(address, port))
        return false;
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { onNewConnection(m_server, false); });
    // Only now is the port known, so the data can be given a base address that leads back to this
    // server.
    m_data->setPublicBase(baseUrl());
    return true;
}

quint16 FakeProvider::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl FakeProvider::baseUrl() const
{
    // The host is fixed whatever address listen() was given, and the port reads 0 before a server
    // exists.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

bool FakeProvider::listenTls(const TestCertificates &certificates)
{
    m_certificates = certificates;
    // Each certificate needs a server of its own, both on ports chosen by the system. A failed
    // listen yields null and makes listenTls() return false, though the other server may be
    // running.
    const auto make = [this](const QSslCertificate &cert, const QSslKey &key) -> QTcpServer * {
        auto *server = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        // No certificate is asked of the client; whether the client accepts the server's is
        // decided on its side.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return nullptr;
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { onNewConnection(server, true); });
        return server;
    };
    m_tlsServer = make(certificates.server, certificates.serverKey);
    m_untrustedServer = make(certificates.untrusted, certificates.untrustedKey);
    return m_tlsServer && m_untrustedServer;
}

QUrl FakeProvider::tlsBaseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_tlsServer ? m_tlsServer->serverPort() : 0));
}

QUrl FakeProvider::untrustedTlsBaseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_untrustedServer ? m_untrustedServer->serverPort() : 0));
}

QUrl FakeProvider::unreachableUrl()
{
    // Set up on the first call only; later calls return the same port, and the descriptors stay
    // open until the destructor.
    if (m_unreachableFd < 0) {
        m_unreachableFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one, which getsockname() then reads back.
        addr.sin_port = 0;
        ::bind(m_unreachableFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::listen(m_unreachableFd, 0);
        socklen_t len = sizeof(addr);
        ::getsockname(m_unreachableFd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_unreachablePort = ntohs(addr.sin_port);
        // Fill the accept queue: later connection attempts get no answer at all.
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, so connect() returns at once even for an attempt that is left pending.
            // The descriptors are kept because closing them would give up their places.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
            m_fillerFds.append(fd);
        }
        // Leaves a moment for the two connection attempts to settle before a caller tries the
        // address.
        QThread::msleep(20);
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_unreachablePort));
}

QUrl FakeProvider::nonReadingUrl()
{
    // Created once and reused. Clients can connect, but no code reads from their sockets.
    if (!m_nonReadingServer) {
        m_nonReadingServer = new QTcpServer(this);
        m_nonReadingServer->listen(QHostAddress::LocalHost, 0);
        connect(m_nonReadingServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_nonReadingServer->nextPendingConnection()) {
                // A small receive buffer so that an upload stalls early.
                socket->setReadBufferSize(1);
                // The kernel keeps a receive buffer apart from Qt's, so both are kept small;
                // otherwise it would go on taking in data for a while.
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
                m_heldSockets.append(socket);
            }
        });
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_nonReadingServer->serverPort()));
}

void FakeProvider::setCredentials(const QString &username, const QString &password)
{
    {
        // Guards only the provider's own copies, which route() compares with; the data object is
        // updated after the lock is released.
        QMutexLocker lock(&m_mutex);
        m_username = username;
        m_password = password;
    }
    m_data->setCredentials(username, password);
}

QString FakeProvider::username() const
{
    QMutexLocker lock(&m_mutex);
    return m_username;
}

QString FakeProvider::password() const
{
    QMutexLocker lock(&m_mutex);
    return m_password;
}

void FakeProvider::addFault(const Fault &fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.append(fault);
}

void FakeProvider::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

void FakeProvider::addFile(const QString &urlPath, const QString &filePath)
{
    QMutexLocker lock(&m_mutex);
    // Matched against the whole decoded path, ahead of folders and stream addresses but after the
    // fixed endpoints in route(). Registering a path again replaces its file.
    m_files.insert(urlPath, filePath);
}

void FakeProvider::addStaticFolder(const QString &urlPrefix, const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    QString prefix = urlPrefix;
    // The closing slash makes the prefix end at a segment, so "/media" matches "/media/a.ts" but
    // not "/mediafile".
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    m_folders.append({prefix, QDir(folder).canonicalPath()});
}

void FakeProvider::setStreamFile(const QString &filePath)
{
    QMutexLocker lock(&m_mutex);
    // Every stream address with valid credentials and a numeric id then gets this one file; an
    // empty path goes back to the generated body.
    m_streamFile = filePath;
}

void FakeProvider::setRotatingStreamTokens(bool rotating)
{
    QMutexLocker lock(&m_mutex);
    m_rotatingTokens = rotating;
}

void FakeProvider::setAuthReply(const QByteArray &json)
{
    QMutexLocker lock(&m_mutex);
    m_authReply = json;
}

void FakeProvider::setActivationReply(const QString &code, const QByteArray &json)
{
    QMutexLocker lock(&m_mutex);
    m_activationReplies.insert(code, json);
}

QList<RecordedRequest> FakeProvider::requests() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy taken under the lock, so the caller can walk through it while new requests
    // are being recorded.
    return m_requests;
}

QList<RecordedRequest> FakeProvider::requests(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    QList<RecordedRequest> out;
    for (const auto &r : m_requests) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

std::optional<RecordedRequest> FakeProvider::lastRequest() const
{
    QMutexLocker lock(&m_mutex);
    if (m_requests.isEmpty())
        return std::nullopt;
    return m_requests.last();
}

void FakeProvider::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

void FakeProvider::record(const RecordedRequest &request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}

std::optional<Fault> FakeProvider::takeFault(const RecordedRequest &request)
{
    QMutexLocker lock(&m_mutex);
    const QString action = request.queryValue(QStringLiteral("action"));
    // Faults are tried in the order they were added and the first match is used, so a general one
    // placed early hides a more specific one behind it.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &f = m_faults[i];
        if (!f.path.isEmpty() && f.path != request.path)
            continue;
        if (!f.method.isEmpty() && f.method != request.method)
            continue;
        // An action of "-" matches only requests without that parameter, an empty one matches any
        // request, and any other text must be equal.
        if (f.action == u"-" ? request.hasQuery(QStringLiteral("action")) : (!f.action.isEmpty() && f.action != action))
            continue;
        // Copied before the count is touched, because removeAt() invalidates the reference.
        Fault match = f;
        // With times at 2 the fault serves two requests and is then removed; zero or less means
        // that it is never used up.
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return match;
    }
    return std::nullopt;
}

void FakeProvider::setFeedbackReply(const QByteArray &json)
{
    QMutexLocker lock(&m_mutex);
    m_feedbackReply = json;
}

void FakeProvider::onNewConnection(QTcpServer *server, bool tls)
{
    // One signal can stand for several waiting clients, so the queue is emptied. Each connection
    // object deletes itself when its socket disconnects.
    while (QTcpSocket *socket = server->nextPendingConnection())
        new FakeConnection(this, socket, tls);
}

namespace {

Response jsonResponse(const QByteArray &body)
{
    Response r;
    r.body = body;
    return r;
}

} // namespace

Response FakeProvider::route(const RecordedRequest &request)
{
    QString user;
    QString pass;
    QString streamFile;
    {
        // Copies the settings and lets the lock go, since branches below take it again. One
        // request thus sees a matching pair of name and password even if they change meanwhile.
        QMutexLocker lock(&m_mutex);
        user = m_username;
        pass = m_password;
        streamFile = m_streamFile;
    }
    const auto queryCredentialsOk = [&] {
        // The parameter must be present, so a request without a username fails even when the
        // configured name is empty.
        return request.hasQuery(QStringLiteral("username")) && request.queryValue(QStringLiteral("username")) == user
            && request.queryValue(QStringLiteral("password")) == pass;
    };
    const QString &path = request.path;

    if (path == u"/player_api.php") {
        if (!queryCredentialsOk())
            return textResponse(401, "{\"user_info\":{\"auth\":0}}", "application/json");
        const QString action = request.queryValue(QStringLiteral("action"));
        const QString category = request.queryValue(QStringLiteral("category_id"));
        if (!request.hasQuery(QStringLiteral("action"))) {
            QMutexLocker lock(&m_mutex);
            // A reply set by the test takes precedence; while it is empty, the generated one is
            // used.
            return jsonResponse(m_authReply.isEmpty() ? m_data->authReply() : m_authReply);
        }
        if (action == u"get_live_categories")
            return jsonResponse(m_data->categories(QStringLiteral("live")));
        if (action == u"get_vod_categories")
            return jsonResponse(m_data->categories(QStringLiteral("vod")));
        if (action == u"get_series_categories")
            return jsonResponse(m_data->categories(QStringLiteral("series")));
        if (action == u"get_live_streams")
            return jsonResponse(m_data->liveStreams(category));
        if (action == u"get_vod_streams")
            return jsonResponse(m_data->vodStreams(category));
        if (action == u"get_series")
            return jsonResponse(m_data->series(category));
        if (action == u"get_vod_info") {
            const QByteArray body = m_data->vodInfo(request.queryValue(QStringLiteral("vod_id")).toInt());
            // An unknown id still answers 200, with empty arrays in place of objects, so a
            // client's parser has to cope with both shapes. An id that is not a number is looked
            // up as 0.
            return jsonResponse(body.isEmpty() ? QByteArray("{\"info\":[],\"movie_data\":[]}") : body);
        }
        if (action == u"get_series_info") {
            const QByteArray body = m_data->seriesInfo(request.queryValue(QStringLiteral("series_id")).toInt());
            return jsonResponse(body.isEmpty() ? QByteArray("{\"seasons\":[],\"info\":[],\"episodes\":[]}") : body);
        }
        if (action == u"get_simple_data_table" || action == u"get_short_epg")
            return jsonResponse(m_data->simpleDataTable(request.queryValue(QStringLiteral("stream_id")).toInt()));
        // An unknown action is no error either: it gets an empty list with status 200.
        return jsonResponse("[]");
    }
    if (path == u"/xmltv.php") {
        if (!queryCredentialsOk())
            return textResponse(401, "Unauthorized");
        Response r = jsonResponse(m_data->xmltv());
        r.contentType = "application/xml; charset=utf-8";
        return r;
    }
    if (path == u"/get.php" || path == u"/playlist.m3u") {
        // Only get.php asks for credentials; the plain playlist address is open to any client.
        if (path == u"/get.php" && !queryCredentialsOk())
            return textResponse(401, "Unauthorized");
        QByteArray body = m_data->m3u();
        std::optional<int> token;
        {
            QMutexLocker lock(&m_mutex);
            // Counted per download and only while rotation is on, so every download in that mode
            // carries different stream addresses.
            if (m_rotatingTokens)
                token = ++m_playlistDownloads;
        }
        if (token) {
            // A segment before the file name, so that the extension still ends the URL.
            const QByteArray segment = "t" + QByteArray::number(*token) + "/";
            QByteArray tokened;
            // Reserves an eighth more than the original for the added segments; a playlist that
            // needs more simply grows.
            tokened.reserve(body.size() + body.size() / 8);
            for (qsizetype at = 0; at < body.size();) {
                qsizetype end = body.indexOf('\n', at);
                // The last line may lack its line feed; it is handled like the others and gains
                // one in the output.
                if (end < 0)
                    end = body.size();
                const QByteArrayView line = QByteArrayView(body).sliced(at, end - at);
                const qsizetype slash = line.lastIndexOf('/');
                // Only address lines change: with token 3, "/a/b/5.ts" becomes "/a/b/t3/5.ts".
                // Empty lines, lines starting with '#' and lines without a slash are copied as
                // they are.
                if (!line.isEmpty() && line.front() != '#' && slash >= 0) {
                    tokened += line.first(slash + 1);
                    tokened += segment;
                    tokened += line.sliced(slash + 1);
                } else {
                    tokened += line;
                }
                tokened += '\n';
                at = end + 1;
            }
            body = std::move(tokened);
        }
        Response r = jsonResponse(body);
        r.contentType = "audio/x-mpegurl";
        return r;
    }
    if (path == u"/corvel/api") {
        if (request.method != "POST")
            return textResponse(405, "POST only");
        QByteArray data = request.body;
        if (!data.startsWith("data="))
            return textResponse(400, "missing data");
        // Drops the five characters of "data=" and decodes strictly. The value is not
        // percent-decoded first, so padding sent as "%3D" gives a 400.
        const auto decoded = QByteArray::fromBase64Encoding(data.mid(5), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return textResponse(400, "data is not base64");
        // Text that is not a JSON object becomes an empty object here and ends in the reply for an
        // unknown code, not in an error.
        const QJsonObject object = QJsonDocument::fromJson(*decoded).object();
        QMutexLocker lock(&m_mutex);
        if (object.value(QStringLiteral("helper_name")).toString() == u"post_report")
            return jsonResponse(m_feedbackReply);
        const QString code = object.value(QStringLiteral("activation_code")).toString();
        const auto it = m_activationReplies.constFind(code);
        // A code without a registered reply gets a 200 with an empty list.
        return jsonResponse(it != m_activationReplies.constEnd() ? it.value() : QByteArray("{\"VANTREL_APP\":[]}"));
    }
    if (path == u"/activation.php")
        return jsonResponse("{\"status\":\"ok\"}");

    // Registered files and folders.
    const QByteArray range = request.header("Range");
    const auto fileResponse = [&](const QString &filePath) -> Response {
        QFileInfo info(filePath);
        // Also turns away folders, so the address of a registered folder itself gives 404 and no
        // listing.
        if (!info.isFile())
            return textResponse(404, "Not found");
        Response r;
        r.contentType = "application/octet-stream";
        if (filePath.endsWith(QLatin1String(".mp4")))
            r.contentType = "video/mp4";
        else if (filePath.endsWith(QLatin1String(".ts")))
            r.contentType = "video/mp2t";
        else if (filePath.endsWith(QLatin1String(".m3u")) || filePath.endsWith(QLatin1String(".m3u8")))
            r.contentType = "audio/x-mpegurl";
        else if (filePath.endsWith(QLatin1String(".xml")))
            r.contentType = "application/xml";
        else if (filePath.endsWith(QLatin1String(".json")))
            r.contentType = "application/json";
        qint64 offset = 0;
        qint64 length = 0;
        // For a 416 the path stays unset, which makes the response an empty one whose headers
        // alone carry the answer.
        if (!applyRange(range, info.size(), r, offset, length))
            return r;
        r.filePath = filePath;
        r.fileOffset = offset;
        r.fileLength = length;
        return r;
    };
    {
        QString file;
        {
            QMutexLocker lock(&m_mutex);
            // An exact file is looked up first, then the folders in the order they were
            // registered.
            file = m_files.value(path);
            if (file.isEmpty()) {
                for (const auto &[prefix, folder] : std::as_const(m_folders)) {
                    if (!path.startsWith(prefix))
                        continue;
                    // cleanPath() resolves ".." before the comparison: under "/srv/m" the rest
                    // "../x" becomes "/srv/x", which does not begin with "/srv/m/" and is not
                    // served.
                    const QString candidate = QDir::cleanPath(folder + u'/' + path.mid(prefix.size()));
                    if (candidate.startsWith(folder + u'/'))
                        file = candidate;
                    // The first matching prefix decides, even when its candidate was rejected;
                    // later folders are not tried.
                    break;
                }
            }
        }
        if (!file.isEmpty())
            return fileResponse(file);
    }

    // Stream URLs: /live|movie|series/<user>/<password>/<id>[.ext] and /<user>/<password>/<id>.
    const QList<QByteArray> segments = request.rawPath.mid(1).split('/');
    const auto isStreamKind = [](const QByteArray &s) { return s == "live" || s == "movie" || s == "series" || s == "timeshift"; };
    // Index of the user name among the segments: "/movie/u/p/7.mp4" has four and gives 1, "/u/p/7"
    // has three and gives 0. Any other shape stays at -1 and ends in the 404 below.
    qsizetype userAt = -1;
    if (segments.size() == 4 && isStreamKind(segments.at(0)))
        userAt = 1;
    else if (segments.size() == 3)
        userAt = 0;
    if (userAt >= 0) {
        // Decoded only after the split, so a password containing an encoded slash still counts as
        // one segment.
        const QString u = QUrl::fromPercentEncoding(segments.at(userAt));
        const QString p = QUrl::fromPercentEncoding(segments.at(userAt + 1));
        if (u != user || p != pass)
            return textResponse(401, "Unauthorized");
        const QByteArray last = segments.at(userAt + 2);
        bool numeric = false;
        // The id is the part before the first dot, "7" for "7.mp4". It only has to be a number; it
        // is not looked up in the data.
        last.left(last.indexOf('.') < 0 ? last.size() : last.indexOf('.')).toLongLong(&numeric);
        if (!numeric)
            return textResponse(404, "Not found");
        if (!streamFile.isEmpty())
            return fileResponse(streamFile);
        const QByteArray body = m_data->streamBody();
        Response r;
        // An address without an extension counts as a transport stream, like one ending in ".ts";
        // other extensions get the MP4 type.
        r.contentType = last.endsWith(".ts") || !last.contains('.') ? "video/mp2t" : "video/mp4";
        qint64 offset = 0;
        qint64 length = 0;
        if (!applyRange(range, body.size(), r, offset, length))
            return r;
        // The generated body is cut here, whereas a file response only notes its slice and is read
        // while being sent.
        r.body = body.mid(offset, length);
        return r;
    }
    return textResponse(404, "Not found");
}

// ---------------------------------------------------------------------------------------------
// FakeProviderThread

FakeProviderThread::FakeProviderThread(ProviderOptions options) : m_options(std::move(options)) {}

FakeProviderThread::~FakeProviderThread()
{
    if (m_thread) {
        if (m_provider)
            QMetaObject::invokeMethod(m_provider, [p = m_provider] { delete p; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        // A QThread must have finished before it is deleted.
        m_thread->wait();
        delete m_thread;
    }
}

bool FakeProviderThread::start(quint16 port)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fake-provider"));
    // Created without a parent, since moveToThread() refuses an object that has one.
    m_provider = new FakeProvider(m_options);
    m_provider->moveToThread(m_thread);
    m_thread->start();
    bool ok = false;
    // listen() has to run on the new thread so that its server is created there. The blocking call
    // is what lets the lambda write to the local variable, and it would deadlock if made from that
    // same thread. After a failure the thread keeps running until the destructor.
    QMetaObject::invokeMethod(
        m_provider, [this, port, &ok] { ok = m_provider->listen(port); }, Qt::BlockingQueuedConnection);
    return ok;
}

} // namespace fake
