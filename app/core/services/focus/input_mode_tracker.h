#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Switches the input mode from the user's real activity, as an event filter on the
// application: a key press (not a repeat) switches to keyboard mode; a mouse move whose global
// position changed, a button press, a wheel turn or a touch switches to pointer mode. The
// hover events Qt Quick re-sends when content moves under a resting cursor change nothing.
//
// In keyboard mode the cursor is hidden, and the pointer press, wheel turn or touch that ends
// it only switches the mode: it is absorbed (with the rest of its gesture) and reaches no item.
class InputModeTracker : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit InputModeTracker(QObject *parent = nullptr);
    ~InputModeTracker() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyCursor(bool mouseMode);

    std::optional<QPointF> m_lastGlobalPos;
    Qt::MouseButtons m_absorbedButtons;
    bool m_absorbingTouch = false;
    bool m_cursorHidden = false;
};
