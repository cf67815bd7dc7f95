#pragma once

#include <QColor>
#include <functional>

// The few window operations the full-screen service relies on.
class WindowControl {
public:
    enum class TitleBarStyle { Normal, Hidden };

    struct ShowOptions {
        QColor backgroundColor = Qt::transparent;
        bool skipTaskbar = false;
        TitleBarStyle titleBarStyle = TitleBarStyle::Normal;
    };

    virtual ~WindowControl() = default;

    // Prepares the control for use.
    virtual void ensureInitialized() = 0;
    // Applies the options and calls onReady once the window can be shown.
    virtual void waitUntilReadyToShow(const ShowOptions &options, std::function<void()> onReady) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
};
