/*
 * Folds Unicode text so that strings can be compared without regard to case. foldCodePoint is the
 * base: arithmetic for ASCII, a table for foldings that expand, and Qt for the rest. fold applies
 * it to UTF-16, and appendFoldedUtf8 to UTF-8 with the help of tables built once from the same
 * function, so the two agree on well-formed text. foldSources is the reverse index, and contains
 * searches one folded string in another.
 */
#include "core/utils/text/case_folding.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace CaseFolding {

namespace {

// The code points whose full folding is more than one code point (status F); all others fold
// as QChar::toCaseFolded does (statuses C and S). Sorted by code point.
struct Special {
    char16_t from;
    // Unused places are 0 and end the sequence; an entry with three code points has no terminator,
    // so readers must also stop at 3.
    char16_t to[3];
};

// Keep the rows ascending by from, because foldCodePoint does a binary search. The replacements
// are used as they stand and are not folded again, so they must already be in folded form.
constexpr Special kSpecial[] = {
    {0x00DF, {0x0073, 0x0073, 0}},
    {0x0130, {0x0069, 0x0307, 0}},
    {0x0149, {0x02BC, 0x006E, 0}},
    {0x01F0, {0x006A, 0x030C, 0}},
    {0x0390, {0x03B9, 0x0308, 0x0301}},
    {0x03B0, {0x03C5, 0x0308, 0x0301}},
    {0x0587, {0x0565, 0x0582, 0}},
    {0x1E96, {0x0068, 0x0331, 0}},
    {0x1E97, {0x0074, 0x0308, 0}},
    {0x1E98, {0x0077, 0x030A, 0}},
    {0x1E99, {0x0079, 0x030A, 0}},
    {0x1E9A, {0x0061, 0x02BE, 0}},
    {0x1E9E, {0x0073, 0x0073, 0}},
    {0x1F50, {0x03C5, 0x0313, 0}},
    {0x1F52, {0x03C5, 0x0313, 0x0300}},
    {0x1F54, {0x03C5, 0x0313, 0x0301}},
    {0x1F56, {0x03C5, 0x0313, 0x0342}},
    {0x1F80, {0x1F00, 0x03B9, 0}},
    {0x1F81, {0x1F01, 0x03B9, 0}},
    {0x1F82, {0x1F02, 0x03B9, 0}},
    {0x1F83, {0x1F03, 0x03B9, 0}},
    {0x1F84, {0x1F04, 0x03B9, 0}},
    {0x1F85, {0x1F05, 0x03B9, 0}},
    {0x1F86, {0x1F06, 0x03B9, 0}},
    {0x1F87, {0x1F07, 0x03B9, 0}},
    {0x1F88, {0x1F00, 0x03B9, 0}},
    {0x1F89, {0x1F01, 0x03B9, 0}},
    {0x1F8A, {0x1F02, 0x03B9, 0}},
    {0x1F8B, {0x1F03, 0x03B9, 0}},
    {0x1F8C, {0x1F04, 0x03B9, 0}},
    {0x1F8D, {0x1F05, 0x03B9, 0}},
    {0x1F8E, {0x1F06, 0x03B9, 0}},
    {0x1F8F, {0x1F07, 0x03B9, 0}},
    {0x1F90, {0x1F20, 0x03B9, 0}},
    {0x1F91, {0x1F21, 0x03B9, 0}},
    {0x1F92, {0x1F22, 0x03B9, 0}},
    {0x1F93, {0x1F23, 0x03B9, 0}},
    {0x1F94, {0x1F24, 0x03B9, 0}},
    {0x1F95, {0x1F25, 0x03B9, 0}},
    {0x1F96, {0x1F26, 0x03B9, 0}},
    {0x1F97, {0x1F27, 0x03B9, 0}},
    {0x1F98, {0x1F20, 0x03B9, 0}},
    {0x1F99, {0x1F21, 0x03B9, 0}},
    {0x1F9A, {0x1F22, 0x03B9, 0}},
    {0x1F9B, {0x1F23, 0x03B9, 0}},
    {0x1F9C, {0x1F24, 0x03B9, 0}},
    {0x1F9D, {0x1F25, 0x03B9, 0}},
    {0x1F9E, {0x1F26, 0x03B9, 0}},
    {0x1F9F, {0x1F27, 0x03B9, 0}},
    {0x1FA0, {0x1F60, 0x03B9, 0}},
    {0x1FA1, {0x1F61, 0x03B9, 0}},
    {0x1FA2, {0x1F62, 0x03B9, 0}},
    {0x1FA3, {0x1F63, 0x03B9, 0}},
    {0x1FA4, {0x1F64, 0x03B9, 0}},
    {0x1FA5, {0x1F65, 0x03B9, 0}},
    {0x1FA6, {0x1F66, 0x03B9, 0}},
    {0x1FA7, {0x1F67, 0x03B9, 0}},
    {0x1FA8, {0x1F60, 0x03B9, 0}},
    {0x1FA9, {0x1F61, 0x03B9, 0}},
    {0x1FAA, {0x1F62, 0x03B9, 0}},
    {0x1FAB, {0x1F63, 0x03B9, 0}},
    {0x1FAC, {0x1F64, 0x03B9, 0}},
    {0x1FAD, {0x1F65, 0x03B9, 0}},
    {0x1FAE, {0x1F66, 0x03B9, 0}},
    {0x1FAF, {0x1F67, 0x03B9, 0}},
    {0x1FB2, {0x1F70, 0x03B9, 0}},
    {0x1FB3, {0x03B1, 0x03B9, 0}},
    {0x1FB4, {0x03AC, 0x03B9, 0}},
    {0x1FB6, {0x03B1, 0x0342, 0}},
    {0x1FB7, {0x03B1, 0x0342, 0x03B9}},
    {0x1FBC, {0x03B1, 0x03B9, 0}},
    {0x1FC2, {0x1F74, 0x03B9, 0}},
    {0x1FC3, {0x03B7, 0x03B9, 0}},
    {0x1FC4, {0x03AE, 0x03B9, 0}},
    {0x1FC6, {0x03B7, 0x0342, 0}},
    {0x1FC7, {0x03B7, 0x0342, 0x03B9}},
    {0x1FCC, {0x03B7, 0x03B9, 0}},
    {0x1FD2, {0x03B9, 0x0308, 0x0300}},
    {0x1FD3, {0x03B9, 0x0308, 0x0301}},
    {0x1FD6, {0x03B9, 0x0342, 0}},
    {0x1FD7, {0x03B9, 0x0308, 0x0342}},
    {0x1FE2, {0x03C5, 0x0308, 0x0300}},
    {0x1FE3, {0x03C5, 0x0308, 0x0301}},
    {0x1FE4, {0x03C1, 0x0313, 0}},
    {0x1FE6, {0x03C5, 0x0342, 0}},
    {0x1FE7, {0x03C5, 0x0308, 0x0342}},
    {0x1FF2, {0x1F7C, 0x03B9, 0}},
    {0x1FF3, {0x03C9, 0x03B9, 0}},
    {0x1FF4, {0x03CE, 0x03B9, 0}},
    {0x1FF6, {0x03C9, 0x0342, 0}},
    {0x1FF7, {0x03C9, 0x0342, 0x03B9}},
    {0x1FFC, {0x03C9, 0x03B9, 0}},
    {0xFB00, {0x0066, 0x0066, 0}},
    {0xFB01, {0x0066, 0x0069, 0}},
    {0xFB02, {0x0066, 0x006C, 0}},
    {0xFB03, {0x0066, 0x0066, 0x0069}},
    {0xFB04, {0x0066, 0x0066, 0x006C}},
    {0xFB05, {0x0073, 0x0074, 0}},
    {0xFB06, {0x0073, 0x0074, 0}},
    {0xFB13, {0x0574, 0x0576, 0}},
    {0xFB14, {0x0574, 0x0565, 0}},
    {0xFB15, {0x0574, 0x056B, 0}},
    {0xFB16, {0x057E, 0x0576, 0}},
    {0xFB17, {0x0574, 0x056D, 0}},
};

// These two must match the first and last rows of the table; a row outside the range would never
// be looked up.
constexpr char32_t kFirstSpecial = 0x00DF;
constexpr char32_t kLastSpecial = 0xFB17;

// Decodes one UTF-8 sequence at `p` (before `end`); returns its length, 0 when the bytes are
// not a well-formed sequence.
int decodeUtf8(const unsigned char *p, const unsigned char *end, char32_t &c)
{
    // Read without a check, so the caller must ensure that p is before end.
    const unsigned char b = p[0];
    int length = 0;
    char32_t min = 0;
    // Lead bytes 0xc0 and 0xc1 could only begin overlong forms of ASCII, and 0x80 to 0xbf are
    // continuation bytes; both end in the refusal below.
    if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
        c = b & 0x1f;
        min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        c = b & 0x0f;
        min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for C3 9F, 0x03 shifted by six gives 0xC0, and
        // adding 0x1F gives 0xDF.
        c = (c << 6) | (p[i] & 0x3f);
    }
    // min rejects overlong forms: E0 80 80 has a valid shape but decodes to 0, below 0x800.
    // Surrogates and values above 0x10FFFF are not valid in UTF-8 either.
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return length;
}

