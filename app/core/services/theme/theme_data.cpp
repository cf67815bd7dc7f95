/*
 * Turns a theme value into a finished set of fonts, colours and control looks. The ThemeData
 * constructor settles the theme, font family and palette first, then derives the type scale and
 * the looks from them. The font family is looked up once per process and shared by later themes.
 * TextStyle::font later converts a stored style into a QFont at the wanted text scale.
 */
#include "core/services/theme/theme_data.h"

#include "core/design_system/design_system.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

const QLatin1String kPreferredFamily("Inter");

TextStyle style(const QString &family, qreal size, int weight, qreal spacing, qreal height, const QColor &color)
{
    return TextStyle{family, size, weight, spacing, height, color};
}

} // namespace

// Carries family, size, weight and spacing into the QFont; line height and colour have no place
// there, so the drawing code takes them from the style.
QFont TextStyle::font(qreal textScale) const
{
    QFont f(family);
    // QFont rejects pixel sizes of zero or less, hence the minimum of 1. Size 14 at scale 1.25
    // gives 17.5, which rounds to 18.
    f.setPixelSize(qMax(1, qRound(size * textScale)));
    f.setWeight(QFont::Weight(weight));
    // Spacing is absolute and is not multiplied by textScale.
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QString ThemeData::resolveFontFamily()
{
    // The font database needs a QGuiApplication. Returning before the static below is initialised
    // keeps this fallback out of the cache, so a later call with an application still does the
    // real lookup.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kPreferredFamily;
    static const QString family = [] {
        if (QFontDatabase::hasFamily(kPreferredFamily))
            return QString(kPreferredFamily);
        const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return system.isEmpty() ? QStringLiteral("sans-serif") : system;
    }();
    return family;
}

// Here primary and secondary are text colours, not the theme's accents. Body styles and labelSmall
// take secondary; the rest take primary.
TypeScale ThemeData::buildTextTheme(const QString &f, const QColor &primary, const QColor &secondary)
{
    TypeScale t;
    t.displayLarge = style(f, 32, 700, -0.5, 1.2, primary);
    t.displayMedium = style(f, 24, 600, -0.3, 1.3, primary);
    t.displaySmall = style(f, 20, 600, -0.2, 1.3, primary);
    t.headlineLarge = style(f, 24, 600, -0.3, 1.3, primary);
    t.headlineMedium = style(f, 20, 600, -0.2, 1.3, primary);
    t.headlineSmall = style(f, 16, 600, 0, 1.4, primary);
    t.titleLarge = style(f, 20, 600, -0.2, 1.3, primary);
    t.titleMedium = style(f, 16, 600, 0, 1.4, primary);
    t.titleSmall = style(f, 14, 500, 0.1, 1.4, primary);
    t.bodyLarge = style(f, 16, 400, 0, 1.5, secondary);
    t.bodyMedium = style(f, 14, 400, 0, 1.5, secondary);
    t.bodySmall = style(f, 12, 400, 0.1, 1.4, secondary);
    t.labelLarge = style(f, 14, 500, 0.1, 1.4, primary);
    t.labelMedium = style(f, 12, 500, 0.2, 1.3, primary);
    t.labelSmall = style(f, 10, 500, 0.3, 1.2, secondary);
    return t;
}

// An invalid theme becomes Midnight before anything reads it. The later initialisers use m_theme,
// not the argument, and rely on it being declared first.
ThemeData::ThemeData(AppTheme theme, QObject *parent)
    : QObject(parent)
    , m_theme(isValid(theme) ? theme : AppTheme::Midnight)
    , m_dark(isDarkTheme(m_theme))
    , m_fontFamily(resolveFontFamily())
    , m_colors(themeColors(m_theme))
    , m_onColor(themeOnColor(m_theme))
{
    const ThemeColors &c = m_colors;
    const QString &f = m_fontFamily;
    const QColor errorColor = QColor::fromRgba(kErrorColor);
    const qreal small = DesignSystem::radiusSmall();

    m_textTheme = buildTextTheme(f, c.textPrimary, c.textSecondary);

    m_card = CardLook{c.surface, 0, 0, c.border, 1};
    m_appBar = AppBarLook{c.surface, c.textPrimary, 0, false, style(f, 20, 600, -0.2, 1.3, c.textPrimary)};
    m_icon = IconLook{24, c.textSecondary};
    m_divider = DividerLook{c.border, 1, 0};

    m_input.filled = true;
    m_input.fillColor = c.surfaceVariant;
    m_input.borderColor = c.border;
    m_input.borderWidth = 1;
    m_input.focusedBorderColor = c.primary;
    m_input.focusedBorderWidth = 2;
    m_input.errorBorderColor = errorColor;
    m_input.errorBorderWidth = 1;
    m_input.radius = 0;
    m_input.hintStyle = style(f, 14, 400, 0, 1.5, DesignSystem::withOpacity(c.textSecondary, 0.5));
    m_input.paddingHorizontal = 16;
    m_input.paddingVertical = 12;
    m_input.dense = false;
    m_input.floatingLabelAuto = true;
    m_input.floatingLabelAtStart = true;

    const TextStyle buttonLabel = style(f, 14, 500, 0.1, 1.4, m_onColor);
    m_filledButton = ButtonLook{c.primary, m_onColor, 16, 12, 0, buttonLabel};
    // Same label metrics as the filled button; the colour changes because there is no filled
    // background behind it.
    TextStyle textButtonLabel = buttonLabel;
    textButtonLabel.color = c.primary;
    m_textButton = ButtonLook{QColor(Qt::transparent), c.primary, 16, 8, small, textButtonLabel};

    m_dialog = DialogLook{c.surface, small, style(f, 20, 600, -0.2, 1.3, c.textPrimary),
                          style(f, 14, 400, 0, 1.5, c.textSecondary)};
    m_snackBar = SnackBarLook{c.surfaceVariant, true, small, style(f, 14, 400, 0, 1.5, c.textPrimary)};
    m_progress = ProgressLook{c.primary, c.surfaceVariant};
    m_slider = SliderLook{c.primary, c.surfaceVariant, c.primary, DesignSystem::withOpacity(c.primary, 0.2)};
    m_switch = SwitchLook{c.primary, c.textSecondary, DesignSystem::withOpacity(c.primary, 0.5), c.surfaceVariant};
    m_tooltip = TooltipLook{c.primary, 0, style(f, 12, 400, 0.1, 1.4, m_onColor)};
    m_scrollBar = ScrollBarLook{6, 0, DesignSystem::withOpacity(c.primary, 0.5)};
}
