/*
 * Runs the focus, dialogs, attempts and leaving of a sign-in form, while the derived form supplies
 * its table of moves, its controls and its submit action. Changes in the shared services arrive
 * through refresh(), which settles the focus and emits changed; the view then reads busy, error
 * and overlay values anew, as they are computed on each read. isShown() is true only between
 * start() and dispose(), and most entry points do nothing outside that span. Dialog answers travel
 * by signal to the coroutine that asked, and attempt numbers tell a current result from a late
 * one.
 */
#include "presentation/widgets/common/snack_bar_state.h"
#include "presentation/widgets/support/diagnosis_dialog_state.h"
#include "presentation/screens/auth/sign_in_form_state.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/auth_state.h"
#include "presentation/providers/sync/sync_notifier.h"
#include "presentation/router/app_router.h"

#include <QCoroSignal>

#include <exception>

// The answer of one dialog, awaited by the question's coroutine (it lives in that coroutine).
class SignInDialogAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void answered(bool confirmed);
};

// The services are connected here, before start(). A change that comes in earlier makes refresh()
// emit changed but leaves the focus alone.
SignInFormState::SignInFormState(QString scopeId, QString tag, QString overlayTitle, SignInServices services,
                                 SignInNavigation navigation, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_navigation(std::move(navigation))
    , m_scopeId(std::move(scopeId))
    , m_tag(std::move(tag))
    , m_overlayTitle(std::move(overlayTitle))
{
    m_snackBar = new SnackBarState({}, this);
    m_diagnosis = new DiagnosisDialogState(this);
    // The focus goes back to the form's control when the dialog closes.
    connect(m_diagnosis, &DiagnosisDialogState::closed, this, [this] {
        if (isShown())
            emit focusRequested(m_focusedIndex);
    });
    connectServices();
}

SignInFormState::~SignInFormState()
{
    // Virtual calls made from this destructor reach this class's versions, not a derived form's.
    // For a form's own abandonAttempt() to run, dispose() must be called before destruction gets
    // this far; the call here then returns at once.
    dispose();
}

void SignInFormState::connectServices()
{
    // Each service may be null. The getters then answer neutral values: not signing in, no error,
    // stage Idle, progress 0.0 and an empty message.
    if (m_services.authState)
        connect(m_services.authState, &AuthStateNotifier::stateChanged, this, &SignInFormState::refresh);
    if (m_services.authError)
        connect(m_services.authError, &AuthErrorNotifier::errorChanged, this, &SignInFormState::refresh);
    if (m_services.sync)
        connect(m_services.sync, &SyncNotifier::stateChanged, this, &SignInFormState::refresh);
}

void SignInFormState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    // Replaces whatever setNavigation() put there, so of the two calls the later one counts.
    // Setting the same router again returns above and keeps the functions in place.
    m_navigation = SignInNavigation::of(router);
    emit routerChanged();
}

void SignInFormState::setNavigation(SignInNavigation navigation)
{
    m_navigation = std::move(navigation);
}

void SignInFormState::setField(QString &field, const QString &text)
{
    // A view that writes back the text it was just given stops here, so no further signal follows.
    if (field == text)
        return;
    field = text;
    emit fieldsChanged();
}

QVariantMap SignInFormState::texts() const
{
    QVariantMap all = formTexts();
    // Inserted after the form's own texts, so these two win if a form uses the same keys.
    all.insert(QStringLiteral("cancel"), QStringLiteral("Cancel"));
    all.insert(QStringLiteral("diagnose"), QStringLiteral("Diagnose Connection"));
    return all;
}

// --- derived state ----------------------------------------------------------------------------

bool SignInFormState::isBusy() const
{
    return computeBusy();
}

QString SignInFormState::errorText() const
{
    return computeErrorText();
}

bool SignInFormState::showOverlay() const
{
    return computeShowOverlay();
}

bool SignInFormState::computeShowOverlay() const
{
    return syncRunning();
}

