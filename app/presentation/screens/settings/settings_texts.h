#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

// The settings page's texts that are computed: sizes, guide offsets, languages, dates and the
// version shown.
namespace SettingsTexts {

// Decimal units, no decimals below 1 MB and two from there: 999 "999 B", 1536 "2 KB",
// 1234567 "1.23 MB"; 0 or less "0 B"; TB is the largest unit.
QString formatBytes(qint64 bytes);

// A guide offset in minutes: "No offset", "+30m", "-1h 30m", "+2h".
QString formatTimeOffset(int minutes);
// "Adjust EPG times (+0 min)", "(-30 min)".
QString timeOffsetSubtitle(int minutes);
// The offsets offered, in order.
QList<int> timeOffsetChoices();

// The language codes offered ("" first: the system default), with their names.
const QList<QPair<QString, QString>> &languages();
// The name of a code in the table above; the code itself when it is not there.
QString languageDisplayName(const QString &code);

// Day/month/year without leading zeros: 5/3/2025.
QString formatDate(const QDate &date);

// The package version without its build number: "1.2.2" of "1.2.2+16".
QString versionWithoutBuild(const QString &version);

} // namespace SettingsTexts
