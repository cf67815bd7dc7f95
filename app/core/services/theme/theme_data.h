/*
 * Defines the value types that describe how a theme looks and the object that bundles them. Text
 * styles make up the type scale and are also embedded in several control looks. ThemeData fills
 * everything in its constructor and then hands out copies through constant properties, which QML
 * can read by name. Switching themes therefore means exposing another ThemeData object, as
 * ThemeService does, not changing one in place. The look structs are mostly filled by position, so
 * the order of their fields matters to the constructor in theme_data.cpp.
 */
#pragma once

#include "core/services/theme/app_theme.h"
#include "core/services/theme/theme_colors.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

// One text style of the type scale: size in logical pixels at text scale 1, weight (100-900),
// letter spacing in logical pixels, line height as a multiple of the size.
struct TextStyle {
    // Q_GADGET gives a plain value type a meta-object, so QML can read its fields without a
    // QObject. The macro ends in a private section, so the public label after the properties is
    // needed: without it the fields would be inaccessible and brace initialisation would fail.
    Q_GADGET
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(qreal size MEMBER size)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(qreal height MEMBER height)
    Q_PROPERTY(QColor color MEMBER color)

public:
    // Field order matches the braces in the style() helper: family, size, weight, spacing, height,
    // colour. Size and spacing are both qreal, so swapping fields of one type would still compile.
    QString family;
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    // A multiple, not pixels: size 14 with height 1.5 means a line of 21 pixels at text scale 1.
    // font() does not apply it.
    qreal height = 1.0;
    QColor color;

    // The font at the given text scale; every font size goes through the one text scale.
    Q_INVOKABLE QFont font(qreal textScale = 1.0) const;
    // Compares field by field, including exact comparison of the floating-point values.
    bool operator==(const TextStyle &other) const = default;
};

// The fifteen styles of the type scale.
struct TypeScale {
    Q_GADGET
    Q_PROPERTY(TextStyle displayLarge MEMBER displayLarge)
    Q_PROPERTY(TextStyle displayMedium MEMBER displayMedium)
    Q_PROPERTY(TextStyle displaySmall MEMBER displaySmall)
    Q_PROPERTY(TextStyle headlineLarge MEMBER headlineLarge)
    Q_PROPERTY(TextStyle headlineMedium MEMBER headlineMedium)
    Q_PROPERTY(TextStyle headlineSmall MEMBER headlineSmall)
    Q_PROPERTY(TextStyle titleLarge MEMBER titleLarge)
    Q_PROPERTY(TextStyle titleMedium MEMBER titleMedium)
    Q_PROPERTY(TextStyle titleSmall MEMBER titleSmall)
    Q_PROPERTY(TextStyle bodyLarge MEMBER bodyLarge)
    Q_PROPERTY(TextStyle bodyMedium MEMBER bodyMedium)
    Q_PROPERTY(TextStyle bodySmall MEMBER bodySmall)
    Q_PROPERTY(TextStyle labelLarge MEMBER labelLarge)
    Q_PROPERTY(TextStyle labelMedium MEMBER labelMedium)
    Q_PROPERTY(TextStyle labelSmall MEMBER labelSmall)

public:
    // Display, headline and title styles are built with the primary text colour. Some share
    // metrics: displayMedium and headlineLarge are both 24 at weight 600.
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    // Body styles use the secondary text colour and weight 400.
    TextStyle bodyLarge, bodyMedium, bodySmall;
    // labelLarge and labelMedium use the primary text colour, while labelSmall, at size 10, uses
    // the secondary one.
    TextStyle labelLarge, labelMedium, labelSmall;
};

// ThemeData makes cards flat, with elevation 0 and square corners, so the one-pixel border in the
// theme's border colour is what sets them off from the background.
struct CardLook {
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(qreal elevation MEMBER elevation)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth)
public:
    QColor color;
    qreal elevation = 0;
    qreal radius = 0;
    QColor borderColor;
    qreal borderWidth = 1;
};