const SyncState *SignInFormState::syncState() const
{
    // Points into the notifier's own state, so callers read it at once and do not keep it.
    return m_services.sync ? &m_services.sync->state() : nullptr;
}

bool SignInFormState::syncRunning() const
{
    const SyncState *state = syncState();
    return state && state->isInProgress();
}

bool SignInFormState::signingIn() const
{
    return m_services.authState && m_services.authState->isLoading();
}

QString SignInFormState::sharedError() const
{
    return m_services.authError ? m_services.authError->errorText() : QString();
}

int SignInFormState::overlayStage() const
{
    const SyncState *state = syncState();
    return state ? int(state->stage) : int(SyncStage::Idle);
}

double SignInFormState::overlayProgress() const
{
    const SyncState *state = syncState();
    return state ? state->progress : 0.0;
}

QString SignInFormState::overlayMessage() const
{
    const SyncState *state = syncState();
    return state ? state->message : QString();
}

QString SignInFormState::dialogTitle() const
{
    // There is no default branch, so a compiler with enum warnings on can report a kind added
    // without a title. None gives an empty text.
    switch (m_dialogKind) {
    case SignInDialogKind::HttpWarning:
        return QStringLiteral("Insecure Connection");
    case SignInDialogKind::HttpConsent:
        return QStringLiteral("HTTPS Not Available");
    case SignInDialogKind::None:
        break;
    }
    return {};
}

QStringList SignInFormState::dialogParagraphs() const
{
    switch (m_dialogKind) {
    case SignInDialogKind::HttpWarning:
        return {QStringLiteral("This server uses HTTP instead of HTTPS."),
                QStringLiteral("Your credentials will be sent without encryption, which may be visible to others on "
                               "the same network."),
                QStringLiteral("Only proceed if you trust this network.")};
    case SignInDialogKind::HttpConsent:
        return {QStringLiteral("This server does not support secure HTTPS connections."),
                QStringLiteral("Would you like to connect using HTTP instead?"),
                QStringLiteral("Note: HTTP connections are less secure and your credentials may be visible on public "
                               "networks.")};
    case SignInDialogKind::None:
        break;
    }
    return {};
}

QString SignInFormState::dialogConfirmText() const
{
    switch (m_dialogKind) {
    case SignInDialogKind::HttpWarning:
        return QStringLiteral("I Understand, Continue");
    case SignInDialogKind::HttpConsent:
        return QStringLiteral("Connect via HTTP");
    case SignInDialogKind::None:
        break;
    }
    return {};
}

// --- life cycle -------------------------------------------------------------------------------

void SignInFormState::start()
{
    // A form starts once; after dispose() it cannot be started again.
    if (m_started || m_disposed)
        return;
    m_started = true;
    m_scope = std::make_unique<FocusScopeRegistration>(m_scopeId);
    // The handlers hold a guarded pointer, not this: once the form is gone they answer false,
    // meaning not handled.
    QPointer<SignInFormState> self(this);
    m_scope->setNavigationOverride([self](NavDirection direction) { return self && self->navigate(direction); });
    m_scope->setBackHandler([self] { return self && self->handleBack(); });
    // An error left by an earlier attempt, also in another form, is not this form's.
    if (m_services.authError)
        m_services.authError->setError(std::nullopt);
    if (const std::optional<int> initial = initialFocus()) {
        m_focusedIndex = *initial;
        // Runs from the event loop, and not at all if the form is destroyed first. The index is
        // read at that time, so a move made in between is respected, and a visible overlay keeps
        // the focus it took.
        QTimer::singleShot(0, this, [this] {
            if (isShown() && !showOverlay())
                emit focusRequested(m_focusedIndex);
        });
    } else {
        // No focus is requested here, but the index still needs a value: the first move through
        // the form's table starts from 0.
        m_focusedIndex = 0;
    }
    refresh();
}

