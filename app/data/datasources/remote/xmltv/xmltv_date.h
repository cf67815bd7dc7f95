#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>
#include <string_view>

// The XMLTV time form: YYYYMMDDhhmmss, missing trailing digits read as zeros, optionally a
// space and an offset (+HHMM / -HHMM). Out-of-range fields carry over as in calendar
// arithmetic (month 13 is January of the next year). An offset of fewer than four digits is
// ignored.
namespace XmltvDate {

// Milliseconds since the Unix epoch, or none when the text cannot be read.
std::optional<qint64> parseMsecs(std::string_view utf8);
std::optional<qint64> parseMsecs(QStringView text);

// The instant as a UTC date-time, or none.
std::optional<QDateTime> parse(QStringView text);

} // namespace XmltvDate
