/*
 * Translates themes and interface scales into names, labels, descriptions and factors by looking
 * them up in two constant tables, and turns stored names back into values. The find overloads
 * return a pointer into a table, or null when the value has no row. The functions built on them
 * then give a neutral result, while the lookups by name return nullopt and leave the fallback to
 * the caller.
 */
#include "core/services/theme/app_theme.h"

namespace {

// Callers of appThemes() see the rows in this order.
constexpr AppThemeInfo kThemes[] = {
    {AppTheme::Midnight, "midnight", "Midnight", "Deep dark theme with blue accents"},
    {AppTheme::Obsidian, "obsidian", "Obsidian", "Pure black AMOLED theme"},
    {AppTheme::Aurora, "aurora", "Aurora", "Vibrant gradients with purple tones"},
    {AppTheme::Arctic, "arctic", "Arctic", "Clean light theme with cool tones"},
    {AppTheme::Ember, "ember", "Ember", "Warm dark theme with orange accents"},
    {AppTheme::Forest, "forest", "Forest", "Nature-inspired green tones"},
    {AppTheme::Ocean, "ocean", "Ocean", "Deep blue calming theme"},
    {AppTheme::Royal, "royal", "Royal", "Luxurious purple and gold"},
};

// Sorted by factor, in steps of 0.1 below Normal and 0.15 above it.
constexpr AppInterfaceScaleInfo kScales[] = {
    {AppInterfaceScale::ExtraExtraSmall, "extraExtraSmall", "XXS", 0.7},
    {AppInterfaceScale::ExtraSmall, "extraSmall", "Extra Small", 0.8},
    {AppInterfaceScale::Small, "small", "Small", 0.9},
    {AppInterfaceScale::Normal, "normal", "Normal", 1.0},
    {AppInterfaceScale::Large, "large", "Large", 1.15},
    {AppInterfaceScale::ExtraLarge, "extraLarge", "Extra Large", 1.3},
    {AppInterfaceScale::ExtraExtraLarge, "extraExtraLarge", "XXL", 1.45},
};

const AppThemeInfo *find(AppTheme theme)
{
    for (const auto &t : kThemes) {
        if (t.value == theme)
            return &t;
    }
    return nullptr;
}

const AppInterfaceScaleInfo *find(AppInterfaceScale scale)
{
    for (const auto &s : kScales) {
        if (s.value == scale)
            return &s;
    }
    return nullptr;
}

} // namespace

// The span refers to the static table, so it stays valid for the whole run and nothing is copied.
std::span<const AppThemeInfo> appThemes() { return kThemes; }
std::span<const AppInterfaceScaleInfo> appInterfaceScales() { return kScales; }

bool isValid(AppTheme theme) { return find(theme) != nullptr; }
bool isValid(AppInterfaceScale scale) { return find(scale) != nullptr; }

QString storedName(AppTheme theme)
{
    const auto *t = find(theme);
    return t ? QString::fromLatin1(t->name) : QString();
}

QString storedName(AppInterfaceScale scale)
{
    const auto *s = find(scale);
    return s ? QString::fromLatin1(s->name) : QString();
}

QString label(AppTheme theme)
{
    const auto *t = find(theme);
    return t ? QString::fromUtf8(t->label) : QString();
}

QString label(AppInterfaceScale scale)
{
    const auto *s = find(scale);
    return s ? QString::fromUtf8(s->label) : QString();
}

QString description(AppTheme theme)
{
    const auto *t = find(theme);
    return t ? QString::fromUtf8(t->description) : QString();
}

double factor(AppInterfaceScale scale)
{
    const auto *s = find(scale);
    // An unknown scale gets the same factor as Normal.
    return s ? s->factor : 1.0;
}

QString textForm(AppTheme theme)
{
    // For a value with no row the stored name is empty, and the result is just "AppTheme.".
    return QStringLiteral("AppTheme.") + storedName(theme);
}

QString textForm(AppInterfaceScale scale)
{
    return QStringLiteral("AppInterfaceScale.") + storedName(scale);
}

std::optional<AppTheme> appThemeFromName(QStringView name)
{
    for (const auto &t : kThemes) {
        // Only the exact stored name matches: "midnight" is found, while the label "Midnight" is
        // not.
        if (name == QLatin1String(t.name))
            return t.value;
    }
    return std::nullopt;
}

std::optional<AppInterfaceScale> appInterfaceScaleFromName(QStringView name)
{
    for (const auto &s : kScales) {
        // Labels do not count here either: "XXS" gives nullopt, and "extraExtraSmall" gives the
        // scale with factor 0.7.
        if (name == QLatin1String(s.name))
            return s.value;
    }
    return std::nullopt;
}
