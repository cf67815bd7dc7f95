/*
 * Holds the one flag that tells pointer use from key use and announces its changes through
 * isMouseModeChanged. GlobalFocusEngine switches it to keys, while InputModeTracker switches it
 * both ways and sets the cursor by the signal.
 */
#include "core/services/focus/input_mode_service.h"

#include "core/logging/app_logger.h"

#include <QJSEngine>

InputModeService *InputModeService::instance()
{
    static auto *service = new InputModeService;
    return service;
}

InputModeService *InputModeService::create(QQmlEngine *, QJSEngine *)
{
    auto *service = instance();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void InputModeService::activateKeyboardMode()
{
    if (!m_isMouseMode)
        return;
    // Set before the signal goes out, so a slot that asks isMouseMode() already reads the new
    // mode.
    m_isMouseMode = false;
    log(QStringLiteral("Switched to KEYBOARD mode - cursor hidden, mouse disabled"));
    emit isMouseModeChanged(false);
}

void InputModeService::activateMouseMode()
{
    if (m_isMouseMode)
        return;
    m_isMouseMode = true;
    log(QStringLiteral("Switched to MOUSE mode - cursor visible, mouse enabled"));
    emit isMouseModeChanged(true);
}

void InputModeService::log(const QString &message)
{
    QM_LOG(Debug, Input, "InputModeService", QStringLiteral("🖱️ InputMode: ") + message);
}

void InputModeService::resetForTests()
{
    if (!m_isMouseMode) {
        m_isMouseMode = true;
        emit isMouseModeChanged(true);
    }
}
