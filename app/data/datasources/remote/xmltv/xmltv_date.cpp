/*
 * Turns XMLTV date texts into milliseconds since 1970-01-01 UTC. UTF-8 input first tries fastForm,
 * which covers the two common layouts and remembers the last day per thread; the rest goes to
 * parseUnits, which pads short times, accepts blanks and signs inside fields and lets out-of-range
 * fields roll over. Both routes share daysFromCivil and the same month arithmetic, and must give
 * the same result for a text that both accept, so a change to one needs the same change in the
 * other.
 */
#include "data/datasources/remote/xmltv/xmltv_date.h"

#include "data/datasources/remote/m3u/reader_text.h"

#include <QString>

#include <array>
#include <cstring>
#include <limits>

namespace {

using ReaderText::isAsciiDigit;
using ReaderText::isTrimSpace;

// A decimal integer with optional sign and surrounding whitespace, over code units.
template <typename Units>
std::optional<qint64> readNumber(const Units &units, qsizetype begin, qsizetype end)
{
    // Trimming and the sign apply inside a single field too: a two-unit field holding " 5" or "+5"
    // reads as 5, while a blank one gives none.
    while (begin < end && isTrimSpace(char32_t(units(begin))))
        ++begin;
    while (end > begin && isTrimSpace(char32_t(units(end - 1))))
        --end;
    bool negative = false;
    if (begin < end && (units(begin) == '-' || units(begin) == '+')) {
        negative = units(begin) == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char32_t c = char32_t(units(i));
        // The bound is tested before the multiplication, so the value stays far below the qint64
        // limit however long the text is.
        if (!isAsciiDigit(c) || value > 100000000)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division rounds towards zero, and this rounds down: -1 / 12 is 0 with a remainder of -1,
    // so the result becomes -1. Month 0 needs this to fall into the year before.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Counts years from March, so that the leap day comes last and January and February belong to
    // the previous year. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The rule over code units; `at(i)` gives unit i of a text of `size` units.
template <typename Units>
std::optional<qint64> parseUnits(const Units &at, qsizetype size)
{
    qsizetype begin = 0;
    qsizetype end = size;
    while (begin < end && isTrimSpace(char32_t(at(begin))))
        ++begin;
    while (end > begin && isTrimSpace(char32_t(at(end - 1))))
        --end;

    // The first space ends the time, and an offset is looked for only after it. Without a space
    // the offset is left out and the time counts as UTC.
    qsizetype timeEnd = end;
    qsizetype offsetBegin = -1;
    for (qsizetype i = begin; i < end; ++i) {
        if (at(i) == ' ') {
            if (i >= begin + 1) {
                timeEnd = i;
                offsetBegin = i + 1;
            }
            break;
        }
    }

    // The time, padded on the right with "0" to 14 units.
    std::array<char32_t, 14> time{};
    // Units past the fourteenth are ignored, and missing ones count as zero: "202401011830" gets
    // "00" for its seconds.
    for (qsizetype k = 0; k < 14; ++k)
        time[size_t(k)] = begin + k < timeEnd ? char32_t(at(begin + k)) : U'0';
    const auto field = [&](qsizetype from, qsizetype length) {
        return readNumber([&](qsizetype i) { return time[size_t(i)]; }, from, from + length);
    };
    const auto year = field(0, 4);
    const auto month = field(4, 2);
    const auto day = field(6, 2);
    const auto hour = field(8, 2);
    const auto minute = field(10, 2);
    const auto second = field(12, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;

    // Months outside 1..12 carry into the year: month 13 of 2024 gives floorDiv(12, 12) = 1, so y
    // = 2025 and m = 1. Month 0 gives -1, so y = 2023 and m = 12.
    const qint64 y = *year + floorDiv(*month - 1, 12);
    const qint64 m = (*month - 1) - floorDiv(*month - 1, 12) * 12 + 1;
    // The day is added to the first of the month and may run past its end: 30 February 2024 is 1
    // February plus 29 days, which is 1 March. Hours, minutes and seconds carry over in the same
    // way.
    const qint64 days = daysFromCivil(y, m, 1) + (*day - 1);
    qint64 seconds = ((days * 24 + *hour) * 60 + *minute) * 60 + *second;

    if (offsetBegin >= 0) {
        // The offset, trimmed; every "+" and "-" removed.
        qsizetype ob = offsetBegin;
        qsizetype oe = end;
        while (ob < oe && isTrimSpace(char32_t(at(ob))))
            ++ob;
        while (oe > ob && isTrimSpace(char32_t(at(oe - 1))))
            --oe;
        if (ob < oe) {
            // The sign is taken from the first unit only; later signs are just dropped.
            const bool negative = at(ob) == '-';
            std::array<char32_t, 4> digits{};
            qsizetype kept = 0;
            for (qsizetype i = ob; i < oe; ++i) {
                const char32_t c = char32_t(at(i));
                if (c == '+' || c == '-')
                    continue;
                if (kept < 4)
                    digits[size_t(kept)] = c;
                ++kept;
            }
            // With fewer than four units left the offset is ignored and the time counts as UTC. Of
            // a longer one, only the first four are read.
            if (kept >= 4) {
                const auto unit = [&](qsizetype i) { return digits[size_t(i)]; };
                const auto hours = readNumber(unit, 0, 2);
                const auto minutes = readNumber(unit, 2, 4);
                if (!hours || !minutes)
                    return std::nullopt;
                const qint64 shift = (*hours * 60 + *minutes) * 60;
                // The text gives local time, so a positive offset is subtracted to reach UTC:
                // 12:00 with +0100 shifts by -3600 seconds to 11:00, and with -0500 by +18000
                // seconds to 17:00.
                seconds += negative ? shift : -shift;
            }
        }
    }
    // The range of the original date type: 100,000,000 days either side of the epoch.
    constexpr qint64 kLimit = qint64(100000000) * 86400;
    // Within this limit the product with 1000 below stays under 8.64e15 and fits a qint64.
    if (seconds > kLimit || seconds < -kLimit)
        return std::nullopt;
    return seconds * 1000;
}

int twoDigits(const char *p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

bool allDigits(std::string_view s, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    return true;
}

// The form nearly every guide uses, "YYYYMMDDhhmmss" or "YYYYMMDDhhmmss +HHMM", read
// directly; false sends anything else to the general rule.
bool fastForm(std::string_view s, qint64 &msecs)
{
    // 14 units of date and time, and 6 more for a space, a sign and four digits. The size test
    // comes first because allDigits does not check its bounds.
    if ((s.size() != 14 && s.size() != 20) || !allDigits(s, 0, 14))
        return false;
    qint64 offset = 0;
    if (s.size() == 20) {
        if (s[14] != ' ' || (s[15] != '+' && s[15] != '-') || !allDigits(s, 16, 4))
            return false;
        offset = (twoDigits(s.data() + 16) * 60 + twoDigits(s.data() + 18)) * 60;
        if (s[15] == '-')
            offset = -offset;
    }
    const char *p = s.data();
    // Guides list a channel's programmes in order: most dates repeat the previous one.
    struct LastDay {
        char text[8] = {};
        qint64 days = 0;
    };
    // Kept per thread, so parallel parses need no lock. The initial zero bytes cannot match,
    // because the first eight characters are known to be digits by now.
    thread_local LastDay last;
    qint64 days = 0;
    if (std::memcmp(last.text, p, 8) == 0) {
        days = last.days;
    } else {
        const qint64 year = twoDigits(p) * 100 + twoDigits(p + 2);
        const qint64 month = twoDigits(p + 4);
        const qint64 y = year + floorDiv(month - 1, 12);
        const qint64 m = (month - 1) - floorDiv(month - 1, 12) * 12 + 1;
        days = daysFromCivil(y, m, 1) + (twoDigits(p + 6) - 1);
        std::memcpy(last.text, p, 8);
        last.days = days;
    }
    const qint64 seconds = ((days * 24 + twoDigits(p + 8)) * 60 + twoDigits(p + 10)) * 60 + twoDigits(p + 12);
    // No range check is needed: four year digits and two-digit fields stay far inside the limit of
    // the general rule.
    msecs = (seconds - offset) * 1000;
    return true;
}

} // namespace

namespace XmltvDate {

std::optional<qint64> parseMsecs(QStringView text)
{
    return parseUnits([&](qsizetype i) { return text[i].unicode(); }, text.size());
}

std::optional<qint64> parseMsecs(std::string_view utf8)
{
    qint64 fast = 0;
    if (fastForm(utf8, fast))
        return fast;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) // positions count UTF-16 units
            return parseMsecs(QStringView(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))));
    }
    // All bytes are ASCII here, so byte positions equal UTF-16 positions and no conversion is
    // needed.
    return parseUnits([&](qsizetype i) { return static_cast<unsigned char>(utf8[size_t(i)]); },
                      qsizetype(utf8.size()));
}

std::optional<QDateTime> parse(QStringView text)
{
    const auto ms = parseMsecs(text);
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
}

} // namespace XmltvDate
