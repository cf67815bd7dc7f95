#include "core/models/network_share.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QList<NetworkProtocolInfo> kProtocols = {
    {NetworkProtocol::Smb, "smb", "SMB/CIFS", "Windows shares, NAS devices", 445, "smb"},
    {NetworkProtocol::Ftp, "ftp", "FTP", "File Transfer Protocol", 21, "ftp"},
    {NetworkProtocol::Sftp, "sftp", "SFTP", "Secure FTP over SSH", 22, "sftp"},
    {NetworkProtocol::Webdav, "webdav", "WebDAV", "HTTP-based file access", 443, "https"},
    {NetworkProtocol::Dlna, "dlna", "DLNA/UPnP", "Media server discovery", 0, "upnp"},
};

// A JSON string literal (quotes and escapes) of the text.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonOptional(const std::optional<QString> &text)
{
    return text ? jsonString(*text) : QByteArrayLiteral("null");
}

QByteArray jsonTime(const std::optional<LocalTimestamp> &time)
{
    return time ? jsonString(time->toIsoString()) : QByteArrayLiteral("null");
}

QByteArray jsonBool(bool value) { return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

[[noreturn]] void fail(const QString &why) { throw NetworkShareFormatError(why.toStdString()); }

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is neither a string nor null").arg(key));
    return value.toString();
}

bool optionalBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        fail(QStringLiteral("\"%1\" is not a boolean").arg(key));
    return value.toBool();
}

std::optional<LocalTimestamp> optionalTime(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a date text").arg(key));
    auto time = LocalTimestamp::parse(value.toString());
    if (!time)
        fail(QStringLiteral("\"%1\" is not a date: %2").arg(key, value.toString()));
    return time;
}

} // namespace

namespace NetworkProtocols {

const QList<NetworkProtocolInfo> &all() { return kProtocols; }

const NetworkProtocolInfo &info(NetworkProtocol protocol) { return kProtocols.at(int(protocol)); }

QString valueName(NetworkProtocol protocol) { return QString::fromLatin1(info(protocol).valueName); }

QString displayName(NetworkProtocol protocol) { return QString::fromLatin1(info(protocol).displayName); }

QString text(NetworkProtocol protocol) { return QStringLiteral("NetworkProtocol.") + valueName(protocol); }

std::optional<NetworkProtocol> fromValueName(QStringView name)
{
    for (const NetworkProtocolInfo &entry : kProtocols) {
        if (name == QLatin1String(entry.valueName))
            return entry.protocol;
    }
    return std::nullopt;
}

} // namespace NetworkProtocols

namespace NetworkConnectionStatuses {

QString text(NetworkConnectionStatus status)
{
    static const char *const names[] = {"disconnected", "connecting", "connected", "error"};
    return QStringLiteral("NetworkConnectionStatus.") + QLatin1String(names[int(status)]);
}

QString label(NetworkConnectionStatus status)
{
    switch (status) {
    case NetworkConnectionStatus::Disconnected:
        return QStringLiteral("Disconnected");
    case NetworkConnectionStatus::Connecting:
        return QStringLiteral("Connecting...");
    case NetworkConnectionStatus::Connected:
        return QStringLiteral("Connected");
    case NetworkConnectionStatus::Error:
        break;
    }
    return QStringLiteral("Error");
}

} // namespace NetworkConnectionStatuses

QString NetworkShare::effectiveName() const
{
    return displayName && !displayName->isEmpty() ? *displayName : name;
}

QString NetworkShare::displayUri() const
{
    // WebDAV is reached over https on port 443 only (see the handler), plain http elsewhere.
    const bool plainWeb = protocol == NetworkProtocol::Webdav && effectivePort() != 443;
    const QString scheme = plainWeb ? QStringLiteral("http") : QString::fromLatin1(NetworkProtocols::info(protocol).scheme);
    const qint64 usual = plainWeb ? 80 : protocol == NetworkProtocol::Dlna ? 80 : NetworkProtocols::info(protocol).defaultPort;
    QString uri = scheme + QStringLiteral("://");
    uri += host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
    if (port > 0 && port != usual)
        uri += u':' + QString::number(port);
    // One "/" between the server and the path, however the path was typed.
    qsizetype from = 0;
    while (from < path.size() && path.at(from) == u'/')
        ++from;
    if (from < path.size())
        uri += u'/' + path.mid(from);
    return uri;
}

