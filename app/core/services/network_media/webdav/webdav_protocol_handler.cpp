/*
 * Lists WebDAV folders with PROPFIND and, where a server gives no usable WebDAV answer, takes the
 * links of its plain HTML pages instead. connect probes the root of the share, chooses between the
 * two ways and stores share, password and mode; listFiles and getStreamUrl throw until it has
 * succeeded, and disconnect clears what it stored. Requests go out through WebDavTransfer,
 * listings with size and time bounds added by boundedRequest, and replies are parsed on a pool
 * thread. Failures travel as exceptions, and their type decides whether the HTML way may still be
 * tried.
 */
#include "core/services/network_media/webdav/webdav_protocol_handler.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/network/http_client.h"
#include "core/services/network_media/share_listings.h"
#include "core/services/network_media/webdav/webdav_transfer.h"

#include <QCoroFuture>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr auto kTag = u"WebDavProtocolHandler";

// A function-local static, like the list below, is built on first use, so neither depends on the
// order in which globals of other source files are initialized.
QMutex &casMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hands out a reference to the shared list: hold casMutex() for as long as it is read or written.
QList<QSslCertificate> &extraCas()
{
    static QList<QSslCertificate> list;
    return list;
}

// A server that did not answer in time: asking it again for a plain page would only wait as
// long once more.
bool timedOut(const std::exception_ptr &error)
{
    // Rethrowing is the way to see the type inside an exception_ptr. The pointer must not be null,
    // so callers ask only after a read has failed.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        // A listing that outlives its whole time is not found here: boundedRequest reports it as
        // UnreadableListing, which callers test for separately.
        return e.kind() == HttpErrorKind::ConnectionTimeout || e.kind() == HttpErrorKind::SendTimeout
            || e.kind() == HttpErrorKind::ReceiveTimeout;
    } catch (...) {
    }
    return false;
}

bool isUnreadableListing(const std::exception_ptr &error);

QString withLeadingSlash(const QString &path) { return path.startsWith(u'/') ? path : u'/' + path; }

// Every segment percent-encoded; empty segments kept (the caller folds them where it must).
QString encodedPath(const QString &path)
{
    // Split before encoding, because toPercentEncoding would turn the separators into %2F as well.
    // "/a b/c#1" becomes "/a%20b/c%231". The input must be plain text: an already encoded "%20"
    // would come out as "%2520".
    QStringList segments = path.split(u'/');
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(u'/');
}

// Builds scheme, host and port; throws NetworkError for a port outside 1 to 65535, so everything
// that builds an address through it can throw too.
QString origin(const NetworkShare &share)
{
    // A port is used as given: one outside the valid range is refused, never wrapped or replaced.
    if (share.port < 1 || share.port > 65535)
        throw NetworkError(QStringLiteral("Invalid port %1").arg(share.port));
    const QString host = share.host.contains(u':') && !share.host.startsWith(u'[') ? u'[' + share.host + u']' : share.host;
    return WebDav::scheme(share.port) + QStringLiteral("://") + host + u':' + QString::number(share.port);
}

// Stops at one character, so the root "/" stays as it is while "/a//" becomes "/a".
QString trimmedSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A user name counts only when it is not empty, and a missing password is then sent as an empty
// one. A password alone goes with an empty user name. With neither, the result is nullopt and the
// request carries no login at all.
std::optional<HttpCredentials> credentialsOf(const NetworkShare &share, const std::optional<QString> &password)
{
    if (share.username && !share.username->isEmpty())
        return HttpCredentials{*share.username, password.value_or(QString())};
    if (password)
        return HttpCredentials{QString(), *password};
    return std::nullopt;
}

// A server that answered as WebDAV but whose listing could not be read, or went past a bound:
// reported as it is, never taken for a server without WebDAV.
class UnreadableListing : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// One listing request held to the listing bounds: at most maxBytes + 1 bytes of the reply are
// read, and the request stops after maxTime. Past a bound it throws UnreadableListing; other
// failures are HttpError.
QCoro::Task<HttpResponse> boundedRequest(WebDavTransfer::Request request)
{
    const ShareListings::Limits limits = ShareListings::limits();
    // One byte over the limit tells a full reply from an oversized one. With a limit of 100, a
    // body of 100 bytes passes, one of 101 arrives whole and fails the size test below, and one of
    // 102 is cut at 101 and marked truncated. Both tests are therefore needed.
    request.maxBytes = limits.maxBytes + 1;
    request.maxTime = limits.maxTime;
    QCoro::Task<WebDavTransfer::Result> asking = WebDavTransfer::run(std::move(request));
    WebDavTransfer::Result result = co_await asking;
    // Tested first, since an expired result carries no body to judge.
    if (result.expired)
        throw UnreadableListing(ShareListings::tooSlowText(limits.maxTime));
    if (result.response.truncated || result.response.body.size() > limits.maxBytes)
        throw UnreadableListing(ShareListings::tooLargeText(limits.maxBytes));
    co_return std::move(result.response);
}