// The bar takes the surface colour, the same as cards and dialogs, and has no elevation. Its title
// style carries its own colour, equal to foreground in the themes built here.
struct AppBarLook {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(qreal elevation MEMBER elevation)
    Q_PROPERTY(bool centerTitle MEMBER centerTitle)
    Q_PROPERTY(TextStyle titleStyle MEMBER titleStyle)
public:
    QColor background;
    QColor foreground;
    qreal elevation = 0;
    bool centerTitle = false;
    TextStyle titleStyle;
};

// Default icon size and colour; ThemeData uses the secondary text colour, so icons match body text
// rather than headings.
struct IconLook {
    Q_GADGET
    Q_PROPERTY(qreal size MEMBER size)
    Q_PROPERTY(QColor color MEMBER color)
public:
    qreal size = 24;
    QColor color;
};

// Thickness is the drawn line and space is a separate value. ThemeData sets 1 and 0, with the same
// colour as card borders.
struct DividerLook {
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(qreal thickness MEMBER thickness)
    Q_PROPERTY(qreal space MEMBER space)
public:
    QColor color;
    qreal thickness = 1;
    qreal space = 0;
};

// Covers the normal, focused and error states of a text field. The constructor assigns these
// fields by name and sets all of them, so the defaults below matter just for an InputLook created
// elsewhere.
struct InputLook {
    Q_GADGET
    Q_PROPERTY(bool filled MEMBER filled)
    Q_PROPERTY(QColor fillColor MEMBER fillColor)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth)
    Q_PROPERTY(QColor focusedBorderColor MEMBER focusedBorderColor)
    Q_PROPERTY(qreal focusedBorderWidth MEMBER focusedBorderWidth)
    Q_PROPERTY(QColor errorBorderColor MEMBER errorBorderColor)
    Q_PROPERTY(qreal errorBorderWidth MEMBER errorBorderWidth)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(TextStyle hintStyle MEMBER hintStyle)
    Q_PROPERTY(qreal paddingHorizontal MEMBER paddingHorizontal)
    Q_PROPERTY(qreal paddingVertical MEMBER paddingVertical)
    Q_PROPERTY(bool dense MEMBER dense)
    Q_PROPERTY(bool floatingLabelAuto MEMBER floatingLabelAuto)
    Q_PROPERTY(bool floatingLabelAtStart MEMBER floatingLabelAtStart)
public:
    bool filled = true;
    QColor fillColor;
    QColor borderColor;
    qreal borderWidth = 1;
    QColor focusedBorderColor;
    // Twice the normal width of 1, so focus shows in thickness as well as in colour.
    qreal focusedBorderWidth = 2;
    // Comes from kErrorColor, which is the same in all themes.
    QColor errorBorderColor;
    qreal errorBorderWidth = 1;
    qreal radius = 0;
    // Body-sized text in the secondary text colour at opacity 0.5, to set a hint apart from typed
    // text.
    TextStyle hintStyle;
    qreal paddingHorizontal = 16;
    qreal paddingVertical = 12;
    bool dense = false;
    bool floatingLabelAuto = true;
    bool floatingLabelAtStart = true;
};

// Shared by the filled and the text button. The filled one puts the on-colour over primary; the
// text one puts primary over a transparent background, with vertical padding 8 instead of 12 and
// the small design-system radius instead of 0.
struct ButtonLook {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(qreal paddingHorizontal MEMBER paddingHorizontal)
    Q_PROPERTY(qreal paddingVertical MEMBER paddingVertical)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(TextStyle labelStyle MEMBER labelStyle)
public:
    QColor background;  // transparent for text buttons
    QColor foreground;
    qreal paddingHorizontal = 16;
    qreal paddingVertical = 12;
    qreal radius = 0;
    // Has its own colour, which must agree with foreground; the constructor sets both to the same
    // value for either button.
    TextStyle labelStyle;
};

