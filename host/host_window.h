#pragma once

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>

class QQuickView;

// The main window: a Qt Quick view (which owns the QML engine) created hidden, at its origin and
// size in logical pixels (Qt scales them by the screen's device-pixel ratio), titled, with the
// window icon and the splash background as both the scene's clear colour and the X window's
// background, so nothing but the application's colours shows before and at the first frame.
struct HostWindowSpec {
    QString title = QStringLiteral("Quillmere Media Player");
    QPoint origin{10, 10};
    QSize size{1280, 720};
    QColor clearColor{0x0A, 0x0A, 0x0A};
};

// Null, with the reason in `error`, when the native window cannot be created.
std::unique_ptr<QQuickView> createHostWindow(const HostWindowSpec &spec, QString *error);
