#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <optional>

enum class SubtitleFontStyle { System, SansSerif, Serif, Monospace };
enum class SubtitlePosition { Bottom, Top };

// One shadow under the subtitle text: colour, offset right and down, blur radius (logical px).
struct SubtitleTextShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    bool operator==(const SubtitleTextShadow &) const = default;
};

// How subtitle text is drawn over the video. The record limits no value; the controls that
// edit it keep their own ranges.
struct SubtitleSettings {
    double fontSize = 1.0; // factor on the base size
    QColor textColor = QColor::fromRgba(0xFFFFFFFF);
    QColor backgroundColor = QColor::fromRgba(0xFF000000);
    double backgroundOpacity = 0.0; // 0: no visible box
    SubtitleFontStyle fontStyle = SubtitleFontStyle::System;
    int fontWeight = 400; // 100 .. 900
    bool showShadow = true;
    double shadowBlur = 4.0;
    double shadowOffset = 1.5;
    SubtitlePosition position = SubtitlePosition::Bottom;
    double paddingBottom = 8.0; // distance from the edge named by `position`
    double maxWidth = 0.9;      // fraction of the view's width

    static constexpr double kBaseTextSize = 18;
    static constexpr double kLineHeight = 1.3;

    // The box colour with its opacity replaced by backgroundOpacity.
    QColor effectiveBackgroundColor() const;
    // None without shadows; else opaque black at (offset, offset) blurred by shadowBlur, then
    // black at 54 % at 1.5 x offset blurred by 2 x shadowBlur.
    QList<SubtitleTextShadow> textShadows() const;
    // The family for the style; empty: the platform's default.
    QString fontFamily() const;
    // Text size in logical pixels under a text scale.
    double textSize(double textScale) const { return textScale * kBaseTextSize * fontSize; }

    struct Changes {
        std::optional<double> fontSize;
        std::optional<QColor> textColor;
        std::optional<QColor> backgroundColor;
        std::optional<double> backgroundOpacity;
        std::optional<SubtitleFontStyle> fontStyle;
        std::optional<int> fontWeight;
        std::optional<bool> showShadow;
        std::optional<double> shadowBlur;
        std::optional<double> shadowOffset;
        std::optional<SubtitlePosition> position;
        std::optional<double> paddingBottom;
        std::optional<double> maxWidth;
    };
    SubtitleSettings copyWith(const Changes &changes) const;

    bool operator==(const SubtitleSettings &) const = default;
};

Q_DECLARE_METATYPE(SubtitleSettings)