// Title and content differ in colour as well as size: 20 in the primary text colour, 14 in the
// secondary. The radius comes from the design system, not from the default of 0.
struct DialogLook {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(TextStyle titleStyle MEMBER titleStyle)
    Q_PROPERTY(TextStyle contentStyle MEMBER contentStyle)
public:
    QColor background;
    qreal radius = 0;
    TextStyle titleStyle;
    TextStyle contentStyle;
};

// Uses surfaceVariant instead of surface, so a message stands out from cards and bars. Its text is
// body-sized but takes the primary text colour.
struct SnackBarLook {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(bool floating MEMBER floating)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(TextStyle contentStyle MEMBER contentStyle)
public:
    QColor background;
    bool floating = true;
    qreal radius = 0;
    TextStyle contentStyle;
};

// The filled part is primary and the track behind it surfaceVariant, the same pair the slider
// uses.
struct ProgressLook {
    Q_GADGET
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QColor trackColor MEMBER trackColor)
public:
    QColor color;
    QColor trackColor;
};

// Active track and thumb share the primary colour; the overlay is that colour at opacity 0.2.
struct SliderLook {
    Q_GADGET
    Q_PROPERTY(QColor activeTrackColor MEMBER activeTrackColor)
    Q_PROPERTY(QColor inactiveTrackColor MEMBER inactiveTrackColor)
    Q_PROPERTY(QColor thumbColor MEMBER thumbColor)
    Q_PROPERTY(QColor overlayColor MEMBER overlayColor)
public:
    QColor activeTrackColor;
    QColor inactiveTrackColor;
    QColor thumbColor;
    QColor overlayColor;
};

// Each part has an on and an off colour. When on, thumb and track are both primary, with the track
// at opacity 0.5 so the thumb remains distinct; when off they are textSecondary and
// surfaceVariant.
struct SwitchLook {
    Q_GADGET
    Q_PROPERTY(QColor thumbOnColor MEMBER thumbOnColor)
    Q_PROPERTY(QColor thumbOffColor MEMBER thumbOffColor)
    Q_PROPERTY(QColor trackOnColor MEMBER trackOnColor)
    Q_PROPERTY(QColor trackOffColor MEMBER trackOffColor)
public:
    QColor thumbOnColor;
    QColor thumbOffColor;
    QColor trackOnColor;
    QColor trackOffColor;
};

// Drawn on the primary colour, so its text must use the theme's on-colour and not a normal text
// colour.
struct TooltipLook {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(TextStyle textStyle MEMBER textStyle)
public:
    QColor background;
    qreal radius = 0;
    TextStyle textStyle;
};

// The thumb is primary at opacity 0.5, so content beneath it can show through.
struct ScrollBarLook {
    Q_GADGET
    Q_PROPERTY(qreal thickness MEMBER thickness)
    Q_PROPERTY(qreal radius MEMBER radius)
    Q_PROPERTY(QColor thumbColor MEMBER thumbColor)
public:
    qreal thickness = 6;
    qreal radius = 0;
    QColor thumbColor;
};

