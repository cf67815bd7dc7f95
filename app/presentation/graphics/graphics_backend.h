#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Which Qt Quick scene graph the process draws with. On X11 and Wayland the windows use OpenGL
// when a GPU draws it. When OpenGL itself is drawn by the CPU (Mesa's llvmpipe, softpipe or
// swrast: virtual machines, remote desktops, drivers that are missing), the software scene graph
// is used instead: it paints only what changed with QPainter, where emulated OpenGL rasterises
// and copies the whole window for every frame (a held arrow key in a poster grid then misses
// frames). Video follows the choice (libmpv's OpenGL or software render API).
//
// QUILLMERE_GRAPHICS=opengl|software forces a choice; QT_QUICK_BACKEND or QSG_RHI_BACKEND set by
// the user leave the choice to Qt.
namespace GraphicsBackend {

enum class Choice {
    Qt,       // left to Qt's own rules (offscreen and other platforms, or the user's Qt settings)
    OpenGL,
    Software,
};

struct Inputs {
    QString platform;        // QGuiApplication::platformName()
    QByteArray forced;       // QUILLMERE_GRAPHICS
    bool qtChosenByUser = false;
    // The OpenGL renderer string; empty when no OpenGL context can be made. Asked only when needed.
    std::function<QByteArray()> renderer;
};

// Whether an OpenGL renderer string names a rasteriser that runs on the CPU.
bool isCpuRasterizer(const QByteArray &renderer);

Choice decide(const Inputs &inputs);

// The inputs of this process: its platform, environment and a probe of its OpenGL driver.
Inputs processInputs();

// Decides once for the process and applies the choice; later calls return the first answer.
// Call after the QGuiApplication exists and before the first window is made.
Choice configure();

// "opengl", "software" or "qt".
QString name(Choice choice);

} // namespace GraphicsBackend