// A reply that says it is a WebDAV listing: a multistatus status or an XML body.
bool claimsListing(const HttpResponse &response)
{
    // Only 2xx replies get this far, as the transfer throws for other statuses. A true result
    // makes a later parse error final instead of a reason to try the HTML pages.
    return response.statusCode == 207 || response.header("Content-Type").toLower().contains("xml");
}

bool isUnreadableListing(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UnreadableListing &) {
        return true;
    } catch (...) {
    }
    return false;
}

// Naming the five properties the listing asks for spares the server from sending all it knows
// about every entry.
const QByteArray kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:displayname/><d:resourcetype/>"
                                 "<d:getcontenttype/><d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>\n";

} // namespace

namespace WebDav {

QString scheme(qint64 port) { return port == 443 ? QStringLiteral("https") : QStringLiteral("http"); }

QUrl baseAddress(const NetworkShare &share)
{
    // StrictMode makes a malformed address an invalid QUrl instead of letting Qt repair it into a
    // different one.
    return QUrl(origin(share) + encodedPath(withLeadingSlash(share.path)), QUrl::StrictMode);
}

// "media" gives "/media/" and an empty path gives "/". The closing slash lets mapPath compare
// whole segments: "/media2/" does not begin with "/media/".
QString folderBase(const NetworkShare &share)
{
    QString base = withLeadingSlash(share.path);
    if (!base.endsWith(u'/'))
        base += u'/';
    return base;
}

// With a share path of "/dav", "/dav" maps to "/", "/dav/films" to "/films", and "/music" stays
// "/music" because it does not begin with the base.
QString mapPath(const std::optional<NetworkShare> &share, const QString &path)
{
    QString relative = path;
    // A share at the root has no prefix to strip, so its paths only get their leading slash.
    if (share && !share->path.isEmpty() && share->path != u"/") {
        QString t = withLeadingSlash(path);
        // The slash is added for the comparison alone, so that the share's own path without one
        // still matches the base.
        if (!t.endsWith(u'/'))
            t += u'/';
        const QString base = folderBase(*share);
        if (t.startsWith(base)) {
            relative = t.mid(base.size());
            if (relative.isEmpty()) {
                relative = QStringLiteral("/");
            } else {
                relative = withLeadingSlash(relative);
                // Takes back the slash added for the comparison, but keeps one that the caller
                // wrote.
                if (!path.endsWith(u'/') && relative.endsWith(u'/'))
                    relative.chop(1);
            }
        }
    }
    return withLeadingSlash(relative);
}

// Share "/dav" and relative "/films" give the path "/dav/films/". Throws NetworkError for an
// invalid port, through origin.
QUrl folderAddress(const NetworkShare &share, const QString &relative)
{
    QString full = trimmedSlash(withLeadingSlash(share.path));
    // A root share adds nothing of its own, as the relative part always brings a leading slash:
    // "/" with "/films" gives "/films/".
    if (full == u"/")
        full.clear();
    full += withLeadingSlash(relative);
    if (!full.endsWith(u'/'))
        full += u'/';
    full.replace(QStringLiteral("//"), QStringLiteral("/"));
    return QUrl(origin(share) + encodedPath(full), QUrl::StrictMode);
}

QString streamAddress(const NetworkShare &share, const std::optional<QString> &password, const QString &filePath)
{
    QString sharePath = withLeadingSlash(share.path);
    if (sharePath.endsWith(u'/'))
        sharePath.chop(1);
    QString full = sharePath + withLeadingSlash(filePath);
    // Repeated because one pass only halves a run of slashes: "a///b" becomes "a//b" and then
    // "a/b".
    while (full.contains(QStringLiteral("//")))
        full.replace(QStringLiteral("//"), QStringLiteral("/"));
    QString address = scheme(share.port) + QStringLiteral("://");
    // Both parts are encoded so that a ":", "/" or "@" inside them cannot end the user information
    // early. The colon is written even when there is no password.
    if (share.username && !share.username->isEmpty())
        address += QString::fromLatin1(QUrl::toPercentEncoding(*share.username)) + u':'
                 + QString::fromLatin1(QUrl::toPercentEncoding(password.value_or(QString()))) + u'@';
    const QString host = share.host.contains(u':') && !share.host.startsWith(u'[') ? u'[' + share.host + u']' : share.host;
    return address + host + u':' + QString::number(share.port) + encodedPath(full);
}

QList<NetworkFile> parseMultiStatus(const QByteArray &xml, const QUrl &requested, const QString &relative)
{
    // Passes no deadline; readFolder calls ShareListings directly because it has one to pass on.
    return ShareListings::parseMultiStatus(xml, requested, relative, ShareListings::limits());
}

QList<NetworkFile> parseHtmlListing(const QString &page, const QString &relative)
{
    return ShareListings::parseHtmlListing(page, relative, ShareListings::limits());
}

} // namespace WebDav

