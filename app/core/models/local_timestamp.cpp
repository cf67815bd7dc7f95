#include "core/models/local_timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

LocalTimestamp LocalTimestamp::now()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    LocalTimestamp stamp;
    stamp.dateTime = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    stamp.microseconds = int(micros % 1000);
    return stamp;
}

LocalTimestamp LocalTimestamp::fromDateTime(const QDateTime &dateTime)
{
    return LocalTimestamp{dateTime.toLocalTime(), 0};
}

std::optional<LocalTimestamp> LocalTimestamp::parse(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
        R"((Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto match = pattern.match(text.trimmed().toString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    const int hour = match.hasCaptured(4) ? match.capturedView(4).toInt() : 0;
    const int minute = match.hasCaptured(5) ? match.capturedView(5).toInt() : 0;
    const int second = match.hasCaptured(6) ? match.capturedView(6).toInt() : 0;
    QString fraction = match.captured(7);
    fraction = (fraction + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    const QTime time(hour, minute, second, micros / 1000);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    QDateTime dateTime;
    const QStringView zone = match.capturedView(8);
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == u"Z") {
        dateTime = QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    } else {
        const int sign = zone.front() == u'-' ? -1 : 1;
        const QString digits = zone.mid(1).toString().remove(u':');
        const int offset = digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0);
        dateTime = QDateTime(date, time, QTimeZone(sign * offset)).toLocalTime();
    }
    if (!dateTime.isValid())
        return std::nullopt;
    return LocalTimestamp{dateTime, micros % 1000};
}

QString LocalTimestamp::toIsoString() const
{
    QString text = dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds != 0)
        text += QStringLiteral("%1").arg(microseconds, 3, 10, QLatin1Char('0'));
    return text;
}
