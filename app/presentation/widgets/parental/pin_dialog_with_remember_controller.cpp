/*
 * Checks a typed PIN against a stored hash and reports acceptance together with the state of a
 * remember switch. handleKey and pressFocused turn digits, Backspace and the highlighted key into
 * labels, and pressLabel is where they change the entry. verify runs on the fourth digit or on OK
 * and either closes the dialog or leaves it open for another attempt. Acceptance and cancelling
 * both drop the stored hash, so openDialog has to supply it each time.
 */
#include "presentation/widgets/parental/pin_dialog_with_remember_controller.h"

#include "presentation/widgets/parental/pin_hash.h"

namespace {
constexpr int kPinLength = 4;
}

PinDialogWithRememberController::PinDialogWithRememberController(QObject *parent) : QObject(parent) {}

QStringList PinDialogWithRememberController::keyLabels()
{
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
            QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
            QStringLiteral("9"), QStringLiteral("C"), QStringLiteral("0"), QStringLiteral("OK")};
}

void PinDialogWithRememberController::setRemember(bool on)
{
    if (m_remember == on)
        return;
    m_remember = on;
    emit changed();
}

void PinDialogWithRememberController::openDialog(const QString &storedHash)
{
    m_storedHash = storedHash;
    m_entry.clear();
    m_error.clear();
    m_keypad = kOkKey;
    m_keyAboveRemember = kOkKey;
    // The choice does not carry over from one opening to the next.
    m_remember = false;
    m_open = true;
    emit changed();
}

void PinDialogWithRememberController::pressLabel(const QString &label)
{
    if (!m_open)
        return;
    m_error.clear();
    if (label == QLatin1String("C")) {
        m_entry.clear();
    } else if (label == QLatin1String("OK")) {
        // A fourth digit is verified and cleared as soon as it is typed, so OK finds at most three
        // digits here and leads to the kEnterFour message.
        verify();
        return;
    } else if (label == QLatin1String("<")) {
        if (!m_entry.isEmpty())
            m_entry.chop(1);
    } else if (label.size() == 1 && label.at(0).isDigit() && label.at(0).unicode() < 128) {
        // isDigit also accepts decimal digits of other scripts; the limit of 128 leaves only 0 to
        // 9, because other digits have different UTF-8 bytes and would give a different hash.
        if (m_entry.size() < kPinLength) {
            m_entry.append(label);
            if (m_entry.size() == kPinLength) {
                verify();
                return;
            }
        }
    }
    emit changed();
}

void PinDialogWithRememberController::verify()
{
    if (m_entry.size() != kPinLength) {
        m_error = kEnterFour;
        emit changed();
        return;
    }
    const bool ok = PinHash::matches(m_entry, m_storedHash);
    m_entry.clear();
    if (ok) {
        // Read before changed is emitted, because a handler could call setRemember or openDialog
        // and alter m_remember before accepted goes out.
        const bool remember = m_remember;
        m_open = false;
        m_storedHash.clear();
        emit changed();
        emit accepted(remember);
        return;
    }
    // m_storedHash is kept here so that the next attempt can be compared.
    m_error = kIncorrect;
    emit changed();
}

void PinDialogWithRememberController::pressFocused()
{
    if (m_keypad == kRememberRow)
        toggleRemember();
    else
        pressLabel(keyLabels().value(m_keypad));
}

void PinDialogWithRememberController::toggleRemember()
{
    if (m_open)
        setRemember(!m_remember);
}

void PinDialogWithRememberController::cancel()
{
    if (!m_open)
        return;
    m_open = false;
    m_entry.clear();
    m_storedHash.clear();
    emit changed();
    emit cancelled();
}

void PinDialogWithRememberController::moveFocus(int step)
{
    int next = m_keypad + step;
    // The remember row lies below the whole bottom row ("C", "0", "OK"), and Up from it goes
    // back to the key Down came from.
    if (step == 3 && m_keypad >= kRowBelowKeys && m_keypad < kRememberRow) {
        m_keyAboveRemember = m_keypad;
        next = kRememberRow;
    } else if (step == -3 && m_keypad == kRememberRow) {
        next = m_keyAboveRemember;
    }
    // A move past either end is dropped, not clamped: Up from 1 would give -2, so the focus stays
    // at 1. Down from 10 ("0") stores 10 and lands on 12, and Up then returns to 10.
    if (next >= 0 && next <= kRememberRow && next != m_keypad) {
        m_keypad = next;
        emit changed();
    }
}

bool PinDialogWithRememberController::handleKey(int key, bool autoRepeat, bool released)
{
    Q_UNUSED(autoRepeat);
    if (!m_open || released)
        return false;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        pressLabel(QString(QChar(u'0' + (key - Qt::Key_0))));
        return true;
    }
    switch (key) {
    case Qt::Key_Backspace: pressLabel(QStringLiteral("<")); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: pressFocused(); return true;
    case Qt::Key_Escape:
    case Qt::Key_Back:
        cancel();
        return true;
    case Qt::Key_Up: moveFocus(-3); return true;
    case Qt::Key_Down: moveFocus(3); return true;
    case Qt::Key_Left: moveFocus(-1); return true;
    case Qt::Key_Right: moveFocus(1); return true;
    default: break;
    }
    return false;
}