const QString WebDavProtocolHandler::kNotConnected = QStringLiteral("Not connected to WebDAV server");

void WebDavProtocolHandler::setExtraCaCertificates(QList<QSslCertificate> certificates)
{
    // Handlers may be constructed on another thread while the list is replaced, so both sides take
    // the lock.
    QMutexLocker lock(&casMutex());
    extraCas() = std::move(certificates);
}

WebDavProtocolHandler::WebDavProtocolHandler()
{
    QMutexLocker lock(&casMutex());
    m_cas = extraCas();
}

// A request still waiting holds its own reference to this flag, so on resuming it can learn that
// the handler is gone without touching any member.
WebDavProtocolHandler::~WebDavProtocolHandler() { *m_alive = false; }

// Static and with parameters by value: the coroutine frame owns all it needs, so the read can
// finish even when the handler is destroyed meanwhile.
QCoro::Task<QList<NetworkFile>> WebDavProtocolHandler::readFolder(QList<QSslCertificate> cas, NetworkShare share,
                                                                  std::optional<QString> password, QString relative)
{
    const QUrl address = WebDav::folderAddress(share, relative);
    WebDavTransfer::Request request;
    request.method = "PROPFIND";
    request.url = address;
    request.body = kPropfindBody;
    // Depth 1 asks for the folder and its direct members; without the header a server may take the
    // request as covering the whole tree.
    request.headers = {{QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")},
                       {QByteArray("Depth"), QByteArray("1")}};
    request.credentials = credentialsOf(share, password);
    request.extraCas = std::move(cas);
    // The listing's whole time, its reading included.
    const QDeadlineTimer deadline(ShareListings::limits().maxTime);
    QCoro::Task<HttpResponse> asking = boundedRequest(std::move(request));
    HttpResponse response = co_await asking;
    const bool listing = claimsListing(response);
    // A large folder's reply takes long to read: off this (the UI) thread.
    struct Parsed {
        QList<NetworkFile> files;
        std::optional<QString> error;
        bool bound = false;
    };
    // The task owns the body and copies of the rest, so it does not depend on this frame. Errors
    // come back as text in Parsed rather than as exceptions through the future, which leaves the
    // choice of exception type to the code after the wait.
    QFuture<Parsed> parsing = QtConcurrent::run([body = std::move(response.body), address, relative, deadline] {
        Parsed parsed;
        try {
            parsed.files = ShareListings::parseMultiStatus(body, address, relative, ShareListings::limits(), deadline);
            NetworkFile::sortListing(parsed.files);
        } catch (const std::exception &e) {
            parsed.error = QString::fromUtf8(e.what());
        }
        return parsed;
    });
    Parsed parsed = co_await parsing;
    // The same parse error means two things. A 207 reply with broken XML becomes UnreadableListing
    // and ends the attempt; a 200 HTML page sent in answer to PROPFIND becomes a plain
    // NetworkError, after which the callers try the HTML way.
    if (parsed.error && listing)
        throw UnreadableListing(*parsed.error);
    if (parsed.error)
        throw NetworkError(*parsed.error);
    co_return std::move(parsed.files);
}

// Asks for the page without credentials, so a server that wants a login for its pages does not
// pass. Failures are logged or dropped and come back as false, not as an exception.
QCoro::Task<bool> WebDavProtocolHandler::testHttpFallback(QList<QSslCertificate> cas, QUrl address)
{
    try {
        WebDavTransfer::Request request;
        request.url = std::move(address);
        request.extraCas = std::move(cas);
        // The status is all it needs: little of the page is read (redirects are followed first).
        request.maxBytes = 64 * 1024;
        request.maxTime = ShareListings::limits().maxTime;
        QCoro::Task<WebDavTransfer::Result> asking = WebDavTransfer::run(std::move(request));
        const WebDavTransfer::Result result = co_await asking;
        // A page cut off at the byte cap still counts, since only the status matters. Other 2xx
        // statuses, such as 204, do not pass.
        if (!result.expired && result.response.statusCode == 200) {
            AppLogger::info(QStringLiteral("[WEBDAV] HTTP fallback connection successful"), LogCategory::Network, kTag);
            co_return true;
        }
    } catch (const HttpError &e) {
        // A status of 400 or more is an answer, not a failure of the request.
        if (e.kind() != HttpErrorKind::BadResponse)
            AppLogger::error(QStringLiteral("HTTP fallback failed: ") + e.toString(), LogCategory::General, kTag);
    } catch (...) {
        AppLogger::error(QStringLiteral("HTTP fallback failed: ") + exceptionText(std::current_exception()), LogCategory::General, kTag);
    }
    co_return false;
}

// Makes the same two attempts as connect, PROPFIND and then a plain page, but leaves the
// connection state alone. Failures are logged and returned as false.
QCoro::Task<bool> WebDavProtocolHandler::testConnection(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[WEBDAV] Testing connection to ") + share.host, LogCategory::Network, kTag);
    // A copy of the pointer, not of the value: it shares the flag with the destructor and stays
    // readable after the handler is gone.
    const std::shared_ptr<bool> alive = m_alive;
    // Cleared first, so that a reason left by an earlier test is not taken for this one's.
    m_testFailure.reset();
    try {
        bool listed = false;
        int count = 0;
        std::exception_ptr readError;
        try {
            QCoro::Task<QList<NetworkFile>> reading = readFolder(m_cas, share, password, QStringLiteral("/"));
            count = int((co_await reading).size());
            listed = true;
        } catch (...) {
            // Kept for later because C++ does not allow co_await inside a catch handler, and the
            // second attempt has to wait for a reply.
            readError = std::current_exception();
        }
        if (listed) {
            AppLogger::info(QStringLiteral("[WEBDAV] Connection test successful, found %1 items").arg(count), LogCategory::Network, kTag);
            co_return true;
        }
        // Only a listing that could not be read leaves a reason behind. The member is written only
        // while the handler exists, since it may have been destroyed during the wait.
        if (isUnreadableListing(readError) && *alive)
            m_testFailure = exceptionText(readError);
        // For these failures a plain page would prove nothing useful, so the error goes to the
        // outer handler, which logs it and lets the test fail.
        if (timedOut(readError) || isUnreadableListing(readError))
            std::rethrow_exception(readError);
        AppLogger::info(QStringLiteral("[WEBDAV] WebDAV PROPFIND failed, attempting HTTP fallback..."), LogCategory::Network, kTag);
        QCoro::Task<bool> falling = testHttpFallback(m_cas, WebDav::baseAddress(share));
        co_return co_await falling;
    } catch (...) {
        AppLogger::error(QStringLiteral("WebDAV connection test failed: ") + exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
    }
    co_return false;
}

QCoro::Task<bool> WebDavProtocolHandler::connect(NetworkShare share, std::optional<QString> password)
{
    AppLogger::info(QStringLiteral("[WEBDAV] Connecting to ") + share.host, LogCategory::Network, kTag);
    const std::shared_ptr<bool> alive = m_alive;
    m_fallback = false;
    try {
        bool fallback = false;
        std::exception_ptr readError;
        try {
            QCoro::Task<QList<NetworkFile>> reading = readFolder(m_cas, share, password, QStringLiteral("/"));
            // The entries are thrown away; connecting only needs to know that the root can be
            // listed.
            co_await reading;
        } catch (...) {
            readError = std::current_exception();
        }
        // Checked after each wait in this method and before the next use of a member, because the
        // handler may have been destroyed while the request ran.
        if (!*alive)
            co_return false;
        if (readError && (timedOut(readError) || isUnreadableListing(readError)))
            std::rethrow_exception(readError);
        if (readError) {
            AppLogger::info(QStringLiteral("[WEBDAV] standard connect failed, trying fallback"), LogCategory::Network, kTag);
            QCoro::Task<bool> falling = testHttpFallback(m_cas, WebDav::baseAddress(share));
            const bool passed = co_await falling;
            if (!*alive)
                co_return false;
            // Reports the PROPFIND error, not the second attempt's, which testHttpFallback has
            // already dealt with.
            if (!passed)
                std::rethrow_exception(readError);
            fallback = true;
        }
        // The four members are set together with no wait between them, so no other call on this
        // thread can see a connection with only some of them filled in.
        m_fallback = fallback;
        m_share = share;
        m_password = password;
        m_connected = true;
        AppLogger::info(QStringLiteral("[WEBDAV] Connected successfully (Fallback: %1)").arg(fallback ? u"true" : u"false"),
                        LogCategory::Network, kTag);
        co_return true;
    } catch (...) {
        AppLogger::error(QStringLiteral("WebDAV connect failed: ") + exceptionText(std::current_exception()), LogCategory::General, kTag);
    }
    // A failed attempt also ends an earlier connection: listFiles and getStreamUrl then throw,
    // whatever m_share still holds.
    if (*alive)
        m_connected = false;
    co_return false;
}

// Throws NetworkStateError before a successful connect. Later failures are logged and rethrown, so
// an empty list means an empty folder or a page without usable links.
QCoro::Task<QList<NetworkFile>> WebDavProtocolHandler::listFiles(QString path)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    const QString relative = WebDav::mapPath(m_share, path);
    // Works on copies, as disconnect may reset m_share during the wait; nothing after the first
    // wait reads a member.
    const NetworkShare share = *m_share;
    try {
        if (m_fallback) {
            // mapPath always gives a leading slash and folderBase a closing one, so mid(1) drops
            // the double: "/pub/" and "/films" give "/pub/films".
            const QUrl page(origin(share) + encodedPath(WebDav::folderBase(share) + relative.mid(1)), QUrl::StrictMode);
            AppLogger::info(QStringLiteral("[WEBDAV] HTTP Fallback: Fetching ") + page.toDisplayString(QUrl::RemoveUserInfo),
                            LogCategory::Network, kTag);
            WebDavTransfer::Request request;
            request.url = page;
            request.extraCas = m_cas;
            HttpResponse response;
            try {
                QCoro::Task<HttpResponse> asking = boundedRequest(std::move(request));
                response = co_await asking;
            } catch (const HttpError &e) {
                if (e.kind() != HttpErrorKind::BadResponse)
                    throw;
                // Turns the exception back into a status, so that the message below can name it,
                // as in "Failed to fetch directory listing: 404".
                response.statusCode = e.statusCode();
            }
            if (response.statusCode != 200 || response.body.isEmpty())
                throw NetworkError(QStringLiteral("Failed to fetch directory listing: %1").arg(response.statusCode));
            // As in readFolder, the error crosses the future as text: the second half of the pair
            // is filled only when parsing failed.
            QFuture<std::pair<QList<NetworkFile>, QString>> parsing = QtConcurrent::run([body = std::move(response.body), relative] {
                try {
                    return std::make_pair(WebDav::parseHtmlListing(QString::fromUtf8(body), relative), QString());
                } catch (const std::exception &e) {
                    return std::make_pair(QList<NetworkFile>(), QString::fromUtf8(e.what()));
                }
            });
            auto [links, error] = co_await parsing;
            if (!error.isEmpty())
                throw NetworkError(error);
            co_return links;
        }
        QCoro::Task<QList<NetworkFile>> reading = readFolder(m_cas, share, m_password, relative);
        QList<NetworkFile> files = co_await reading;
        AppLogger::info(QStringLiteral("[WEBDAV] Listed %1 files in %2").arg(files.size()).arg(relative), LogCategory::Network, kTag);
        co_return files;
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to list WebDAV files at ") + path + QStringLiteral(": ") +
                             exceptionText(std::current_exception()),
                         LogCategory::General, kTag);
        throw;
    }
}

