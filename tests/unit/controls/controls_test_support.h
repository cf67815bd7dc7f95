#pragma once

#include "core/services/display/display_metrics.h"
#include "core/services/focus/focus_tooltip_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/services/focus/input_mode_service.h"
#include "presentation/behaviours/control_style.h"

#include <QDir>
#include <QQuickItem>
#include <QString>
#include <memory>

// Shared by the controls tests: a clean focus framework and style for every test function.
namespace ControlsTest {

// The display metrics the controls follow in a test; animations on unless a test turns them off.
inline DisplayMetrics &metrics()
{
    static DisplayMetrics m;
    return m;
}

inline void resetAll()
{
    GlobalFocusEngine::instance()->resetForTests();
    FocusTooltipService::instance()->resetForTests();
    InputModeService::instance()->resetForTests();
    metrics().setAnimationsDisabled(false);
    ControlStyle::instance()->setTheme(nullptr);
    ControlStyle::instance()->setMetrics(&metrics());
}

inline void setAnimationsDisabled(bool off)
{
    metrics().setAnimationsDisabled(off);
}

// Screenshots land in QUILLMERE_SCREENSHOT_DIR when it is set (to look at them), else in the
// test's own temporary folder.
inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("controls")) : dir;
}

inline qreal real(const QObject *o, const char *name)
{
    return o->property(name).toReal();
}

inline int integer(const QObject *o, const char *name)
{
    return o->property(name).toInt();
}

inline bool flag(const QObject *o, const char *name)
{
    return o->property(name).toBool();
}

} // namespace ControlsTest
