#pragma once

#include "core/models/local_timestamp.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// The kinds of network location, in their stored order.
enum class NetworkProtocol { Smb, Ftp, Sftp, Webdav, Dlna };

struct NetworkProtocolInfo {
    NetworkProtocol protocol;
    const char *valueName;   // stored form ("smb")
    const char *displayName; // shown and written into messages ("SMB/CIFS")
    const char *description; // the line under the name where a protocol is picked
    qint64 defaultPort;      // 0: the location has no fixed port (DLNA)
    const char *scheme;      // of displayUri ("smb", "https" for WebDAV, "upnp" for DLNA)
};

namespace NetworkProtocols {
// The five protocols in stored order.
const QList<NetworkProtocolInfo> &all();
const NetworkProtocolInfo &info(NetworkProtocol protocol);
QString valueName(NetworkProtocol protocol);
QString displayName(NetworkProtocol protocol);
// "NetworkProtocol.smb".
QString text(NetworkProtocol protocol);
std::optional<NetworkProtocol> fromValueName(QStringView name);
} // namespace NetworkProtocols

enum class NetworkConnectionStatus { Disconnected, Connecting, Connected, Error };

namespace NetworkConnectionStatuses {
// "NetworkConnectionStatus.connected".
QString text(NetworkConnectionStatus status);
// "Disconnected", "Connecting...", "Connected", "Error".
QString label(NetworkConnectionStatus status);
} // namespace NetworkConnectionStatuses

// A stored entry that cannot be read as a saved location.
class NetworkShareFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One saved network location. A plain value: change a copy. It never holds a password.
struct NetworkShare {
    QString id;
    QString name;
    NetworkProtocol protocol = NetworkProtocol::Smb;
    QString host;
    qint64 port = 0;
    QString path;
    std::optional<QString> username;
    std::optional<QString> domain;
    bool rememberPassword = false;
    std::optional<LocalTimestamp> lastAccessed;
    NetworkConnectionStatus status = NetworkConnectionStatus::Disconnected; // not stored
    std::optional<QString> errorMessage;                                    // not stored
    std::optional<QString> displayName;
    bool isPinned = false;
    std::optional<LocalTimestamp> lastScanned;

    bool operator==(const NetworkShare &other) const = default;

    // displayName when present and not empty, else name.
    QString effectiveName() const;
    // The address as the user reads it: "<scheme>://<host>[:<port>]/<path>", the port only when
    // it is not the scheme's usual one, one "/" before the path whatever it begins with; WebDAV
    // shows "http" on any port but 443.
    QString displayUri() const;
    // The port, or the protocol's default one when none is set (0 or less).
    qint64 effectivePort() const;
    // The same server place: host, effective port and path equal (the name and the login do
    // not count).
    bool isSameLocation(const NetworkShare &other) const;

    // The stored form: a JSON object of the thirteen stored fields in their fixed order.
    QByteArray toJsonText() const;
    // Throws NetworkShareFormatError for a missing or mistyped key or an unreadable date.
    static NetworkShare fromJson(const QJsonObject &object);

    // The stored value of a list: a JSON array of toJsonText() objects, in list order.
    static QByteArray listToJsonText(const QList<NetworkShare> &shares);

    // The longest name or display name kept, in UTF-16 code units.
    static constexpr qsizetype kMaxNameLength = 255;
    // A name as it is kept and shown: every run of control characters (line breaks, tabs, escape
    // codes) one blank, no blanks at either end, and at most kMaxNameLength code units (never
    // half a surrogate pair).
    static QString cleanName(QStringView name);
};

size_t qHash(const NetworkShare &share, size_t seed = 0);