qint64 NetworkShare::effectivePort() const
{
    return port > 0 ? port : NetworkProtocols::info(protocol).defaultPort;
}

bool NetworkShare::isSameLocation(const NetworkShare &other) const
{
    return host == other.host && effectivePort() == other.effectivePort() && path == other.path;
}

QByteArray NetworkShare::toJsonText() const
{
    QByteArray out;
    out += "{\"id\":" + jsonString(id);
    out += ",\"name\":" + jsonString(name);
    out += ",\"protocol\":" + jsonString(NetworkProtocols::valueName(protocol));
    out += ",\"host\":" + jsonString(host);
    out += ",\"port\":" + QByteArray::number(port);
    out += ",\"path\":" + jsonString(path);
    out += ",\"username\":" + jsonOptional(username);
    out += ",\"domain\":" + jsonOptional(domain);
    out += ",\"rememberPassword\":" + jsonBool(rememberPassword);
    out += ",\"lastAccessed\":" + jsonTime(lastAccessed);
    out += ",\"displayName\":" + jsonOptional(displayName);
    out += ",\"isPinned\":" + jsonBool(isPinned);
    out += ",\"lastScanned\":" + jsonTime(lastScanned);
    out += '}';
    return out;
}

QByteArray NetworkShare::listToJsonText(const QList<NetworkShare> &shares)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < shares.size(); ++i) {
        if (i > 0)
            out += ',';
        out += shares.at(i).toJsonText();
    }
    out += ']';
    return out;
}

NetworkShare NetworkShare::fromJson(const QJsonObject &object)
{
    NetworkShare share;
    share.id = requiredString(object, QStringLiteral("id"));
    share.name = requiredString(object, QStringLiteral("name"));
    share.host = requiredString(object, QStringLiteral("host"));
    share.path = requiredString(object, QStringLiteral("path"));
    const QJsonValue port = object.value(QStringLiteral("port"));
    // JSON numbers arrive as doubles: an integer is one without a fraction.
    if (!port.isDouble() || port.toDouble() != double(qint64(port.toDouble())))
        fail(QStringLiteral("\"port\" is not an integer"));
    share.port = qint64(port.toDouble());
    share.protocol = NetworkProtocols::fromValueName(object.value(QStringLiteral("protocol")).toString())
                         .value_or(NetworkProtocol::Smb);
    share.username = optionalString(object, QStringLiteral("username"));
    share.domain = optionalString(object, QStringLiteral("domain"));
    share.displayName = optionalString(object, QStringLiteral("displayName"));
    share.rememberPassword = optionalBool(object, QStringLiteral("rememberPassword"));
    share.isPinned = optionalBool(object, QStringLiteral("isPinned"));
    share.lastAccessed = optionalTime(object, QStringLiteral("lastAccessed"));
    share.lastScanned = optionalTime(object, QStringLiteral("lastScanned"));
    return share;
}

QString NetworkShare::cleanName(QStringView name)
{
    QString out;
    out.reserve(qMin(name.size(), kMaxNameLength + 1));
    bool inControls = false;
    for (const QChar c : name) {
        const bool control = c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        if (out.isEmpty() && (control || c.isSpace()))
            continue;
        if (control && inControls)
            continue;
        out += control ? QChar(u' ') : c;
        inControls = control;
        if (out.size() > kMaxNameLength)
            break;
    }
    if (out.size() > kMaxNameLength) {
        out.truncate(kMaxNameLength);
        if (out.back().isHighSurrogate())
            out.chop(1);
    }
    return out.trimmed();
}

size_t qHash(const NetworkShare &share, size_t seed)
{
    const auto timeHash = [](const std::optional<LocalTimestamp> &t) -> size_t {
        return t ? ::qHash(t->dateTime.toMSecsSinceEpoch()) ^ size_t(t->microseconds) : 0;
    };
    const auto textHash = [](const std::optional<QString> &t) -> size_t { return t ? ::qHash(*t) : 1; };
    return qHashMulti(seed, share.id, share.name, int(share.protocol), share.host, share.port, share.path,
                      textHash(share.username), textHash(share.domain), share.rememberPassword,
                      timeHash(share.lastAccessed), int(share.status), textHash(share.errorMessage),
                      textHash(share.displayName), share.isPinned, timeHash(share.lastScanned));
}
