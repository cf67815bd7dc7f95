/*
 * Watches the events that reach application windows, tells InputModeService whether keys or the
 * pointer are in use, and hides the cursor in keyboard mode. The filter switches the mode, the
 * service signals the change, and applyCursor follows that signal. A click, wheel turn or touch
 * that ends keyboard mode is used up by the switch; plain moves and keys pass on.
 */
#include "core/services/focus/input_mode_tracker.h"

#include "core/services/focus/input_mode_service.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

InputModeTracker::InputModeTracker(QObject *parent)
    : QObject(parent)
{
    auto *service = InputModeService::instance();
    connect(service, &InputModeService::isMouseModeChanged, this, &InputModeTracker::applyCursor);
    // The signal reports changes only, so the present mode is applied by hand once.
    applyCursor(service->isMouseMode());
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

InputModeTracker::~InputModeTracker()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    applyCursor(true);
}

void InputModeTracker::applyCursor(bool mouseMode)
{
    // Override cursors stack in Qt; the flag pairs one set with one restore.
    if (!mouseMode && !m_cursorHidden) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        m_cursorHidden = true;
    } else if (mouseMode && m_cursorHidden) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorHidden = false;
    }
}

bool InputModeTracker::eventFilter(QObject *watched, QEvent *event)
{
    // Only what reaches a window is user input; items see copies of the same events.
    if (!watched || !watched->isWindowType())
        return false;
    auto *service = InputModeService::instance();
    const bool keyboardMode = !service->isMouseMode();

    switch (event->type()) {
    case QEvent::KeyPress:
        // A key still held down must not undo a switch to the mouse.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            service->activateKeyboardMode();
        return false;

    case QEvent::Enter:
        m_lastGlobalPos = static_cast<QEnterEvent *>(event)->globalPosition();
        return false;

    case QEvent::MouseMove: {
        const QPointF pos = static_cast<QMouseEvent *>(event)->globalPosition();
        // A move to the position already known, such as the one stored by Enter, is no movement
        // and leaves keyboard mode alone. With no position stored yet, the first move counts.
        const bool moved = !m_lastGlobalPos || *m_lastGlobalPos != pos;
        m_lastGlobalPos = pos;
        if (moved)
            service->notePointerMoved();
        if (moved && keyboardMode)
            service->activateMouseMode();
        return false;
    }

    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_lastGlobalPos = mouse->globalPosition();
        if (!keyboardMode)
            return false;
        service->activateMouseMode();
        // Remembered per button, because by the time of the release the mode is already mouse; the
        // window would otherwise see a release without its press.
        m_absorbedButtons |= mouse->button();
        event->accept();
        return true;
    }

    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_lastGlobalPos = mouse->globalPosition();
        if (!(m_absorbedButtons & mouse->button()))
            return false;
        m_absorbedButtons &= ~mouse->button();
        event->accept();
        return true;
    }

    case QEvent::Wheel:
        if (!keyboardMode)
            return false;
        service->activateMouseMode();
        event->accept();
        return true;

    case QEvent::TouchBegin:
        if (!keyboardMode)
            return false;
        service->activateMouseMode();
        m_absorbingTouch = true;
        event->accept();
        return true;

    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (!m_absorbingTouch)
            return false;
        // An update keeps the sequence absorbed; an end or cancel is absorbed as its last event.
        if (event->type() != QEvent::TouchUpdate)
            m_absorbingTouch = false;
        event->accept();
        return true;

    default:
        return false;
    }
}