void SignInFormState::dispose()
{
    if (m_disposed)
        return;
    // Set before the steps below, so isShown() is already false for everything they trigger:
    // closing the diagnosis requests no focus, and an awaited question comes out as no.
    m_disposed = true;
    m_snackBar->hide();
    // dispose() also runs in the destructor, where an escaping exception would end the program.
    try {
        abandonAttempt();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[SIGN_IN] abandoning the attempt failed: ") + QString::fromUtf8(e.what()),
                         LogCategory::Auth, m_tag);
    }
    m_dialogKind = SignInDialogKind::None;
    if (m_dialogAnswer)
        emit m_dialogAnswer->answered(false);
    if (m_diagnosis)
        m_diagnosis->close();
    m_scope.reset();
}

// --- focus ------------------------------------------------------------------------------------

void SignInFormState::moveFocus(int index)
{
    // Stored before the request goes out. When the view focuses the control and reports it through
    // controlFocused(), the index already matches and the exchange ends there.
    m_focusedIndex = index;
    emit changed();
    emit focusRequested(index);
}

int SignInFormState::fallbackIndex(int) const
{
    return primaryIndex();
}

bool SignInFormState::isControlShown(int index) const
{
    if (index == kBackArrow)
        return true;
    if (index == kOverlayCancel)
        return showOverlay();
    return isFormControlShown(index);
}

void SignInFormState::controlFocused(int index)
{
    if (!isShown() || index == m_focusedIndex)
        return;
    // The control already has the keyboard focus, so only changed is emitted; a focus request
    // would be redundant.
    m_focusedIndex = index;
    emit changed();
}

void SignInFormState::fieldSubmitted(int index)
{
    if (!isShown() || showOverlay() || isDialogOpen())
        return;
    const int next = nextIndex(index, NavDirection::Down);
    // A table answering the same index means there is nowhere further down, and the focus stays.
    if (next != index)
        moveFocus(next);
}

// Acts on the overlay's appearing and disappearing, not on its mere presence, with
// m_overlayWasShown as memory. With the focus on 2, a starting synchronisation moves it to 100 and
// its end moves it to primaryIndex(); a focus on the back arrow (-1) stays through both.
// moveFocus() emits changed itself, hence the early returns.
void SignInFormState::refresh()
{
    if (isShown()) {
        const bool overlay = showOverlay();
        if (overlay && !m_overlayWasShown) {
            // The body is covered: its controls cannot keep the focus, the overlay's Cancel takes it.
            m_overlayWasShown = true;
            if (m_focusedIndex != kBackArrow) {
                moveFocus(kOverlayCancel);
                return;
            }
        } else if (!overlay && m_overlayWasShown) {
            m_overlayWasShown = false;
            if (m_focusedIndex == kOverlayCancel) {
                moveFocus(primaryIndex());
                return;
            }
        }
        // Without the overlay, a form control may have left the screen with the change, and the
        // focus must not stay on it.
        if (!overlay && m_focusedIndex != kBackArrow && !isControlShown(m_focusedIndex)) {
            moveFocus(fallbackIndex(m_focusedIndex));
            return;
        }
    }
    emit changed();
}

bool SignInFormState::navigate(NavDirection direction)
{
    if (!isShown() || !isMovement(direction))
        return false;
    // An open dialog takes all movement, so the focus behind it cannot shift. Left picks Cancel
    // (0), Right picks confirm (1); Up and Down are handled without effect.
    if (isDialogOpen()) {
        if (direction == NavDirection::Left || direction == NavDirection::Right) {
            m_dialogFocus = direction == NavDirection::Left ? kDialogCancel : kDialogConfirm;
            emit changed();
        }
        return true;
    }
    // Under the overlay the focus has two places, the back arrow and Cancel. Down leads from -1 to
    // 100; no direction leads back up, which is left to handleBack().
    if (showOverlay()) {
        if (m_focusedIndex == kBackArrow) {
            if (direction == NavDirection::Down)
                moveFocus(kOverlayCancel);
        } else if (m_focusedIndex != kOverlayCancel) {
            moveFocus(kOverlayCancel);
        }
        return true;
    }
    const int from = m_focusedIndex;
    const int target = nextIndex(from, direction);
    if (target != from) {
        moveFocus(target);
        logNavigation(QStringLiteral("[NAV] %1: %2 -> %3").arg(navDirectionName(direction)).arg(from).arg(target));
    }
    // Every direction counts as handled, also when the focus stays.
    return true;
}

