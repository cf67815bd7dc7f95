#pragma once

#include "presentation/providers/auth/validation_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AppRouter;
class UserValidationNotifier;

namespace ValidationDialogActionNs {
Q_NAMESPACE
// The choice a validation dialog closes with.
enum class ValidationDialogAction { Dismiss, Logout, StayOffline, UpdateCredentials };
Q_ENUM_NS(ValidationDialogAction)
} // namespace ValidationDialogActionNs
using ValidationDialogActionNs::ValidationDialogAction;

// "ValidationDialogAction.dismiss", ...
QString validationDialogActionText(ValidationDialogAction action);

// One dialog as it is shown: texts, symbol, accent, buttons and whether a tap outside or a back
// key may close it without a choice.
struct ValidationDialogSpec {
    enum class LineKind { Main, Detail, Status };
    struct Line {
        QString text;
        LineKind kind = LineKind::Main;
    };
    enum class ButtonStyle { Secondary, Primary, Destructive };
    struct Button {
        QString label;
        ValidationDialogAction action = ValidationDialogAction::Dismiss;
        ButtonStyle style = ButtonStyle::Primary;
    };

    ValidationStatus status = ValidationStatus::NotApplicable;
    QString title;
    QString icon;            // a symbol name of HomeIcon.qml
    bool errorAccent = true; // the theme's error colour; else amber #F59E0B
    bool dismissible = false;
    QList<Line> lines;
    QList<Button> buttons;
};

namespace ValidationDialogs {
// The dialog for a result; none for valid, not applicable and anything else unknown.
std::optional<ValidationDialogSpec> specFor(const ValidationResult &result);
// The expiry date of the expired dialog: the provider's date, else the stored one, as
// day/month/year without leading zeros; "Unknown" without either.
QString expiryDateText(const ValidationResult &result);
} // namespace ValidationDialogs

class ValidationDialogRequest;

// Shows the validation dialogs over the hub, one at a time (a later one covers an earlier one
// until it closes), and runs the step behind the chosen button: "Switch Account" clears the
// validation state, signs the account out and goes to "/login" while the caller is still
// shown; "Update Account" opens "/user-manager".
//
// Keys: the first button has the focus when a dialog opens; Left and Right move, a select key
// activates, a back key closes the dialogs that may be dismissed. Every other key is kept from
// the screen underneath while a dialog is open.
class ValidationDialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home hub")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool errorAccent READ errorAccent NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    // [{text, kind: "main" | "detail" | "status"}]
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    // [{label, style: "secondary" | "primary" | "destructive"}]
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(int focusedButton READ focusedButton NOTIFY changed)
    // A new dialog came up (the view moves the keyboard focus to it).
    Q_PROPERTY(int generation READ generation NOTIFY changed)

public:
    struct Dependencies {
        ActiveUserNotifier *users = nullptr;
        UserValidationNotifier *validation = nullptr;
        AppRouter *router = nullptr;
        // Whether the calling screen is still shown.
        std::function<bool()> callerShown;
    };

    explicit ValidationDialogHost(Dependencies dependencies, QObject *parent = nullptr);
    ~ValidationDialogHost() override;

    // Shows the dialog for the result and completes with the button's action when it closes,
    // or none when no dialog was shown or it was closed without a button.
    QCoro::Task<std::optional<ValidationDialogAction>> showValidationDialog(ValidationResult result);

    bool isOpen() const { return !m_stack.empty(); }
    const ValidationDialogSpec *current() const;
    QString title() const;
    QString icon() const;
    bool errorAccent() const;
    bool dismissible() const;
    QVariantList lines() const;
    QVariantList buttons() const;
    int focusedButton() const { return m_focusedButton; }
    int generation() const { return m_generation; }

    void setRouter(AppRouter *router) { m_deps.router = router; }

    // A button of the dialog on top.
    Q_INVOKABLE void activate(int index);
    // A tap outside or a back key: closes a dismissible dialog without a choice.
    Q_INVOKABLE bool dismiss();
    // Keys while a dialog is open; true when the key was kept (always while open).
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    // Closes every dialog without a choice (the caller goes away).
    void closeAll();

signals:
    void changed();

private:
    void close(std::optional<ValidationDialogAction> action);
    void afterClose(ValidationDialogAction action);

    Dependencies m_deps;
    std::vector<std::shared_ptr<ValidationDialogRequest>> m_stack;
    int m_focusedButton = 0;
    int m_generation = 0;
};
