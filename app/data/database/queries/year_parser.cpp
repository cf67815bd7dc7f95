/*
 * Finds a trailing year in a title with one shared pattern; the range check applies only to
 * extraction, so "Film (1850)" yields no year but is still cleaned to "Film".
 */
#include "data/database/queries/year_parser.h"

#include <QRegularExpression>

namespace YearParser {

namespace {

const QRegularExpression &yearPattern()
{
    // Compiled once, on first use. The end anchor rejects a year followed by other text, as in
    // "Film (2019) HD".
    static const QRegularExpression pattern(QStringLiteral(R"(\(([0-9]{4})\)\s*$)"));
    return pattern;
}

} // namespace

std::optional<QString> extractYearFromTitle(const QString &title)
{
    const QRegularExpressionMatch match = yearPattern().match(title);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(1);
    const int year = digits.toInt();
    if (year < 1900 || year > 2099)
        return std::nullopt;
    return digits;
}

QString cleanTitleFromYear(const QString &title)
{
    const QRegularExpressionMatch match = yearPattern().match(title);
    if (!match.hasMatch())
        return title.trimmed();
    QString out = title;
    out.remove(match.capturedStart(0), match.capturedLength(0));
    return out.trimmed();
}

} // namespace YearParser
