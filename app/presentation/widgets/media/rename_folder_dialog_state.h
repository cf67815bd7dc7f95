#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The rename dialog of a My Media entry (RenameFolderDialog.qml draws it): a display name of
// the user's own, or back to the entry's base name. Save hands the trimmed text to the opener's
// callback and completes with it; anything else completes with none. Keys: down from the field
// frames "Save", left "Cancel", up returns to the field; only key-downs act.
class RenameFolderDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the My Media hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString originalText READ originalText NOTIFY contentChanged)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY textChanged)
    Q_PROPERTY(bool showReset READ showReset NOTIFY textChanged)
    Q_PROPERTY(int focusedButton READ focusedButton NOTIFY focusedButtonChanged)

public:
    enum Target { Field = 0, CancelButton = 1, SaveButton = 2 };
    Q_ENUM(Target)

    using Rename = std::function<void(const QString &name)>;
    using Completion = std::function<void(std::optional<QString> saved)>;

    using QObject::QObject;

    void show(const QString &currentName, Rename rename, const QString &baseName, const QString &title,
              Completion done = {});

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    QString originalText() const { return QStringLiteral("Original: ") + m_baseName; }
    QString fieldLabel() const { return QStringLiteral("Display name"); }
    QString text() const { return m_text; }
    QString trimmed() const { return m_text.trimmed(); }
    bool canSave() const { return !trimmed().isEmpty(); }
    bool showReset() const { return trimmed() != m_currentName && m_currentName != m_baseName; }
    int focusedButton() const { return m_focusedButton; }

    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void resetToOriginal();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();
    // The keyboard focus entered one of the two buttons (by any means).
    Q_INVOKABLE void buttonFocused(int target);
    // Keys the field and the buttons left.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);

signals:
    void openChanged();
    void contentChanged();
    void textChanged();
    void focusedButtonChanged();
    // The view moves the keyboard focus to a Target.
    void focusRequested(int target);
    // The view puts this text into its field (reset, open).
    void fieldTextRequested(const QString &text);

private:
    void finish(std::optional<QString> saved);
    void setFocusedButton(int target, bool moveFocus);

    bool m_open = false;
    QString m_title;
    QString m_currentName;
    QString m_baseName;
    QString m_text;
    int m_focusedButton = Field;
    Rename m_rename;
    Completion m_done;
};
