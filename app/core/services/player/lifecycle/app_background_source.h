#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

// Tells whether the application is in the background: its window minimised or hidden. Losing
// the keyboard focus to another window is not the background.
class AppBackgroundSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isInBackground() const = 0;

    // The application's own source once the start-up has made one (its window lifecycle); null
    // until then, and players follow their view's window instead. Not owned.
    static AppBackgroundSource *applicationSource();
    static void setApplicationSource(AppBackgroundSource *source);

signals:
    void backgroundChanged(bool inBackground);
};

// The background state of one window: minimised or hidden.
class WindowBackgroundSource : public AppBackgroundSource {
    Q_OBJECT
public:
    explicit WindowBackgroundSource(QWindow *window, QObject *parent = nullptr);
    bool isInBackground() const override { return m_background; }

    static bool isBackgroundVisibility(int visibility);

private:
    void update();

    QPointer<QWindow> m_window;
    bool m_background = false;
};
