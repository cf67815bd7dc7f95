/*
 * Reads and writes the JSON form of a video's subtitle association, and takes network file
 * identifiers apart. fromJson() checks every member's type before it builds a value, so a caller
 * gets a complete association or none. NetworkFileId::parse() undoes what toString() joins, and
 * fileName() works on plain text without parsing it.
 */
#include "core/models/srt_association.h"

#include <QJsonValue>

#include <cmath>

QJsonObject SrtAssociation::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("videoPath"), videoPath);
    json.insert(QStringLiteral("srtPath"), srtPath);
    json.insert(QStringLiteral("createdAt"), createdAt.toIsoString());
    json.insert(QStringLiteral("syncOffsetMs"), syncOffsetMs);
    return json;
}

std::optional<SrtAssociation> SrtAssociation::fromJson(const QJsonObject &json)
{
    const QJsonValue video = json.value(QStringLiteral("videoPath"));
    const QJsonValue srt = json.value(QStringLiteral("srtPath"));
    const QJsonValue created = json.value(QStringLiteral("createdAt"));
    const QJsonValue offset = json.value(QStringLiteral("syncOffsetMs"));
    if (!video.isString() || !srt.isString() || !created.isString())
        return std::nullopt;
    const std::optional<LocalTimestamp> createdAt = LocalTimestamp::parse(created.toString());
    if (!createdAt)
        return std::nullopt;
    qint64 syncOffsetMs = 0;
    if (!offset.isUndefined() && !offset.isNull()) {
        // An integer: a number without a fraction, within the 64-bit range doubles hold exactly.
        if (!offset.isDouble())
            return std::nullopt;
        const double value = offset.toDouble();
        // 1.5 fails the first test, and so does NaN, which is unequal to itself. Infinity equals
        // its own truncation and is caught by the range test.
        if (std::trunc(value) != value || std::fabs(value) > 9007199254740992.0)
            return std::nullopt;
        syncOffsetMs = offset.toInteger();
    }
    return SrtAssociation{video.toString(), srt.toString(), *createdAt, syncOffsetMs};
}

std::optional<NetworkFileId> NetworkFileId::parse(const QString &text)
{
    if (!text.startsWith(kPrefix))
        return std::nullopt;
    // The share id ends at the first "_" after the prefix, and later ones stay in the path:
    // "network_7_tv/a_b.srt" gives "7" and "tv/a_b.srt".
    const QStringList pieces = text.split(u'_');
    if (pieces.size() < 3)
        return std::nullopt;
    const QString shareId = pieces.at(1);
    const QString head = kPrefix + shareId + u'_';
    if (!text.startsWith(head))
        return std::nullopt;
    return NetworkFileId{shareId, text.mid(head.size())};
}

QString NetworkFileId::fileName(const QString &text)
{
    // lastIndexOf() gives -1 for an absent separator, so the maximum is the later of the two, or
    // -1 when the text has neither.
    const qsizetype slash = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    return slash < 0 ? text : text.mid(slash + 1);
}
