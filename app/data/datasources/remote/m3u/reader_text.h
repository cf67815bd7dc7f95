#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

// Text rules shared by the playlist and guide readers.
namespace ReaderText {

// Whitespace removed by trimming: ASCII tab to carriage return and space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and the byte-order mark.
constexpr bool isTrimSpace(char32_t c)
{
    if (c < 0x80)
        return c == 0x20 || (c >= 0x09 && c <= 0x0d);
    return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028
        || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

// Whitespace of the title patterns: the same set without U+0085.
constexpr bool isPatternSpace(char32_t c)
{
    return c != 0x85 && isTrimSpace(c);
}

constexpr bool isAsciiDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

QStringView trimmed(QStringView text);

// Trims UTF-8 text by the same rule. The text must be valid UTF-8.
std::string_view trimmedUtf8(std::string_view text);

// A decimal integer with an optional sign, surrounding whitespace allowed; none when the text
// is not one or does not fit an int.
std::optional<int> parseInt(std::string_view text);
std::optional<int> parseInt(QStringView text);

// A run of ASCII digits as an int; none when empty or too large.
std::optional<int> parseDigits(QStringView digits);

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace ReaderText
