#pragma once

#include "core/services/feedback/feedback_service.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class PreferencesStore;

// The feedback form: a title and a message, sent with the active account's user name (its
// display name when it has none) and password to the vendor service. Every failure stays in
// the form with the input kept. A form owns its FeedbackService while it is open.
//
// Keys (those the fields leave): up and down over Title, Message and the buttons, left and
// right between Cancel and Submit, select runs the focused button, back cancels; the focus
// starts on Title. While sending, the fields and buttons take nothing.
class FeedbackDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool submitting READ isSubmitting NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // 0 Title, 1 Message, 2 Cancel, 3 Submit.
    Q_PROPERTY(int focusTarget READ focusTarget NOTIFY focusChanged)

public:
    enum FocusTarget { TitleField = 0, MessageField = 1, CancelButton = 2, SubmitButton = 3 };
    Q_ENUM(FocusTarget)

    static inline const QString kSubmitted = QStringLiteral("Feedback submitted successfully");

    struct Dependencies {
        ActiveUserNotifier *users = nullptr;
        const PreferencesStore *preferences = nullptr;
        // Makes the form's service (default: over the preferences, its own time-outs).
        std::function<std::unique_ptr<FeedbackService>()> makeService;
    };

    explicit FeedbackDialogState(QObject *parent = nullptr);
    FeedbackDialogState(Dependencies dependencies, QObject *parent = nullptr);
    ~FeedbackDialogState() override;

    bool isOpen() const { return m_open; }
    bool isSubmitting() const { return m_submitting; }
    QString errorText() const { return m_error; }
    int focusTarget() const { return m_focus; }

    Q_INVOKABLE void show();
    // Cancel, back, a tap outside: closes; a report in flight is dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released, const QString &title, const QString &message);
    // The field or button the pointer moved to.
    Q_INVOKABLE void setFocusTarget(int target);
    // "Submit", or the message field's done action.
    Q_INVOKABLE void submit(const QString &title, const QString &message);

    QCoro::Task<void> submitAndWait(QString title, QString message);

signals:
    void openChanged();
    void stateChanged();
    void focusChanged();
    // The report went out: the form closed; the owner shows kSubmitted.
    void submitted();

private:
    Dependencies m_deps;
    std::unique_ptr<FeedbackService> m_service;
    bool m_open = false;
    bool m_submitting = false;
    QString m_error;
    int m_focus = TitleField;
    // Each opening; a late answer of an earlier one is dropped.
    quint64 m_generation = 0;
};