void appendUtf8(char32_t c, std::string &out)
{
    // No validity check is made here. The lead byte takes the top bits and each further byte six
    // more: U+1E9E becomes E1 BA 9E.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

} // namespace

int foldCodePoint(char32_t c, char32_t out[3])
{
    if (c < 0x80) {
        out[0] = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        return 1;
    }
    // The range test spares most scripts' letters outside it the binary search. Many code points
    // inside the range have no row and go on to Qt's folding below.
    if (c >= kFirstSpecial && c <= kLastSpecial) {
        const auto it = std::lower_bound(std::begin(kSpecial), std::end(kSpecial), c,
                                         [](const Special &s, char32_t v) { return s.from < v; });
        if (it != std::end(kSpecial) && it->from == c) {
            int n = 0;
            // The number of code points written, 1 to 3, is the return value; places in out beyond
            // it are left untouched.
            while (n < 3 && it->to[n] != 0) {
                out[n] = it->to[n];
                ++n;
            }
            return n;
        }
    }
    out[0] = QChar::toCaseFolded(c);
    return 1;
}

const std::vector<char32_t> &foldSources(char32_t c)
{
    // Built on the first call by folding every code point, which makes that call far slower than
    // later ones; initialisation of a local static is thread-safe. The map is not changed
    // afterwards, so returned references stay valid.
    static const std::unordered_map<char32_t, std::vector<char32_t>> sources = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> map;
        char32_t folded[3];
        for (char32_t cp = 0; cp < 0x110000; ++cp) {
            if (cp >= 0xd800 && cp <= 0xdfff)
                continue;
            const int n = foldCodePoint(cp, folded);
            for (int k = 0; k < n; ++k) {
                // A code point is not listed as its own source. It can appear twice in a list:
                // U+00DF folds to "ss" and is therefore added to the entry for 's' two times.
                if (folded[k] != cp)
                    map[folded[k]].push_back(cp);
            }
        }
        return map;
    }();
    // Gives a miss something lasting to refer to, since the function returns a reference.
    static const std::vector<char32_t> none;
    const auto it = sources.find(c);
    return it == sources.end() ? none : it->second;
}

