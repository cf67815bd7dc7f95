#pragma once

#include "core/network/http_client.h"

#include <QCoroTask>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <optional>

// One WebDAV listing request (a PROPFIND, or the GET of a folder page) through libcurl on a
// worker thread of its own pool. The reply is read at the reader's pace: libcurl reads the
// socket only as fast as the body is taken, so a reply past the cap costs the cap and no more.
// (Qt's HTTP thread keeps reading a fast chunked reply into its socket buffer while a slow
// consumer is behind: an endless reply on loopback grew the process by gigabytes.)
namespace WebDavTransfer {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<HttpCredentials> credentials;
    // More is not read: the response comes back truncated. 0: no cap.
    qint64 maxBytes = 0;
    // The whole request, redirects included; 0: none.
    std::chrono::milliseconds maxTime{0};
    std::chrono::seconds connectTimeout{30};
    // Without a byte received.
    std::chrono::seconds receiveTimeout{30};
    // Trusted in addition to the system's.
    QList<QSslCertificate> extraCas;
};

struct Result {
    // Status, body (cut at maxBytes: truncated), the Content-Type header, the final address.
    HttpResponse response;
    // Stopped at maxTime.
    bool expired = false;
};

// Throws HttpError: for a request that got no reply (connection, certificate, time-outs), and
// BadResponse (with the status) for a reply outside 2xx, as HttpClient does.
QCoro::Task<Result> run(Request request);

} // namespace WebDavTransfer
