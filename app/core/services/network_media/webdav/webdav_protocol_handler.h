#pragma once

#include "core/services/network_media/network_protocol_handler.h"

#include <QSslCertificate>
#include <QUrl>

#include <memory>

// The addresses and replies of WebDAV locations (pure functions, tested on their own).
namespace WebDav {
// "https" on port 443 only, otherwise "http".
QString scheme(qint64 port);
// scheme://host:port/path (the share path with "/" in front; every segment percent-encoded).
QUrl baseAddress(const NetworkShare &share);
// The share path with "/" in front and at its end.
QString folderBase(const NetworkShare &share);
// A listing path mapped below the base: the location's own path lists the base itself, and
// paths from listings (already below the base) pass through. Begins with "/".
QString mapPath(const std::optional<NetworkShare> &share, const QString &path);
// The address of a folder R below the base, segments percent-encoded.
QUrl folderAddress(const NetworkShare &share, const QString &relative);
// The player's address: user and password as encoded user information, every segment of the
// path percent-encoded.
QString streamAddress(const NetworkShare &share, const std::optional<QString> &password, const QString &filePath);
// The members of a PROPFIND (depth 1) reply, without the folder's own entry; paths below R.
// Throws NetworkError for a reply that is not a multistatus document (or past the listing
// bounds, see ShareListings).
QList<NetworkFile> parseMultiStatus(const QByteArray &xml, const QUrl &requested, const QString &relative);
// The links of an HTML folder page (see the handler's fallback), paths below R, page order; one
// linear pass (ShareListings::parseHtmlListing).
QList<NetworkFile> parseHtmlListing(const QString &page, const QString &relative);
} // namespace WebDav

// WebDAV locations: folders by PROPFIND through WebDavTransfer (libcurl; the location's
// credentials answered when the server asks); a server that speaks no WebDAV but serves HTML folder pages is
// read from their links (fallback mode, without credentials). Files are played from an
// http(s) address that carries the user name and password. 30 s to connect and 30 s without
// data per request; a listing is also held to the bounds of ShareListings (bytes, entries,
// nesting, its whole time). A server that answers as WebDAV with a listing that cannot be read
// or goes past a bound fails with that reason; only a server that refuses PROPFIND (or answers
// it with something other than XML) is read through its HTML pages.
class WebDavProtocolHandler final : public NetworkProtocolHandler {
public:
    WebDavProtocolHandler();
    ~WebDavProtocolHandler() override;

    QCoro::Task<bool> connect(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<bool> testConnection(NetworkShare share, std::optional<QString> password) override;
    QCoro::Task<QList<NetworkFile>> listFiles(QString path) override;
    QCoro::Task<QString> getStreamUrl(NetworkFile file) override;
    QCoro::Task<void> disconnect() override;

    bool isFallback() const { return m_fallback; }

    // CAs trusted in addition to the system's by every handler made from now on (tests).
    static void setExtraCaCertificates(QList<QSslCertificate> certificates);

    static const QString kNotConnected;

private:
    static QCoro::Task<QList<NetworkFile>> readFolder(QList<QSslCertificate> cas, NetworkShare share,
                                                      std::optional<QString> password, QString relative);
    static QCoro::Task<bool> testHttpFallback(QList<QSslCertificate> cas, QUrl address);

    // `m_alive` tells a finished request whether the handler is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<QSslCertificate> m_cas; // trusted besides the system's (tests)
    bool m_connected = false;
    bool m_fallback = false;
    std::optional<NetworkShare> m_share;
    std::optional<QString> m_password;
};

// Adds the WebDAV creator to the protocol registry.
void registerWebDavProtocol();
