#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Whether the user is using the pointer (mouse, touch) or keys right now. Starts in pointer
// mode and is never stored.
class InputModeService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isMouseMode READ isMouseMode NOTIFY isMouseModeChanged)

public:
    static InputModeService *instance();
    static InputModeService *create(QQmlEngine *, QJSEngine *);

    bool isMouseMode() const { return m_isMouseMode; }
    Q_INVOKABLE void activateKeyboardMode();
    Q_INVOKABLE void activateMouseMode();

    // Counts the moves of the pointer over a window (an item that comes under a resting
    // pointer gets a hover without one).
    quint64 pointerMoves() const { return m_pointerMoves; }
    void notePointerMoved() { ++m_pointerMoves; }

    void resetForTests();

signals:
    void isMouseModeChanged(bool isMouseMode);

private:
    InputModeService() = default;
    static void log(const QString &message);

    bool m_isMouseMode = true;
    quint64 m_pointerMoves = 0;
};
