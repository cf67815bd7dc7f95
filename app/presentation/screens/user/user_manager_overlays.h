#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The three overlays of the account manager. Each keeps its own selection and answers the
// keys its frame hands it (key-down and auto-repeat; key-ups are not handled unless stated);
// the page opens them and gives them their actions.

// The sheet of the three sign-in ways: "XtreamCodes", "M3U Playlist", "Activation Code".
class AddAccountSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the account manager")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList options READ options CONSTANT)

public:
    enum Option { Xtream = 0, Playlist = 1, ActivationCode = 2 };
    Q_ENUM(Option)

    using QObject::QObject;

    bool isOpen() const { return m_open; }
    int selectedIndex() const { return m_selected; }
    // {title, subtitle, icon, color: "primary" | "secondary" | "tertiary"} per tile.
    QVariantList options() const;

    void show();
    // Left/Up and Right/Down move within 0-2, Enter/Select chooses, a back key closes.
    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released);
    // A tap on a tile.
    Q_INVOKABLE void choose(int index);
    // A tap outside, a drag down.
    Q_INVOKABLE void dismiss();

    // The page's reaction to a choice (the sheet is closed first).
    std::function<void(Option)> onChosen;

signals:
    void openChanged();
    void selectionChanged();

private:
    bool m_open = false;
    int m_selected = 0;
};

// "Edit Account Name": the name field, then "Cancel" and "Save". The selection starts on the
// field with "Save" preselected.
class EditUserDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the account manager")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY openChanged)
    Q_PROPERTY(QString initialName READ initialName NOTIFY openChanged)
    Q_PROPERTY(bool buttonsFocused READ buttonsFocused NOTIFY selectionChanged)
    Q_PROPERTY(int selectedButton READ selectedButton NOTIFY selectionChanged)
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY errorChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY errorChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)

public:
    static inline const QString kEmptyName = QStringLiteral("Please enter an account name");

    using QObject::QObject;
    ~EditUserDialogState() override;

    bool isOpen() const { return m_open; }
    QString userId() const { return m_userId; }
    QString initialName() const { return m_initialName; }
    bool buttonsFocused() const { return m_buttonsFocused; }
    int selectedButton() const { return m_selectedButton; }
    QString fieldError() const { return m_fieldError; }
    QString failure() const { return m_failure; }
    bool isSaving() const { return m_saving; }

    void show(const QString &userId, const QString &name);
    void close();

    // `editing`: the field is in editing mode; `text`: the field's text now.
    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released, bool editing, const QString &text);
    // "Save", or the field submitted: saves the trimmed text unless it is blank.
    Q_INVOKABLE void save(const QString &text);
    Q_INVOKABLE void cancel();
    // The field or the buttons took the selection by pointer.
    Q_INVOKABLE void focusField();
    Q_INVOKABLE void focusButtons();

    // Writes the name; answers a failure text, or none when it was written (the page then
    // closes the dialog).
    std::function<QCoro::Task<std::optional<QString>>(QString userId, QString name)> onSave;

signals:
    void openChanged();
    void selectionChanged();
    void errorChanged();
    void savingChanged();
    // The view moves the keyboard focus: to the name field, or to the dialog (buttons).
    void fieldFocusRequested();
    void buttonsFocusRequested();

private:
    QCoro::Task<void> runSave(QString name);

    bool m_open = false;
    QString m_userId;
    QString m_initialName;
    bool m_buttonsFocused = false;
    int m_selectedButton = 1;
    QString m_fieldError;
    QString m_failure;
    bool m_saving = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// "Delete Account": the question, the last-account or active-account note, "Cancel" and
// "Delete". While deleting it shows "Deleting account..." and swallows every key.
class DeleteUserDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the account manager")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY openChanged)
    Q_PROPERTY(QString question READ question NOTIFY openChanged)
    Q_PROPERTY(bool lastAccount READ isLastAccount NOTIFY openChanged)
    Q_PROPERTY(bool activeAccount READ isActiveAccount NOTIFY openChanged)
    Q_PROPERTY(int selectedButton READ selectedButton NOTIFY selectionChanged)
    Q_PROPERTY(bool deleting READ isDeleting NOTIFY deletingChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY deletingChanged)

public:
    using QObject::QObject;
    ~DeleteUserDialogState() override;

    bool isOpen() const { return m_open; }
    QString userId() const { return m_userId; }
    QString userName() const { return m_userName; }
    QString question() const;
    bool isLastAccount() const { return m_last; }
    bool isActiveAccount() const { return m_active; }
    int selectedButton() const { return m_selectedButton; }
    bool isDeleting() const { return m_deleting; }
    QString failure() const { return m_failure; }

    void show(const QString &userId, const QString &name, bool lastAccount, bool activeAccount);
    void close();

    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released);
    // "Delete".
    Q_INVOKABLE void confirm();
    // "Cancel", a back key, a tap outside.
    Q_INVOKABLE void cancel();

    // Deletes the account; answers a failure text, or none when it is gone (the page then
    // closes the dialog or leaves).
    std::function<QCoro::Task<std::optional<QString>>(QString userId)> onConfirm;

signals:
    void openChanged();
    void selectionChanged();
    void deletingChanged();

private:
    QCoro::Task<void> runConfirm();

    bool m_open = false;
    QString m_userId;
    QString m_userName;
    bool m_last = false;
    bool m_active = false;
    int m_selectedButton = 0;
    bool m_deleting = false;
    QString m_failure;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
