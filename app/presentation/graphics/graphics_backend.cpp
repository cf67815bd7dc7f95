/*
 * Chooses the process's scene graph in two layers: a decision that depends only on a struct of
 * inputs, and a wrapper that fills that struct from the running process, applies the answer and
 * caches it. The rules run from strongest to weakest: a forced word, the user's own Qt settings,
 * the platform, then the OpenGL renderer string. The renderer travels as a callback, so an earlier
 * rule can settle the matter before an OpenGL context is created.
 */
#include "presentation/graphics/graphics_backend.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <optional>

namespace GraphicsBackend {

bool isCpuRasterizer(const QByteArray &renderer)
{
    static const char *const kCpuRasterizers[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
    };
    // The table is lower case and matched as a substring, so "Mesa llvmpipe (LLVM)" is found
    // despite its capitals and extra words.
    const QByteArray lower = renderer.toLower();
    for (const char *name : kCpuRasterizers) {
        if (lower.contains(name))
            return true;
    }
    return false;
}

namespace {

// The choice a QUILLMERE_GRAPHICS word forces; none for an empty or unknown word.
std::optional<Choice> forcedChoice(const QByteArray &word)
{
    const QByteArray forced = word.trimmed().toLower();
    if (forced == "opengl")
        return Choice::OpenGL;
    if (forced == "software")
        return Choice::Software;
    return std::nullopt;
}

} // namespace

Choice decide(const Inputs &inputs)
{
    if (const std::optional<Choice> forced = forcedChoice(inputs.forced))
        return *forced;
    if (inputs.qtChosenByUser)
        return Choice::Qt;
    // xcb must match exactly, while the prefix test also accepts names such as "wayland-egl".
    // "offscreen" ends here, without a probe.
    if (inputs.platform != u"xcb" && !inputs.platform.startsWith(u"wayland"))
        return Choice::Qt;
    // An unset callback counts as an empty renderer and so ends in Software.
    const QByteArray renderer = inputs.renderer ? inputs.renderer() : QByteArray();
    // No OpenGL at all: the software scene graph still draws.
    if (renderer.isEmpty() || isCpuRasterizer(renderer))
        return Choice::Software;
    return Choice::OpenGL;
}

namespace {

QByteArray probeRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    // The context must still be current here. The text belongs to the driver and may be null, so
    // it is copied before the context is released.
    const auto *text = context.functions()->glGetString(GL_RENDERER);
    QByteArray renderer = text ? QByteArray(reinterpret_cast<const char *>(text)) : QByteArray();
    context.doneCurrent();
    return renderer;
}

} // namespace

Inputs processInputs()
{
    Inputs inputs;
    inputs.platform = QGuiApplication::platformName();
    inputs.forced = qgetenv("QUILLMERE_GRAPHICS");
    inputs.qtChosenByUser = qEnvironmentVariableIsSet("QT_QUICK_BACKEND")
        || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    inputs.renderer = probeRenderer;
    return inputs;
}

Choice configure()
{
    static std::optional<Choice> chosen;
    if (chosen)
        return *chosen;
    const Inputs inputs = processInputs();
    if (!inputs.forced.trimmed().isEmpty() && !forcedChoice(inputs.forced))
        qWarning("QUILLMERE_GRAPHICS=%s is neither opengl nor software: the display's driver decides",
                 inputs.forced.constData());
    chosen = decide(inputs);
    // Choice::Qt matches neither branch: no API is set, which leaves Qt's environment variables in
    // force.
    if (*chosen == Choice::OpenGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    else if (*chosen == Choice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return *chosen;
}

QString name(Choice choice)
{
    switch (choice) {
    case Choice::OpenGL:
        return QStringLiteral("opengl");
    case Choice::Software:
        return QStringLiteral("software");
    case Choice::Qt:
        break;
    }
    return QStringLiteral("qt");
}

} // namespace GraphicsBackend
