/*
 * Converts jobs and results to and from the variant maps exchanged with the workers. An absent
 * optional travels as an invalid QVariant under its key and is read back as none. Reading is
 * strict about texts and integers and throws std::invalid_argument on a wrong kind, so callers of
 * fromMessage() must be ready to catch it.
 */
#include "core/services/thumbnail/thumbnail_job.h"

namespace {

QVariant optional(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

// A missing key and a null value both give none. Another type throws instead of being converted:
// the number 5 is not taken as "5".
std::optional<QString> textOf(const QVariant &value, const char *key)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.metaType() != QMetaType::fromType<QString>())
        throw std::invalid_argument(std::string("not a text: ") + key);
    return value.toString();
}

// An invalid value fails the conversion, so a missing key throws here, unlike in textOf().
qint64 integerOf(const QVariant &value, const char *key)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    // toLongLong() would accept the text "12"; the type test refuses it.
    if (!ok || value.metaType() == QMetaType::fromType<QString>())
        throw std::invalid_argument(std::string("not an integer: ") + key);
    return n;
}

} // namespace

QString ThumbnailJob::cacheKey() const
{
    // Path "/a.mp4", 1000 bytes, changed at 5000 ms gives "/a.mp4_1000_5000". A new size or time
    // gives a new key, so an outdated picture is not found again. Milliseconds since the epoch do
    // not depend on the time zone.
    return path + u'_' + QString::number(fileSize) + u'_' + QString::number(modifiedTime.toMSecsSinceEpoch());
}

QVariantMap ThumbnailJob::toMessage() const
{
    QVariantMap headerMap;
    if (headers) {
        for (auto it = headers->cbegin(); it != headers->cend(); ++it)
            headerMap.insert(it.key(), it.value());
    }
    // A present but empty header map stays a map, so the receiver can tell it from no headers at
    // all.
    return {
        {QStringLiteral("reqId"), reqId},
        {QStringLiteral("path"), path},
        {QStringLiteral("streamUrl"), optional(streamUrl)},
        {QStringLiteral("fileSize"), fileSize},
        {QStringLiteral("modifiedTime"), modifiedTime.toMSecsSinceEpoch()},
        {QStringLiteral("priority"), priority},
        {QStringLiteral("headers"), headers ? QVariant(headerMap) : QVariant()},
    };
}

ThumbnailJob ThumbnailJob::fromMessage(const QVariantMap &message)
{
    ThumbnailJob job;
    job.reqId = textOf(message.value(QStringLiteral("reqId")), "reqId").value_or(QString());
    job.path = textOf(message.value(QStringLiteral("path")), "path").value_or(QString());
    job.streamUrl = textOf(message.value(QStringLiteral("streamUrl")), "streamUrl");
    job.fileSize = integerOf(message.value(QStringLiteral("fileSize")), "fileSize");
    // The same instant in local time, so cacheKey() gives the same text on both sides.
    job.modifiedTime = QDateTime::fromMSecsSinceEpoch(integerOf(message.value(QStringLiteral("modifiedTime")), "modifiedTime"),
                                                      Qt::LocalTime);
    const QVariant priority = message.value(QStringLiteral("priority"));
    // A missing priority is 0.0, the default of the struct.
    job.priority = priority.isValid() ? priority.toDouble() : 0.0;
    const QVariant headers = message.value(QStringLiteral("headers"));
    if (headers.isValid() && !headers.isNull()) {
        if (headers.metaType() != QMetaType::fromType<QVariantMap>())
            throw std::invalid_argument("headers is not a map");
        QMap<QString, QString> map;
        const QVariantMap source = headers.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), it.value().toString());
        job.headers = map;
    }
    return job;
}

QVariantMap ThumbnailResult::toMessage() const
{
    return {
        {QStringLiteral("reqId"), reqId},
        {QStringLiteral("thumbnailPath"), optional(thumbnailPath)},
        {QStringLiteral("durationMs"), durationMs ? QVariant(*durationMs) : QVariant()},
        {QStringLiteral("error"), optional(error)},
    };
}

ThumbnailResult ThumbnailResult::fromMessage(const QVariantMap &message)
{
    ThumbnailResult result;
    result.reqId = textOf(message.value(QStringLiteral("reqId")), "reqId").value_or(QString());
    result.thumbnailPath = textOf(message.value(QStringLiteral("thumbnailPath")), "thumbnailPath");
    const QVariant duration = message.value(QStringLiteral("durationMs"));
    // Tested here because integerOf() throws for an absent value, and a result without a length is
    // legal.
    if (duration.isValid() && !duration.isNull())
        result.durationMs = integerOf(duration, "durationMs");
    result.error = textOf(message.value(QStringLiteral("error")), "error");
    return result;
}
