/*
 * Collects a four-digit PIN one key at a time and walks it through the steps of the chosen mode.
 * openDialog resets the state and picks the mode; taps arrive through pressKey and keyboard events
 * through handleKey, and both end in the same press methods, submit and cancel. submit decides
 * from m_mode, m_confirming and m_currentVerified what the entered digits stand for, and title
 * reads the same fields to name the step. finish closes the dialog and reports the result; from
 * then until the next openDialog the input methods do nothing.
 */
#include "presentation/widgets/parental/pin_dialog_controller.h"

#include "presentation/widgets/parental/pin_hash.h"

namespace {
constexpr int kPinLength = 4;
}

PinDialogController::PinDialogController(QObject *parent) : QObject(parent) {}

QStringList PinDialogController::keyLabels()
{
    // The order must match pressKey: for indexes 0 to 8 the digit is index + 1, and kClearKey,
    // kZeroKey and kOkKey are positions 9, 10 and 11.
    return {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
            QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
            QStringLiteral("9"), QStringLiteral("C"), QStringLiteral("0"), QStringLiteral("OK")};
}

QString PinDialogController::title() const
{
    switch (m_mode) {
    case Verify: return QStringLiteral("Enter PIN");
    case Set: return m_confirming ? QStringLiteral("Confirm PIN") : QStringLiteral("Set PIN");
    case Change:
        if (!m_currentVerified)
            return QStringLiteral("Enter Current PIN");
        return m_confirming ? QStringLiteral("Confirm New PIN") : QStringLiteral("Enter New PIN");
    }
    return QString();
}

void PinDialogController::openDialog(Mode mode, const QString &existingPinHash)
{
    m_mode = mode;
    m_existingHash = existingPinHash;
    m_entry.clear();
    m_first.clear();
    m_newPin.clear();
    m_confirming = false;
    m_currentVerified = false;
    m_error.clear();
    m_keypad = kOkKey;
    m_open = true;
    emit changed();
}

void PinDialogController::pressDigit(int digit)
{
    if (!m_open || digit < 0 || digit > 9)
        return;
    // A fifth digit is dropped without a signal, and a full entry waits for submit.
    if (m_entry.size() < kPinLength) {
        m_entry.append(QChar(u'0' + digit));
        m_error.clear();
        emit changed();
    }
}

void PinDialogController::pressClear()
{
    if (!m_open)
        return;
    m_entry.clear();
    m_error.clear();
    emit changed();
}

void PinDialogController::pressBackspace()
{
    if (!m_open || m_entry.isEmpty())
        return;
    m_entry.chop(1);
    m_error.clear();
    emit changed();
}

void PinDialogController::submit()
{
    if (!m_open)
        return;
    // A short entry is kept: with two digits typed, the error shows and the user can add the other
    // two.
    if (m_entry.size() != kPinLength) {
        m_error = kMustBeFour;
        emit changed();
        return;
    }
    // The copy lets m_entry be emptied whatever the outcome, so the next step or a new attempt
    // starts with no digits.
    const QString entry = m_entry;
    m_entry.clear();
    switch (m_mode) {
    case Verify:
        if (PinHash::matches(entry, m_existingHash)) {
            finish(true, QString());
            return;
        }
        m_error = kIncorrect;
        break;
    case Set:
        if (!m_confirming) {
            m_first = entry;
            m_confirming = true;
            m_error.clear();
        } else if (entry == m_first) {
            finish(true, PinHash::hashPin(entry));
            return;
        } else {
            // A mismatch goes back to the first step, since either of the two entries may hold the
            // typing error.
            m_error = kMismatch;
            m_confirming = false;
            m_first.clear();
        }
        break;
    case Change:
        if (!m_currentVerified) {
            if (PinHash::matches(entry, m_existingHash)) {
                m_currentVerified = true;
                m_error.clear();
            } else {
                m_error = kIncorrect;
            }
        } else if (!m_confirming) {
            m_newPin = entry;
            m_confirming = true;
            m_error.clear();
        } else if (entry == m_newPin) {
            finish(true, PinHash::hashPin(entry));
            return;
        } else {
            m_error = kMismatch;
            // Only the new PIN is asked for again; m_currentVerified stays true.
            m_confirming = false;
            m_newPin.clear();
        }
        break;
    }
    emit changed();
}

void PinDialogController::cancel()
{
    if (m_open)
        finish(false, QString());
}

void PinDialogController::pressKey(int index)
{
    if (index == kOkKey)
        submit();
    else if (index == kClearKey)
        pressClear();
    else if (index == kZeroKey)
        pressDigit(0);
    else if (index >= 0 && index < kClearKey)
        pressDigit(index + 1);
}

bool PinDialogController::handleKey(int key, bool keypad, bool autoRepeat, bool released)
{
    Q_UNUSED(autoRepeat);
    if (!m_open || released)
        return false;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Numeric-keypad digits are not digit input here.
        if (keypad)
            return false;
        pressDigit(key - Qt::Key_0);
        return true;
    }
    switch (key) {
    case Qt::Key_Backspace: pressBackspace(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: pressKey(m_keypad); return true;
    case Qt::Key_Escape:
    case Qt::Key_Back: cancel(); return true;
    // The keys lie in rows of three, so a vertical move is 3 indexes: from 4 ("5") Up gives 1
    // ("2") and Down gives 7 ("8").
    case Qt::Key_Up: m_keypad = qBound(0, m_keypad - 3, kOkKey); break;
    case Qt::Key_Down: m_keypad = qBound(0, m_keypad + 3, kOkKey); break;
    case Qt::Key_Left:
        if (m_keypad > 0)
            --m_keypad;
        break;
    case Qt::Key_Right:
        if (m_keypad < kOkKey)
            ++m_keypad;
        break;
    default: return false;
    }
    emit changed();
    return true;
}

void PinDialogController::finish(bool success, const QString &hash)
{
    // The state is settled before the signals go out, and nothing is written after them, so a
    // handler of finished may call openDialog again without losing the new state.
    m_open = false;
    m_entry.clear();
    m_first.clear();
    m_newPin.clear();
    emit changed();
    emit finished(success, hash);
}
