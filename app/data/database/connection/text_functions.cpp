#include "data/database/connection/text_functions.h"

#include "core/utils/text/case_folding.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QList>
#include <QString>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

namespace {

int encodeUtf8(char32_t c, unsigned char out[4])
{
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xc0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xe0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xf0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3f));
    return 4;
}

// How selective a character of a search text is likely to be (lower: rarer in titles): the
// letters of the scripts playlists use most, rarest first by their frequency in running text,
// then other characters, digits, and last spaces and punctuation.
int rarity(char32_t c)
{
    static const std::u32string_view orders[] = {
        U"zqxjkvbpygfwmucldrhsnioate",           // English
        U"ґъёщэфцюшжхйїєчбгзяыьупдмклврстніиаео", // Russian and Ukrainian
        U"ψζξβφθχδγωλμκπρυηνστειοα",             // Greek
    };
    for (const std::u32string_view order : orders) {
        const size_t at = order.find(c);
        if (at != std::u32string_view::npos)
            return int(at);
    }
    if (c >= '0' && c <= '9')
        return 50;
    if (c < 0x80)
        return 100;
    return 20;
}

// A LIKE pattern, folded once per statement. Most patterns are "%text%": a plain search.
// Before a text is folded, a scan of its raw bytes looks for one character the pattern needs
// (or any character that folds to it); a text without one cannot match, and most texts of a
// search that finds little are passed over without being folded.
struct CompiledPattern {
    std::string folded;
    bool plainSearch = false; // "%literal%" without other wildcards
    std::string_view literal;
    bool prefilter = false;
    std::array<bool, 256> lastBytes{}; // the last UTF-8 byte of a form of that character
    struct Form {
        unsigned char bytes[4];
        int length;
    };
    std::vector<Form> forms; // that character and every one that folds to something with it

    explicit CompiledPattern(std::string_view pattern)
    {
        CaseFolding::appendFoldedUtf8(pattern, folded);
        const std::string_view p = folded;
        if (p.size() >= 2 && p.front() == '%' && p.back() == '%') {
            const std::string_view inner = p.substr(1, p.size() - 2);
            if (inner.find_first_of("%_") == std::string_view::npos) {
                plainSearch = true;
                literal = inner;
            }
        }
        chooseRequiredCharacter();
    }

    void chooseRequiredCharacter()
    {
        const QString text = QString::fromUtf8(folded.data(), qsizetype(folded.size()));
        std::optional<char32_t> best;
        for (const char32_t c : text.toUcs4()) {
            // (U+FFFD: bytes that were not UTF-8, which only match themselves)
            if (c == '%' || c == '_' || c == 0xfffd)
                continue;
            if (!best || rarity(c) < rarity(*best))
                best = c;
        }
        if (!best)
            return;
        const auto add = [this](char32_t c) {
            Form form{};
            form.length = encodeUtf8(c, form.bytes);
            lastBytes[form.bytes[form.length - 1]] = true;
            forms.push_back(form);
        };
        add(*best);
        for (const char32_t source : CaseFolding::foldSources(*best))
            add(source);
        prefilter = true;
    }

    // False when the text holds no form of the required character (it cannot match then).
    bool mayMatch(std::string_view text) const
    {
        if (!prefilter)
            return true;
        const auto *data = reinterpret_cast<const unsigned char *>(text.data());
        for (size_t i = 0; i < text.size(); ++i) {
            if (!lastBytes[data[i]])
                continue;
            for (const Form &form : forms) {
                if (form.bytes[form.length - 1] == data[i] && i + 1 >= size_t(form.length)
                    && std::memcmp(data + i + 1 - size_t(form.length), form.bytes, size_t(form.length)) == 0)
                    return true;
            }
        }
        return false;
    }
};

// Length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
int sequenceLength(unsigned char b)
{
    if (b < 0xc0)
        return 1;
    if (b < 0xe0)
        return 2;
    if (b < 0xf0)
        return 3;
    return 4;
}

// LIKE on folded UTF-8: "%" any run, "_" one code point, anything else itself.
bool matchFolded(std::string_view pattern, std::string_view text)
{
    size_t p = 0;
    size_t t = 0;
    size_t starP = std::string_view::npos;
    size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '_') {
                const size_t n = std::min<size_t>(sequenceLength(static_cast<unsigned char>(text[t])), text.size() - t);
                ++p;
                t += n;
                continue;
            }
            const size_t n = sequenceLength(static_cast<unsigned char>(pattern[p]));
            if (p + n <= pattern.size() && t + n <= text.size() && pattern.compare(p, n, text.substr(t, n)) == 0) {
                p += n;
                t += n;
                continue;
            }
        }
        if (starP == std::string_view::npos)
            return false;
        // Let the last "%" take one more code point and try again from there.
        starT += std::min<size_t>(sequenceLength(static_cast<unsigned char>(text[starT])), text.size() - starT);
        t = starT;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

bool matches(const CompiledPattern &pattern, std::string_view text)
{
    if (!pattern.mayMatch(text))
        return false;
    thread_local std::string folded;
    folded.clear();
    CaseFolding::appendFoldedUtf8(text, folded);
    if (pattern.plainSearch) {
        if (pattern.literal.empty())
            return true;
        return memmem(folded.data(), folded.size(), pattern.literal.data(), pattern.literal.size()) != nullptr;
    }
    return matchFolded(pattern.folded, folded);
}

void deletePattern(void *pattern)
{
    delete static_cast<CompiledPattern *>(pattern);
}

void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The pattern is a bound value or a literal: SQLite keeps the compiled form for the
    // statement's next rows.
    auto *pattern = static_cast<CompiledPattern *>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        const int size = sqlite3_value_bytes(argv[0]);
        try {
            pattern = new CompiledPattern(std::string_view(text ? text : "", size_t(size)));
        } catch (...) {
            sqlite3_result_error_nomem(context);
            return;
        }
        sqlite3_set_auxdata(context, 0, pattern, deletePattern);
        // SQLite may have freed it at once (the argument is not constant): read it back.
        pattern = static_cast<CompiledPattern *>(sqlite3_get_auxdata(context, 0));
        if (!pattern) {
            const CompiledPattern once(std::string_view(text ? text : "", size_t(size)));
            const auto *value = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
            sqlite3_result_int(context,
                               matches(once, std::string_view(value ? value : "", size_t(sqlite3_value_bytes(argv[1])))));
            return;
        }
    }
    const auto *value = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(context, matches(*pattern, std::string_view(value ? value : "", size_t(sqlite3_value_bytes(argv[1])))));
}

} // namespace

void registerTextFunctions(sqlite3 *connection)
{
    const int rc = sqlite3_create_function_v2(connection, "like", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              likeFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(connection, rc);
}

bool likeFolded(const char *pattern, const char *text)
{
    return matches(CompiledPattern(pattern), text);
}

} // namespace db
