#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The verify-only PIN dialog of the parental gate, with "Remember for this session". The
// fourth digit verifies at once. Keypad indexes 0..11 are the keys, 12 the remember row.
class PinDialogWithRememberController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int entryLength READ entryLength NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(int keypadIndex READ keypadIndex NOTIFY changed)
    Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed)
    Q_PROPERTY(QStringList keyLabels READ keyLabels CONSTANT)
    Q_PROPERTY(QString rememberText READ rememberText CONSTANT)

public:
    static inline const QString kTitle = QStringLiteral("Enter PIN");
    static inline const QString kEnterFour = QStringLiteral("Please enter 4 digits");
    static inline const QString kIncorrect = QStringLiteral("Incorrect PIN");
    static inline const QString kRemember = QStringLiteral("Remember for this session");
    static constexpr int kOkKey = 11;
    static constexpr int kRememberRow = 12;
    // The first key of the bottom row ("C").
    static constexpr int kRowBelowKeys = 9;

    explicit PinDialogWithRememberController(QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    QString title() const { return kTitle; }
    int entryLength() const { return int(m_entry.size()); }
    QString errorText() const { return m_error; }
    int keypadIndex() const { return m_keypad; }
    bool remember() const { return m_remember; }
    void setRemember(bool on);
    static QStringList keyLabels();
    QString rememberText() const { return kRemember; }

    Q_INVOKABLE void openDialog(const QString &storedHash);
    // One key label: a digit, "C", "OK" or "<" (backspace).
    Q_INVOKABLE void pressLabel(const QString &label);
    // Presses what the keypad index selects (12 toggles remember).
    Q_INVOKABLE void pressFocused();
    Q_INVOKABLE void toggleRemember();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);

signals:
    void changed();
    void accepted(bool remember);
    void cancelled();

private:
    void verify();
    void moveFocus(int step);

    bool m_open = false;
    QString m_storedHash;
    QString m_entry;
    QString m_error;
    int m_keypad = kOkKey;
    // The bottom-row key the remember row was entered from.
    int m_keyAboveRemember = kOkKey;
    bool m_remember = false;
};
