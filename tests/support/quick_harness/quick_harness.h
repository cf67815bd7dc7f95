#pragma once

#include "key_burst.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

class QPointingDevice;

// A QML scene in a real window for tests: load it, find items, press keys, move the pointer,
// grab the picture. The window is shown, exposed and active after a successful load.
//
//   QuickHarness h;
//   QVERIFY2(h.loadQml("import QtQuick\nItem { ... }"), qPrintable(h.errors()));
//   h.holdKey(Qt::Key_Down, 3);   // press, 3 auto-repeat pairs, release
class QuickHarness {
public:
    QuickHarness();
    ~QuickHarness();
    QuickHarness(const QuickHarness &) = delete;
    QuickHarness &operator=(const QuickHarness &) = delete;

    // Loads QML text (or a file); the root item fills a window of `size`. A root `Window` is
    // used as the window itself. False with errors() on failure.
    bool loadQml(const QByteArray &qml, const QSize &size = QSize(800, 600));
    bool loadUrl(const QUrl &url, const QSize &size = QSize(800, 600));
    QString errors() const { return m_errors; }

    QQmlEngine *engine() const { return m_engine.get(); }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *rootItem() const { return m_root; }
    QObject *rootObject() const { return m_rootObject; }
    // A descendant by objectName; null when there is none.
    QQuickItem *item(const QString &objectName) const;
    template <typename T>
    T *find(const QString &objectName) const
    {
        return m_rootObject ? m_rootObject->findChild<T *>(objectName) : nullptr;
    }
    QQuickItem *activeFocusItem() const { return m_window ? m_window->activeFocusItem() : nullptr; }
    // Window size changes keep the root item filling the window.
    void resize(const QSize &size);

    // Keys go through the platform event path, like real input.
    void keyPress(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    void keyRelease(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    bool autoRepeat = false);
    // Press and release.
    void keyClick(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // One X11 auto-repeat step of a held key: a release and a press, both auto-repeat.
    void autoRepeatStep(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Holds a key: press, `repeats` auto-repeat steps `intervalMs` apart, final release.
    void holdKey(int key, int repeats, int intervalMs = 0,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Keys a user pressed while the UI thread was busy, handled late in one burst (KeyBurst).
    using TimedKey = KeyBurst::Key;
    void burst(const QList<TimedKey> &keys, int blockMs = 500) { KeyBurst::deliver(m_window, keys, blockMs); }
    static QList<TimedKey> taps(int key, int count, int gapMs, int holdMs = 10)
    {
        return KeyBurst::taps(key, count, gapMs, holdMs);
    }
    static QList<TimedKey> held(int key, int heldMs, int repeatMs = 20) { return KeyBurst::held(key, heldMs, repeatMs); }

    // Pointer, in window coordinates.
    void mouseMove(const QPointF &pos);
    void mousePress(const QPointF &pos, Qt::MouseButton button = Qt::LeftButton);
    void mouseRelease(const QPointF &pos, Qt::MouseButton button = Qt::LeftButton);
    void mouseClick(const QPointF &pos, Qt::MouseButton button = Qt::LeftButton);
    // One wheel notch (120) down by default.
    void wheel(const QPointF &pos, const QPoint &angleDelta = QPoint(0, -120));
    void touchTap(const QPointF &pos);
    // The centre of an item in window coordinates.
    static QPointF centreOf(const QQuickItem *item);

    // Waits until the window has drawn one more frame.
    bool waitForFrame(int timeoutMs = 2000);
    QImage grab();
    // Saves a grab as PNG under `dir` (created); returns the file path or empty.
    QString saveScreenshot(const QString &dir, const QString &name);

private:
    bool finishLoad(QQmlComponent &component, const QSize &size);
    QPointF lastMouse() const { return m_lastMouse; }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_ownedWindow;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_rootObject;
    QPointer<QQuickItem> m_root;
    QString m_errors;
    QPointF m_lastMouse;
    Qt::MouseButtons m_buttons;
    QPointingDevice *m_touch = nullptr;
};

