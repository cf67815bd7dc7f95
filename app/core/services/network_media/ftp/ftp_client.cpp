/*
 * Lists, measures and downloads files of an FTP server through libcurl, and offers a remote file
 * as a seekable byte source. Each FtpClient request builds an address and passes it to run(),
 * which blocks until the transfer ends and throws when it fails. Replies and data arrive in a
 * Transfer through onReply() and onData(). Each run uses a handle of its own, so no login is kept
 * between calls; FtpByteReader therefore fetches a window at a time and serves small reads from
 * it.
 */
#include "core/services/network_media/ftp/ftp_client.h"

#include "core/services/network_media/ftp/curl_api.h"
#include "core/services/network_media/network_protocol_handler.h"
#include "core/services/network_media/share_listings.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cctype>
#include <cstring>

// Shared by all readers. It counts the bytes fetched into windows, not those handed to callers.
std::atomic<qint64> FtpByteReader::s_totalRead{0};

namespace {

constexpr long kTimeoutSeconds = 30;

// What one transfer collects: the last refusing reply and the bytes (or where they go).
struct Transfer {
    QByteArray lastReply;
    QByteArray body;
    // Negative means no limit; otherwise body never grows beyond this many bytes.
    qint64 limit = -1;
    // Borrowed, so the function must outlive the run. When set, it gets the data instead of body,
    // and limit is not looked at.
    const std::function<bool(const char *, qint64)> *sink = nullptr;
    bool stoppedBySink = false;
    // The whole transfer's time limit, when it has one (CURLOPT_TIMEOUT_MS).
    std::optional<std::chrono::milliseconds> timeLimit;
};

// Gets the server's replies line by line, without a terminating null. Anything but the full size
// as the result would make libcurl abort the transfer.
size_t onReply(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Replies 4xx and 5xx explain a failure; the last one is kept.
    if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(uchar(line[1])))
        transfer->lastReply = line;
    return size * count;
}

// Returning 0 for data that did arrive makes libcurl end with CURLE_WRITE_ERROR; run() tells from
// the Transfer whether that was wanted.
size_t onData(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const qint64 n = qint64(size * count);
    if (transfer->sink) {
        if (!(*transfer->sink)(data, n)) {
            transfer->stoppedBySink = true;
            return 0;
        }
        return size * count;
    }
    // With a limit of 100 and 90 bytes held, a block of 20 adds 10 and ends the transfer.
    if (transfer->limit >= 0 && transfer->body.size() + n > transfer->limit) {
        transfer->body.append(data, transfer->limit - transfer->body.size());
        return 0; // enough: the transfer ends here
    }
    transfer->body.append(data, n);
    return size * count;
}

// An IPv6 address gets brackets, or its colons would be read as the start of the port.
QString bracketHost(const QString &host)
{
    QString h = host;
    while (h.startsWith(u'/') || h.startsWith(u'\\'))
        h.remove(0, 1);
    while (h.endsWith(u'/') || h.endsWith(u'\\'))
        h.chop(1);
    return h.contains(u':') && !h.startsWith(u'[') ? u'[' + h + u']' : h;
}

// Split before encoding, so the slashes stay separators: "/a//b c" becomes "/a/b%20c", and "/"
// becomes nothing.
QByteArray encodedPath(const QString &path)
{
    QByteArray out;
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts))
        out += '/' + QUrl::toPercentEncoding(segment);
    return out;
}

} // namespace

FtpLogin FtpLogin::of(const NetworkShare &share, const std::optional<QString> &password)
{
    FtpLogin login;
    login.host = share.host;
    login.port = share.port;
    // An empty user name counts as none.
    login.user = share.username && !share.username->isEmpty() ? *share.username : QStringLiteral("anonymous");
    login.password = password.value_or(QString());
    return login;
}

FtpClient::FtpClient(FtpLogin login)
    : m_login(std::move(login))
{
}

QByteArray FtpClient::url(const QString &path, bool folder) const
{
    // "%2F" makes the path absolute (libcurl's paths are relative to the login folder).
    QByteArray out = "ftp://" + bracketHost(m_login.host).toUtf8() + ':' + QByteArray::number(m_login.port) + "/%2F";
    // The leading slash goes because "%2F" already stands for it: "/a/b" ends as "/%2Fa/b". The
    // slash added for a folder makes libcurl list it instead of fetching a file.
    const QByteArray rest = encodedPath(path);
    out += rest.isEmpty() ? QByteArray() : rest.mid(1);
    if (folder && !out.endsWith('/'))
        out += '/';
    return out;
}