// Everything a view draws with for one theme: colours, the type scale and the looks of the
// standard controls. Immutable once built.
class ThemeData : public QObject {
    Q_OBJECT
    Q_PROPERTY(Appearance::AppTheme theme READ theme CONSTANT)
    Q_PROPERTY(bool isDark READ isDark CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(ThemeColors colors READ colors CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor onColor READ onColor CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(TypeScale textTheme READ textTheme CONSTANT)
    Q_PROPERTY(CardLook card READ card CONSTANT)
    Q_PROPERTY(AppBarLook appBar READ appBar CONSTANT)
    Q_PROPERTY(IconLook icon READ icon CONSTANT)
    Q_PROPERTY(DividerLook divider READ divider CONSTANT)
    Q_PROPERTY(InputLook input READ input CONSTANT)
    Q_PROPERTY(ButtonLook filledButton READ filledButton CONSTANT)
    Q_PROPERTY(ButtonLook textButton READ textButton CONSTANT)
    Q_PROPERTY(DialogLook dialog READ dialog CONSTANT)
    Q_PROPERTY(SnackBarLook snackBar READ snackBar CONSTANT)
    Q_PROPERTY(ProgressLook progress READ progress CONSTANT)
    Q_PROPERTY(SliderLook slider READ slider CONSTANT)
    Q_PROPERTY(SwitchLook switchLook READ switchLook CONSTANT)
    Q_PROPERTY(TooltipLook tooltip READ tooltip CONSTANT)
    Q_PROPERTY(ScrollBarLook scrollBar READ scrollBar CONSTANT)

public:
    // Builds the theme data of a theme.
    explicit ThemeData(AppTheme theme, QObject *parent = nullptr);

    // The theme actually built: Midnight when the constructor was given an invalid value.
    AppTheme theme() const { return m_theme; }
    bool isDark() const { return m_dark; }
    QString fontFamily() const { return m_fontFamily; }
    // The whole palette as a copy; the nine accessors that follow read single colours from the
    // same member.
    ThemeColors colors() const { return m_colors; }
    QColor background() const { return m_colors.background; }
    QColor surface() const { return m_colors.surface; }
    QColor surfaceVariant() const { return m_colors.surfaceVariant; }
    QColor primary() const { return m_colors.primary; }
    QColor secondary() const { return m_colors.secondary; }
    QColor tertiary() const { return m_colors.tertiary; }
    QColor textSecondary() const { return m_colors.textSecondary; }
    QColor textPrimary() const { return m_colors.textPrimary; }
    QColor border() const { return m_colors.border; }
    QColor onColor() const { return m_onColor; }
    // Error colours are constants shared by all themes, so they are converted here and not stored.
    QColor error() const { return QColor::fromRgba(kErrorColor); }
    QColor onError() const { return QColor::fromRgba(kOnErrorColor); }
    TypeScale textTheme() const { return m_textTheme; }
    CardLook card() const { return m_card; }
    AppBarLook appBar() const { return m_appBar; }
    IconLook icon() const { return m_icon; }
    DividerLook divider() const { return m_divider; }
    InputLook input() const { return m_input; }
    ButtonLook filledButton() const { return m_filledButton; }
    ButtonLook textButton() const { return m_textButton; }
    DialogLook dialog() const { return m_dialog; }
    SnackBarLook snackBar() const { return m_snackBar; }
    ProgressLook progress() const { return m_progress; }
    SliderLook slider() const { return m_slider; }
    SwitchLook switchLook() const { return m_switch; }
    TooltipLook tooltip() const { return m_tooltip; }
    ScrollBarLook scrollBar() const { return m_scrollBar; }

    // The type scale drawn with the given two colours.
    static TypeScale buildTextTheme(const QString &family, const QColor &textPrimary, const QColor &textSecondary);
    // "Inter" when installed, else the system's sans font.
    static QString resolveFontFamily();

private:
    // Members are initialised in declaration order, and the dark flag, palette and on-colour are
    // computed from m_theme. Keep it first.
    AppTheme m_theme;
    bool m_dark;
    QString m_fontFamily;
    ThemeColors m_colors;
    QColor m_onColor;
    // From here on the members start with their defaults and are filled in the constructor body,
    // once the palette and font family exist.
    TypeScale m_textTheme;
    CardLook m_card;
    AppBarLook m_appBar;
    IconLook m_icon;
    DividerLook m_divider;
    InputLook m_input;
    ButtonLook m_filledButton;
    ButtonLook m_textButton;
    DialogLook m_dialog;
    SnackBarLook m_snackBar;
    ProgressLook m_progress;
    SliderLook m_slider;
    SwitchLook m_switch;
    TooltipLook m_tooltip;
    ScrollBarLook m_scrollBar;
};
