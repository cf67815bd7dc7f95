#include "data/database/connection/text_functions.h"

#include "core/utils/text/case_folding.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

namespace db {

namespace {

// A LIKE pattern, folded once per statement. Most patterns are "%text%": a plain search.
struct CompiledPattern {
    std::string folded;
    bool plainSearch = false; // "%literal%" without other wildcards
    std::string_view literal;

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