// Each press undoes one layer: an open dialog is answered with no, the overlay's Cancel gives way
// to the back arrow (100 to -1), and the back arrow leaves the form. Any other index is the
// derived form's to decide; if it answers false, the key can still come in through
// handleUnhandledKey().
bool SignInFormState::handleBack()
{
    if (!isShown())
        return false;
    if (isDialogOpen()) {
        answerDialog(false);
        return true;
    }
    if (m_focusedIndex == kOverlayCancel) {
        moveFocus(kBackArrow);
        return true;
    }
    if (m_focusedIndex == kBackArrow) {
        leave();
        return true;
    }
    return backAt(m_focusedIndex);
}

bool SignInFormState::handleUnhandledKey(int key, bool released, bool autoRepeat)
{
    if (!isShown())
        return false;
    // May be empty; an empty kind equals neither Down nor Up, so such a key is passed on. Select
    // acts on the press and Back on the release.
    const std::optional<KeyEventKind> kind = KeyboardUtils::eventKind(released, autoRepeat);
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (direction == NavDirection::Select && kind == KeyEventKind::Down) {
        // A dialog's buttons answer their own select keys.
        if (isDialogOpen())
            return true;
        if (m_focusedIndex == primaryIndex()) {
            submit();
            return true;
        }
        return selectAt(m_focusedIndex);
    }
    if (direction == NavDirection::Back && kind == KeyEventKind::Up) {
        // The back handler left it: the system's back, which the form refuses.
        systemPop();
        return true;
    }
    return false;
}

bool SignInFormState::selectAt(int)
{
    return false;
}

// --- leaving ----------------------------------------------------------------------------------

void SignInFormState::systemPop()
{
    if (!isShown())
        return;
    const bool busy = isBusy();
    logNavigation(QStringLiteral("[%1] pop attempt refused, busy=%2").arg(m_tag, busy ? u"true" : u"false"));
    // A busy form stays and its work goes on, unlike leave(), which cancels the work and then
    // goes.
    if (!busy)
        navigateAway();
}

void SignInFormState::backArrowTapped()
{
    if (!isShown() || isBusy())
        return;
    leave();
}

void SignInFormState::leave()
{
    if (!isShown())
        return;
    // Cancelling comes first, so that the attempt is already dropped when the route changes.
    if (isBusy())
        cancel();
    navigateAway();
}

void SignInFormState::navigateAway()
{
    goTo(QStringLiteral("/login"));
}

void SignInFormState::goTo(const QString &location)
{
    logNavigation(QStringLiteral("[%1] navigating to %2").arg(m_tag, location));
    if (m_navigation.go)
        m_navigation.go(location);
}

void SignInFormState::logNavigation(const QString &message) const
{
    if (AppLogger::wouldWrite(LogCategory::Navigation))
        AppLogger::log(LogLevel::Debug, message, LogCategory::Navigation, m_tag);
}

// --- attempts ---------------------------------------------------------------------------------

quint64 SignInFormState::beginAttempt()
{
    // The counter only rises, so no number is used twice and 0 can mean no attempt. If attempt 1
    // is cancelled and a second begins, the late result of 1 meets a current number of 2 and
    // attemptAlive(1) is false.
    m_attempt = ++m_lastAttempt;
    return m_attempt;
}

quint64 SignInFormState::startAttempt(const QString &started)
{
    const quint64 attempt = beginAttempt();
    AppLogger::info(started.arg(attempt), LogCategory::Auth, m_tag);
    // The attempt is current before the refresh, so whoever reads the state on changed already
    // sees it running.
    refresh();
    return attempt;
}

