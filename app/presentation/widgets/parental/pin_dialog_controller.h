#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The 4-digit parental PIN dialog: set (enter, confirm), verify, and change (current, new,
// confirm). Keyboard digits, a keypad moved by the arrows, Enter/Select on the highlighted key,
// back keys cancel. Only the number of digits typed is visible; the digits never leave it and
// results carry the PIN's hash.
class PinDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int entryLength READ entryLength NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // 0..11 over "1".."9", "C", "0", "OK"; starts on "OK".
    Q_PROPERTY(int keypadIndex READ keypadIndex NOTIFY changed)
    Q_PROPERTY(QStringList keyLabels READ keyLabels CONSTANT)

public:
    enum Mode { Set, Verify, Change };
    Q_ENUM(Mode)

    static inline const QString kMustBeFour = QStringLiteral("PIN must be 4 digits");
    static inline const QString kIncorrect = QStringLiteral("Incorrect PIN");
    static inline const QString kMismatch = QStringLiteral("PINs do not match");
    static constexpr int kClearKey = 9;
    static constexpr int kZeroKey = 10;
    static constexpr int kOkKey = 11;

    explicit PinDialogController(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    bool isOpen() const { return m_open; }
    QString title() const;
    int entryLength() const { return int(m_entry.size()); }
    QString errorText() const { return m_error; }
    int keypadIndex() const { return m_keypad; }
    static QStringList keyLabels();

    // Opens fresh in `mode`; verify and change compare against `existingPinHash`.
    Q_INVOKABLE void openDialog(Mode mode, const QString &existingPinHash = QString());
    Q_INVOKABLE void pressDigit(int digit);
    Q_INVOKABLE void pressClear();
    Q_INVOKABLE void pressBackspace();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();
    // A tap on keypad key `index` (the highlight does not move).
    Q_INVOKABLE void pressKey(int index);
    // Key-down and repeat events; `keypad` marks keys of the numeric keypad. True when handled.
    Q_INVOKABLE bool handleKey(int key, bool keypad, bool autoRepeat, bool released);

signals:
    void changed();
    // success false: cancelled. pinHash only after set and change.
    void finished(bool success, const QString &pinHash);

private:
    void finish(bool success, const QString &hash);

    Mode m_mode = Verify;
    bool m_open = false;
    QString m_existingHash;
    QString m_entry;
    QString m_first;
    QString m_newPin;
    bool m_confirming = false;
    bool m_currentVerified = false;
    QString m_error;
    int m_keypad = kOkKey;
};
