/*
 * Offers the theme's colours and font and the display's scales to QML and C++ through one shared
 * object. follow() connects it to its sources: a theme change copies the colours into members and
 * emits styleChanged, a display change is passed on as displayChanged. The scale getters read the
 * metrics at each call and keep nothing, so bindings on them depend on that signal to be evaluated
 * again.
 */
#include "presentation/behaviours/control_style.h"

#include "core/design_system/design_system.h"
#include "core/services/display/display_metrics.h"
#include "core/services/display/display_scale.h"
#include "core/services/theme/theme_data.h"
#include "core/services/theme/theme_service.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickWindow>
#include <QVariantMap>

ControlStyle::ControlStyle()
{
    // Gives the colours and the font family valid values before follow() has been called.
    setTheme(nullptr);
}

ControlStyle *ControlStyle::instance()
{
    static auto *style = new ControlStyle;
    return style;
}

ControlStyle *ControlStyle::create(QQmlEngine *, QJSEngine *)
{
    auto *style = instance();
    // Without this the QML engine could delete the object, which C++ code and other engines share
    // through instance().
    QJSEngine::setObjectOwnership(style, QJSEngine::CppOwnership);
    return style;
}

qreal ControlStyle::textScale() const
{
    return m_metrics ? m_metrics->textScale() : 1.0;
}

qreal ControlStyle::dprScale() const
{
    if (m_metrics)
        return m_metrics->dprScale();
    // Until metrics are set, the application's own pixel ratio is used, or 1.0 while no
    // application object exists.
    return calculateDprScale(false, qApp ? qApp->devicePixelRatio() : 1.0);
}

bool ControlStyle::softwareScene()
{
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software
        || QQuickWindow::sceneGraphBackend() == QLatin1String("software")
        || qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software"))
        return true;
    // These platforms count as software rendering whatever graphics API is reported.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool ControlStyle::animationsDisabled() const
{
    return m_metrics && m_metrics->animationsDisabled();
}

qreal ControlStyle::categoryItemHeight() const
{
    return DesignSystem::categoryItemHeight(textScale());
}

qreal ControlStyle::sidebarWidthFor(qreal shortestSide) const
{
    return DesignSystem::sidebarWidth(shortestSide, dprScale());
}

qreal ControlStyle::gridTitleOverlayHeightFactorFor(qreal shortestSide) const
{
    return DesignSystem::gridTitleOverlayHeightFactor(shortestSide, textScale());
}

qreal ControlStyle::widestWord(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    qsizetype start = -1;
    // Runs one step past the last character so that the end of the text closes a final word. In
    // "Go home" words close at i = 2 and at i = 7, measuring mid(0, 2) and mid(3, 4). A text that
    // is empty or all spaces gives 0.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, i - start)));
            start = -1;
        }
    }
    return widest;
}

void ControlStyle::setTheme(const ThemeData *theme)
{
    // No theme means Midnight, with the font family resolved by ThemeData further down.
    const AppTheme which = theme ? theme->theme() : AppTheme::Midnight;
    const ThemeColors colors = themeColors(which);
    m_primary = colors.primary;
    m_secondary = colors.secondary;
    m_tertiary = colors.tertiary;
    m_surface = colors.surface;
    m_surfaceContainerHighest = colors.surfaceVariant;
    m_onSurface = colors.textPrimary;
    m_onSurfaceVariant = colors.textSecondary;
    // The theme names no outline role; its border colour is the outline.
    m_outline = colors.border;
    m_onPrimary = themeOnColor(which);
    m_error = QColor::fromRgba(kErrorColor);
    m_fontFamily = theme ? theme->fontFamily() : ThemeData::resolveFontFamily();
    // Done before the signal, so that whoever reacts to styleChanged already finds the new
    // application font.
    applyApplicationFont();
    emit styleChanged();
}

void ControlStyle::applyApplicationFont() const
{
    // Every text that names no family of its own (the toolkit's default) gets the theme's.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || m_fontFamily.isEmpty())
        return;
    // Works on a copy of the current font and replaces only the families, so size and weight stay.
    // If the family is already in place, the application-wide font change is skipped.
    QFont font = QGuiApplication::font();
    if (font.families() == QStringList{m_fontFamily})
        return;
    font.setFamilies({m_fontFamily});
    QGuiApplication::setFont(font);
}

void ControlStyle::setMetrics(const DisplayMetrics *metrics)
{
    // Drops the link to the previous metrics first; otherwise their changes would still be
    // announced here after the switch.
    disconnect(m_metricsConnection);
    m_metrics = metrics;
    if (metrics) {
        m_metricsConnection = connect(metrics, &DisplayMetrics::metricsChanged, this,
                                      &ControlStyle::displayChanged);
    }
    emit displayChanged();
}

void ControlStyle::follow(const ThemeService *theme, const DisplayMetrics *metrics)
{
    // A null theme ends the following but leaves the last colours in place, whereas null metrics
    // put the scales back to their defaults.
    disconnect(m_themeConnection);
    if (theme) {
        setTheme(theme->themeData());
        // The raw pointer in the lambda is used only when the service itself emits, and Qt removes
        // the connection once either object is destroyed.
        m_themeConnection = connect(theme, &ThemeService::stateChanged, this,
                                    [this, theme] { setTheme(theme->themeData()); });
    }
    setMetrics(metrics);
}

QColor ControlStyle::withAlpha(const QColor &color, qreal alpha)
{
    return DesignSystem::withOpacity(color, alpha);
}

QVariantList ControlStyle::glowShadow(const QColor &color, qreal intensity)
{
    QVariantList list;
    for (const BoxShadow &s : DesignSystem::getGlowShadow(color, intensity)) {
        // QML reads each shadow as an object with these key names, so renaming a key breaks its
        // readers without a compile error.
        list.append(QVariantMap{{QStringLiteral("color"), s.color},
                                {QStringLiteral("blurRadius"), s.blurRadius},
                                {QStringLiteral("spreadRadius"), s.spreadRadius},
                                {QStringLiteral("x"), s.offset.x()},
                                {QStringLiteral("y"), s.offset.y()}});
    }
    return list;
}
