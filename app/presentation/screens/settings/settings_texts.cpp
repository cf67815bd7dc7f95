/*
 * Formats the computed texts of the settings page from plain values. The functions keep no state
 * apart from one constant language table, which the name lookup searches.
 */
#include "presentation/screens/settings/settings_texts.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace SettingsTexts {

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    const int digits = int(QString::number(bytes).size());
    // The digit count picks the unit: 1536 has 4 digits, so i = 1 and 1.536 rounds to "2 KB".
    // Rounding comes after that choice, so 999999 shows as "1000 KB".
    const int i = qMin((digits - 1) / 3, 4);
    const double value = double(bytes) / std::pow(10.0, 3 * i);
    const QString number = i <= 1 ? QString::number(std::llround(value)) : QString::number(value, 'f', 2);
    return number + u' ' + QLatin1String(units[i]);
}

QString formatTimeOffset(int minutes)
{
    if (minutes == 0)
        return QStringLiteral("No offset");
    // Negative numbers bring their own minus sign.
    const QString sign = minutes > 0 ? QStringLiteral("+") : QString();
    // Handled before the division, since -30 / 60 is 0 and the minus would be lost.
    if (std::abs(minutes) < 60)
        return sign + QString::number(minutes) + u'm';
    const int hours = minutes / 60; // toward zero
    // The absolute value keeps the minus from appearing twice: -90 gives -1 and 30, so "-1h 30m".
    const int rest = std::abs(minutes) % 60;
    if (rest == 0)
        return sign + QString::number(hours) + u'h';
    return sign + QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + u'm';
}

QString timeOffsetSubtitle(int minutes)
{
    return QStringLiteral("Adjust EPG times (") + (minutes >= 0 ? QStringLiteral("+") : QString())
        + QString::number(minutes) + QStringLiteral(" min)");
}

QList<int> timeOffsetChoices()
{
    return {-120, -60, -30, 0, 30, 60, 120};
}

const QList<QPair<QString, QString>> &languages()
{
    // Built once on first use, so the returned reference stays valid between calls.
    static const QList<QPair<QString, QString>> table{
        {QString(), QStringLiteral("System default")},
        {QStringLiteral("eng"), QStringLiteral("English")},
        {QStringLiteral("ara"), QStringLiteral("Arabic")},
        {QStringLiteral("fra"), QStringLiteral("French")},
        {QStringLiteral("deu"), QStringLiteral("German")},
        {QStringLiteral("spa"), QStringLiteral("Spanish")},
        {QStringLiteral("ita"), QStringLiteral("Italian")},
        {QStringLiteral("por"), QStringLiteral("Portuguese")},
        {QStringLiteral("rus"), QStringLiteral("Russian")},
        {QStringLiteral("jpn"), QStringLiteral("Japanese")},
        {QStringLiteral("kor"), QStringLiteral("Korean")},
        {QStringLiteral("zho"), QStringLiteral("Chinese")},
        {QStringLiteral("hin"), QStringLiteral("Hindi")},
        {QStringLiteral("urd"), QStringLiteral("Urdu")},
    };
    return table;
}

QString languageDisplayName(const QString &code)
{
    // The empty code matches the first entry and gives "System default".
    for (const auto &[c, name] : languages()) {
        if (c == code)
            return name;
    }
    return code;
}

QString formatDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString versionWithoutBuild(const QString &version)
{
    const qsizetype plus = version.indexOf(u'+');
    // Without a plus sign the whole text is kept, trimmed.
    return (plus < 0 ? version : version.left(plus)).trimmed();
}

} // namespace SettingsTexts
