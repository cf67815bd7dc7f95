#pragma once

#include <QString>

#include <optional>

// The release year at the end of a title: four digits in parentheses, optionally followed by
// white space ("Movie (2019)").
namespace YearParser {

// The four digits when the title ends in such a year from 1900 to 2099; none otherwise.
std::optional<QString> extractYearFromTitle(const QString &title);
// The title without that suffix (whatever the year's value), trimmed.
QString cleanTitleFromYear(const QString &title);

} // namespace YearParser

using YearParser::cleanTitleFromYear;
using YearParser::extractYearFromTitle;
