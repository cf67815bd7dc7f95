#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <span>

// The colour themes and interface scales the user can choose. Stored names, labels and
// descriptions come from the tables in app_theme.cpp.
namespace Appearance {
Q_NAMESPACE

enum class AppTheme { Midnight, Obsidian, Aurora, Arctic, Ember, Forest, Ocean, Royal };
Q_ENUM_NS(AppTheme)

enum class AppInterfaceScale { ExtraExtraSmall, ExtraSmall, Small, Normal, Large, ExtraLarge, ExtraExtraLarge };
Q_ENUM_NS(AppInterfaceScale)

} // namespace Appearance

using Appearance::AppInterfaceScale;
using Appearance::AppTheme;

struct AppThemeInfo {
    AppTheme value;
    const char *name;  // stored form
    const char *label;
    const char *description;
};

struct AppInterfaceScaleInfo {
    AppInterfaceScale value;
    const char *name;  // stored form
    const char *label;
    double factor;
};

// In declaration order.
std::span<const AppThemeInfo> appThemes();
std::span<const AppInterfaceScaleInfo> appInterfaceScales();

bool isValid(AppTheme theme);
bool isValid(AppInterfaceScale scale);

// Stored name ("midnight"); empty for a value outside the enumeration.
QString storedName(AppTheme theme);
QString storedName(AppInterfaceScale scale);
QString label(AppTheme theme);
QString label(AppInterfaceScale scale);
QString description(AppTheme theme);
double factor(AppInterfaceScale scale);
// "AppTheme.midnight", "AppInterfaceScale.normal".
QString textForm(AppTheme theme);
QString textForm(AppInterfaceScale scale);

// The first member whose stored name equals the text exactly; empty when none does.
std::optional<AppTheme> appThemeFromName(QStringView name);
std::optional<AppInterfaceScale> appInterfaceScaleFromName(QStringView name);
