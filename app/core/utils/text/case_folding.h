#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// Case-insensitive matching for every script: Unicode default case folding in its full form
// (CaseFolding.txt, statuses C and F; the Turkish rules T are not applied). "Straße" folds to
// "strasse", "ΣΊΣΥΦΟΣ" to "σίσυφοσ", "İ" to "i" followed by U+0307; "ı" stays as it is.
namespace CaseFolding {

// Folds one code point into up to three; returns how many were written.
int foldCodePoint(char32_t c, char32_t out[3]);

// The code points other than `c` whose folded form contains `c` ("K" and U+212A KELVIN SIGN
// for "k"; "ß", "ẞ", "ſ" and others for "s"). Built once, on first use.
const std::vector<char32_t> &foldSources(char32_t c);

QString fold(QStringView text);

// Appends the folded form of UTF-8 text to `out`. Bytes that are not UTF-8 are copied as
// they are.
void appendFoldedUtf8(std::string_view text, std::string &out);

// Whether `text` contains `needle` once both are folded (an empty needle is in every text).
bool contains(QStringView text, QStringView needle);

} // namespace CaseFolding