QString fold(QStringView text)
{
    QString out;
    // Only a starting size: expanding foldings can make the result longer than the text.
    out.reserve(text.size());
    char32_t folded[3];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.unicode() < 0x80) {
            const char16_t u = ch.unicode();
            out.append(QChar(u >= 'A' && u <= 'Z' ? char16_t(u + ('a' - 'A')) : u));
            continue;
        }
        char32_t c = ch.unicode();
        // A valid pair is folded as one code point and uses up two units. An unpaired surrogate
        // goes through alone and comes out unchanged.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(ch, text[i + 1]);
            ++i;
        }
        const int n = foldCodePoint(c, folded);
        for (int k = 0; k < n; ++k) {
            if (QChar::requiresSurrogates(folded[k])) {
                out.append(QChar(QChar::highSurrogate(folded[k])));
                out.append(QChar(QChar::lowSurrogate(folded[k])));
            } else {
                out.append(QChar(char16_t(folded[k])));
            }
        }
    }
    return out;
}

namespace {

// Folded forms of the one- and two-byte code points (U+0000 to U+07FF: ASCII, Latin, Greek,
// Cyrillic, ...), ready as UTF-8, and which 256-code-point blocks of the rest of the BMP fold
// at all (most, CJK for one, do not): text of any script folds without a search per character.
struct FoldedUtf8 {
    // The longest entry is six bytes: U+0390 folds to three code points of two bytes each. bytes
    // must stay the first member, because appendFoldedUtf8 copies the whole struct to the output.
    char bytes[7] = {};
    unsigned char length = 0;
};
// The fixed size lets each entry be copied as one eight-byte store, which the spare bytes reserved
// in appendFoldedUtf8 have to cover.
static_assert(sizeof(FoldedUtf8) == 8);

struct FoldTables {
    FoldedUtf8 units[0x800];
    // Indexed by the code point shifted right by 8. Blocks 0 to 7 stay false and are not
    // consulted, as units covers those code points.
    bool blockFolds[256] = {};

