#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"
#include "data/diagnosis/diagnosis_service.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/auth/sign_in_services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <memory>

class DiagnosisDialogState;
class SnackBarState;
class FocusScopeRegistration;
class SignInDialogAnswer;

Q_MOC_INCLUDE("presentation/widgets/support/diagnosis_dialog_state.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
struct SyncState;


// The dialogs a sign-in form asks its questions with.
namespace SignInDialogKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(SignInDialogKind)
enum class Value { None, HttpWarning, HttpConsent };
Q_ENUM_NS(Value)
} // namespace SignInDialogKinds
using SignInDialogKind = SignInDialogKinds::Value;

// What the three sign-in forms share: one focus index moved by the form's own table (-1 the
// title bar's back arrow), the first back key focusing the back arrow and the second leaving,
// the shared sign-in error, the first-sync overlay over the body while a synchronisation runs
// (its Cancel then takes the focus), a modal question dialog, and a snack bar.
//
// Leaving a busy form runs its Cancel first. Every asynchronous step checks, when it resumes,
// that the form is still shown and that its attempt was not cancelled or replaced; a result
// that arrives too late is dropped without a word. No field value is ever logged.
class SignInFormState : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool showOverlay READ showOverlay NOTIFY changed)
    Q_PROPERTY(QString overlayTitle READ overlayTitle CONSTANT)
    Q_PROPERTY(int overlayStage READ overlayStage NOTIFY changed)
    Q_PROPERTY(double overlayProgress READ overlayProgress NOTIFY changed)
    Q_PROPERTY(QString overlayMessage READ overlayMessage NOTIFY changed)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(SignInDialogKinds::Value dialogKind READ dialogKind NOTIFY changed)
    Q_PROPERTY(bool dialogOpen READ isDialogOpen NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QStringList dialogParagraphs READ dialogParagraphs NOTIFY changed)
    Q_PROPERTY(QString dialogCancelText READ dialogCancelText CONSTANT)
    Q_PROPERTY(QString dialogConfirmText READ dialogConfirmText NOTIFY changed)
    Q_PROPERTY(int dialogFocus READ dialogFocus NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(DiagnosisDialogState *diagnosis READ diagnosis CONSTANT)

public:
    static constexpr int kBackArrow = -1;
    // The overlay's Cancel control.
    static constexpr int kOverlayCancel = 100;
    static constexpr int kNoticeMs = 4000;
    // The dialog's buttons (dialogFocus).
    static constexpr int kDialogCancel = 0;
    static constexpr int kDialogConfirm = 1;

    // Under a required field left empty.
    static inline const QString kRequired = QStringLiteral("Required");

    ~SignInFormState() override;

    AppRouter *router() const { return m_router; }
    void setRouter(AppRouter *router);
    // Tests: the router operations as functions.
    void setNavigation(SignInNavigation navigation);
    const SignInServices &services() const { return m_services; }

    int focusedIndex() const { return m_focusedIndex; }
    bool isBusy() const;
    QString errorText() const;
    bool hasError() const { return !errorText().isEmpty(); }
    bool showOverlay() const;
    QString overlayTitle() const { return m_overlayTitle; }
    int overlayStage() const;
    double overlayProgress() const;
    QString overlayMessage() const;
    SnackBarState *snackBar() const { return m_snackBar; }
    SignInDialogKind dialogKind() const { return m_dialogKind; }
    bool isDialogOpen() const { return m_dialogKind != SignInDialogKind::None; }
    QString dialogTitle() const;
    QStringList dialogParagraphs() const;
    QString dialogCancelText() const { return QStringLiteral("Cancel"); }
    QString dialogConfirmText() const;
    int dialogFocus() const { return m_dialogFocus; }
    DiagnosisDialogState *diagnosis() const { return m_diagnosis; }
    bool isShown() const { return m_started && !m_disposed; }
    // An attempt of this form (Connect, Import or Activate) is under way.
    bool attemptRunning() const { return m_attempt != 0; }
    // The form's own texts, with Cancel and "Diagnose Connection" that every form has.
    QVariantMap texts() const;

    // Registers the focus scope with its direction override and back handler, clears the
    // shared sign-in error and asks for the initial focus after the first frame.
    Q_INVOKABLE void start();
    // The page is going away: unregisters, answers an open dialog with no, drops late results,
    // and cancels a sign-in of its own still under way.
    Q_INVOKABLE void dispose();

    // A control of the index gained the keyboard focus (pointer, toolkit or a request).
    Q_INVOKABLE void controlFocused(int index);
    // A field whose input action is "next" was submitted: the focus moves on down the table.
    Q_INVOKABLE void fieldSubmitted(int index);
    // The page's own key handler, after the focus engine passed the key on.
    Q_INVOKABLE bool handleUnhandledKey(int key, bool released, bool autoRepeat);
    // A pop of the page that did not come from its own handlers: refused; not busy, the form
    // leaves for the sign-in chooser.
    Q_INVOKABLE void systemPop();
    // A tap on the title bar's back arrow: no action while busy.
    Q_INVOKABLE void backArrowTapped();
    Q_INVOKABLE void answerDialog(bool confirmed);
    // Opens the connection diagnosis for what the form holds (diagnosisTarget).
    Q_INVOKABLE void diagnose();
    // Stops the form's attempt: whatever of it still arrives is dropped, an open dialog is
    // answered with no, and the accounts' sign-in and synchronisation are cancelled.
    Q_INVOKABLE void cancel();

    // The direction override and back handler the focus engine calls.
    bool navigate(NavDirection direction);
    bool handleBack();

    // The index a move from `from` leads to (the form's table); the current conditions apply.
    virtual int nextIndex(int from, NavDirection direction) const = 0;
    // Whether the control of the index is on screen now: the back arrow always, the overlay's
    // Cancel with the overlay, the form's own controls by its rules.
    bool isControlShown(int index) const;

signals:
    void changed();
    // The form's field values or their errors changed.
    void fieldsChanged();
    void routerChanged();
    // The view gives the keyboard focus to the control of the index.
    void focusRequested(int index);

protected:
    SignInFormState(QString scopeId, QString tag, QString overlayTitle, SignInServices services,
                    SignInNavigation navigation, QObject *parent);

    // The primary button (Connect, Import or Activate), and what it does.
    virtual int primaryIndex() const = 0;
    virtual void submit() = 0;
    virtual QVariantMap formTexts() const = 0;
    virtual bool isFormControlShown(int index) const = 0;
    // Where the focus goes when the control of `index` leaves the screen.
    virtual int fallbackIndex(int index) const;
    // The focus at start; none: no control is focused.
    virtual std::optional<int> initialFocus() const = 0;
    // The form's own back handling for an index other than a dialog's and the back arrow's
    // (which leaves).
    virtual bool backAt(int index) = 0;
    // A select key that reached the page with the focus on `index`, other than the primary
    // button's.
    virtual bool selectAt(int index);
    virtual bool computeBusy() const = 0;
    virtual bool computeShowOverlay() const;
    virtual QString computeErrorText() const = 0;
    // What "Diagnose Connection" checks, and whether only the internet connection is being
    // checked (the dialog's title).
    struct DiagnosisRequest {
        ConnectionTarget target;
        bool internetOnly = false;
    };
    virtual DiagnosisRequest diagnosisTarget() const = 0;
    // The page leaves: by default the route becomes "/login".
    virtual void navigateAway();
    // The form's sign-in under way when the page goes away: by default the attempt is dropped
    // and the accounts' sign-in cancelled.
    virtual void abandonAttempt();
    // Cancel's part of the form's own (before the attempt is dropped).
    virtual void stopOwnWork() {}

    // Leaves the form, running Cancel first when it is busy.
    void leave();
    void moveFocus(int index);
    // Re-reads the shared state: overlay focus, controls that went away, one change signal.
    void refresh();
    void showNotice(const QString &text, bool isError);
    void goTo(const QString &location);
    void logNavigation(const QString &message) const;

    // Shows the dialog and waits for the answer; false when dismissed or the page goes.
    QCoro::Task<bool> askDialog(SignInDialogKind kind);

    const SyncState *syncState() const;
    bool syncRunning() const;
    // The accounts are signing in.
    bool signingIn() const;
    // The shared sign-in error; empty when there is none.
    QString sharedError() const;
    void setSharedError(const QString &text);
    // Cancels the accounts' sign-in under way and, with `alsoSync`, the synchronisation.
    void cancelSignIn(bool alsoSync);

    // Sets a field's text; fieldsChanged when it differs.
    void setField(QString &field, const QString &text);

    // One attempt at a time, numbered: a result checks that its attempt is still the current
    // one. beginAttempt makes a new one current; dropAttempt makes none current, so whatever
    // of the old one still arrives is dropped.
    quint64 beginAttempt();
    // beginAttempt, the log line (`started` with %1 for the attempt's number) and a refresh.
    quint64 startAttempt(const QString &started);
    // Logs a failed attempt: `what`, with the text of a standard exception.
    static void logAttemptFailure(QStringView tag, const QString &what, std::exception_ptr error);
    quint64 currentAttempt() const { return m_attempt; }
    bool attemptAlive(quint64 attempt) const { return isShown() && m_attempt == attempt; }
    void dropAttempt() { m_attempt = 0; }
    // The attempt is over (when still current): none is current, and the state is re-read.
    void endAttempt(quint64 attempt);

    SignInServices m_services;
    SignInNavigation m_navigation;

private:
    void connectServices();

    QString m_scopeId;
    QString m_tag;
    QString m_overlayTitle;
    QPointer<AppRouter> m_router;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    int m_focusedIndex = 0;
    bool m_started = false;
    bool m_disposed = false;
    bool m_overlayWasShown = false;
    SnackBarState *m_snackBar = nullptr;
    SignInDialogKind m_dialogKind = SignInDialogKind::None;
    int m_dialogFocus = kDialogCancel;
    DiagnosisDialogState *m_diagnosis = nullptr;
    QPointer<SignInDialogAnswer> m_dialogAnswer;
    quint64 m_attempt = 0;
    quint64 m_lastAttempt = 0;
};
