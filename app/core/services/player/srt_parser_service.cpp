/*
 * Turns subtitle bytes into timed cues in stages. decode() picks the encoding, parse() unifies
 * line breaks and cuts the text at empty lines, parseBlock() reads one piece into a cue, and
 * cleanText() strips its markup. A piece that yields no cue is skipped, so one damaged entry does
 * not cost the others. The stages keep no state between calls, and the coroutine entry points run
 * them on the global thread pool with data the job owns. Line breaks must be unified before the
 * cutting, because everything after it looks only for '\n'.
 */
#include "core/services/player/srt_parser_service.h"

#include "core/io/regular_file.h"
#include "core/logging/app_logger.h"
#include "core/utils/text/legacy_encoding.h"

#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <exception>
#include <limits>

using std::chrono::microseconds;

namespace {

constexpr QStringView kTag = u"SrtParserService";

// U+FEFF is not a space to QChar, so it is tested by itself. Left in front of the first cue, it
// would stop that cue's number from being read as digits.
bool isTrimmed(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b]))
        ++b;
    while (e > b && isTrimmed(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// The bounds check is part of the test, so callers can look ahead without checking the length
// first. Only ASCII digits pass, because digit() works by subtracting '0'.
bool isDigit(QStringView s, qsizetype i)
{
    return i < s.size() && s[i].unicode() >= u'0' && s[i].unicode() <= u'9';
}

// Requires that isDigit() holds at `i`; nothing is checked here.
int digit(QStringView s, qsizetype i)
{
    return s[i].unicode() - u'0';
}

// False at the end of the text, which is what stops the skipping loops in findTimecode().
bool isAsciiSpace(QStringView s, qsizetype i)
{
    if (i >= s.size())
        return false;
    const char16_t c = s[i].unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// H:MM:SS,mmm or HH:MM:SS.mmm at `i`; moves `i` past it.
bool readTime(QStringView s, qsizetype &i, qint64 &us)
{
    // On failure `i` may already stand partway through the time, so callers pass a position they
    // can throw away. `us` is written only on success.
    qint64 hours = 0;
    // Two-digit hours are tried first; "1:02:03,004" fails here at its second character and takes
    // the one-digit branch.
    if (isDigit(s, i) && isDigit(s, i + 1) && i + 2 < s.size() && s[i + 2] == u':') {
        hours = digit(s, i) * 10 + digit(s, i + 1);
        i += 3;
    } else if (isDigit(s, i) && i + 1 < s.size() && s[i + 1] == u':') {
        hours = digit(s, i);
        i += 2;
    } else {
        return false;
    }
    if (!(isDigit(s, i) && isDigit(s, i + 1) && i + 2 < s.size() && s[i + 2] == u':'))
        return false;
    const qint64 minutes = digit(s, i) * 10 + digit(s, i + 1);
    i += 3;
    if (!(isDigit(s, i) && isDigit(s, i + 1) && i + 2 < s.size() && (s[i + 2] == u',' || s[i + 2] == u'.')))
        return false;
    const qint64 seconds = digit(s, i) * 10 + digit(s, i + 1);
    i += 3;
    if (!(isDigit(s, i) && isDigit(s, i + 1) && isDigit(s, i + 2)))
        return false;
    const qint64 millis = digit(s, i) * 100 + digit(s, i + 1) * 10 + digit(s, i + 2);
    i += 3;
    // 01:02:03,450 gives 3,600,000,000 + 120,000,000 + 3,000,000 + 450,000 = 3,723,450,000
    // microseconds. Even 99:99:99,999 is far inside 64 bits.
    us = hours * 3'600'000'000LL + minutes * 60'000'000LL + seconds * 1'000'000LL + millis * 1000LL;
    return true;
}

// The first "<time> --> <time>" in the line (the arrow may have spaces around it).
bool findTimecode(QStringView line, qint64 &start, qint64 &end)
{
    // Each digit is tried as the start of a time, so text in front of the timecode is passed over.
    // A failed attempt can leave a value in `start`, so both outputs count only when the result is
    // true.
    for (qsizetype p = 0; p < line.size(); ++p) {
        if (!isDigit(line, p))
            continue;
        qsizetype i = p;
        if (!readTime(line, i, start))
            continue;
        while (isAsciiSpace(line, i))
            ++i;
        // `i` is at most the line's length here, since readTime() and the loop above stop at its
        // end, so the slice is valid even when nothing follows the first time.
        if (!line.sliced(i).startsWith(u"-->"))
            continue;
        i += 3;
        while (isAsciiSpace(line, i))
            ++i;
        // Whatever follows the second time on the line is ignored.
        if (readTime(line, i, end))
            return true;
    }
    return false;
}

// All ASCII digits (at least one): its value, or `fallback` when it does not fit 64 bits.
std::optional<qint64> indexValue(QStringView line, qint64 fallback)
{
    // Without this an empty line would pass the loop untouched and count as the number 0.
    if (line.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    bool overflow = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!isDigit(line, i))
            return std::nullopt;
        const int d = digit(line, i);
        // Tested before multiplying, so the arithmetic itself cannot overflow. With
        // 922337203685477580 read so far, a 7 still fits (the 64-bit maximum) and an 8 does not.
        // The loop goes on after an overflow because a later non-digit must still make the line no
        // number at all.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            overflow = true;
        else if (!overflow)
            value = value * 10 + d;
    }
    return overflow ? fallback : value;
}

// The next '>' at or after a position, for positions that only grow over one pass: each
// character is looked at once, however many '<' ask.
class CloseFinder {
public:
    // The text and the counter are borrowed, so both must outlive the finder.
    CloseFinder(QStringView s, qint64 &work) : m_s(s), m_work(work) {}

    qsizetype from(qsizetype position)
    {
        // The last '>' found is still the nearest one as long as the asked position has not passed
        // it.
        if (m_found >= position)
            return m_found;
        // m_scanned above 0 tells a search that found nothing from a finder not used yet. In
        // "<font<font" the first question scans 5 characters, and the second, from the end, is
        // answered here without scanning.
        if (m_found < 0 && m_scanned > 0 && position >= m_noneFrom)
            return -1; // none after an earlier position, so none after this one
        const qsizetype start = std::max(position, m_scanned);
        for (qsizetype i = start; i < m_s.size(); ++i) {
            ++m_work;
            if (m_s[i] == u'>') {
                m_found = i;
                m_scanned = i + 1;
                return i;
            }
        }
        m_found = -1;
        m_noneFrom = start;
        // At least 1 even for an empty text, because 0 means that no search has run.
        m_scanned = std::max<qsizetype>(m_s.size(), 1);
        return -1;
    }

private:
    QStringView m_s;
    qint64 &m_work;
    qsizetype m_found = -1;
    qsizetype m_scanned = 0; // positions before this were looked at
    qsizetype m_noneFrom = 0;
};

// The length of a tag at `i` (a '<' there), or 0. `Simple`: </?[biusBIUS]>; `Named`: </?name[^>]*>
// with the name in any case; `Any`: <[^>]+>.
enum class TagKind { Simple, Font, Span, Any };

qsizetype tagAt(QStringView s, qsizetype i, TagKind kind, CloseFinder &closes)
{
    const qsizetype n = s.size();
    qsizetype j = i + 1;
    if (kind == TagKind::Any) {
        const qsizetype close = closes.from(j);
        // Refuses "<>", which has nothing between the brackets, and also the -1 for no '>' at all.
        return close > j ? close - i + 1 : 0;
    }
    // For the other kinds an opening and a closing tag differ only by this slash.
    if (j < n && s[j] == u'/')
        ++j;
    if (kind == TagKind::Simple) {
        // The letter must be followed at once by '>': "<b>" gives length 3 and "</b>" 4, while "<b
        // >" is left for the Any pass.
        if (j + 1 >= n || s[j + 1] != u'>')
            return 0;
        switch (s[j].unicode()) {
        case u'b': case u'i': case u'u': case u's': case u'B': case u'I': case u'U': case u'S':
            return j + 2 - i;
        default:
            return 0;
        }
    }
    const QStringView name = kind == TagKind::Font ? u"font" : u"span";
    if (n - j < name.size() || s.sliced(j, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return 0;
    // The search starts behind the name, so attributes such as a colour are taken along with the
    // tag.
    const qsizetype close = closes.from(j + name.size());
    return close < 0 ? 0 : close - i + 1;
}

// Every tag of the kind removed, matched left to right on the text as given (as one
// QString::remove(QRegularExpression) does), in one pass.
QString withoutTags(const QString &text, TagKind kind, qint64 &work)
{
    QString out;
    const QStringView s(text);
    CloseFinder closes(s, work);
    qsizetype copied = 0;
    // Matching runs on the original text, so a removal cannot form a new tag within the same pass:
    // "<<b>b>" leaves "<b>" after the Simple pass, and the later Any pass takes that.
    for (qsizetype i = s.indexOf(u'<'); i >= 0 && i < s.size(); i = s.indexOf(u'<', i)) {
        const qsizetype length = tagAt(s, i, kind, closes);
        if (length == 0) {
            // Moves on by one character only, so a '<' right behind this one can still open a tag.
            // `copied` stays put, which keeps the character in the output.
            ++i;
            continue;
        }
        if (out.isNull())
            out.reserve(text.size());
        out.append(s.sliced(copied, i - copied));
        i += length;
        copied = i;
    }
    work += s.size();
    // A removed tag ends past position 0, so 0 means that nothing was removed and the input can be
    // returned as it is.
    if (copied == 0)
        return text;
    out.append(s.sliced(copied));
    return out;
}

// Expects a trimmed block with '\n' breaks. "7\n00:00:01,000 --> 00:00:02,500\nHello" gives index
// 7, start 1,000,000, end 2,500,000 and the text "Hello".
std::optional<SrtCue> parseBlock(QStringView block, qint64 defaultIndex)
{
    if (block.isEmpty())
        return std::nullopt;
    const qsizetype firstEnd = block.indexOf(u'\n');
    if (firstEnd < 0)
        return std::nullopt; // fewer than two lines
    const QStringView first = block.first(firstEnd);
    qint64 index = defaultIndex;
    QStringView timecodeLine = first;
    QStringView rest = block.sliced(firstEnd + 1);
    // The number line is optional. When the first line is not a number it is itself taken as the
    // timecode line, and the cue gets defaultIndex.
    if (const std::optional<qint64> number = indexValue(trimmed(first), defaultIndex)) {
        index = *number;
        const qsizetype secondEnd = rest.indexOf(u'\n');
        timecodeLine = secondEnd < 0 ? rest : rest.first(secondEnd);
        rest = secondEnd < 0 ? QStringView() : rest.sliced(secondEnd + 1);
    }
    qint64 start = 0, end = 0;
    if (!findTimecode(trimmed(timecodeLine), start, end))
        return std::nullopt;
    const QStringView text = trimmed(rest);
    if (text.isEmpty())
        return std::nullopt;
    QString cleaned = SrtParserService::cleanText(text.toString());
    // The text can consist of markup alone: "<i></i>" is not empty above but is empty once
    // cleaned, and makes no cue.
    if (cleaned.isEmpty())
        return std::nullopt;
    return SrtCue{index, microseconds(start), microseconds(end), std::move(cleaned)};
}

} // namespace

SrtParserService::Decoded SrtParserService::decode(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    // Plain char may be signed, in which case 0xFF would compare as -1 and no mark would ever
    // match.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        // The mark itself is one unit and is left out. An odd last byte is dropped: 7 bytes give 2
        // units.
        const qsizetype units = n / 2 - 1;
        QString text(units, Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        for (qsizetype k = 0; k < units; ++k) {
            const char16_t a = byte(2 * k + 2), b = byte(2 * k + 3);
            // Bytes 41 00 in little-endian order, or 00 41 in big-endian order, both give 0x0041.
            out[k] = little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        return {std::move(text), little ? QStringLiteral("utf-16-le") : QStringLiteral("utf-16-be")};
    }
    const bool bom = n >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom ? 3 : 0);
    // Stateless makes a sequence cut off at the end of the data an error, instead of being held
    // back for a next call that does not come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt decodes when the result is converted to QString, so naming that type here matters:
    // hasError() below is meaningful only after the conversion.
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return {std::move(text), bom ? QStringLiteral("utf-8-bom") : QStringLiteral("utf-8")};
    // Not UTF-8: a legacy code page, found by the charset detector. A UTF-8 mark in front is
    // dropped, or it would become letters in front of the first cue and hide it.
    LegacyEncoding::Decoded legacy = LegacyEncoding::decodeDetected(body);
    return {std::move(legacy.text), std::move(legacy.label)};
}

std::optional<SrtSubtitleData> SrtParserService::parse(const QString &text, const QString &source, const QString &label)
{
    try {
        // One kind of line break.
        QString normalized = text;
        // "a\r\nb\rc" becomes "a\nb\nc". The output cannot be longer than the input, so a buffer
        // of the input's size is enough and is cut to `k` afterwards.
        if (text.contains(u'\r')) {
            normalized = QString(text.size(), Qt::Uninitialized);
            char16_t *out = reinterpret_cast<char16_t *>(normalized.data());
            const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
            qsizetype k = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (in[i] == u'\r') {
                    out[k++] = u'\n';
                    if (i + 1 < text.size() && in[i + 1] == u'\n')
                        ++i;
                } else {
                    out[k++] = in[i];
                }
            }
            normalized.truncate(k);
        }
        const QStringView all(normalized);
        QList<SrtCue> cues;
        qsizetype pos = 0;
        while (pos < all.size()) {
            const qsizetype split = all.indexOf(u"\n\n", pos);
            const qsizetype blockEnd = split < 0 ? all.size() : split;
            // The fallback number counts the cues kept so far, so skipped blocks use up none:
            // after two kept cues an unnumbered block becomes 3.
            if (std::optional<SrtCue> cue = parseBlock(trimmed(all.sliced(pos, blockEnd - pos)), cues.size() + 1))
                cues.append(std::move(*cue));
            pos = blockEnd;
            // Skips the whole run of line breaks, so several empty lines act as one separator. It
            // also moves `pos` past the split just found, without which the loop would not
            // advance.
            while (pos < all.size() && all[pos] == u'\n')
                ++pos;
        }
        if (cues.isEmpty()) {
            QM_LOG(Info, Player, "SrtParserService", QStringLiteral("[SRT] No valid cues found in %1").arg(source));
            return std::nullopt;
        }
        QM_LOG(Info, Player, "SrtParserService",
               QStringLiteral("[SRT] Parsed %1 cues from %2 (encoding: %3)").arg(cues.size()).arg(source, label));
        return SrtSubtitleData::fromCues(std::move(cues));
    } catch (const std::exception &) {
        AppLogger::error(QStringLiteral("[SRT] Failed to parse content"), LogCategory::General, kTag);
        return std::nullopt;
    }
}

std::optional<SrtSubtitleData> SrtParserService::parseBytes(const QByteArray &bytes, const QString &source)
{
    Decoded decoded = decode(bytes);
    return parse(decoded.text, source, decoded.label);
}

QCoro::Task<std::optional<SrtSubtitleData>> SrtParserService::parseFile(QString path) const
{
    // Everything that touches the file runs on the worker: a path on a slow or hung mount never
    // stalls the caller.
    auto future = QtConcurrent::run(QThreadPool::globalInstance(), [path]() -> std::optional<SrtSubtitleData> {
        // Caught inside the job, so a failure reaches the awaiting caller as an empty result and
        // not as an exception out of the future.
        try {
            const RegularFile::Read read = RegularFile::readAll(path, kMaxFileBytes);
            if (read.missing) {
                QM_LOG(Warning, Player, "SrtParserService", QStringLiteral("[SRT] File not found: %1").arg(path));
                return std::nullopt;
            }
            if (!read.bytes) {
                AppLogger::error(QStringLiteral("[SRT] Failed to parse file (%1)").arg(read.error), LogCategory::General, kTag);
                return std::nullopt;
            }
            return parseBytes(*read.bytes, path);
        } catch (const std::exception &) {
            AppLogger::error(QStringLiteral("[SRT] Failed to parse file"), LogCategory::General, kTag);
            return std::nullopt;
        }
    });
    co_return co_await future;
}

QCoro::Task<std::optional<SrtSubtitleData>> SrtParserService::parseBytesInBackground(QByteArray bytes, QString source)
{
    // The job owns its bytes and source, so it does not depend on the caller's buffers while it
    // runs.
    auto future = QtConcurrent::run(QThreadPool::globalInstance(),
                                    [bytes = std::move(bytes), source]() { return parseBytes(bytes, source); });
    co_return co_await future;
}

QCoro::Task<std::optional<SrtSubtitleData>> SrtParserService::parseInBackground(QString text, QString source, QString label)
{
    auto future = QtConcurrent::run(QThreadPool::globalInstance(), [text = std::move(text), source, label]() {
        return parse(text, source, label);
    });
    co_return co_await future;
}

QString SrtParserService::cleanText(const QString &input, qint64 *work)
{
    qint64 steps = 0;
    QString text = input;
    if (text.contains(u'<')) {
        // Formatting tags first, then anything else in angle brackets, each pass over the result
        // of the one before.
        for (const TagKind kind : {TagKind::Simple, TagKind::Font, TagKind::Span, TagKind::Any})
            text = withoutTags(text, kind, steps);
    }
    if (work)
        *work = steps;
    // Entities are decoded after the tag passes, so an escaped "&lt;i&gt;" survives as the visible
    // text "<i>".
    if (text.contains(u'&')) {
        // Becomes an ordinary space, so it joins the runs that are collapsed below.
        text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        // Comes after &lt; and &gt;, so "&amp;lt;" ends as the text "&lt;" and is not decoded a
        // second time into '<'.
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    }
    // Runs of spaces and tabs become one space; line breaks stay.
    bool collapses = false;
    // Looks first for something to collapse, so that ordinary text needs no second buffer. A
    // single tab counts too, since it has to become a space.
    for (qsizetype i = 0; i < text.size() && !collapses; ++i)
        collapses = text[i] == u'\t' || (text[i] == u' ' && i + 1 < text.size() && (text[i + 1] == u' ' || text[i + 1] == u'\t'));
    if (!collapses) {
        const QStringView kept = trimmed(text);
        return kept.size() == text.size() ? text : kept.toString();
    }
    QString out(text.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype k = 0;
    bool inRun = false;
    // "a \t b" becomes "a b". A line break ends a run, so spaces on both sides of it are each kept
    // as one.
    for (const QChar c : std::as_const(text)) {
        if (c == u' ' || c == u'\t') {
            if (!inRun)
                o[k++] = u' ';
            inRun = true;
        } else {
            o[k++] = c.unicode();
            inRun = false;
        }
    }
    out.truncate(k);
    const QStringView kept = trimmed(out);
    return kept.size() == out.size() ? out : kept.toString();
}
