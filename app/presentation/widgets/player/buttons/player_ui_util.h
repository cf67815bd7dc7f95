/*
 * Supplies shared colours, a helper that gives a colour a new opacity, and a wrapper that turns
 * exceptions into logged Ui errors.
 */
#pragma once

#include "core/logging/app_logger.h"

#include <QColor>
#include <exception>

namespace PlayerUi {

inline QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

inline const QColor &white()
{
    static const QColor c(Qt::white);
    return c;
}

inline const QColor &black()
{
    static const QColor c(Qt::black);
    return c;
}

// Runs screen code from a slot, timer or key handler: nothing thrown leaves it.
template <typename Fn>
void guarded(const char *tag, const char *what, Fn &&fn)
{
    try {
        // Runs synchronously, so a lambda may capture the caller's locals by reference; after a
        // throw the caller simply continues.
        fn();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())),
                         LogCategory::Ui, QString::fromLatin1(tag));
    } catch (...) {
        AppLogger::error(QStringLiteral("%1 failed").arg(QLatin1String(what)), LogCategory::Ui,
                         QString::fromLatin1(tag));
    }
}

} // namespace PlayerUi