    FoldTables()
    {
        char32_t folded[3];
        for (char32_t c = 0; c < 0x800; ++c) {
            std::string utf8;
            const int n = foldCodePoint(c, folded);
            for (int k = 0; k < n; ++k)
                appendUtf8(folded[k], utf8);
            units[c].length = static_cast<unsigned char>(utf8.size());
            std::memcpy(units[c].bytes, utf8.data(), utf8.size());
        }
        for (char32_t c = 0x800; c < 0x10000; ++c) {
            if (c >= 0xd800 && c <= 0xdfff)
                continue;
            // One folding character marks its whole block, so true means only that foldCodePoint
            // has to be asked.
            if (foldCodePoint(c, folded) != 1 || folded[0] != c)
                blockFolds[c >> 8] = true;
        }
    }
};

const FoldTables &foldTables()
{
    static const FoldTables tables;
    return tables;
}

// ASCII upper-case letters of eight bytes (all below 0x80) to lower case at once.
inline quint64 lowerAscii8(quint64 word)
{
    // Bytes below 0x80 cannot carry into their neighbour: 0x7f + 0x3f is 0xbe. For 'A', the first
    // sum is 0x80 and the second 0x66, so bit 7 differs; shifted right by two it becomes 0x20, and
    // 0x41 turns into 0x61. From '[' up both sums have bit 7 set, and the XOR clears it.
    const quint64 geA = word + 0x3f3f3f3f3f3f3f3full; // bit 7 set from 'A' (0x41) up
    const quint64 gtZ = word + 0x2525252525252525ull; // bit 7 set from '[' (0x5b) up
    const quint64 upper = (geA ^ gtZ) & 0x8080808080808080ull;
    return word | (upper >> 2);
}

} // namespace

void appendFoldedUtf8(std::string_view text, std::string &out)
{
    const FoldTables &tables = foldTables();
    // Text already in out is kept and the folded form goes after it. text must not point into out,
    // because the resize may move the buffer.
    const size_t start = out.size();
    // A code point folds to at most three, none longer than three bytes per byte of its own
    // form; the 8 spare bytes take the whole-word stores below.
    out.resize(start + text.size() * 3 + 8);
    char *w = out.data() + start;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    char32_t folded[3];
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // One non-ASCII byte leaves all eight to the table loop below.
            if (word & 0x8080808080808080ull)
                break;
            word = lowerAscii8(word);
            std::memcpy(w, &word, 8);
            p += 8;
            w += 8;
        }
        // ASCII and two-byte code points from one table, with few branches: scripts mixed
        // with spaces and digits switch between the two all the time.
        while (p < end) {
            const unsigned b0 = p[0];
            // At the last byte b1 becomes 0, which fails the continuation test, so a cut-off lead
            // byte leaves this loop and is handled as malformed.
            const unsigned b1 = end - p >= 2 ? p[1] : 0;
            const bool ascii = b0 < 0x80;
            if (!ascii && !(b0 >= 0xc2 && b0 <= 0xdf && (b1 & 0xc0) == 0x80))
                break;
            // C3 9F gives index 0xDF, whose entry holds "ss" with length 2.
            const FoldedUtf8 &f = tables.units[ascii ? b0 : (((b0 & 0x1f) << 6) | (b1 & 0x3f))];
            std::memcpy(w, &f, sizeof f); // the length byte lands beyond the end: overwritten next
            w += f.length;
            p += ascii ? 1 : 2;
        }
        if (p >= end)
            break;
        const unsigned char b = *p;
        char32_t c = 0;
        const int length = decodeUtf8(p, end, c);
        // A malformed byte is copied as it is and only that byte is skipped, so the loop always
        // advances and can pick up the next valid sequence.
        if (length == 0) {
            *w++ = char(b);
            ++p;
            continue;
        }
        // Two-byte forms were handled above, so c is at least 0x800 here. Code points beyond the
        // BMP have no block flag and always go through foldCodePoint.
        if (c < 0x10000 && !tables.blockFolds[c >> 8]) {
            std::memcpy(w, p, size_t(length));
            w += length;
            p += length;
            continue;
        }
        p += length;
        const int n = foldCodePoint(c, folded);
        std::string encoded;
        for (int k = 0; k < n; ++k)
            appendUtf8(folded[k], encoded);
        std::memcpy(w, encoded.data(), encoded.size());
        w += encoded.size();
    }
    // Cuts off the unused reserve. w is still valid because out has not been resized since w was
    // taken.
    out.resize(size_t(w - out.data()));
}

bool contains(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return true;
    // Both sides must be folded, since folding can change lengths: "Straße" and "STRASSE" both
    // become "strasse" and so match.
    return fold(text).contains(fold(needle));
}

} // namespace CaseFolding