// Only builds text and sends no request, so it does not notice a file that has gone.
QCoro::Task<QString> WebDavProtocolHandler::getStreamUrl(NetworkFile file)
{
    if (!m_connected || !m_share)
        throw NetworkStateError(kNotConnected);
    // The address contains the password, which is why the log line below names the file and not
    // the address.
    const QString address = WebDav::streamAddress(*m_share, m_password, file.path);
    AppLogger::info(QStringLiteral("[WEBDAV] Stream URL generated for ") + file.name, LogCategory::Player, kTag);
    co_return address;
}

// Clears the state without stopping anything: a listing already under way finishes on its own
// copies.
QCoro::Task<void> WebDavProtocolHandler::disconnect()
{
    AppLogger::info(QStringLiteral("[WEBDAV] Disconnecting"), LogCategory::Network, kTag);
    m_connected = false;
    m_fallback = false;
    m_share.reset();
    m_password.reset();
    co_return;
}

void registerWebDavProtocol()
{
    // A new handler is made for each call, and so takes the extra CA list as it stands at that
    // moment.
    NetworkProtocolFactory::registerCreator(NetworkProtocol::Webdav, [] { return std::make_unique<WebDavProtocolHandler>(); });
    AppLogger::info(QStringLiteral("[WEBDAV] Protocol handler registered"), LogCategory::General, kTag);
}
