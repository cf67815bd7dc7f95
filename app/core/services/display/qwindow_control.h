/*
 * Adapts a QWindow to the window control interface, holding the window without owning it.
 */
#pragma once

#include "core/services/display/window_control.h"

#include <QPointer>
#include <QWindow>

// Window control over a QWindow (the application's Qt Quick window).
class QWindowControl final : public WindowControl {
public:
    explicit QWindowControl(QWindow *window);

    void ensureInitialized() override;
    void waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady) override;
    void show() override;
    void focus() override;
    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    void setResizable(bool resizable) override;
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;

private:
    // Becomes null by itself when the window is destroyed, so methods must check it before each
    // use.
    QPointer<QWindow> m_window;
};
