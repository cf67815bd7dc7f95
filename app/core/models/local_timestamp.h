#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// A local date-time with microseconds, as saved locations and folders store it: ISO-8601
// extended form with milliseconds, three more digits when the microseconds are not zero, and
// no zone ("2024-05-01T18:30:00.000", "2024-05-01T18:30:00.123456").
struct LocalTimestamp {
    // Local time, millisecond precision.
    QDateTime dateTime;
    // The microseconds beyond the millisecond (0..999).
    int microseconds = 0;

    static LocalTimestamp now();
    static LocalTimestamp fromDateTime(const QDateTime &dateTime);
    // ISO-8601 date or date-time; a zone ("Z", "+02:00") is turned into local time. None for
    // any other text.
    static std::optional<LocalTimestamp> parse(QStringView text);

    QString toIsoString() const;
    // Whole milliseconds since 1970-01-01 00:00 UTC (the floor).
    qint64 toMSecsSinceEpoch() const { return dateTime.toMSecsSinceEpoch(); }

    bool operator==(const LocalTimestamp &other) const
    {
        return dateTime == other.dateTime && microseconds == other.microseconds;
    }
};
