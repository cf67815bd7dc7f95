#pragma once

#include "core/services/display/qwindow_control.h"

#include <QPointer>
#include <QQuickWindow>

// Window control of the main window for the full-screen service. It keeps the window's clear
// colour (the splash background the host set) instead of the transparent background the
// service asks for, so no frame ever shows through to an empty window.
class MainWindowControl final : public WindowControl {
public:
    explicit MainWindowControl(QQuickWindow *window);

    void ensureInitialized() override { m_inner.ensureInitialized(); }
    void waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady) override;
    void show() override { m_inner.show(); }
    void focus() override { m_inner.focus(); }
    bool isFullScreen() const override { return m_inner.isFullScreen(); }
    void setFullScreen(bool on) override { m_inner.setFullScreen(on); }
    void setResizable(bool resizable) override { m_inner.setResizable(resizable); }
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override
    {
        m_inner.setTitleBarStyle(style, windowButtonsVisible);
    }

private:
    QPointer<QQuickWindow> m_window;
    QWindowControl m_inner;
};
