/*
 * Maps the language codes and names found on tracks to one canonical code, and codes to a display
 * name. A static table drives all of it: lookups compare lower-case text with the codes or names
 * and return a pointer to the entry. normalize() tries code, then name, then the part before a
 * subtag, and sameLanguage() compares two normalized values.
 */
#include "core/services/player/language_codes.h"

#include <QRegularExpression>

#include <array>
#include <initializer_list>

namespace {

struct Language {
    const char *name;
    std::initializer_list<const char *> codes; // the first is the canonical one
};

// Static, so the entry pointers returned by the lookups stay valid after the call.
const std::array<Language, 30> &table()
{
    static const std::array<Language, 30> languages{{
        {"English", {"en", "eng"}},
        {"Spanish", {"es", "spa"}},
        {"French", {"fr", "fra", "fre"}},
        {"German", {"de", "deu", "ger"}},
        {"Italian", {"it", "ita"}},
        {"Portuguese", {"pt", "por"}},
        {"Russian", {"ru", "rus"}},
        {"Japanese", {"ja", "jpn"}},
        {"Korean", {"ko", "kor"}},
        {"Chinese", {"zh", "zho", "chi"}},
        {"Arabic", {"ar", "ara"}},
        {"Hindi", {"hi", "hin"}},
        {"Turkish", {"tr", "tur"}},
        {"Polish", {"pl", "pol"}},
        {"Dutch", {"nl", "nld", "dut"}},
        {"Swedish", {"sv", "swe"}},
        {"Norwegian", {"no", "nor"}},
        {"Danish", {"da", "dan"}},
        {"Finnish", {"fi", "fin"}},
        {"Thai", {"th", "tha"}},
        {"Vietnamese", {"vi", "vie"}},
        {"Indonesian", {"id", "ind"}},
        {"Malay", {"ms", "msa", "may"}},
        {"Hebrew", {"he", "heb"}},
        {"Greek", {"el", "ell", "gre"}},
        {"Czech", {"cs", "ces", "cze"}},
        {"Hungarian", {"hu", "hun"}},
        {"Romanian", {"ro", "ron", "rum"}},
        {"Ukrainian", {"uk", "ukr"}},
        {"Unknown", {"und"}},
    }};
    return languages;
}

// Expects lower-case text, since the table's codes are lower case and the comparison is exact.
const Language *findByCode(const QString &lower)
{
    for (const Language &language : table()) {
        for (const char *code : language.codes) {
            if (lower == QLatin1String(code))
                return &language;
        }
    }
    return nullptr;
}

const Language *findByName(const QString &lower)
{
    for (const Language &language : table()) {
        if (lower == QLatin1String(language.name).toString().toLower())
            return &language;
    }
    return nullptr;
}

} // namespace

namespace LanguageCodes {

QString displayName(const QString &code)
{
    // The code is looked up whole, without trimming or cutting subtags: "en-US" is not in the
    // table and comes back as "EN-US".
    const Language *language = findByCode(code.toLower());
    return language ? QLatin1String(language->name).toString() : code.toUpper();
}

QString normalize(const QString &codeOrName)
{
    const QString lower = codeOrName.trimmed().toLower();
    if (lower.isEmpty())
        return {};
    const Language *language = findByCode(lower);
    if (!language)
        language = findByName(lower);
    if (!language) {
        // Region or script subtags: "en-US", "pt_BR", "zh-Hans".
        const qsizetype cut = lower.indexOf(QRegularExpression(QStringLiteral("[-_]")));
        // For "pt_br" the cut is 2 and "pt" is looked up. A separator at position 0 leaves no code
        // before it, so the text stays unknown.
        if (cut > 0)
            language = findByCode(lower.left(cut));
    }
    return language ? QLatin1String(*language->codes.begin()).toString() : lower;
}

bool sameLanguage(const QString &a, const QString &b)
{
    const QString left = normalize(a);
    // Checking one side is enough: if the other is empty or "und", it cannot equal a left side
    // that is neither. Two codes outside the table still match when their text is equal.
    if (left.isEmpty() || left == QLatin1String("und"))
        return false;
    return left == normalize(b);
}

} // namespace LanguageCodes