void SignInFormState::logAttemptFailure(QStringView tag, const QString &what, std::exception_ptr error)
{
    // The exception's text is reached by throwing it again. A null pointer or an exception of
    // another type leaves the line as just `what`. The method is static and is given its tag, so
    // it can be called when the form no longer exists.
    QString line = what;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        line += QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    AppLogger::error(line, LogCategory::Auth, tag);
}

void SignInFormState::endAttempt(quint64 attempt)
{
    // The end of an older attempt must not end its successor: endAttempt(1) does nothing while 2
    // is current.
    if (m_attempt != attempt)
        return;
    m_attempt = 0;
    refresh();
}

void SignInFormState::abandonAttempt()
{
    // Without an attempt of this form, a sign-in under way belongs to someone else and is left
    // alone. The synchronisation is not cancelled here either, unlike in cancel().
    if (m_attempt == 0)
        return;
    m_attempt = 0;
    cancelSignIn(false);
}

// The order matters. The form stops its own work while its attempt is still current; the attempt
// is dropped before the dialog is answered, so the coroutine that asked finds it no longer alive;
// the refresh comes last and reads the state left by the cancelled services.
void SignInFormState::cancel()
{
    if (!isShown())
        return;
    stopOwnWork();
    // Whatever of the attempt still arrives is dropped.
    dropAttempt();
    if (isDialogOpen())
        answerDialog(false);
    cancelSignIn(true);
    refresh();
}

void SignInFormState::setSharedError(const QString &text)
{
    if (m_services.authError)
        m_services.authError->setError(text);
}

void SignInFormState::cancelSignIn(bool alsoSync)
{
    if (m_services.users)
        m_services.users->cancelLogin();
    if (alsoSync && m_services.sync)
        m_services.sync->cancelSync();
}

// --- dialogs and notices ----------------------------------------------------------------------

QCoro::Task<bool> SignInFormState::askDialog(SignInDialogKind kind)
{
    // The form may be destroyed while the coroutine waits, so the guarded pointer is kept in the
    // coroutine and tested before any member is touched again.
    QPointer<SignInFormState> self(this);
    if (!isShown())
        co_return false;
    // One question at a time: an earlier one still waiting gets a no before its place is taken.
    if (m_dialogAnswer)
        emit m_dialogAnswer->answered(false);
    // Lives as long as this coroutine. m_dialogAnswer is a guarded pointer and becomes null by
    // itself when the coroutine ends.
    SignInDialogAnswer answer;
    m_dialogAnswer = &answer;
    m_dialogKind = kind;
    // Each dialog opens on Cancel, whichever button the last one was left on.
    m_dialogFocus = kDialogCancel;
    emit changed();
    QCoro::Task<bool> waiting = qCoro(&answer, &SignInDialogAnswer::answered);
    const bool confirmed = co_await waiting;
    if (!self)
        co_return false;
    // A yes counts only while the form is still shown.
    co_return confirmed && isShown();
}

void SignInFormState::answerDialog(bool confirmed)
{
    if (!isDialogOpen())
        return;
    // Closed before the signals go out, so a second answer to the same question stops at the check
    // above.
    m_dialogKind = SignInDialogKind::None;
    emit changed();
    if (m_dialogAnswer)
        emit m_dialogAnswer->answered(confirmed);
    // The index did not change while the dialog was open, so the focus returns to the control it
    // was asked from.
    if (isShown())
        emit focusRequested(m_focusedIndex);
}

void SignInFormState::showNotice(const QString &text, bool isError)
{
    m_snackBar->show(text, isError ? SnackBarState::kError : SnackBarState::kInfo, kNoticeMs);
}

void SignInFormState::diagnose()
{
    if (!isShown())
        return;
    DiagnosisRequest request = diagnosisTarget();
    logNavigation(QStringLiteral("[%1] diagnose connection").arg(m_tag));
    // Only the target is moved out of the request, so internetOnly is still valid in the same
    // call. When the dialog closes, the connection made in the constructor returns the focus to
    // the form.
    m_diagnosis->openConnection(std::move(request.target), request.internetOnly);
}

#include "sign_in_form_state.moc"
