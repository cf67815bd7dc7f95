/*
 * Holds the palette table and answers colour questions about a theme. A lookup picks one row and
 * converts its packed values to QColor; the dark test and the on-colour depend on the theme value
 * alone. Values outside the enumeration get the first row and count as dark, so the answers agree.
 */
#include "core/services/theme/theme_colors.h"

namespace {

// Rows are filled by position, so the order of these fields decides which colour each literal
// becomes.
struct ColorRow {
    AppTheme theme;
    QRgb background, surface, surfaceVariant, primary, secondary, tertiary, textSecondary, textPrimary, border;
};

// Literals are 0xAARRGGBB; the leading FF makes them opaque.
constexpr ColorRow kRows[] = {
    {AppTheme::Midnight, 0xFF000000, 0xFF0A0A0A, 0xFF141414, 0xFF00D9FF, 0xFF00B8D4, 0xFF4FFFFF, 0xFFB0B0B0, 0xFFE0E0E0, 0xFF1A1A1A},
    {AppTheme::Obsidian, 0xFF000000, 0xFF0A0A0A, 0xFF141414, 0xFFBB86FC, 0xFF9D6FE8, 0xFFD4AAFF, 0xFFB3B3B3, 0xFFE0E0E0, 0xFF1F1F1F},
    {AppTheme::Aurora, 0xFF0F0A1E, 0xFF1A1429, 0xFF251E38, 0xFFE040FB, 0xFF7C4DFF, 0xFF00E5FF, 0xFFCCC2DC, 0xFFE8DEF8, 0xFF352D48},
    {AppTheme::Arctic, 0xFFF8FAFC, 0xFFFFFFFF, 0xFFF1F5F9, 0xFF0EA5E9, 0xFF0284C7, 0xFF06B6D4, 0xFF334155, 0xFF1E293B, 0xFFE2E8F0},
    {AppTheme::Ember, 0xFF1A0F0F, 0xFF261717, 0xFF332020, 0xFFFF6B35, 0xFFE85D2C, 0xFFFFB347, 0xFFD4C5C5, 0xFFF0E6E6, 0xFF442929},
    {AppTheme::Forest, 0xFF0D1512, 0xFF141F1A, 0xFF1C2A24, 0xFF22C55E, 0xFF16A34A, 0xFF4ADE80, 0xFFB8D4C4, 0xFFD4EAE0, 0xFF263B31},
    {AppTheme::Ocean, 0xFF0A1628, 0xFF0F1F35, 0xFF152843, 0xFF3B82F6, 0xFF2563EB, 0xFF60A5FA, 0xFFB8C9E0, 0xFFD4E2F4, 0xFF1E3A5F},
    {AppTheme::Royal, 0xFF120D1C, 0xFF1A1428, 0xFF231B35, 0xFF8B5CF6, 0xFF7C3AED, 0xFFFBBF24, 0xFFCAC4D4, 0xFFE6E0F0, 0xFF332848},
};

} // namespace

ThemeColors themeColors(AppTheme theme)
{
    // Midnight's row stays selected when nothing matches.
    const ColorRow *row = &kRows[0];
    for (const auto &r : kRows) {
        if (r.theme == theme)
            row = &r;
    }
    // fromRgba keeps the alpha byte, which the QColor(QRgb) constructor would ignore.
    auto c = [](QRgb v) { return QColor::fromRgba(v); };
    return ThemeColors{c(row->background), c(row->surface), c(row->surfaceVariant),
                       c(row->primary), c(row->secondary), c(row->tertiary),
                       c(row->textSecondary), c(row->textPrimary), c(row->border)};
}

bool isDarkTheme(AppTheme theme)
{
    return theme != AppTheme::Arctic;
}

QColor themeOnColor(AppTheme theme)
{
    return isDarkTheme(theme) ? QColor(Qt::white) : QColor(Qt::black);
}
