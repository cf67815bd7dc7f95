/*
 * Trims playlist and guide text and reads integers from it, in UTF-8 bytes and in UTF-16 units.
 * Both trims go by isTrimSpace, so the two encodings agree on what counts as blank. The parseInt
 * overloads trim first, then pass the rest to one template that sees every character as a
 * char32_t, and they report text that is no number as an empty optional. The trims return views
 * into the caller's text, which must outlive them.
 */
#include "data/datasources/remote/m3u/reader_text.h"

#include <limits>

namespace ReaderText {

namespace {

// Decodes the code point that starts at `i`; `length` receives its byte count.
char32_t decodeAt(std::string_view s, size_t i, size_t &length)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) -> char32_t {
        return i + k < s.size() ? (static_cast<unsigned char>(s[i + k]) & 0x3f) : 0;
    };
    // The lead byte alone decides the length and continuation bytes are not checked, hence the
    // need for valid UTF-8. The bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, a no-break space,
    // which trimming removes.
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    if (b0 < 0xe0) {
        length = 2;
        return (char32_t(b0 & 0x1f) << 6) | cont(1);
    }
    if (b0 < 0xf0) {
        length = 3;
        return (char32_t(b0 & 0x0f) << 12) | (cont(1) << 6) | cont(2);
    }
    length = 4;
    return (char32_t(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

char32_t unit(QChar c)
{
    return c.unicode();
}

char32_t unit(char c)
{
    // Goes through unsigned char because a signed char of 0x80 or above would widen to a huge code
    // point.
    return static_cast<unsigned char>(c);
}

template <typename View>
std::optional<int> parseIntImpl(View text)
{
    qsizetype begin = 0;
    qsizetype end = qsizetype(text.size());
    while (begin < end && isTrimSpace(unit(text[begin])))
        ++begin;
    while (end > begin && isTrimSpace(unit(text[end - 1])))
        --end;
    bool negative = false;
    if (begin < end && (unit(text[begin]) == '-' || unit(text[begin]) == '+')) {
        negative = unit(text[begin]) == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = unit(text[i]);
        if (!isAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        // One past the largest int passes here because "-2147483648" is gathered as a positive
        // 2147483648 before its sign is applied; the check after the sign refuses it when
        // positive. Stopping early also keeps a long run of digits from overflowing the qint64.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

} // namespace

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

std::string_view trimmedUtf8(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        size_t length = 1;
        const char32_t c = decodeAt(text, begin, length);
        if (!isTrimSpace(c))
            break;
        begin += length;
    }
    while (end > begin) {
        size_t start = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, where decodeAt has to
        // start.
        if (static_cast<unsigned char>(text[start]) >= 0x80) {
            while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
                --start;
        }
        size_t length = 1;
        const char32_t c = decodeAt(text, start, length);
        if (!isTrimSpace(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<int> parseInt(std::string_view text)
{
    // Multi-byte whitespace is rare here; bytes >= 0x80 simply fail the digit test.
    const std::string_view t = trimmedUtf8(text);
    return parseIntImpl(t);
}

std::optional<int> parseInt(QStringView text)
{
    return parseIntImpl(trimmed(text));
}

std::optional<int> parseDigits(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    // The units are not checked here: the caller must pass ASCII digits only.
    qint64 value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(value);
}

} // namespace ReaderText
