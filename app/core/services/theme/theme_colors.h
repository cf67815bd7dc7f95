#pragma once

#include "core/services/theme/app_theme.h"

#include <QColor>
#include <QObject>

// The nine colours of one theme.
struct ThemeColors {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor surfaceVariant MEMBER surfaceVariant)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor tertiary MEMBER tertiary)
    Q_PROPERTY(QColor textSecondary MEMBER textSecondary)
    Q_PROPERTY(QColor textPrimary MEMBER textPrimary)
    Q_PROPERTY(QColor border MEMBER border)

public:
    QColor background;
    QColor surface;
    QColor surfaceVariant;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor textSecondary;
    QColor textPrimary;
    QColor border;

    bool operator==(const ThemeColors &other) const = default;
};

// The colour set of a theme (midnight's for a value outside the enumeration).
ThemeColors themeColors(AppTheme theme);
// Text and icons drawn on primary, secondary and tertiary: black on the light theme, else white.
QColor themeOnColor(AppTheme theme);
bool isDarkTheme(AppTheme theme);

inline constexpr QRgb kErrorColor = 0xFFEF4444;
inline constexpr QRgb kOnErrorColor = 0xFFFFFFFF;