// Carries the user name but never the password. Encoding the name keeps an "@" or ":" in it from
// splitting the address in the wrong place.
QString FtpClient::directUrl(const NetworkShare &share, const QString &path)
{
    const FtpLogin login = FtpLogin::of(share, std::nullopt);
    return QStringLiteral("ftp://") + QString::fromLatin1(QUrl::toPercentEncoding(login.user)) + u'@' + bracketHost(login.host)
         + u':' + QString::number(login.port) + QString::fromLatin1(encodedPath(path));
}

namespace {

// Runs one request; throws NetworkError with the server's refusing reply or libcurl's text.
void run(const FtpLogin &login, const QByteArray &url, Transfer &transfer, const std::function<void(CurlEasy &)> &extra,
         const std::function<void(CurlEasy &)> &after = {})
{
    if (login.port < 1 || login.port > 65535)
        throw NetworkError(QStringLiteral("Invalid port %1").arg(login.port));
    CurlEasy curl;
    const QByteArray user = login.user.toUtf8();
    const QByteArray password = login.password.toUtf8();
    curl.set(CURLOPT_URL, url.constData());
    curl.set(CURLOPT_PROTOCOLS_STR, "ftp");
    curl.set(CURLOPT_USERNAME, user.constData());
    curl.set(CURLOPT_PASSWORD, password.constData());
    // Keeps libcurl from using signals for its time-outs, which would not work safely with several
    // threads.
    curl.set(CURLOPT_NOSIGNAL, 1L);
    curl.set(CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutSeconds);
    // Together with the next option this ends a transfer that moves less than one byte a second
    // for 30 seconds. A slow one that keeps moving has no time limit here.
    curl.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.set(CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
    curl.set(CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl.set(CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    curl.set(CURLOPT_HEADERFUNCTION, &onReply);
    curl.set(CURLOPT_HEADERDATA, &transfer);
    curl.set(CURLOPT_WRITEFUNCTION, &onData);
    curl.set(CURLOPT_WRITEDATA, &transfer);
    // Runs after the common options, so a request can add to them or replace them.
    if (extra)
        extra(curl);
    QElapsedTimer clock;
    clock.start();
    const CURLcode code = curl.perform();
    if (code == CURLE_OK) {
        if (after)
            after(curl);
        return;
    }
    // Must come before the other checks, since libcurl reports even this intended stop as an
    // error.
    if (code == CURLE_WRITE_ERROR && transfer.limit >= 0 && transfer.body.size() >= transfer.limit)
        return; // stopped on purpose after the wanted bytes
    if (code == CURLE_WRITE_ERROR && transfer.stoppedBySink)
        throw NetworkError(QStringLiteral("The copy cannot be written"));
    // Other time-outs (connecting, a silent server) end sooner. libcurl counts whole
    // milliseconds from its own start: it may end a little before this clock says the limit.
    if (code == CURLE_OPERATION_TIMEDOUT && transfer.timeLimit && clock.elapsed() + 50 >= transfer.timeLimit->count())
        throw ShareListings::ListingBoundError(ShareListings::tooSlowText(*transfer.timeLimit));
    if (code == CURLE_LOGIN_DENIED)
        throw NetworkError(QStringLiteral("Login refused") + (transfer.lastReply.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(transfer.lastReply)));
    // The server's own words come before libcurl's general text.
    if (!transfer.lastReply.isEmpty())
        throw NetworkError(QString::fromUtf8(transfer.lastReply));
    throw NetworkError(curl.errorText(code));
}

} // namespace

void FtpClient::login() const
{
    Transfer transfer;
    run(m_login, url(QString(), true), transfer, [](CurlEasy &curl) { curl.set(CURLOPT_NOBODY, 1L); });
}

// Nothing is transferred; a folder that cannot be entered shows as the server's refusal, which
// run() throws.
void FtpClient::checkFolder(const QString &path) const
{
    Transfer transfer;
    run(m_login, url(path, true), transfer, [](CurlEasy &curl) { curl.set(CURLOPT_NOBODY, 1L); });
}

QList<NetworkFile> FtpClient::list(const QString &path, int *leftOut) const
{
    // The entries are read as they arrive: a listing past a bound ends there.
    const ShareListings::Limits limits = ShareListings::limits();
    ShareListings::MlsdReader reader(path, limits);
    // An exception must not pass through libcurl's C code, so the sink keeps it and stops the
    // transfer. It is thrown again below in place of the write error run() makes of that stop.
    std::exception_ptr refused;
    const std::function<bool(const char *, qint64)> sink = [&](const char *data, qint64 n) {
        try {
            reader.feed(data, qsizetype(n));
            return true;
        } catch (...) {
            refused = std::current_exception();
            return false;
        }
    };
    Transfer transfer;
    transfer.sink = &sink;
    transfer.timeLimit = limits.maxTime;
    try {
        run(m_login, url(path, true), transfer, [&](CurlEasy &curl) {
            curl.set(CURLOPT_CUSTOMREQUEST, "MLSD");
            curl.set(CURLOPT_TIMEOUT_MS, long(limits.maxTime.count()));
        });
    } catch (...) {
        if (refused)
            std::rethrow_exception(refused);
        throw;
    }
    QList<NetworkFile> files = reader.finish();
    if (leftOut)
        *leftOut = reader.leftOut();
    return files;
}

// Stays -1 when the server does not tell the size.
qint64 FtpClient::size(const QString &path) const
{
    Transfer transfer;
    curl_off_t length = -1;
    run(m_login, url(path, false), transfer, [](CurlEasy &curl) { curl.set(CURLOPT_NOBODY, 1L); },
        [&](CurlEasy &curl) { curl.info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length); });
    return length;
}

void FtpClient::download(const QString &path, const std::function<bool(const char *, qint64)> &sink) const
{
    Transfer transfer;
    transfer.sink = &sink;
    // Zero asks for a binary transfer, so line ends are not converted.
    run(m_login, url(path, false), transfer, [](CurlEasy &curl) { curl.set(CURLOPT_TRANSFERTEXT, 0L); });
}

QByteArray FtpClient::fetchRange(const QString &path, qint64 offset, qint64 length) const
{
    Transfer transfer;
    transfer.limit = length;
    // The reservation is capped, so a huge length does not take its memory before any data has
    // come.
    transfer.body.reserve(qMin<qint64>(length, 16 * 1024 * 1024));
    // Both ends are included: offset 100 and length 50 give "100-149". The length must be at least
    // 1. The limit also ends the transfer if a server sends more than was asked for.
    const QByteArray range = QByteArray::number(offset) + '-' + QByteArray::number(offset + length - 1);
    run(m_login, url(path, false), transfer, [&](CurlEasy &curl) { curl.set(CURLOPT_RANGE, range.constData()); });
    return transfer.body;
}

QList<NetworkFile> FtpClient::parseMlsd(const QByteArray &reply, const QString &folder)
{
    return ShareListings::parseMlsd(reply, folder, ShareListings::limits());
}

// Asks for the size once and turns failures into ByteSourceError. An unknown size of -1 is
// accepted, and the end is then found by reading.
std::unique_ptr<ByteSource> FtpByteReader::open(const ShareSessions::Session &session, const QString &path)
{
    FtpClient client(FtpLogin::of(session.share, session.password));
    qint64 size = -1;
    try {
        size = client.size(path);
    } catch (const std::exception &e) {
        throw ByteSourceError(QString::fromUtf8(e.what()));
    }
    return std::make_unique<FtpByteReader>(std::move(client), path, size);
}

FtpByteReader::FtpByteReader(FtpClient client, QString path, qint64 size)
    : m_client(std::move(client))
    , m_path(std::move(path))
    , m_size(size)
{
}

qint64 FtpByteReader::read(char *buffer, qint64 max)
{
    if (max <= 0 || (m_size >= 0 && m_position >= m_size))
        return 0;
    // An empty window contains no position, so the first read always fetches.
    if (m_position < m_windowStart || m_position >= m_windowStart + m_window.size()) {
        qint64 length = kWindow;
        if (m_size >= 0)
            length = qMin(length, m_size - m_position);
        try {
            // If this throws, the old window and its start remain a matching pair, because the
            // start is changed only afterwards.
            m_window = m_client.fetchRange(m_path, m_position, length);
        } catch (const std::exception &e) {
            throw ByteSourceError(QString::fromUtf8(e.what()));
        }
        m_windowStart = m_position;
        s_totalRead.fetch_add(m_window.size(), std::memory_order_relaxed);
        if (m_window.isEmpty())
            return 0;
    }
    const qint64 from = m_position - m_windowStart;
    // May be less than max even before the end of the file: with 1000 bytes from 5000, position
    // 5900 and max 300, 100 are given. Callers have to read on until 0.
    const qint64 n = qMin(max, qint64(m_window.size()) - from);
    std::memcpy(buffer, m_window.constData() + from, size_t(n));
    m_position += n;
    return n;
}

// Sends no request and keeps the window, so moving within it costs nothing. A position past a
// known end is accepted, and the next read gives 0.
void FtpByteReader::seek(qint64 offset)
{
    if (offset < 0)
        throw ByteSourceError(QStringLiteral("Invalid position"));
    m_position = offset;
}

qint64 FtpByteReader::totalBytesRead() { return s_totalRead.load(); }
