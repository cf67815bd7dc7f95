#pragma once

#include <QString>

// Language codes of audio and subtitle tracks. Tracks name their language with two- or
// three-letter codes (both ISO 639-2 forms) or a written name; comparisons go through
// normalize(), never through substring tests.
namespace LanguageCodes {

// "English" for "en", "eng" or "ENG"; a code outside the table in upper case.
QString displayName(const QString &code);

// The canonical code: the two-letter code of a known language ("eng", "English", "en-US",
// "fre" and "French" give "en", "en", "en", "fr", "fr"), "und" for undetermined, otherwise the
// trimmed lower-case text. Empty input gives an empty result.
QString normalize(const QString &codeOrName);

// True when both name the same language; an empty or undetermined value matches nothing.
bool sameLanguage(const QString &a, const QString &b);

} // namespace LanguageCodes
